/*
 * Runs the application's root tab bar: it restores and saves the tab order and the selected tab,
 * shows the download count on the badges and follows the user through the More list. A tab's tag
 * is its position before any rearrangement, so the tags are set before a saved order is applied,
 * and saving reads them back in the current order. Taps in the More list pass through a delegate
 * proxy that records the row here, and willShowViewController uses that record to light the row on
 * return. Notification and delayed blocks hold the controller weakly.
 */
#include "shell/ZQTabBarController.h"

#include <algorithm>
#include <typeinfo>

#include "downloads/logic/BPDownloadManager.h"
#include "core/settings/panes/SKSettingsViewController.h"
#include "downloads/ui/ZQDownloadsTabBarNavigationControllerViewController.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Perform.h"
#include "foundation/Properties.h"
#include "foundation/UserDefaults.h"
#include "shell/ZQTabBarController+DownloadWarnings.h"
#include "shell/ZQInfoViewController.h"
#include "shell/ZQModuleServices.h"
#include "shell/ZQTabBarController+Filing.h"
#include "uikit/Application.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/MoreListController.h"
#include "uikit/NavigationItem.h"
#include "uikit/TabBarItem.h"
#include "uikit/TableViewCell.h"

namespace {
// Process-wide, as the arrangement sheet and the More list are one per process.
bool gCustomizing = false;
// Set when the More list is about to show and cleared when a settings screen shows after it;
// willShowViewController reads it to unlight that screen's rows.
bool gBackInMore = false;

// Plain functions, so that indexOfFirst can take them as predicates; the module services decide
// which classes count.
bool isBrowserRoot(const ui::ViewController& vc) { return ZQModuleServices::shared()->isBrowserRootViewController(vc); }
bool isFilesRoot(const ui::ViewController& vc) { return ZQModuleServices::shared()->isFilesRootViewController(vc); }
} // namespace

// --- the More list's delegate proxy ---

ZQTabBarController* __GGG::parent() const { return parent_.lock().get(); }

void __GGG::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    // Both references are locked before either call, so neither object can go away while the other
    // handles the tap. The parent comes first: the row is recorded before the list's own delegate
    // can open a screen for it.
    auto keepParent = parent_.lock();
    auto keepDelegate = delegate_.lock();
    if (keepParent) keepParent->tableViewDidSelectRowAtIndexPath(tv, ip);
    if (keepDelegate) keepDelegate->didSelectRowAtIndexPath(tv, ip);
}

// Falls back to the protocol's default height once the list's own delegate is gone.
ui::Float __GGG::heightForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    if (auto d = delegate_.lock()) return d->heightForRowAtIndexPath(tv, ip);
    return ui::TableViewDelegate::heightForRowAtIndexPath(tv, ip);
}

// With no delegate to ask, the path comes back unchanged, which lets the selection go ahead.
std::optional<ns::IndexPath> __GGG::willSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    if (auto d = delegate_.lock()) return d->willSelectRowAtIndexPath(tv, ip);
    return ip;
}

bool __GGG::shouldHighlightRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    if (auto d = delegate_.lock()) return d->shouldHighlightRowAtIndexPath(tv, ip);
    return true;
}

void __GGG::willDisplayCell(ui::TableView& tv, ui::TableViewCell& c, const ns::IndexPath& ip) {
    if (auto d = delegate_.lock()) d->willDisplayCell(tv, c, ip);
}

void __GGG::accessoryButtonTappedForRowWithIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    if (auto d = delegate_.lock()) d->accessoryButtonTappedForRowWithIndexPath(tv, ip);
}

// --- set-up and persistence ---

ZQTabBarController::~ZQTabBarController() {
    // The table gets its own delegate back while the proxy still exists.
    releaseMoreTable();
    ns::NotificationCenter::defaultCenter().removeObserver(this);
}

bool ZQTabBarController::isCustomizingTabs() { return gCustomizing; }

// Must run while the roots are in their initial order: the tags given here are what saveTabsOrder
// writes, and loadTabsOrder takes the same numbers as indexes into the roots.
void ZQTabBarController::setupViewControllers() {
    const auto& roots = viewControllers();
    for (std::size_t i = 0; i < roots.size(); ++i) roots[i]->tabBarItem()->setTag(static_cast<int>(i));
    loadTabsOrder();
    setCustomizableControllers();
}

