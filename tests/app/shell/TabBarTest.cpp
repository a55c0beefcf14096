// The main tab bar controller: the saved tab order and selected tab across
// launches, bad saved orders, the More list with its steps and the Info screen,
// the now-playing button, tabs found by their roots, the downloads badge, rotation.
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "downloads/logic/BPDownload.h"
#include "downloads/logic/BPDownloadManager.h"
#include "core/settings/kit/SKRootViewController.h"
#include "core/settings/panes/SKSettingsViewController.h"
#include "downloads/logic/BPDownloadServices.h"
#include "downloads/ui/ZQDownloadsTabBarNavigationControllerViewController.h"
#include "foundation/Properties.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "shell/TrovaneAppDelegate.h"
#include "shell/ZQAppEngine.h"
#include "shell/ZQInfoViewController.h"
#include "shell/ZQSkinsDemonstrationViewController.h"
#include "shell/h_UITabBarController.h"
#include "shell/ZQModuleServices.h"
#include "shell/ZQTabBarController.h"
#include "support/HeldServer.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/MoreListController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TabBarItem.h"
#include "uikit/TableViewCell.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

auto defaults() { return ns::UserDefaults::standardUserDefaults(); }

// A launch after a previous process that saved its defaults.
void launch() {
    defaults()->synchronize();
    shelltest::launch();
}

ns::Ref<ZQTabBarController> tabs() { return ZQAppEngine::instance()->tabBarController(); }

std::vector<std::string> titles(ui::TabBarController& c) {
    std::vector<std::string> out;
    for (auto& vc : c.viewControllers()) out.push_back(vc->tabBarItem()->title());
    return out;
}

const std::vector<std::string> kDefaultOrder{"Browser", "Downloads", "Files", "Playlists", "Settings"};

// Counts the posts of one notification and keeps the last.
struct Catch {
    explicit Catch(const std::string& name) {
        token = ns::NotificationCenter::defaultCenter().addObserver(name, ns::Value(), [this](const ns::Notification& n) {
            ++count;
            last = n;
        });
    }
    ~Catch() { ns::NotificationCenter::defaultCenter().removeObserver(token); }
    int count = 0;
    ns::Notification last;
    ns::NotificationCenter::Token token;
};

using support::HeldServer;

// A tab bar controller of seven roots, so that a phone's bar shows More: "T0"
// .. "T6", "T1" being the downloads root.
ns::Ref<ZQTabBarNuvalk> sevenTabs() {
    std::vector<ns::Ref<ui::ViewController>> roots;
    for (int i = 0; i < 7; ++i) {
        auto top = ns::make<ui::ViewController>();
        top->setTitle("T" + std::to_string(i));
        ns::Ref<ui::NavigationController> nav =
            i == 1 ? ns::make<ZQDownloadsTabBarNavigationControllerViewController>(top)
                   : ns::make<ui::NavigationController>(top);
        nav->tabBarItem()->setTitle("T" + std::to_string(i));
        roots.push_back(nav);
    }
    auto c = ns::make<ZQTabBarNuvalk>();
    c->setViewControllers(roots);
    c->setupViewControllers();
    c->setDelegate(ns::Weak<ui::TabBarControllerDelegate>(c));
    return c;
}

} // namespace

