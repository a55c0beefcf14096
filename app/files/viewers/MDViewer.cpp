/*
 * Loads one file into a web view and brings the reader back to the stored scroll position.
 * viewDidLoad takes one of three ways: convert the file first, refuse it at once, or load it
 * directly. The web view's delegate calls then finish the work, either removing the busy indicator
 * and restoring the position after a delay, or showing the error in a label. filePath_ has to be
 * set before the view loads, since the title, the load and the bookmark key come from it. A
 * failure sets loadFailed_, which makes saveState leave the stored position alone.
 */
#include "files/viewers/MDViewer.h"

#include <charconv>
#include <cstdio>

#include "files/viewers/BPBookmarkStorageProvider.h"
#include "files/viewers/MDDocumentConverter.h"
#include "foundation/Container.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "foundation/Perform.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"
#include "foundation/URLResponse.h"
#include "uikit/Color.h"
#include "uikit/PDFRenderer.h"

namespace {
constexpr const char* kContentOffset = "contentOffset";
constexpr const char* kContentSize = "contentSize";
constexpr double kRestoreDelay = 0.5;

// The shortest form that reads back as the same double: "%g" keeps six digits
// only, so a long document's offsets came back a few points off.
std::string num(double v) {
    // Ample: the shortest form of a double takes at most 24 characters, so the conversion cannot
    // run out of room.
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the length has to come from result.ptr.
    return std::string(buf, result.ptr);
}

// Reads "{0, 120}" as a = 0 and b = 120, with optional white space around the parts. On "{5" it
// fills a and still returns false, which is why callers return a fresh zero value and not what was
// read.
bool parsePair(const std::string& s, double& a, double& b) {
    return std::sscanf(s.c_str(), " {%lf ,%lf }", &a, &b) == 2;
}
} // namespace

MDViewer::MDViewer() = default;

MDViewer::MDViewer(std::string nibName) : ui::ViewController(std::move(nibName)) {}

// Saving comes first, while the web view can still be asked for its offset. After viewDidUnload
// there is no web view left, so nothing is saved a second time.
MDViewer::~MDViewer() {
    if (webView_) {
        saveState();
        webView_->setDelegate(ns::Weak<ui::WebViewDelegate>());
    }
}

std::string MDViewer::bookmarkKeyForPath(const std::string& path) {
    std::string relative = ns::Container::containerRelativePath(path);
    return relative.empty() ? path : relative;
}

// The exponent form may appear when it is shorter: 100000 is written as "1e+05", which parsePair
// reads back as the same number.
std::string MDViewer::stringFromPoint(ui::Point p) { return "{" + num(p.x) + ", " + num(p.y) + "}"; }

std::string MDViewer::stringFromSize(ui::Size s) { return "{" + num(s.width) + ", " + num(s.height) + "}"; }

ui::Point MDViewer::pointFromString(const std::string& s) {
    double x = 0, y = 0;
    if (!parsePair(s, x, y)) return ui::Point();
    return ui::Point{x, y};
}

ui::Size MDViewer::sizeFromString(const std::string& s) {
    double w = 0, h = 0;
    if (!parsePair(s, w, h)) return ui::Size();
    return ui::Size{w, h};
}

void MDViewer::loadView() {
    ui::ViewController::loadView();
    auto& root = view();
    auto web = ns::make<ui::WebView>(root->bounds());
    web->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    web->setScalesPageToFit(true);
    // Downloaded pages are documents to read, not programs: their scripts stay off.
    web->setJavaScriptEnabled(false);
    root->addSubview(web);
    webView_ = web;
}

