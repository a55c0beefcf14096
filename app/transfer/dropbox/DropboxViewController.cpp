#include "transfer/dropbox/DropboxViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <typeinfo>

#include "core/DReachability.h"
#include "core/ZQAppNotifications.h"
#include "core/settings/MDSettings.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "core/widgets/ZeltoMediaDimView.h"
#include "foundation/Container.h"
#include "foundation/Localized.h"
#include "foundation/Perform.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "transfer/dropbox/DropboxSession.h"
#include "transfer/dropbox/DropboxUtil.h"
#include "uikit/Application.h"
#include "uikit/Image.h"
#include "uikit/TabBarController.h"
#include "uikit/TabBarItem.h"
#include "uikit/Window.h"

namespace {

std::string T(const std::string& key) { return ns::localized(key, "Trovane"); }

ns::Ref<ui::TabBar>& sharedTabBar() {
    static ns::Ref<ui::TabBar> bar;
    return bar;
}

std::string counterText(int current, int total) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%i / %i", current, total);
    return buf;
}

} // namespace

ns::Ref<ui::TabBar> DropboxViewController::tabBar() { return sharedTabBar(); }
void DropboxViewController::setTabBar(const ns::Ref<ui::TabBar>& bar) { sharedTabBar() = bar; }
ns::Ref<ui::TabBar> DropboxViewController::tabBar(const ns::Ref<ui::TabBar>& bar, bool needReplace) {
    auto old = sharedTabBar();
    if (needReplace) sharedTabBar() = bar;
    return old;
}

DropboxViewController::DropboxViewController() = default;

DropboxViewController::~DropboxViewController() {
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto token : {cancelToken_, backgroundToken_, userNameToken_})
        if (token) center.removeObserver(token);
    if (darkView_) darkView_->removeFromSuperview();
}

ns::Weak<DropboxProgressDelegate> DropboxViewController::weakDelegate() {
    return ns::Weak<DropboxProgressDelegate>(self<DropboxViewController>());
}

void DropboxViewController::loadView() {
    ui::ViewController::loadView();
    auto table = ns::make<ZQHintTableView>(view()->bounds(), ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    table->setDataSource(ns::Weak<ui::TableViewDataSource>(self<DropboxViewController>()));
    table->setDelegate(ns::Weak<ui::TableViewDelegate>(self<DropboxViewController>()));
    table->setPopupDelegate(ns::Weak<ZQHintTableViewDelegate>(self<DropboxViewController>()));
    view()->addSubview(table);
    tableView_ = table;
}

void DropboxViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ns::Weak<DropboxViewController> weak = self<DropboxViewController>();
    userNameToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        DropboxDidUpdateUserNameNotification, ns::Value(), [weak](const ns::Notification&) {
            if (auto s = weak.lock()) s->updateTitleForHeader();
        });
}

void DropboxViewController::updateTitleForHeader() {
    if (tableView_ && tableView_->numberOfSections() > 0)
        tableView_->reloadSections({0}, ui::TableViewRowAnimation::None);
}

std::optional<std::string> DropboxViewController::titleForHeaderInSection(ui::TableView&, int section) {
    auto name = DropboxUtil::userName();
    if (section != 0 || !name || name->empty()) return std::nullopt;
    return T("Name") + ": " + *name;
}

void DropboxViewController::fillTitle(ZQHintTableView& table, std::string& title, std::string& subtitle,
                                      const ui::IndexPath& ip) {
    auto cell = table.cellForRowAtIndexPath(ip);
    title = cell ? cell->textLabel()->text() : "";
    subtitle.clear();
}

void DropboxViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav_ = nav->self<ui::NavigationController>();
    if (!DropboxUtil::userName()) DropboxUtil::updateUserName();
    auto tabs = tabBarController();
    if (!tabBar() && tabs && tabs->tabBar()) {
        ui::Rect frame = tabs->tabBar()->frame();
        auto bar = ns::make<ui::TabBar>(ui::Rect(frame.origin.x + frame.size.width, frame.origin.y, frame.size.width,
                                                 frame.size.height));
        bar->setItems({ns::make<ui::TabBarItem>(T("Files"), ui::Image::imageNamed("tabbar/files.png"), 0),
                       ns::make<ui::TabBarItem>(ns::localized("Playlists", "ZeltoMedia"),
                                                ui::Image::imageNamed("tabbar/playlists"), 1)});
        bar->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
        setTabBar(bar);
        tabs->view()->addSubview(bar);
        if (animated) ui::View::animateWithDuration(0.3, [bar, frame] { bar->setFrame(frame); });
        else bar->setFrame(frame);
    }
    if (auto bar = tabBar()) {
        bar->setDelegate(ns::Weak<ui::TabBarDelegate>(self<DropboxViewController>()));
        int tag = kind() == Kind::Files ? 0 : 1;
        for (auto& item : bar->items())
            if (item->tag() == tag) bar->setSelectedItem(item);
    }
    if (animated && lastSelectedIndexPath_ && tableView_) {
        auto visible = tableView_->indexPathsForVisibleRows();
        if (std::find(visible.begin(), visible.end(), *lastSelectedIndexPath_) != visible.end()) {
            auto ip = *lastSelectedIndexPath_;
            tableView_->selectRowAtIndexPath(ip, false, ui::TableViewScrollPosition::None);
            ns::Weak<ui::TableView> table = tableView_;
            ns::performSelector(this, "deselectLastRow", 0.2, [table, ip] {
                if (auto t = table.lock()) t->deselectRowAtIndexPath(ip, true);
            });
        }
    }
    lastSelectedIndexPath_.reset();
    if (darkView_ && darkView_->superview()) darkView_->superview()->bringSubviewToFront(darkView_);
}

void DropboxViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    auto nav = nav_.lock();
    auto top = nav ? nav->topViewController() : nullptr;
    if (top && top.get() != this && std::dynamic_pointer_cast<DropboxViewController>(top)) return;
    DropboxUtil::stopCurrentTransfer();
    if (darkView_) hideHud();
    if (auto bar = tabBar()) {
        setTabBar(nullptr);
        if (!animated) return bar->removeFromSuperview();
        ui::Rect frame = bar->frame();
        frame.origin.x += frame.size.width;
        ui::View::animateWithDuration(0.3, [bar, frame] { bar->setFrame(frame); },
                                      [bar](bool) { bar->removeFromSuperview(); });
    }
}

void DropboxViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    auto h = hud_.lock();
    if (!darkView_ && h && h->superview()) h->superview()->bringSubviewToFront(h);
}

void DropboxViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation o) {
    ui::ViewController::didRotateFromInterfaceOrientation(o);
    renewDarkViewFrame();
}

void DropboxViewController::didSelectItem(ui::TabBar& bar, ui::TabBarItem& item) {
    int own = kind() == Kind::Files ? 0 : 1;
    if (item.tag() == own) return;
    if (darkView_) {
        for (auto& i : bar.items())
            if (i->tag() == own) bar.setSelectedItem(i);
        return;
    }
    auto nav = navigationController();
    if (!nav) return;
    auto keepNav = nav->self<ui::NavigationController>();
    auto next = makeCounterpart();
    auto keep = self<DropboxViewController>();
    const std::type_info& mine = typeid(*this);
    while (true) {
        auto top = keepNav->topViewController();
        if (!top || typeid(*top) != mine || keepNav->viewControllers().size() <= 1) break;
        keepNav->popViewControllerAnimated(false);
    }
    if (auto top = keepNav->topViewController(); top && typeid(*top) == mine) {
        // The stack held nothing else: the counterpart takes the screen's place.
        auto stack = keepNav->viewControllers();
        stack.back() = next;
        keepNav->setViewControllers(stack, false);
        return;
    }
    keepNav->pushViewController(next, false);
}

void DropboxViewController::popOwnClass() {
    auto nav = nav_.lock();
    if (!nav) return;
    auto keep = self<DropboxViewController>();
    const std::type_info& mine = typeid(*this);
    while (nav->viewControllers().size() > 1) {
        auto top = nav->topViewController();
        if (!top || typeid(*top) != mine) break;
        nav->popViewControllerAnimated(false);
    }
}

// Progress display.