TEST(TabBar, ArrangementAndSelectionPersistAcrossLaunches) {
    launch();
    auto c = tabs();
    EXPECT_EQ(titles(*c), kDefaultOrder);
    EXPECT_EQ(c->selectedIndex(), 0);
    EXPECT_EQ(c->browserTabIndex(), 0);
    EXPECT_EQ(c->downloadsTabIndex(), 1);
    EXPECT_EQ(c->filesTabIndex(), 2);
    // Every tab but the browser may move.
    ASSERT_EQ(c->customizableViewControllers().size(), 4u);
    for (auto& vc : c->customizableViewControllers()) EXPECT_NE(vc, c->viewControllers()[0]);

    // The arrangement sheet: while it is up the interface does not turn.
    c->beginCustomizingTabBar();
    ASSERT_TRUE(c->isCustomizing());
    EXPECT_TRUE(ZQTabBarController::isCustomizingTabs());
    EXPECT_FALSE(c->shouldAutorotate());
    EXPECT_FALSE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    auto playlists = c->viewControllers()[3];
    EXPECT_FALSE(c->moveViewControllerToBarSlot(playlists, 0)) << "the browser stays first";
    EXPECT_TRUE(c->moveViewControllerToBarSlot(playlists, 1));
    Catch orientation(ui::DeviceOrientationDidChangeNotification);
    ASSERT_TRUE(t::tap("Done")) << t::dumpScreen();
    EXPECT_FALSE(ZQTabBarController::isCustomizingTabs());
    EXPECT_TRUE(c->shouldAutorotate());
    std::vector<std::string> arranged{"Browser", "Playlists", "Files", "Downloads", "Settings"};
    EXPECT_EQ(titles(*c), arranged);
    auto order = defaults()->objectForKey(TABBAR_TAB_ORDER);
    EXPECT_EQ(order, ns::Value(ns::Value::Array{0, 3, 2, 1, 4}));
    // The orientation notice follows 0.1 s later.
    int before = orientation.count;
    t::wait(0.1);
    EXPECT_EQ(orientation.count, before + 1);
    EXPECT_TRUE(orientation.last.object.isNull());
    EXPECT_EQ(c->downloadsTabIndex(), 3);

    // A tap on a tab stores the selection on the next turn.
    ASSERT_TRUE(t::tapTab("Files"));
    t::settle();
    EXPECT_EQ(defaults()->integerForKey(TABBAR_SELECTED_INDEX), 2);

    launch();
    c = tabs();
    EXPECT_EQ(titles(*c), arranged);
    EXPECT_EQ(c->selectedIndex(), 2);
    EXPECT_EQ(c->selectedViewController()->tabBarItem()->title(), "Files");
    EXPECT_EQ(c->downloadsTabIndex(), 3);
    ASSERT_EQ(c->customizableViewControllers().size(), 4u);

    // Ending the sheet without a change still stores the order.
    defaults()->removeObjectForKey(TABBAR_TAB_ORDER);
    c->beginCustomizingTabBar();
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_EQ(defaults()->objectForKey(TABBAR_TAB_ORDER), ns::Value(ns::Value::Array{0, 3, 2, 1, 4}));
}