void ZQTabBarController::setCustomizableControllers() {
    std::vector<ns::Ref<ui::ViewController>> rearrangeable;
    for (auto& r : viewControllers())
        if (!isBrowserRoot(*r)) rearrangeable.push_back(r);
    setCustomizableViewControllers(rearrangeable);
}

// Writes the initial positions in the current order. If the tab tagged 2 has been moved in front
// of the one tagged 1, five tabs are saved as 0, 2, 1, 3, 4, and loadTabsOrder then puts roots[2]
// second.
void ZQTabBarController::saveTabsOrder() {
    ns::Value::Array order;
    for (auto& r : viewControllers()) order.emplace_back(r->tabBarItem()->tag());
    auto d = ns::UserDefaults::standardUserDefaults();
    d->setObject(ns::Value(order), TABBAR_TAB_ORDER);
    d->synchronize();
}

void ZQTabBarController::loadTabsOrder() {
    auto saved = ns::UserDefaults::standardUserDefaults()->objectForKey(TABBAR_TAB_ORDER);
    if (saved.isArray()) {
        const auto& roots = viewControllers();
        const auto& order = saved.asArray();
        // A saved order of another length belongs to another set of tabs. This and the refusals
        // below also skip loadTabIndex, since a saved index counts positions in the saved order.
        if (order.size() != roots.size()) return;
        // Only a permutation of the positions: a repeat would drop a tab.
        std::vector<bool> seen(roots.size(), false);
        // The new order is built apart from the roots, so a refusal halfway through leaves the
        // tabs untouched.
        std::vector<ns::Ref<ui::ViewController>> arranged;
        for (const auto& entry : order) {
            if (!entry.isInteger()) return;
            std::int64_t pos = entry.asInt();
            // The range is tested before seen is indexed. An order of 0, 2, 2, 3, 4 is refused at
            // the second 2.
            if (pos < 0 || pos >= std::int64_t(roots.size()) || seen[std::size_t(pos)]) return;
            seen[std::size_t(pos)] = true;
            arranged.push_back(roots[std::size_t(pos)]);
        }
        setViewControllers(arranged);
    }
    // Comes after the rearrangement because the saved index is a position in the arranged tabs. It
    // also runs when no order was ever saved.
    loadTabIndex();
}

void ZQTabBarController::saveTabIndex() {
    auto more = moreNavigationController();
    // The More screen has no position among the roots, so it is stored as -1, as is a selection
    // without an index. loadTabIndex turns -1 back into the More controller.
    int index = selectedViewController() == ns::Ref<ui::ViewController>(more) ? -1 : selectedIndex();
    if (index == ui::NotFound) index = -1;
    auto d = ns::UserDefaults::standardUserDefaults();
    d->setInteger(index, TABBAR_SELECTED_INDEX);
    d->synchronize();
}

void ZQTabBarController::loadTabIndex() {
    auto value = ns::UserDefaults::standardUserDefaults()->objectForKey(TABBAR_SELECTED_INDEX);
    if (!value.isNumber()) return;
    std::int64_t index = value.asInt();
    if (index == -1) {
        setSelectedViewController(moreNavigationController());
        return;
    }
    // Index 0 needs no action, as the first tab is selected to begin with. With five roots 1 to 4
    // are accepted; 5 and numbers below -1 are ignored.
    if (index <= 0 || index >= std::int64_t(viewControllers().size())) return;
    setSelectedIndex(int(index));
}

// The delegate callbacks that call this run while the selection is still changing, so the save is
// put off until they have returned. The weak reference keeps a pending save from prolonging the
// controller's life.
void ZQTabBarController::scheduleSaveTabIndex() {
    ns::Weak<ZQTabBarController> weak = self<ZQTabBarController>();
    ns::performSelector(this, "saveTabIndex", 0, [weak] {
        if (auto s = weak.lock()) s->saveTabIndex();
    });
}

// --- positions ---

int ZQTabBarController::indexOfFirst(const std::function<bool(ui::ViewController&)>& pred) const {
    const auto& roots = viewControllers();
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (pred(*roots[i])) return int(i);
    return -1;
}

int ZQTabBarController::browserTabIndex() const { return indexOfFirst(isBrowserRoot); }