void DropboxViewController::showHud(bool showCancel, bool userInteraction) {
    if (hud_.lock()) hideHud();
    ns::Ref<ZeltoMediaHud> h;
    auto window = view()->window();
    if (userInteraction || !window) {
        h = ZeltoMediaHud::initWithView(view());
        view()->addSubview(h);
    } else {
        auto dim = ns::make<ZeltoMediaDimView>();
        dim->setFrame(window->bounds());
        dim->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
        window->addSubview(dim);
        darkView_ = dim;
        renewDarkViewFrame();
        h = ZeltoMediaHud::initWithWindow(window);
        window->addSubview(h);
        h->setYOffset(-20);
    }
    h->setShowCancel(showCancel);
    h->setRemoveFromSuperViewOnHide(true);
    h->show(true);
    hud_ = h;
    auto& center = ns::NotificationCenter::defaultCenter();
    ns::Weak<DropboxViewController> weak = self<DropboxViewController>();
    cancelToken_ = center.addObserver(ZeltoMediaHudDidClickedCancelNotification, ns::Value(),
                                      [weak](const ns::Notification& n) {
                                          if (auto s = weak.lock()) s->cancelAction(n);
                                      });
    backgroundToken_ = center.addObserver(ui::ApplicationDidEnterBackgroundNotification, ns::Value(),
                                          [weak](const ns::Notification& n) {
                                              if (auto s = weak.lock()) s->applicationDidEnterBackground(n);
                                          });
}

void DropboxViewController::hideHud() {
    auto& center = ns::NotificationCenter::defaultCenter();
    if (cancelToken_) center.removeObserver(cancelToken_);
    if (backgroundToken_) center.removeObserver(backgroundToken_);
    cancelToken_ = backgroundToken_ = 0;
    if (auto h = hud_.lock()) h->hide(true);
    hud_.reset();
    if (darkView_) darkView_->removeFromSuperview();
    darkView_.reset();
}

void DropboxViewController::setHudLabel(const std::string& text) {
    if (auto h = hud_.lock()) h->setLabelText(text);
}

void DropboxViewController::cancelAction(const ns::Notification&) {
    DropboxUtil::stopCurrentTransfer();
    hideHud();
    setCounters(0, 0);
}

void DropboxViewController::renewDarkViewFrame() {
    if (!darkView_) return;
    double angle = 0;
    switch (ui::Application::sharedApplication()->statusBarOrientation()) {
    case ui::InterfaceOrientation::LandscapeRight: angle = -M_PI / 2; break;
    case ui::InterfaceOrientation::LandscapeLeft: angle = M_PI / 2; break;
    case ui::InterfaceOrientation::PortraitUpsideDown: angle = M_PI; break;
    default: break;
    }
    darkView_->setTransform(ui::AffineTransform::rotation(angle));
    if (auto parent = darkView_->superview()) darkView_->setFrame(parent->bounds());
}

bool DropboxViewController::passcodeEnabled() { return MDSettings::instance()->passwordLock() != 0; }

void DropboxViewController::applicationDidEnterBackground(const ns::Notification&) {
    if (passcodeEnabled() && darkView_ && darkView_->superview()) darkView_->superview()->sendSubviewToBack(darkView_);
}

// Questions.

void DropboxViewController::check3GWithAction(std::function<void()> action) {
    auto settings = MDSettings::instance();
    if (!DReachability::instance()->isWWAN() || settings->enable3GDownload()) return action();
    ZeltoMediaAlertView::showAlertWithTitle(
        T("3G downloading is turned off"),
        T("To download or upload over 3G, please turn on this option in App Settings -> Downloads&Files -> Enable 3G "
          "Downloading"),
        [action](ZeltoMediaAlertView& alert, std::uint32_t index) {
            if (static_cast<int>(index) == alert.cancelButtonIndex()) return;
            MDSettings::instance()->setEnable3GDownload(1);
            action();
        },
        T("Cancel"), {T("Turn On")});
}

namespace {

std::string fill(std::string text, const std::string& a, const std::string& b) {
    for (const std::string* part : {&a, &b}) {
        auto at = text.find("%@");
        if (at != std::string::npos) text.replace(at, 2, *part);
    }
    return text;
}

} // namespace

void DropboxViewController::checkUploadSize(std::int64_t size, std::int64_t freeBytes,
                                            std::function<void()> completion) {
    if (size <= freeBytes) return completion();
    ns::Weak<DropboxViewController> weak = self<DropboxViewController>();
    ZeltoMediaAlertView::showAlertWithTitle(
        T("Not enough free space"),
        fill(T("You've selected %@ to upload, but you have only %@ on your Dropbox storage"), sizeString(size),
             sizeString(freeBytes)),
        [weak, completion](ZeltoMediaAlertView& alert, std::uint32_t index) {
            if (static_cast<int>(index) != alert.cancelButtonIndex()) return completion();
            if (auto s = weak.lock()) s->hideHud();
        },
        T("Cancel"), {T("Continue")});
}