TEST(TabBar, OnlyAPermutationOfThePositionsIsASavedOrder) {
    using A = ns::Value::Array;
    struct Case {
        const char* name;
        ns::Value order;
        bool used;            // the order is taken (and then the selection)
        bool selectionLoaded; // TABBAR_SELECTED_INDEX 3 is restored
    } cases[] = {
        {"valid", ns::Value(A{0, 3, 1, 2, 4}), true, true},
        {"identity", ns::Value(A{0, 1, 2, 3, 4}), true, true},
        {"four entries", ns::Value(A{0, 1, 2, 3}), false, false},
        {"six entries", ns::Value(A{0, 1, 2, 3, 4, 4}), false, false},
        {"empty", ns::Value(A{}), false, false},
        {"entry 5", ns::Value(A{0, 1, 2, 3, 5}), false, false},
        {"entry -1", ns::Value(A{0, 1, 2, 3, -1}), false, false},
        {"huge entry", ns::Value(A{0, 1, 2, 3, std::int64_t(1) << 40}), false, false},
        {"repeated entry", ns::Value(A{0, 1, 1, 2, 3}), false, false},
        {"strings", ns::Value(A{"0", "1", "2", "3", "4"}), false, false},
        {"reals", ns::Value(A{0.0, 1.0, 2.0, 3.0, 4.0}), false, false},
        {"booleans", ns::Value(A{false, true, true, true, true}), false, false},
        {"nested", ns::Value(A{ns::Value(A{0}), 1, 2, 3, 4}), false, false},
        {"dictionary entry", ns::Value(A{ns::Value(ns::Value::Dictionary{{"a", 1}}), 1, 2, 3, 4}), false, false},
        // Not an array: no order is stored, the selection alone is restored.
        {"a string", ns::Value("0,3,1,2,4"), false, true},
        {"a dictionary", ns::Value(ns::Value::Dictionary{{"0", 1}}), false, true},
        {"a number", ns::Value(3), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults()->setObject(c.order, TABBAR_TAB_ORDER);
        defaults()->setInteger(3, TABBAR_SELECTED_INDEX);
        launch();
        auto tb = tabs();
        ASSERT_TRUE(tb);
        std::vector<std::string> expected = kDefaultOrder;
        if (c.used) {
            expected.clear();
            for (const auto& e : c.order.asArray()) expected.push_back(kDefaultOrder[std::size_t(e.asInt())]);
        }
        EXPECT_EQ(titles(*tb), expected);
        EXPECT_EQ(tb->selectedIndex(), c.selectionLoaded ? 3 : 0);
        // The tags stay the initial positions.
        for (auto& vc : tb->viewControllers()) {
            auto it = std::find(kDefaultOrder.begin(), kDefaultOrder.end(), vc->tabBarItem()->title());
            EXPECT_EQ(vc->tabBarItem()->tag(), int(it - kDefaultOrder.begin()));
        }
    }
}

TEST(TabBar, SavedSelectionValues) {
    struct Case {
        const char* name;
        ns::Value saved;
        int selected;
    } cases[] = {
        {"missing", ns::Value(), 0}, {"zero", ns::Value(0), 0},       {"four", ns::Value(4), 4},
        {"five", ns::Value(5), 0},   {"seven", ns::Value(7), 0},      {"-2", ns::Value(-2), 0},
        {"text", ns::Value("2"), 0}, {"-1 without More", ns::Value(-1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.saved.isNull()) defaults()->removeObjectForKey(TABBAR_SELECTED_INDEX);
        else defaults()->setObject(c.saved, TABBAR_SELECTED_INDEX);
        launch();
        EXPECT_EQ(tabs()->selectedIndex(), c.selected);
    }
}

TEST(TabBar, TheMoreListWithASavedOrder) {
    // T6, T5 and T4 move onto the bar; the More list holds T3, T2 and T1.
    defaults()->setObject(ns::Value(ns::Value::Array{0, 6, 5, 4, 3, 2, 1}), TABBAR_TAB_ORDER);
    defaults()->setInteger(-1, TABBAR_SELECTED_INDEX);
    auto c = sevenTabs();
    auto window = t::showWindow(c);
    ASSERT_TRUE(c->hasMoreItem());
    EXPECT_EQ(titles(*c), (std::vector<std::string>{"T0", "T6", "T5", "T4", "T3", "T2", "T1"}));
    // -1 restored the More list.
    EXPECT_EQ(c->selectedIndex(), ui::NotFound);
    auto more = c->moreNavigationController();
    auto list = std::dynamic_pointer_cast<ui::MoreListController>(more->viewControllers().front());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tableView()->delegate(), c->tableViewDelegateInterceptor().get());
    EXPECT_EQ(list->tableView()->separatorInset(), (ui::EdgeInsets{0, 65, 0, 0}));

    // The list's Edit button moves left and the now-playing button takes the right.
    t::tapTab(0);
    ASSERT_TRUE(t::tapTab("More"));
    auto item = list->navigationItem();
    ASSERT_TRUE(item->rightBarButtonItem());
    EXPECT_EQ(item->rightBarButtonItem()->tag(), 1);
    EXPECT_EQ(item->rightBarButtonItem()->title(), "Now playing");
    ASSERT_TRUE(item->leftBarButtonItem());
    t::settle();
    EXPECT_EQ(defaults()->integerForKey(TABBAR_SELECTED_INDEX), -1);

    // Tapping More again while its list shows changes nothing.
    EXPECT_FALSE(c->shouldSelectViewController(*c, *more));
    ASSERT_TRUE(t::tapTab("More"));
    EXPECT_EQ(c->selectedIndex(), ui::NotFound);

    // A row opens its tab and is remembered until the list shows again.
    ASSERT_TRUE(t::tapRow("T2")) << t::dumpScreen();
    ASSERT_TRUE(c->lastSelectedIndexPath());
    EXPECT_EQ(*c->lastSelectedIndexPath(), (ns::IndexPath{0, 1}));
    EXPECT_EQ(c->selectedViewController(), c->viewControllers()[5]);
    t::settle();
    EXPECT_EQ(defaults()->integerForKey(TABBAR_SELECTED_INDEX), 5);
    ASSERT_TRUE(t::back());
    EXPECT_FALSE(c->lastSelectedIndexPath());
    // The row the user came back from lights up, then fades 0.2 s later.
    auto cell = list->tableView()->cellForRowAtIndexPath(ns::IndexPath{0, 1});
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->isHighlighted());
    t::wait(0.3);
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_EQ(c->selectedIndex(), ui::NotFound);
    EXPECT_EQ(defaults()->integerForKey(TABBAR_SELECTED_INDEX), -1);
    // The button stays one.
    EXPECT_EQ(item->rightBarButtonItem()->tag(), 1);

    // A tab shown through More goes back to the list when More is chosen from a bar tab.
    ASSERT_TRUE(t::tapRow("T3"));
    auto t3 = std::static_pointer_cast<ui::NavigationController>(c->viewControllers()[4]);
    t3->pushViewController(ns::make<ui::ViewController>(), false);
    t::settle();
    ASSERT_TRUE(t::tapTab("T6"));
    ASSERT_TRUE(t::tapTab("More"));
    EXPECT_EQ(c->selectedIndex(), ui::NotFound);
    EXPECT_EQ(more->viewControllers().size(), 1u);

    // The downloads root (T1) lies in the More list: its badge shows on More too.
    c->setDownloadsCount(3);
    EXPECT_EQ(c->viewControllers()[6]->tabBarItem()->badgeValue(), std::optional<std::string>("3"));
    EXPECT_EQ(more->tabBarItem()->badgeValue(), std::optional<std::string>("3"));
    c->setDownloadsCount(0);
    EXPECT_FALSE(c->viewControllers()[6]->tabBarItem()->badgeValue());
    EXPECT_FALSE(more->tabBarItem()->badgeValue());

    // A new controller over the same defaults restores the order and the More list.
    auto again = sevenTabs();
    EXPECT_EQ(titles(*again), titles(*c));
    EXPECT_EQ(again->selectedIndex(), ui::NotFound);
}