int ZQTabBarController::downloadsTabIndex() const {
    return indexOfFirst([](ui::ViewController& vc) {
        return dynamic_cast<ZQDownloadsTabBarNavigationControllerViewController*>(&vc) != nullptr;
    });
}

int ZQTabBarController::filesTabIndex() const { return indexOfFirst(isFilesRoot); }

void ZQTabBarController::openAlbumsTab(const ns::Notification&) {
    int i = indexOfFirst([](ui::ViewController& vc) { return ZQModuleServices::shared()->isAlbumsRootViewController(vc); });
    if (i >= 0) setSelectedIndex(i);
}

ns::Ref<ui::ViewController> ZQTabBarController::downloadsViewController() const {
    int i = downloadsTabIndex();
    return i < 0 ? nullptr : viewControllers()[std::size_t(i)];
}

int ZQTabBarController::tabCountLimit() const { return ui::Device::currentDevice()->isPad() ? 8 : 5; }

// --- badges ---

void ZQTabBarController::updateDownloadsBadgeNumber(const ns::Notification* n) {
    std::int64_t count = (n && n->object.isNumber()) ? n->object.asInt() : BPDownloadManager::instance()->activeCount();
    // A negative count would become a huge number in the unsigned conversion below.
    if (count < 0) count = 0;
    setDownloadsCount(unsigned(count));
    ui::Application::sharedApplication()->setApplicationIconBadgeNumber(int(count));
}

void ZQTabBarController::setDownloadsCount(unsigned count) {
    if (auto downloads = downloadsViewController()) {
        std::optional<std::string> badge;
        if (count > 0) badge = std::to_string(count);
        downloads->tabBarItem()->setBadgeValue(badge);
        // On a phone the limit is 5: downloads at index 3 gives 4, so the More item carries no
        // badge, while index 4 gives 5 and the More item shows the same count.
        bool inMore = downloadsTabIndex() + 1 >= tabCountLimit() && count > 0;
        // Set in both cases, so that a badge left from an earlier arrangement or count disappears.
        moreNavigationController()->tabBarItem()->setBadgeValue(inMore ? badge : std::nullopt);
    }
    auto more = moreNavigationController();
    // Asking for the view would load it, so a More screen that has not been opened yet is left
    // alone.
    if (more->isViewLoaded()) updateMoreTable(more->view().get());
}

void ZQTabBarController::updateMoreTable(ui::View* view) {
    if (!view) return;
    double version = ui::Device::currentDevice()->systemVersionNumber();
    if (version >= 7.0) return;
    // The exact class is compared, so a subclass of the table is searched for subviews rather than
    // reloaded. The search stops at the first plain table of a branch and does not walk its cells.
    if (typeid(*view) == typeid(ui::TableView)) {
        // Together with the check above, this reloads on 6.x systems; an older one stops here
        // without a reload.
        if (version >= 6.0) static_cast<ui::TableView*>(view)->reloadData();
        return;
    }
    for (auto& sub : view->subviews()) updateMoreTable(sub.get());
}

void ZQTabBarController::popToRootAllControllersInMore() {
    const auto& roots = viewControllers();
    // The last bar item's position is where the roots kept under More begin. With five bar items
    // and seven roots, first is 4 and roots 4 to 6 are popped, while 0 to 3 keep their screens.
    // The max below covers a bar without items, where first would be -1.
    int first = int(tabBar()->items().size()) - 1;
    for (int i = std::max(first, 0); i < int(roots.size()); ++i)
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(roots[std::size_t(i)]))
            nav->popToRootViewControllerAnimated(false);
}

ns::Ref<ui::BarButtonItem> ZQTabBarController::createNowPlayingBarButton() {
    // The button ends up on a navigation item that this controller's own More list holds, so a
    // strong capture would form a reference cycle.
    ns::Weak<ZQTabBarController> weak = self<ZQTabBarController>();
    auto action = [weak](ns::Object* sender) {
        if (auto s = weak.lock()) s->nowPlayingButtonClick(sender);
    };
    // The module services' own button is preferred; the titled one is used when they return none.
    if (auto own = ZQModuleServices::shared()->nowPlayingBarButton(action)) return own;
    return ui::BarButtonItem::withTitle(ns::localized("Now playing", "Trovane"), ui::BarButtonItemStyle::Bordered,
                                        nullptr, action);
}

