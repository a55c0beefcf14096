#include "downloads/ui/BPMediaPreviewViewController.h"

#include "core/BPUtils.h"
#include "downloads/logic/BPDownloadFileTypes.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/ui/BPDownloadSaveToController.h"
#include "downloads/ui/BPDownloadSaveToNavigationController.h"
#include "foundation/FileNames.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/TextField.h"

BPMediaPreviewViewController::~BPMediaPreviewViewController() = default;

void BPMediaPreviewViewController::loadView() {
    auto v = ns::make<ui::View>(ui::Rect(0, 0, 320, 480));
    v->setBackgroundColor(ui::Color::whiteColor());
    v->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    setView(v);
}

void BPMediaPreviewViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ui::Float y = BPUtils::isIOS7AndLater() ? 20 : 0;
    navigationBar_ = ns::make<ui::NavigationBar>(ui::Rect(0, y, 320, 44));
    navigationBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    navigationBar_->setDelegate(ns::Ref<ui::NavigationBarDelegate>(self<BPMediaPreviewViewController>(), this));
    auto item = ns::make<ui::NavigationItem>();
    item->setTitle("");
    ns::Weak<BPMediaPreviewViewController> weak = self<BPMediaPreviewViewController>();
    item->setLeftBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->doneButtonClick();
    }));
    item->setRightBarButtonItem(ui::BarButtonItem::withTitle(ns::localized("Download", "BPBrowser"), ui::BarButtonItemStyle::Plain,
                                                             nullptr, [weak](ns::Object*) {
                                                                 if (auto s = weak.lock()) s->downloadClick();
                                                             }));
    navigationBar_->pushNavigationItem(item);
    ui::Rect b = view()->bounds();
    webView_ = ns::make<ui::WebView>(ui::Rect(0, b.height() / 2, b.width(), b.height() / 2));
    webView_->scrollView()->setScrollEnabled(false);
    view()->addSubview(navigationBar_);
    view()->addSubview(webView_);
}

void BPMediaPreviewViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    if (!webView_) return;
    ui::Rect b = view()->bounds();
    webView_->setFrame(ui::Rect(0, b.height() / 2, b.width(), b.height() / 2));
}

void BPMediaPreviewViewController::viewDidUnload() {
    webView_ = nullptr;
    navigationBar_ = nullptr;
    URLToOpen_.reset();
    fileName_.reset();
}

void BPMediaPreviewViewController::playMedia() {
    if (!URLToOpen_) return;
    if (!webView_) view();
    webView_->setMediaPlaybackRequiresUserAction(false);
    webView_->setMediaPlaybackAllowsAirPlay(true);
    // The link stands in an attribute: escaped, it cannot end it or add markup.
    std::string html = "<center><audio src=\"" + ns::strings::escapingHTML(*URLToOpen_) +
                       "\" controls autoplay style='vertical-align:middle' id='myvideo'></audio></center>";
    webView_->loadHTMLString(html, nullptr);
}

void BPMediaPreviewViewController::downloadClick() {
    if (URLToOpen_ && canDownload_) showDownloadSaveTo(fileName_, *URLToOpen_);
}

void BPMediaPreviewViewController::doneButtonClick() { dismissViewControllerAnimated(true); }

void BPMediaPreviewViewController::showDownloadSaveTo(const std::optional<std::string>& fileName, const std::string& url) {
    auto dialog = ns::make<BPDownloadSaveToController>();
    dialog->setFileName(fileName ? std::optional(ns::safeFileName(*fileName)) : std::nullopt);
    dialog->setURL(url);
    dialog->setDelegate(ns::Ref<BPDownloadSaveToDelegate>(self<BPMediaPreviewViewController>(), this));
    if (BPDownloadFileTypes::typeOfFile(fileName) == BPDownloadFileTypeAudio) dialog->setAutorename(autorename_);
    ns::Ref<ui::ViewController> presenter = self<ui::ViewController>();
    while (auto next = presenter->presentedViewController()) presenter = next;
    presenter->presentViewController(ns::make<BPDownloadSaveToNavigationController>(dialog), true);
}

void BPMediaPreviewViewController::saveToControllerDidDismiss() {
    if (auto opener = presentingViewController()) opener->dismissViewControllerAnimated(true);
}

void BPMediaPreviewViewController::didDismissWithButtonIndex(ui::AlertView& alert, int index) {
    if (alert.tag() != 1 || index == alert.cancelButtonIndex()) return;
    if (fileName_ && URLToOpen_) {
        auto field = alert.textFieldAtIndex(0);
        std::string name = ns::strings::trimmingWhitespace(field ? field->text() : std::string());
        if (name.empty()) name = *fileName_;
        std::string ext = ns::strings::pathExtension(*fileName_);
        if (!ext.empty() && !ns::strings::hasSuffix(name, "." + ext)) name += "." + ext;
        // A typed name never leaves the download folder.
        BPDownloadManager::instance()->queueDownload(*URLToOpen_, ns::safeFileName(name));
    }
    doneButtonClick();
}