TEST(TabBar, TheDownloadsBadgeFollowsTheActiveDownloadsAcrossLaunches) {
    HeldServer held;
    launch();
    auto app = ui::Application::sharedApplication();
    auto c = tabs();
    EXPECT_FALSE(c->downloadsViewController()->tabBarItem()->badgeValue());
    auto m = BPDownloadManager::instance();
    m->setClearFinishedDownloads(0);
    m->queueDownload(held.server.url("/hold/a"), "a.bin");
    m->queueDownload(held.server.url("/hold/b"), "b.bin");
    m->queueDownload(held.server.url("/hold/c"), "c.bin");
    ASSERT_TRUE(support::runUntil([&] { return m->activeCount() == 3; }));
    t::settle();
    EXPECT_EQ(c->downloadsViewController()->tabBarItem()->badgeValue(), std::optional<std::string>("3"));
    EXPECT_EQ(app->applicationIconBadgeNumber(), 3);
    // Five tabs fit on the bar: no More item, so no badge there.
    EXPECT_FALSE(c->moreNavigationController()->tabBarItem()->badgeValue());

    // The queue is frozen when the background time runs out and comes back at the next launch.
    app->enterBackground();
    app->expireBackgroundTasks();
    launch();
    c = tabs();
    m = BPDownloadManager::instance();
    ASSERT_TRUE(t::runUntil([&] { return m->activeCount() == 3; }, 10)) << m->activeCount();
    t::settle();
    EXPECT_EQ(c->downloadsViewController()->tabBarItem()->badgeValue(), std::optional<std::string>("3"));
    EXPECT_EQ(ui::Application::sharedApplication()->applicationIconBadgeNumber(), 3);

    held.release();
    ASSERT_TRUE(support::runUntil([&] { return m->activeCount() == 0; }));
    t::settle();
    EXPECT_FALSE(c->downloadsViewController()->tabBarItem()->badgeValue());
    EXPECT_EQ(ui::Application::sharedApplication()->applicationIconBadgeNumber(), 0);

    // A notification's object is the count.
    ns::NotificationCenter::defaultCenter().post(DOWNLOADMANAGER_UPDATE_UI_NOTIFICATION, ns::Value(2));
    EXPECT_EQ(c->downloadsViewController()->tabBarItem()->badgeValue(), std::optional<std::string>("2"));
    EXPECT_EQ(ui::Application::sharedApplication()->applicationIconBadgeNumber(), 2);
}