void ZQTabBarController::nowPlayingButtonClick(ns::Object*) {
    ZQModuleServices::shared()->showPlayer(self<ui::ViewController>(), true);
}

void ZQTabBarController::makeLargeScreen(const ns::Notification&) {
    auto f = tabBar()->frame();
    // The shift is relative to the current frame, so each call needs one makeSmallScreen to undo
    // it: a bar 49 high at y 431 goes to 480 and back to 431.
    f.origin.y += f.size.height;
    tabBar()->setFrame(f);
}

void ZQTabBarController::makeSmallScreen(const ns::Notification&) {
    auto f = tabBar()->frame();
    f.origin.y -= f.size.height;
    tabBar()->setFrame(f);
}

void ZQTabBarController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    // Kept until the More list shows again; willShowViewController then uses it once and clears
    // it.
    lastSelectedIndexPath_ = ip;
}

// --- view ---

void ZQTabBarController::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    tabBar()->setTranslucent(false);
    setHidesBottomBarWhenPushed(true);

    auto more = moreNavigationController();
    // Kept across a reload of the view. The table refers to its delegate weakly, so this member is
    // what keeps the proxy alive.
    if (!tableViewDelegateInterceptor_) tableViewDelegateInterceptor_ = ns::make<__GGG>();
    if (auto list = std::dynamic_pointer_cast<ui::MoreListController>(more->viewControllers().front())) {
        tableView_ = list->tableView();
        if (tableView_) {
            // The table's own delegate must be read before the proxy replaces it; the other way
            // round, the proxy would forward to itself.
            tableViewDelegateInterceptor_->setDelegate(tableView_->delegateWeak());
            tableViewDelegateInterceptor_->setParent(self<ZQTabBarController>());
            tableView_->setDelegate(ns::Weak<ui::TableViewDelegate>(tableViewDelegateInterceptor_));
            tableView_->setTintColor(ui::Color::colorWithWhite(137.0 / 255.0, 1));
            if (ui::Device::currentDevice()->systemVersionNumber() >= 7.0)
                tableView_->setSeparatorInset(ui::EdgeInsets{0, 65, 0, 0});
        }
        // The More list's first showing reaches no navigation delegate here: its
        // buttons are installed now as well.
        installMoreListButtons(*list);
    }

    auto& center = ns::NotificationCenter::defaultCenter();
    ns::Weak<ZQTabBarController> weak = self<ZQTabBarController>();
    ns::Weak<ns::Object> target = self();
    // Observers here are registered with this object as their target, so a single
    // removeObserver(this) drops them together.
    center.addObserver(target, DOWNLOADMANAGER_UPDATE_UI_NOTIFICATION, ns::Value(), [weak](const ns::Notification& n) {
        if (auto s = weak.lock()) s->updateDownloadsBadgeNumber(&n);
    });
    ZQTabBarControllerDownloadWarnings::addObservers(self());
    ZQTabBarControllerFiling::addObservers(self());
    center.addObserver(target, "makeLargeScreen", ns::Value(), [weak](const ns::Notification& n) {
        if (auto s = weak.lock()) s->makeLargeScreen(n);
    });
    center.addObserver(target, "makeSmallScreen", ns::Value(), [weak](const ns::Notification& n) {
        if (auto s = weak.lock()) s->makeSmallScreen(n);
    });
    center.addObserver(target, "ZeltoMediaPlayerControllerDidChangeApplicationIdleTimerStateNotification", ns::Value(),
                       [](const ns::Notification&) {});
    center.addObserver(target, "ZELTOMEDIA_OPEN_ALBUMS_TAB", ns::Value(), [weak](const ns::Notification& n) {
        if (auto s = weak.lock()) s->openAlbumsTab(n);
    });

    setCustomizableControllers();
    // Shows the count of downloads already active, without waiting for the first update
    // notification.
    updateDownloadsBadgeNumber(nullptr);
    more->setDelegate(ns::Weak<ui::NavigationControllerDelegate>(self<ZQTabBarController>()));
}

void ZQTabBarController::releaseMoreTable() {
    // The proxy is taken out only while a table is held, so a second call, as from the destructor
    // after viewDidUnload, does not touch the table again.
    if (tableView_ && tableViewDelegateInterceptor_) tableView_->setDelegate(tableViewDelegateInterceptor_->delegateWeak());
    // A proxy that is still called no longer reports taps to this controller.
    if (tableViewDelegateInterceptor_) tableViewDelegateInterceptor_->setParent({});
    tableView_ = nullptr;
}