void MDViewer::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (!webView_) return;
    // shared_from_this requires that the viewer is already owned by a shared reference when its
    // view loads.
    webView_->setDelegate(std::static_pointer_cast<MDViewer>(shared_from_this()));
    setTitle(ns::strings::lastPathComponent(filePath_));
    shownPath_ = filePath_;
    // A file that isPDFFile accepts goes straight to the web view, even when its extension is on
    // the converter's list.
    if (MDDocumentConverter::converts(filePath_) && !ui::PDFRenderer::isPDFFile(filePath_)) {
        if (!MDDocumentConverter::available(filePath_)) {
            ns::log("MDViewer: no converter for {}", ns::strings::lastPathComponent(filePath_));
            return failAtOnce(ns::localized("No converter for this kind of document is installed.", "Trovane"));
        }
        // Shown as the PDF the converter makes of it; the position stays the file's own.
        showActivityView();
        // A conversion may take up to kTimeLimit seconds; the weak reference lets a viewer that
        // was closed meanwhile be freed.
        auto weak = ns::Weak<MDViewer>(std::static_pointer_cast<MDViewer>(shared_from_this()));
        MDDocumentConverter::convert(filePath_, [weak](std::optional<std::string> pdf, const ns::Error& error) {
            auto viewer = weak.lock();
            if (!viewer || !viewer->webView_) return;
            if (!pdf) return viewer->didFailLoadWithError(*viewer->webView_, error);
            // Must be set before the request: shouldStartLoadWithRequest turns away local files
            // other than filePath_ and shownPath_.
            viewer->shownPath_ = *pdf;
            viewer->webView_->loadRequest(ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath(*pdf)));
        });
        return;
    }
    // Checked before the busy indicator appears, so that a refused file shows its message straight
    // away.
    if (!canBeShown(filePath_)) {
        ns::log("MDViewer: {} is of no type shown here", ns::strings::lastPathComponent(filePath_));
        return failAtOnce(ns::localized("This kind of file cannot be shown here.", "Trovane"));
    }
    showActivityView();
    webView_->loadRequest(ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath(filePath_)));
}

bool MDViewer::canBeShown(const std::string& path) const {
    if (ui::PDFRenderer::isPDFFile(path)) return true;
    std::string extension = ns::strings::pathExtension(path);
    // A file without extension is left to the engine, which looks at its bytes.
    if (extension.empty()) return true;
    std::string type = ns::URLResponse::MIMETypeForPathExtension(extension);
    // An extension without a known type, or with just the generic type for bytes, is refused here
    // and not handed to the engine.
    if (type.empty() || type == "application/octet-stream") return false;
    // The engine plays the sound and video it knows in a page of its own.
    if (ns::strings::hasPrefix(type, "audio/") || ns::strings::hasPrefix(type, "video/")) return true;
    return webView_ && webView_->canShowMIMEType(type);
}

void MDViewer::failAtOnce(const std::string& reason) {
    // Without this, leaving the viewer would store the empty page's offset over the reader's real
    // position.
    loadFailed_ = true;
    showError(ns::Error(ns::URLErrorDomain, ns::URLErrorCannotDecodeContentData, reason));
}

bool MDViewer::shouldStartLoadWithRequest(ui::WebView&, const ns::Ref<ns::URLRequest>& request,
                                          ui::WebViewNavigationType) {
    auto url = request ? request->URL() : nullptr;
    // Remote addresses pass, and so does a request without a URL; the check below concerns local
    // files.
    if (!url || !url->isFileURL()) return true;
    // The file shown, and no other local file: a page must not open what lies beside it.
    std::string path = ns::strings::standardizingPath(url->path());
    return path == ns::strings::standardizingPath(filePath_) || path == ns::strings::standardizingPath(shownPath_);
}

void MDViewer::viewDidUnload() {
    ui::ViewController::viewDidUnload();
    // Has to come before webView_ is reset, because saveState does nothing without a web view.
    saveState();
    if (webView_) webView_->setDelegate(ns::Weak<ui::WebViewDelegate>());
    webView_.reset();
    activityView_.reset();
    errorLabel_.reset();
}

bool MDViewer::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) { return true; }

void MDViewer::showActivityView() {
    if (!webView_) return;
    auto indicator = ns::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    auto b = webView_->bounds();
    indicator->setCenter(ui::Point{b.midX(), b.midY()});
    indicator->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                   ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    indicator->startAnimating();
    webView_->addSubview(indicator);
    // The page takes no touches while the indicator turns; hideActivityView switches them on
    // again, so a load must end there whether it succeeds or fails.
    webView_->setUserInteractionEnabled(false);
    activityView_ = indicator;
}

