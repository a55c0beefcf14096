/*
 * Shows a list of local videos in web views, one in the controller's own view and one on an
 * external screen while one is connected. reset() drives both: it writes an HTML page naming the
 * files, loads it into the own view and rebuilds the external one. loadFiles() and viewDidLoad()
 * call it, while screen notifications rebuild the external view alone. The page is a temporary
 * file, removed before the next is written and when the controller goes.
 */
#include "files/TVOutViewController.h"

#include <unistd.h>

#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/PercentEscapes.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"
#include "foundation/Strings.h"
#include "system/ExternalScreen.h"
#include "uikit/Screen.h"

TVOutViewController::TVOutViewController() : ui::ViewController("TVOutViewController") {}

TVOutViewController::~TVOutViewController() {
    removePage();
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : tokens_) center.removeObserver(t);
    // The screen is cleared only if it still shows this controller's view, so content set by
    // someone else stays.
    if (externalView_)
        if (auto screen = sys::ExternalScreen::connected(); screen && screen->contentView() == externalView_)
            screen->setContentView(nullptr);
}

void TVOutViewController::loadView() {
    auto frame = ui::Screen::mainScreen()->applicationFrame();
    auto root = ns::make<ui::View>(ui::Rect(0, 0, frame.width(), frame.height()));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    videoView_ = ns::make<ui::WebView>(root->bounds());
    videoView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->addSubview(videoView_);
    setView(root);
}

void TVOutViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The observers hold a weak reference; a strong one would keep the controller alive, and its
    // destructor is what removes them.
    auto weak = weakSelf<TVOutViewController>();
    auto update = [weak](const ns::Notification&) {
        if (auto s = weak.lock()) s->updateExternalScreen();
    };
    auto& center = ns::NotificationCenter::defaultCenter();
    tokens_.push_back(center.addObserver(sys::ExternalScreenDidConnectNotification, {}, update));
    tokens_.push_back(center.addObserver(sys::ExternalScreenDidDisconnectNotification, {}, update));
    reset();
}

void TVOutViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    if (auto screen = sys::ExternalScreen::connected(); screen && externalView_ && screen->contentView() == externalView_)
        screen->setContentView(nullptr);
    // The next reset() or screen notification makes a new view.
    externalView_.reset();
}

void TVOutViewController::loadFiles(const std::vector<std::string>& paths) {
    files_ = paths;
    // Before the view is loaded the files are only kept; viewDidLoad() calls reset() and picks
    // them up.
    if (isViewLoaded()) reset();
}

std::string TVOutViewController::videoTag() const {
    std::string page = "<video onloadedmetadata='document.getElementsByTagName(\"video\")[0].webkitEnterFullscreen()' "
                       "controls autoplay>";
    // By the rules of HTML the sources are alternatives: the first playable one is used, they are
    // not played in turn.
    for (auto& f : files_) {
        // Apostrophes too, so that no file name can end the attribute.
        std::string escaped = ns::strings::replacingOccurrences(ns::strings::addingPercentEscapes(f), "'", "%27");
        page += "<source src='file://localhost" + escaped + "'/>";
    }
    page += "</video>";
    return page;
}

void TVOutViewController::setUp(const ns::Ref<ui::WebView>& view) {
    view->setScalesPageToFit(false);
    view->scrollView()->setScrollEnabled(false);
    // Without this the page's autoplay would wait for a tap.
    view->setMediaPlaybackRequiresUserAction(false);
    view->setAllowsInlineMediaPlayback(false);
    view->setMediaPlaybackAllowsAirPlay(true);
    // The engine reads local files only for a page that is itself a local file:
    // a page without an address of its own would show the video stuck at its start.
    if (!pageFile_.empty()) view->loadRequest(ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath(pageFile_)));
    else view->loadHTMLString(videoTag(), nullptr);
}

void TVOutViewController::writePage() {
    removePage();
    // Process id and counter give each page its own name, such as page-512-1.html, so several
    // controllers can share the folder.
    static int pages = 0;
    std::string folder = ns::strings::appendingPathComponent(ns::Container::temporaryDirectory(), "TV Out");
    std::string path = ns::strings::appendingPathComponent(folder, "page-" + std::to_string(::getpid()) + "-" +
                                                                       std::to_string(++pages) + ".html");
    auto& fm = ns::FileManager::defaultManager();
    std::string page = "<!doctype html><meta charset='utf-8'>" + videoTag();
    if (!fm.createDirectoryAtPath(folder, true) || !fm.createFileAtPath(path, ns::Bytes(page.begin(), page.end()))) {
        ns::log("TV out: the page cannot be written; the video may not play");
        return;
    }
    // Set only after a successful write, since setUp() takes a non-empty path as a page ready to
    // load.
    pageFile_ = path;
}

void TVOutViewController::removePage() {
    if (pageFile_.empty()) return;
    ns::FileManager::defaultManager().removeItemAtPath(pageFile_);
    pageFile_.clear();
}

void TVOutViewController::reset() {
    // Must come first: both setUp() calls load the page it leaves in pageFile_.
    writePage();
    if (videoView_) setUp(videoView_);
    updateExternalScreen();
}

void TVOutViewController::updateExternalScreen() {
    auto screen = sys::ExternalScreen::connected();
    if (!screen || files_.empty()) {
        externalView_.reset();
        return;
    }
    // Made anew each time, so that it fits the bounds of the screen now connected.
    externalView_ = ns::make<ui::WebView>(screen->bounds());
    setUp(externalView_);
    screen->setContentView(externalView_);
}