void DropboxViewController::checkDownloadSize(std::int64_t size, std::function<void()> completion) {
    std::int64_t freeBytes = freeSpace();
    if (size <= freeBytes) return completion();
    ns::Weak<DropboxViewController> weak = self<DropboxViewController>();
    ZeltoMediaAlertView::showAlertWithTitle(
        T("Not enough free space"),
        fill(T("You've selected %@ to download, but you have only %@ on your device"), sizeString(size),
             sizeString(freeBytes)),
        [weak, completion](ZeltoMediaAlertView& alert, std::uint32_t index) {
            if (static_cast<int>(index) != alert.cancelButtonIndex()) return completion();
            if (auto s = weak.lock()) s->hideHud();
        },
        T("Cancel"), {T("Continue")});
}

std::int64_t DropboxViewController::freeSpace() { return DropboxUtil::localFreeSpace(); }
std::string DropboxViewController::sizeString(std::int64_t size) { return DropboxUtil::sizeString(size); }

void DropboxViewController::showM3U8Alert() {
    ZeltoMediaAlertView::showAlertWithTitle(
        T("Dropbox"),
        T("Please note that m3u8 videos require a list of connected files for proper playback. They are stored in a "
          "folder of the same name as your video(s) and will be copied automatically when transferring files to/from "
          "Dropbox."),
        [](ZeltoMediaAlertView& alert, std::uint32_t index) {
            if (static_cast<int>(index) != alert.cancelButtonIndex())
                ns::UserDefaults::standardUserDefaults()->setBool(true, DROPBOXDONTSHOWM3U8ALERT);
        },
        T("OK"), {T("Don't show again")});
}

void DropboxViewController::showM3U8AlertIfAllowed() {
    if (ns::UserDefaults::standardUserDefaults()->objectForKey(DROPBOXDONTSHOWM3U8ALERT).isNull()) showM3U8Alert();
}

// The engine's messages.

void DropboxViewController::dropboxFileTransferBegun(const std::string& path) {
    if (ns::strings::hasPrefix(path, DropboxUtil::documentsPath()))
        if (auto item = ZeltoMediaEngine::sharedEngine()->itemForPath(path)) item->syncToFile();
    ++currentTransferItemIndex_;
    if (auto h = hud_.lock()) {
        h->setMode(ZeltoMediaHud::DeterminateHorizontalBar);
        h->setDetailsLabelText(counterText(currentTransferItemIndex_, itemsToTransferCount_));
        h->setProgress(0);
    }
}

void DropboxViewController::dropboxFileTransferProgress(float progress) {
    if (auto h = hud_.lock()) h->setProgress(progress);
}

void DropboxViewController::dropboxFileTransferComplete(const std::string&) {
    if (auto h = hud_.lock()) h->setProgress(1);
}

void DropboxViewController::dropboxTransferCompleteWithError(const ns::Error* error) {
    if (error) {
        if (DropboxUtil::isAccessRefused(*error)) dropboxNeedReauthenticate();
        DropboxUtil::showAlertWithError(*error);
    }
    auto keep = self<DropboxViewController>();
    ns::performSelector(this, "hideHud", 0.1, [keep] { keep->hideHud(); });
}

void DropboxViewController::dropboxCreateLocalFolder(const std::string&) {
    ns::NotificationCenter::defaultCenter().post(FILEMANAGER_FORCE_RELOAD_ITEMS);
    if (auto h = hud_.lock()) {
        h->setLabelText(T("Downloading"));
        h->setDetailsLabelText(counterText(currentTransferItemIndex_, itemsToTransferCount_));
        h->setProgress(1);
    }
}

void DropboxViewController::dropboxRequestListBegun() { setHudLabel(T("Request list of files")); }
void DropboxViewController::dropboxRequestSpaceRequiredBegun() { setHudLabel(T("Request space required")); }

void DropboxViewController::dropboxNeedReauthenticate() {
    DropboxSession::sharedSession()->unlinkAll();
    popOwnClass();
}

std::int64_t DropboxViewController::spaceForDownloading(const DropboxEntries& entries) {
    std::int64_t sum = 0, peak = 0;
    for (auto& entry : entries) {
        if (entry->isDirectory()) continue;
        std::string local = DropboxUtil::documentsPath() + (entry->path().size() > 6 ? entry->path().substr(6) : "");
        std::error_code ec;
        std::int64_t localSize =
            std::filesystem::is_regular_file(local, ec) ? static_cast<std::int64_t>(std::filesystem::file_size(local, ec)) : 0;
        if (localSize == entry->totalBytes()) continue;
        peak = std::max(peak, sum + entry->totalBytes());
        sum += entry->totalBytes() - localSize;
    }
    return peak;
}
