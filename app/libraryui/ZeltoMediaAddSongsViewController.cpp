#include "libraryui/ZeltoMediaAddSongsViewController.h"

#include <algorithm>
#include <typeinfo>

#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Singletons.h"
#include "libraryui/ZeltoMediaItemsViewController.h"
#include "libraryui/ZeltoMediaListController.h"
#include "libraryui/ZeltoMediaPlaylistsViewController.h"
#include "libraryui/ZeltoMediaPlaylistsViewControllerForTabBar.h"
#include "libraryui/ZeltoMediaSimpleFileManagerViewController.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/TabBar.h"
#include "uikit/TabBarItem.h"

namespace {

std::string text(const std::string& s) { return ns::localized(s, "ZeltoMedia"); }

// The tab chosen last while a target was set, for the life of the process
// (a singleton, so that each test starts without one).
struct AddModeMemory : ns::Object {
    unsigned lastIndex = ZeltoMediaContentViewController::kNoTab;
    bool lastTargetWasVideo = false;
};
AddModeMemory& memory() { return *ns::Singleton<AddModeMemory>::get(); }

} // namespace

// --- the taller bar ---

ZeltoMediaContentViewControllerUINavigationBar::ZeltoMediaContentViewControllerUINavigationBar(const ui::Rect& frame)
    : ui::NavigationBar(frame) {
    titleView_ = ns::make<ui::Label>(ui::Rect(0, 0, frame.width(), 30));
    titleView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    titleView_->setFont(titleView_->font()->fontWithSize(15));
    titleView_->setTextAlignment(ui::TextAlignment::Center);
    titleView_->setBackgroundColor(ui::Color::clearColor());
    titleView_->layer()->setMasksToBounds(false);
    defaultInitTitleView();
    addSubview(titleView_);
}

void ZeltoMediaContentViewControllerUINavigationBar::defaultInitTitleView() {
    bool old = ui::Device::currentDevice()->systemVersionNumber() < 7.0;
    if (ui::Device::currentDevice()->isPad()) titleView_->setTextColor(ui::Color::darkGrayColor());
    else if (old) titleView_->setTextColor(ui::Color::colorWithRed(44 / 255.0, 63 / 255.0, 91 / 255.0, 1));
    else titleView_->setTextColor(ui::Color::blackColor());
    auto layer = titleView_->layer();
    if (old) {
        layer->setShadowColor(ui::Color::colorWithRed(192 / 255.0, 202 / 255.0, 215 / 255.0, 1));
        layer->setShadowRadius(0);
        layer->setShadowOpacity(0.9f);
        layer->setShadowOffset(ui::Size(0, 1));
    } else {
        layer->setShadowColor(ui::Color::clearColor());
        layer->setShadowRadius(0);
        layer->setShadowOpacity(0);
        layer->setShadowOffset(ui::Size(0, 0));
    }
}

void ZeltoMediaContentViewControllerUINavigationBar::setTitle(const std::string& title) { titleView_->setText(title); }

ui::Size ZeltoMediaContentViewControllerUINavigationBar::sizeThatFits(ui::Size size) const {
    return ui::Size(ui::NavigationBar::sizeThatFits(size).width, 74);
}

// --- the tabs ---

ZeltoMediaContentViewController::ZeltoMediaContentViewController() = default;

ZeltoMediaContentViewController::~ZeltoMediaContentViewController() {
    if (quitToken_) ns::NotificationCenter::defaultCenter().removeObserver(quitToken_);
}

unsigned ZeltoMediaContentViewController::lastAddModeIndex() { return memory().lastIndex; }

void ZeltoMediaContentViewController::setTargetPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist) {
    if (playlist == targetPlaylist_) return;
    targetPlaylist_ = playlist;
    showFileManager_ = playlist != nullptr;
    reload();
}

void ZeltoMediaContentViewController::reload() {
    if (!tabController_) return;
    ns::Ref<ui::ViewController> files, playlists, songs, videos;
    if (showFileManager_) {
        auto browser = ns::make<ZeltoMediaSimpleFileManagerViewController>();
        browser->setTargetPlaylist(targetPlaylist_);
        files = browser;
    }
    if (ZeltoMediaPlaylistsViewControllerForTabBar::instancesCount() != 0) {
        auto list = ns::make<ZeltoMediaPlaylistsViewController>();
        list->setTargetPlaylist(targetPlaylist_);
        playlists = list;
    }
    auto songList = ns::make<ZeltoMediaItemsViewController>();
    songList->setTargetPlaylist(targetPlaylist_);
    songs = songList;
    if (!targetPlaylist_) {
        auto videoList = ns::make<ZeltoMediaItemsViewController>();
        videoList->setVideoList(true);
        videos = videoList;
    }
    std::vector<ns::Ref<ui::ViewController>> order =
        targetPlaylist_ ? std::vector<ns::Ref<ui::ViewController>>{files, songs, playlists}
                        : std::vector<ns::Ref<ui::ViewController>>{playlists, videos, songs, files};
    navControllers_.clear();
    std::vector<ns::Ref<ui::ViewController>> tabs;
    for (auto& root : order) {
        if (!root) continue;
        auto nav = ns::make<ui::NavigationController>(root);
        navControllers_.push_back(nav);
        tabs.push_back(nav);
    }
    for (auto& nav : navControllers_) modifyNavigationBar(nav);
    tabController_->setViewControllers(tabs);
    updateTitleAndIcons();
}