TEST(TabBar, RotationPostsItsNotifications) {
    launch();
    auto c = tabs();
    Catch will(tabBarWillRotateNotification), did(tabBarDidRotateNotification);
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    ASSERT_EQ(will.count, 1);
    ASSERT_EQ(did.count, 1);
    EXPECT_EQ(will.last.object.as<ZQTabBarController>(), c);
    EXPECT_EQ(will.last.userInfo["toInterfaceOrientation"].asInt(), int(ui::InterfaceOrientation::LandscapeLeft));
    EXPECT_TRUE(will.last.userInfo["duration"].isReal());
    EXPECT_EQ(did.last.object.as<ZQTabBarController>(), c);

    // A phone does not turn upside down; a tablet does.
    EXPECT_EQ(c->supportedInterfaceOrientations(), unsigned(ui::InterfaceOrientationMaskAllButUpsideDown));
    EXPECT_FALSE(c->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown));
    EXPECT_FALSE(t::rotate(ui::InterfaceOrientation::PortraitUpsideDown));
    EXPECT_EQ(will.count, 1);
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    EXPECT_EQ(c->supportedInterfaceOrientations(), unsigned(ui::InterfaceOrientationMaskAll));
    EXPECT_TRUE(c->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown));
    EXPECT_EQ(c->tabCountLimit(), 8);
}

TEST(TabBar, TheMoreTableIsReloadedOnlyOnSixPointSystems) {
    struct Case {
        const char* version;
        bool reloads;
    } cases[] = {{"5.1", false}, {"6.0", true}, {"6.1.3", true}, {"7.0", false}, {"8.2", false}};
    auto c = sevenTabs();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.version);
        ui::Device::currentDevice()->setSystemVersion(k.version);
        auto container = ns::make<ui::View>(ui::Rect(0, 0, 320, 400));
        auto inner = ns::make<ui::View>(ui::Rect(0, 0, 320, 400));
        auto table = ns::make<ui::TableView>(ui::Rect(0, 0, 320, 400));
        auto source = ns::make<shelltest::CountingSource>();
        table->setDataSource(ns::Weak<ui::TableViewDataSource>(source));
        inner->addSubview(table);
        container->addSubview(inner);
        int before = source->asked;
        c->updateMoreTable(container.get());
        EXPECT_EQ(source->asked > before, k.reloads);
    }
}

namespace {

// A screen that hears when its tab is chosen from the More list.
struct TabAwareScreen : ui::ViewController {
    int selected = 0;
};

// Records what reaches the player's slot.
struct PlayerSlot : ZQModuleServices {
    std::vector<std::pair<ui::ViewController*, bool>> shown;
    void showPlayer(const ns::Ref<ui::ViewController>& presenter, bool animated) override {
        shown.emplace_back(presenter.get(), animated);
    }
};

} // namespace