// Can be called with no indicator showing, as when a load finishes a second time.
void MDViewer::hideActivityView() {
    if (webView_) webView_->setUserInteractionEnabled(true);
    if (activityView_) {
        activityView_->stopAnimating();
        activityView_->removeFromSuperview();
        activityView_.reset();
    }
}

void MDViewer::webViewDidFinishLoad(ui::WebView&) {
    hideActivityView();
    // The restore holds the viewer: one that is left meanwhile saves the restored place.
    auto self = std::static_pointer_cast<MDViewer>(shared_from_this());
    ns::performSelector(this, "restoreState", kRestoreDelay, [self] { self->restoreState(); });
}

void MDViewer::didFailLoadWithError(ui::WebView&, const ns::Error& error) {
    // A stop (leaving, a newer load) is no failure of the file.
    if (error.domain() == ns::URLErrorDomain && error.code() == ns::URLErrorCancelled) return;
    ns::log("MDViewer: cannot show {}: {}", filePath_, error.localizedDescription());
    loadFailed_ = true;
    hideActivityView();
    showError(error);
}

void MDViewer::showError(const ns::Error& error) {
    if (!webView_) return;
    // The label is made once and kept; a later error just replaces its text.
    if (!errorLabel_) {
        errorLabel_ = ns::make<ui::Label>(webView_->bounds().insetBy(20, 20));
        errorLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
        errorLabel_->setTextAlignment(ui::TextAlignment::Center);
        errorLabel_->setNumberOfLines(0);
        errorLabel_->setBackgroundColor(ui::Color::clearColor());
        webView_->addSubview(errorLabel_);
    }
    std::string text = ns::localized("The file cannot be shown.", "Trovane");
    std::string reason = error.localizedDescription();
    // The reason goes on a line of its own, as in "The file cannot be shown." followed by the
    // converter's message.
    if (!reason.empty()) text += "\n" + reason;
    errorLabel_->setText(text);
}

void MDViewer::restoreState() {
    // The view may have been unloaded during the delay before this call.
    if (!webView_) return;
    auto provider = BPBookmarkStorageProvider::sharedProvider();
    std::string key = bookmarkKeyForPath(filePath_);
    auto bookmark = provider->bookmarkForKey(key);
    // Positions stored before keys were container-relative are under the absolute path.
    if (!bookmark && key != filePath_) bookmark = provider->bookmarkForKey(filePath_);
    if (!bookmark) return;
    // A local copy, so that the two references taken from it below stay valid.
    const ns::Value info = bookmark->userInfo();
    const ns::Value& offset = info[kContentOffset];
    const ns::Value& size = info[kContentSize];
    // A bookmark of another shape is ignored and the page stays where it is. An offset string that
    // does not parse gives the zero point, the top of the page.
    if (!offset.isString() || !size.isString()) return;
    webView_->scrollView()->setContentOffset(pointFromString(offset.asString()), false);
}

// Writes what restoreState reads: the offset and the content size as text under the file's key. It
// overwrites the earlier position.
void MDViewer::saveState() {
    if (!webView_ || loadFailed_) return;
    auto scroll = webView_->scrollView();
    ns::Value info = ns::Value::dict({{kContentOffset, stringFromPoint(scroll->contentOffset())},
                                      {kContentSize, stringFromSize(scroll->contentSize())}});
    auto provider = BPBookmarkStorageProvider::sharedProvider();
    std::string key = bookmarkKeyForPath(filePath_);
    provider->saveBookmarkWithUserInfo(info, key);
    // Completes the move from the old key: the position is already stored under the new one, so
    // the entry under the absolute path can go. Comparing the keys first keeps a file outside the
    // container from losing the bookmark just saved.
    if (key != filePath_ && provider->bookmarkForKey(filePath_)) provider->removeBookmarkForKey(filePath_);
}