void ZeltoMediaContentViewController::updateTitleAndIcons() {
    if (!tabController_) return;
    auto tabs = tabController_->viewControllers();
    for (unsigned i = 0; i < tabs.size(); ++i) {
        auto nav = ns::cast<ui::NavigationController>(tabs[i]);
        if (!nav || nav->viewControllers().empty()) continue;
        auto root = nav->viewControllers().front();
        std::string title, image;
        if (ns::isKindOf<ZeltoMediaPlaylistsViewController>(root)) {
            title = "Playlists", image = "tabbar/playlists";
        } else if (ns::isKindOf<ZeltoMediaSimpleFileManagerViewController>(root)) {
            title = "Files", image = "tabbar/files";
        } else if (auto songs = ns::cast<ZeltoMediaItemsViewController>(root)) {
            itemsIndex_ = i;
            if (targetPlaylist_) {
                if (targetPlaylist_->isAudio()) title = "Songs", image = "tabbar/songs";
                else if (targetPlaylist_->isVideo()) title = "Videos", image = "tabbar/video";
            } else if (songs->videoList()) {
                title = "Videos", image = "tabbar/video";
            } else {
                title = "Songs", image = "tabbar/songs";
            }
        }
        if (title.empty()) continue;
        root->setTitle(text(title));
        nav->tabBarItem()->setTitle(text(title));
        nav->tabBarItem()->setImage(ui::Image::imageNamed(image));
    }
}

void ZeltoMediaContentViewController::modifyNavigationBar(const ns::Ref<ui::NavigationController>& nav) {
    if (!targetPlaylist_ || !nav) return;
    auto bar = ns::make<ZeltoMediaContentViewControllerUINavigationBar>(nav->navigationBar()->frame());
    std::string title;
    if (targetPlaylist_->isAudio() || targetPlaylist_->isVideo()) {
        std::string phrase = text(targetPlaylist_->isVideo() ? "Add videos to" : "Add songs to");
        title = phrase + " \"" + targetPlaylist_->title() + "\".";
    }
    bar->setTitle(title);
    if (!oldNavigationBars_.count(nav.get())) oldNavigationBars_[nav.get()] = nav->navigationBar();
    nav->setNavigationBar(bar);
}

void ZeltoMediaContentViewController::restoreNavigationBar(const ns::Ref<ui::NavigationController>& nav) {
    auto it = nav ? oldNavigationBars_.find(nav.get()) : oldNavigationBars_.end();
    if (it == oldNavigationBars_.end()) return;
    auto old = it->second;
    oldNavigationBars_.erase(it);
    nav->setNavigationBar(old);
    old->sizeToFit();
}

void ZeltoMediaContentViewController::quitAddSongsMode() {
    for (auto& nav : navControllers_) restoreNavigationBar(nav);
    ns::NotificationCenter::defaultCenter().post("navBarFixed");
}

ns::Ref<ui::ViewController> ZeltoMediaContentViewController::freshRootLike(const ns::Ref<ui::ViewController>& old) {
    if (ns::isKindOf<ZeltoMediaSimpleFileManagerViewController>(old)) {
        auto browser = ns::make<ZeltoMediaSimpleFileManagerViewController>();
        browser->setTargetPlaylist(targetPlaylist_);
        return browser;
    }
    if (ns::isKindOf<ZeltoMediaPlaylistsViewController>(old)) {
        auto list = ns::make<ZeltoMediaPlaylistsViewController>();
        list->setTargetPlaylist(targetPlaylist_);
        return list;
    }
    if (auto songs = ns::cast<ZeltoMediaItemsViewController>(old)) {
        auto list = ns::make<ZeltoMediaItemsViewController>();
        list->setTargetPlaylist(targetPlaylist_);
        list->setVideoList(songs->videoList());
        return list;
    }
    return nullptr;
}

void ZeltoMediaContentViewController::reloadIndex(unsigned index) {
    if (!tabController_) return;
    auto tabs = tabController_->viewControllers();
    if (index >= tabs.size()) {
        ns::log("WARN: Index overload controller");
        return;
    }
    auto nav = ns::cast<ui::NavigationController>(tabs[index]);
    if (!nav || nav->viewControllers().empty()) {
        ns::log("WARN: No controller");
        return;
    }
    if (auto root = freshRootLike(nav->viewControllers().front())) {
        auto fresh = ns::make<ui::NavigationController>(root);
        auto it = std::find(navControllers_.begin(), navControllers_.end(), nav);
        if (it != navControllers_.end()) *it = fresh;
        oldNavigationBars_.erase(nav.get());
        tabs[index] = fresh;
        tabController_->setViewControllers(tabs);
        tabController_->setSelectedIndex(int(index));
    }
    for (auto& tab : tabController_->viewControllers())
        if (auto n = ns::cast<ui::NavigationController>(tab)) modifyNavigationBar(n);
    updateTitleAndIcons();
}