TEST(TabBar, TheMoreListStepsTheInfoScreenAndTheNowPlayingButton) {
    ns::Selectors::add<TabAwareScreen>("tabWasSelected", [](TabAwareScreen& s) { ++s.selected; });
    auto player = ns::make<PlayerSlot>();
    ZQModuleServices::setShared(player);
    // On the bar: T0, T1, an Info screen, T3; in the More list: a screen that
    // hears its selection, the settings, T6.
    std::vector<ns::Ref<ui::ViewController>> roots;
    auto plain = [](const std::string& title) {
        auto top = ns::make<ui::ViewController>();
        top->setTitle(title);
        auto nav = ns::make<ui::NavigationController>(top);
        nav->tabBarItem()->setTitle(title);
        return nav;
    };
    roots.push_back(plain("T0"));
    roots.push_back(plain("T1"));
    auto barInfo = ns::make<ZQInfoViewController>();
    barInfo->awakeFromNib();
    roots.push_back(barInfo);
    roots.push_back(plain("T3"));
    auto aware = ns::make<TabAwareScreen>();
    aware->setTitle("Aware");
    auto awareNav = ns::make<ui::NavigationController>(aware);
    awareNav->tabBarItem()->setTitle("Aware");
    roots.push_back(awareNav);
    auto settings = ns::make<SKRootViewController>();
    roots.push_back(settings);
    auto moreInfo = ns::make<ZQInfoViewController>();
    moreInfo->setTitle("More Info");
    moreInfo->tabBarItem()->setTitle("More Info");
    roots.push_back(moreInfo);
    auto c = ns::make<ZQTabBarNuvalk>();
    c->setViewControllers(roots);
    c->setupViewControllers();
    c->setDelegate(ns::Weak<ui::TabBarControllerDelegate>(c));
    auto window = t::showWindow(c);
    Catch home(loadHomePageFromInfo);
    EXPECT_EQ(barInfo->tabBarItem()->title(), "Info");

    // The Info tab on the bar opens the browser's help page instead.
    ASSERT_TRUE(t::tapTab("Info"));
    t::settle();
    EXPECT_EQ(c->selectedIndex(), 0);
    EXPECT_EQ(home.count, 1);

    // A screen chosen from the More list hears it.
    ASSERT_TRUE(t::tapTab("More"));
    ASSERT_TRUE(t::tapRow("Aware"));
    t::settle();
    EXPECT_EQ(aware->selected, 1);

    // The now-playing button reaches the player's slot.
    ASSERT_TRUE(t::tapTab("More"));
    t::settle();
    ASSERT_TRUE(t::tap("Now playing"));
    ASSERT_EQ(player->shown.size(), 1u);
    EXPECT_EQ(player->shown[0].first, c.get());
    EXPECT_TRUE(player->shown[0].second);

    // Back from the More list to the settings: none of its rows stays lit.
    ASSERT_TRUE(t::tapRow("Settings"));
    t::settle();
    auto pane = ns::cast<SKSettingsViewController>(c->moreNavigationController()->topViewController());
    ASSERT_TRUE(pane) << t::dumpScreen();
    auto cells = pane->tableView()->visibleCells();
    ASSERT_FALSE(cells.empty());
    cells.front()->setHighlighted(true, false);
    ASSERT_TRUE(t::back());
    ASSERT_TRUE(t::tapRow("Settings"));
    t::settle();
    EXPECT_FALSE(cells.front()->isHighlighted());

    // The Info screen shown through the More list: the first tab, the help page,
    // and the More list back at its root.
    ASSERT_TRUE(t::tapTab("More"));
    ASSERT_TRUE(t::tapRow("More Info"));
    t::settle();
    EXPECT_EQ(c->selectedIndex(), 0);
    EXPECT_EQ(home.count, 2);
    EXPECT_EQ(c->moreNavigationController()->viewControllers().size(), 1u);
}