void ZQTabBarController::viewDidUnload() {
    releaseMoreTable();
    // The next viewDidLoad registers the observers again; without this, each notification would
    // then be handled twice.
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    ui::TabBarController::viewDidUnload();
}

// --- tab bar delegate ---

bool ZQTabBarController::shouldSelectViewController(ui::TabBarController&, ui::ViewController& vc) {
    auto more = moreNavigationController();
    bool targetIsMore = dynamic_cast<ui::MoreNavigationController*>(&vc) != nullptr;
    int selected = selectedIndex();
    // Going to More from another tab starts at the list, not at the screen last left open there.
    // With five bar items this applies when the selected index is 0 to 3.
    if (selected < int(tabBar()->items().size()) - 1 && targetIsMore) more->popToRootViewControllerAnimated(false);
    // No selected index means that More is already in front, so another tap on it is refused.
    if (selected == ui::NotFound && &vc == more.get()) return false;
    return true;
}

void ZQTabBarController::didSelectViewController(ui::TabBarController&, ui::ViewController& vc) {
    // The save runs only after this method has returned, so for the Info tab it records the first
    // tab chosen below, not Info's own position.
    scheduleSaveTabIndex();
    if (typeid(vc) == typeid(ZQInfoViewController)) openHomePageFromInfo();
}

void ZQTabBarController::openHomePageFromInfo() {
    // The tab is selected before the notification goes out, so the page loads in a browser that is
    // already in front.
    setSelectedIndex(0);
    ns::NotificationCenter::defaultCenter().post(loadHomePageFromInfo);
}

void ZQTabBarController::willBeginCustomizingViewControllers(ui::TabBarController&,
                                                             const std::vector<ns::Ref<ui::ViewController>>&) {
    // Until the sheet closes, shouldAutorotate answers no.
    gCustomizing = true;
}

void ZQTabBarController::didEndCustomizingViewControllers(ui::TabBarController&,
                                                          const std::vector<ns::Ref<ui::ViewController>>&, bool) {
    gCustomizing = false;
    // Saved before the badges are refreshed: the downloads tab may have moved into or out of More,
    // and the count must follow it.
    saveTabsOrder();
    updateDownloadsBadgeNumber(nullptr);
    // Rotation was refused while the sheet was up, so observers are told of the orientation once
    // more after the flag has been cleared.
    ns::dispatch::after(0.1, ns::dispatch::mainQueue(), [] {
        ns::NotificationCenter::defaultCenter().post(ui::DeviceOrientationDidChangeNotification);
    });
    // A tab just moved under More may still have screens open from its time in the bar.
    popToRootAllControllersInMore();
}

// --- the More navigation controller ---