void ZeltoMediaContentViewController::didSelectViewController(ui::TabBarController& tabs, ui::ViewController& vc) {
    if (&vc == tabs.moreNavigationController().get()) return;
    auto list = tabs.viewControllers();
    auto it = std::find_if(list.begin(), list.end(), [&](const ns::Ref<ui::ViewController>& c) { return c.get() == &vc; });
    unsigned index = it == list.end() ? kNoTab : unsigned(it - list.begin());
    if (targetPlaylist_) {
        memory().lastIndex = index;
        memory().lastTargetWasVideo = targetPlaylist_->isVideo();
    }
    if (index == kNoTab) reload();
    else reloadIndex(index);
}

void ZeltoMediaContentViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    tabController_ = ns::make<ui::TabBarController>();
    tabController_->tabBar()->setTranslucent(false);
    tabController_->setDelegate(weakSelf<ZeltoMediaContentViewController>());
    addChildViewController(tabController_);
    tabController_->view()->setFrame(view()->bounds());
    tabController_->view()->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    view()->addSubview(tabController_->view());
    tabController_->didMoveToParentViewController(this);
    reload();
    if (targetPlaylist_) {
        unsigned lastTab = memory().lastIndex;
        unsigned index =
            lastTab == kNoTab || memory().lastTargetWasVideo != targetPlaylist_->isVideo() ? itemsIndex_ : lastTab;
        if (index < tabController_->viewControllers().size()) tabController_->setSelectedIndex(int(index));
        // Back to the folder the files browser showed last, with its parents under it.
        auto nav = ns::cast<ui::NavigationController>(tabController_->selectedViewController());
        auto& last = ZeltoMediaSimpleFileManagerViewController::lastAddModeFolder();
        if (nav && !nav->viewControllers().empty() &&
            ns::isKindOf<ZeltoMediaSimpleFileManagerViewController>(nav->viewControllers().front()) && last &&
            ZeltoMediaEngine::sharedEngine()->supportsFolders()) {
            auto folder = ZeltoMediaFolder::folderForPath(*last);
            if (folder && folder->parent()) {
                std::vector<ns::Ref<ZeltoMediaFolder>> chain;
                for (auto f = folder; f && f->parent(); f = f->parent()) chain.insert(chain.begin(), f);
                for (auto& f : chain) {
                    auto browser = ns::make<ZeltoMediaSimpleFileManagerViewController>();
                    browser->setCurrentFolder(f);
                    browser->setTargetPlaylist(targetPlaylist_);
                    nav->pushViewController(browser, false);
                }
            }
        }
    }
    auto weak = weakSelf<ZeltoMediaContentViewController>();
    if (!quitToken_)
        quitToken_ = ns::NotificationCenter::defaultCenter().addObserver(
            ZeltoMediaQuitAddSongsModeNotification, ns::Value(), [weak](const ns::Notification&) {
                if (auto c = weak.lock()) c->quitAddSongsMode();
            });
}

void ZeltoMediaContentViewController::viewDidUnload() {
    ui::ViewController::viewDidUnload();
    tabController_ = nullptr;
    if (quitToken_) ns::NotificationCenter::defaultCenter().removeObserver(quitToken_);
    quitToken_ = 0;
}

// --- the modal container ---

ZeltoMediaAddSongsViewController::ZeltoMediaAddSongsViewController()
    : mediaController_(ns::make<ZeltoMediaContentViewController>()) {}

ZeltoMediaAddSongsViewController::~ZeltoMediaAddSongsViewController() {
    if (mediaController_ && mediaController_->isViewLoaded()) mediaController_->view()->removeFromSuperview();
}

void ZeltoMediaAddSongsViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    addChildViewController(mediaController_);
    mediaController_->view()->setFrame(view()->bounds());
    mediaController_->view()->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    view()->addSubview(mediaController_->view());
    mediaController_->didMoveToParentViewController(this);
}

void ZeltoMediaAddSongsViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    mediaController_->view()->setFrame(view()->bounds());
}

void ZeltoMediaAddSongsViewController::viewDidUnload() {
    if (mediaController_->isViewLoaded()) mediaController_->view()->removeFromSuperview();
    ui::ViewController::viewDidUnload();
}

bool ZeltoMediaAddSongsViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    if (o == ui::InterfaceOrientation::PortraitUpsideDown) return ui::Device::currentDevice()->isPad();
    return true;
}

unsigned ZeltoMediaAddSongsViewController::supportedInterfaceOrientations() {
    return ui::Device::currentDevice()->isPad() ? ui::InterfaceOrientationMaskAll : ui::InterfaceOrientationMaskAllButUpsideDown;
}