TEST(TabBar, BrowserAndFilesTabsAreFoundByTheirRootsNotTheirPositions) {
    // The base engine has no browser or downloads root: the files root is first.
    ns::Singletons::resetAll();
    defaults()->setObject(ns::Value("http://127.0.0.1:9"), "ZQMakerServerURL");
    auto app = ui::Application::sharedApplication();
    app->setDelegate(std::make_shared<TrovaneAppDelegate>());
    ASSERT_TRUE(app->launch());
    EXPECT_EQ(tabs()->browserTabIndex(), -1);
    EXPECT_EQ(tabs()->filesTabIndex(), 0);
    EXPECT_EQ(tabs()->downloadsTabIndex(), -1);
    // Every root may be rearranged: none is the browser.
    EXPECT_EQ(tabs()->customizableViewControllers().size(), 3u);

    // The product engine, with files moved before the downloads.
    defaults()->setObject(ns::Value(ns::Value::Array{0, 2, 1, 3, 4}), TABBAR_TAB_ORDER);
    launch();
    EXPECT_EQ(tabs()->browserTabIndex(), 0);
    EXPECT_EQ(tabs()->filesTabIndex(), 1);
    EXPECT_EQ(tabs()->downloadsTabIndex(), 2);
    EXPECT_EQ(tabs()->customizableViewControllers().size(), 4u);

    // The Downloads tab's now-playing action goes to the same player slot.
    auto player = ns::make<PlayerSlot>();
    ZQModuleServices::setShared(player);
    BPDownloadServices::shared()->showPlayerFrom(tabs());
    ASSERT_EQ(player->shown.size(), 1u);
    EXPECT_EQ(player->shown[0].first, tabs().get());
}

TEST(ShellScreens, UprightTabBarAndTheSkinsScreen) {
    h_UITabBarController upright;
    struct Case {
        ui::InterfaceOrientation o;
        bool turns;
    };
    for (auto c : {Case{ui::InterfaceOrientation::Portrait, true}, Case{ui::InterfaceOrientation::PortraitUpsideDown, true},
                   Case{ui::InterfaceOrientation::LandscapeLeft, false}, Case{ui::InterfaceOrientation::LandscapeRight, false}})
        EXPECT_EQ(upright.shouldAutorotateToInterfaceOrientation(c.o), c.turns) << int(c.o);
    EXPECT_EQ(upright.supportedInterfaceOrientations(),
              unsigned(ui::InterfaceOrientationMaskPortrait | ui::InterfaceOrientationMaskPortraitUpsideDown));

    // The skins screen on a 568-point phone: its titles and the taller picture.
    ui::Screen::mainScreen()->setSize({320, 568});
    auto presenter = ns::make<ui::ViewController>();
    auto window = t::showWindow(presenter);
    auto skins = ns::make<ZQSkinsDemonstrationViewController>();
    presenter->presentViewController(skins, false);
    t::settle();
    EXPECT_EQ(skins->applyButton()->titleForState(ui::ControlStateNormal), "Apply Skin");
    EXPECT_EQ(skins->navItem()->title(), "New Skin");
    EXPECT_EQ(skins->promoImage()->frame().size.height, ZQSkinsDemonstrationViewController::kTallPromoHeight);
    EXPECT_FALSE(skins->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    ASSERT_TRUE(t::tap("Apply Skin"));
    EXPECT_EQ(presenter->presentedViewController(), skins) << "applying is not offered: the screen stays";
    // A theme change stops the spinner and closes the screen.
    skins->activityIndicatorView()->startAnimating();
    skins->themeDidChangeNotification();
    t::settle();
    EXPECT_FALSE(skins->activityIndicatorView()->superview());
    EXPECT_FALSE(presenter->presentedViewController());
}