void ZQTabBarController::willShowViewController(ui::NavigationController& nav, ui::ViewController& vc, bool animated) {
    // Null for an empty stack, in which case no controller below is taken for the list.
    ui::ViewController* list = nav.viewControllers().empty() ? nullptr : nav.viewControllers().front().get();
    // Back from the More list to the settings: no row of it stays lit.
    if (gBackInMore) {
        if (auto settings = dynamic_cast<SKSettingsViewController*>(&vc)) {
            if (auto table = settings->tableView())
                for (auto& cell : table->visibleCells()) cell->setHighlighted(false, false);
            // Cleared only here, so other screens opened in between leave the flag set for the
            // next settings screen.
            gBackInMore = false;
        }
    }
    if (&vc == list) {
        gBackInMore = true;
        bool visible = false;
        // The row lights up only on an animated return and only if it is still on screen;
        // otherwise there is no cell to light.
        if (animated && lastSelectedIndexPath_ && tableView_) {
            auto rows = tableView_->indexPathsForVisibleRows();
            visible = std::find(rows.begin(), rows.end(), *lastSelectedIndexPath_) != rows.end();
        }
        if (visible) {
            ns::IndexPath ip = *lastSelectedIndexPath_;
            // Copied and cleared before the blocks run, so one tap lights its row once.
            lastSelectedIndexPath_.reset();
            ns::Weak<ui::TableView> weakTable = tableView_;
            // The row the user came back from lights up, then fades.
            ns::dispatch::after(0, ns::dispatch::mainQueue(), [weakTable, ip] {
                auto table = weakTable.lock();
                if (!table) return;
                if (auto cell = table->cellForRowAtIndexPath(ip)) cell->setHighlighted(true, false);
                // The table is locked anew after the 0.2 seconds, and the row is looked up again
                // because the list may have been scrolled or reloaded meanwhile.
                ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weakTable, ip] {
                    auto t = weakTable.lock();
                    if (!t) return;
                    auto rows = t->indexPathsForVisibleRows();
                    if (std::find(rows.begin(), rows.end(), ip) == rows.end()) return;
                    if (auto cell = t->cellForRowAtIndexPath(ip)) cell->setHighlighted(false, true);
                });
            });
        } else {
            // Forgotten even when nothing was lit, so that a later return does not light an old
            // row.
            lastSelectedIndexPath_.reset();
        }
    }
    scheduleSaveTabIndex();
    // tabWasSelected is optional, so the controller is asked first; it is sent only to the one
    // already on top of the stack.
    if (nav.topViewController().get() == &vc && ns::Selectors::respondsTo(vc, "tabWasSelected"))
        ns::Selectors::perform(vc, "tabWasSelected");
    // Here Info was opened from the More list; as a tab of its own it is handled in
    // didSelectViewController.
    if (dynamic_cast<ZQInfoViewController*>(&vc)) {
        openHomePageFromInfo();
        ns::Weak<ui::NavigationController> weakNav = nav.self<ui::NavigationController>();
        ns::Weak<ZQTabBarController> weak = self<ZQTabBarController>();
        // The stack is still in the middle of showing Info, so the pop waits until this callback
        // has returned.
        ns::dispatch::async(ns::dispatch::mainQueue(), [weakNav, weak] {
            if (auto n = weakNav.lock()) n->popToRootViewControllerAnimated(false);
            // The More list's own selection may have come after ours.
            if (auto s = weak.lock(); s && s->selectedIndex() != 0) s->setSelectedIndex(0);
        });
    } else if (typeid(vc) == typeid(ui::MoreListController)) {
        updateMoreTable(vc.view().get());
        installMoreListButtons(vc);
    }
}

void ZQTabBarController::installMoreListButtons(ui::ViewController& list) {
    auto item = list.navigationItem();
    auto right = item->rightBarButtonItem();
    // Tag 1 marks the button as already installed, so calling this on every showing of the list
    // changes nothing. A button with another tag is moved to the left again.
    if (right && right->tag() == 1) return;
    if (right) {
        item->setLeftBarButtonItem(right);
        // Cleared first, so the same item is never on both sides at once.
        item->setRightBarButtonItem(nullptr);
    }
    auto nowPlaying = createNowPlayingBarButton();
    nowPlaying->setTag(1);
    item->setRightBarButtonItem(nowPlaying);
}

// --- rotation ---

bool ZQTabBarController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    // Gives the same answer as the mask in supportedInterfaceOrientations; older systems ask about
    // one orientation at a time, newer ones ask for the mask.
    return ui::Device::currentDevice()->isPad() || o != ui::InterfaceOrientation::PortraitUpsideDown;
}

unsigned ZQTabBarController::supportedInterfaceOrientations() {
    return ui::Device::currentDevice()->isPad() ? ui::InterfaceOrientationMaskAll
                                                : ui::InterfaceOrientationMaskAllButUpsideDown;
}

// Holds the screen still while the arrangement sheet is open.
bool ZQTabBarController::shouldAutorotate() { return !gCustomizing; }

void ZQTabBarController::willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) {
    ui::TabBarController::willRotateToInterfaceOrientation(o, duration);
    // Observers get the new orientation as an integer and the duration, enough to animate along
    // with the rotation.
    ns::NotificationCenter::defaultCenter().post(
        tabBarWillRotateNotification, ns::Value(self()),
        ns::Value(ns::Value::Dictionary{{"toInterfaceOrientation", ns::Value(int(o))}, {"duration", ns::Value(duration)}}));
}

void ZQTabBarController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::TabBarController::didRotateFromInterfaceOrientation(from);
    ns::NotificationCenter::defaultCenter().post(tabBarDidRotateNotification, ns::Value(self()));
}
