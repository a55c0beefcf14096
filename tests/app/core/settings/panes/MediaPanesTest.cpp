// The downloads-and-files, smart-playlists and player panes driven through the
// screen: their rows and hidden rows, every switch stored and read again at the
// next launch, what each hands to the modules above, and the two number pickers
// shown pushed on a phone and in a popover on a tablet.
#include <gtest/gtest.h>

#include <functional>

#include "app/core/settings/SettingsTestSupport.h"
#include "core/settings/MDSettings.h"
#include "core/settings/panes/SKDownloadsAndFilesViewController.h"
#include "core/settings/panes/SKFadeInControllerViewController.h"
#include "core/settings/panes/SKPlayerViewController.h"
#include "core/settings/panes/SKPlaylistsViewController.h"
#include "core/settings/panes/SKSettingsViewController.h"
#include "core/settings/panes/SKSimultaneousCountViewController.h"
#include "core/settings/kit/SKSwitchCell.h"
#include "core/ZQIdleTimerManager.h"
#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "uikit/AlertView.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/PopoverController.h"
#include "uikit/TableView.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// Keeps the download services' values in plain fields that a test sets beforehand and reads
// afterwards. Only the count setter and the queue run are logged, so their relative order shows up
// in one string.
class FakeDownloads : public SKDownloadsAndFilesViewController::Services {
public:
    std::int32_t clearFinishedDownloads() override { return clearFinished; }
    void setClearFinishedDownloads(std::int32_t f) override { clearFinished = f; }
    std::int32_t simultaneousCount() override { return count; }
    void setSimultaneousCount(std::int32_t c) override {
        count = c;
        // The log entry leaves out the number, so a test checks the order through calls and the
        // value through count.
        calls += "set;";
    }
    void checkQueueAndRun() override { calls += "run;"; }
    void writeTagsToFile() override { ++tagWrites; }

    std::int32_t clearFinished = 1;
    // The starting 3 differs from the 5 that the row shows in the first test, where no fake is
    // installed, so a "3" on screen proves that the pane asked this object.
    std::int32_t count = 3;
    std::string calls;
    int tagWrites = 0;
};

// Stores nothing. Each setter appends its own tag with 1 or 0, so a single string tells which
// setters ran, with what value and in what order.
class FakePlaylists : public SKPlaylistsViewController::Services {
public:
    void setEnableTopMostPlayedPlaylists(bool on) override { calls += std::string("played=") + (on ? "1;" : "0;"); }
    void setEnableTopMostRatedPlaylists(bool on) override { calls += std::string("rated=") + (on ? "1;" : "0;"); }
    void setEnableRecentlyPlayedPlaylists(bool on) override { calls += std::string("recent=") + (on ? "1;" : "0;"); }
    void setEnableRecentlyAddedPlaylists(bool on) override { calls += std::string("added=") + (on ? "1;" : "0;"); }
    std::string calls;
};

// Logs each call in the same way as the playlists fake. The fade-in accessors are not overridden,
// so the fade-in test works with the ones inherited from Services.
class FakePlayer : public SKPlayerViewController::Services {
public:
    void setIncludeItemsFromIpodLibrary(bool on) override { note("ipod", on); }
    void updateLibraryForcebly() override { calls += "update;"; }
    void setEnableLyricsLoading(bool on) override { note("lyrics", on); }
    void setEnableCoverArtOnlineLoading(bool on) override { note("online", on); }
    // The call carries no argument, so the fake reads the setting at that very moment. An entry of
    // "done(0)" therefore proves that the new value was already in MDSettings when the player was
    // told.
    void updateDoneMode() override {
        calls += std::string("done(") + (MDSettings::instance()->playVideoInBackground() ? "1" : "0") + ");";
    }
    void setEnableCoverArtLoading(bool on) override { note("covers", on); }
    void setEnableSwipeGesture(bool on) override { note("swipe", on); }
    void setEnableCoverflow(bool on) override { note("flow", on); }
    void note(const char* what, bool on) { calls += std::string(what) + (on ? "=1;" : "=0;"); }
    std::string calls;
};

// Loads one pane from its settings file, puts it in a navigation controller in a shown window, and
// finds its rows by their visible title. Pane may also be the base SKViewController, which lets
// one loop go through files that give different pane types.
template <class Pane> struct Screen {
    explicit Screen(const std::string& file, ui::UserInterfaceIdiom idiom = ui::UserInterfaceIdiom::Phone) {
        // The idiom, the system version and the virtual clock are set before the pane is loaded,
        // so that loading and the first layout already run under them.
        ui::Device::currentDevice()->setUserInterfaceIdiom(idiom);
        ui::Device::currentDevice()->setSystemVersion("7.1");
        ns::Clock::setVirtual(true);
        ns::Error error;
        // The cast gives null when the file yields another type of controller, so a wrong type and
        // a failed load both end in a null pane.
        pane = ns::cast<Pane>(SKViewController::viewControllerWithContentsOfFile(file, nullptr, nullptr, &error));
        EXPECT_TRUE(pane) << file << ": " << error.localizedDescription();
        // A fatal gtest assertion cannot be used in a constructor, so a failed load is only
        // recorded here and nav and window stay null. Each test has to assert s.pane before it
        // touches the other members.
        if (!pane) return;
        nav = ns::make<ui::NavigationController>(pane);
        window = t::showWindow(nav);
        t::settle();
    }
    std::vector<std::string> rows() const {
        return support::rowTitles(pane->tableView());
    }
    // Walks the table section by section and returns the first row whose whole title matches. It
    // asks the table anew on each call, so the answer follows rows that come and go.
    std::optional<ns::IndexPath> find(const std::string& title) const {
        auto table = pane->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
                auto ip = ns::IndexPath::indexPathForRow(r, s);
                if (table->cellForRowAtIndexPath(ip)->textLabel()->text() == title) return ip;
            }
        return std::nullopt;
    }
    // Null when no row has this title, which is how hidden rows appear to a test.
    ns::Ref<ui::TableViewCell> cell(const std::string& title) const {
        auto ip = find(title);
        return ip ? pane->tableView()->cellForRowAtIndexPath(*ip) : nullptr;
    }
    // Also null when the row exists but is not a switch cell.
    ns::Ref<SKSwitchCell> switchCell(const std::string& title) const { return ns::cast<SKSwitchCell>(cell(title)); }
    // A missing switch returns false just as an off switch does, so the expectation inside marks
    // the test as failed. Otherwise a check for "off" would pass on a row that is not there.
    bool isOn(const std::string& title) const {
        auto c = switchCell(title);
        EXPECT_TRUE(c) << title;
        return c && c->switchView()->isOn();
    }
    // Goes through a tap on the switch rather than the pane's hook, so the whole path from the
    // control to the setting is exercised. False means that there is no such switch or that the
    // tap failed.
    bool flip(const std::string& title) const {
        auto c = switchCell(title);
        if (!c) return false;
        bool ok = t::tap(c->switchView());
        t::settle();
        return ok;
    }
    // Gives an empty string for a missing row or a cell without a detail label, so a comparison
    // with real text fails instead of crashing.
    std::string detail(const std::string& title) const {
        auto c = cell(title);
        return c && c->detailTextLabel() ? c->detailTextLabel()->text() : "";
    }

    ns::Ref<Pane> pane;
    ns::Ref<ui::NavigationController> nav;
    ns::Ref<ui::Window> window;
};

using Downloads = Screen<SKDownloadsAndFilesViewController>;
using Playlists = Screen<SKPlaylistsViewController>;
using Player = Screen<SKPlayerViewController>;

// A second launch over the same container: fresh singletons, same files.
ns::Ref<MDSettings> relaunch() {
    // Dropping the singletons forces MDSettings to be built again, so what it returns has to come
    // from storage and not from memory. Code that goes on after this call should fetch the
    // instance again rather than use a pointer taken earlier.
    ns::Singletons::resetAll();
    return MDSettings::instance();
}

} // namespace

// Each block has its own scope, so one pane's window is released before the next pane is shown.
TEST(MediaPanes, EachPaneShowsItsRowsAndHidesTheConditionalOnes) {
    {
        Downloads s("DownloadsAndFiles");
        ASSERT_TRUE(s.pane);
        EXPECT_EQ(s.pane->title(), "Downloads and Files");
        // Auto-rename and the write-tags group are not in this product.
        EXPECT_EQ(s.rows(), (std::vector<std::string>{"Use Cellular Data", "Clear Finished Downloads",
                                                      "Prevent Sleep Mode", "Simultaneous downloads", "Thumbnails",
                                                      "Capitalize Words"}));
        auto table = s.pane->tableView();
        ASSERT_EQ(table->numberOfSections(), 2);
        // A missing header becomes an empty string, so it shows as a mismatch and not as access to
        // an empty optional.
        EXPECT_EQ(s.pane->titleForHeaderInSection(*table, 1).value_or(""), "Files");
        // No fake is installed here, so the 5 comes from the services in place by default.
        EXPECT_EQ(s.detail("Simultaneous downloads"), "5");
        EXPECT_FALSE(s.pane->filesString().isNull());
    }
    {
        Playlists s("Playlists");
        ASSERT_TRUE(s.pane);
        EXPECT_EQ(s.rows(), (std::vector<std::string>{"Top 25 Most Played", "My Top Rated", "Recently Played",
                                                      "Recently Added"}));
    }
    {
        Player s("Player");
        ASSERT_TRUE(s.pane);
        EXPECT_EQ(s.pane->title(), "Player");
        // Only the background video and the swipe gesture are offered here.
        EXPECT_EQ(s.rows(), (std::vector<std::string>{"Play Video In Background", "Swipe Gesture"}));
        auto table = s.pane->tableView();
        ASSERT_EQ(table->numberOfSections(), 2);
        EXPECT_EQ(s.pane->titleForFooterInSection(*table, 0).value_or(""),
                  "Turn on to continue video playback in the background (mp4, mov, m4v, m3u8)");
    }
}

// Starts at the root screen instead of using Screen, because the push from the root row is what is
// being tested.
TEST(MediaPanes, TheMainSettingsScreenOpensThePanes) {
    ui::Device::currentDevice()->setSystemVersion("7.1");
    ns::Error error;
    auto root = SKViewController::viewControllerWithContentsOfFile("Settings-Root", nullptr, nullptr, &error);
    ASSERT_TRUE(root) << error.localizedDescription();
    auto nav = ns::make<ui::NavigationController>(root);
    auto window = t::showWindow(nav);
    t::settle();
    // Pairs the text of the row to tap with a check on the type of the controller that must then
    // be on top.
    struct Case {
        const char* entry;
        std::function<bool(const ns::Ref<ui::ViewController>&)> isPane;
    } cases[] = {
        {"Downloads and Files", [](auto& vc) { return bool(ns::cast<SKDownloadsAndFilesViewController>(vc)); }},
        {"Player", [](auto& vc) { return bool(ns::cast<SKPlayerViewController>(vc)); }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(t::tapRow(c.entry)) << c.entry;
        t::settle();
        EXPECT_TRUE(c.isPane(nav->topViewController())) << c.entry;
        // Going back brings the root rows on screen again, and the next pass needs them for its
        // tap.
        ASSERT_TRUE(t::back());
        t::settle();
    }
}

// Takes every visible switch stored by MDSettings through a flip, a relaunch, a second look at the
// screen and a flip back. Clear Finished Downloads is not in the table, as its value is kept by
// the download services.
TEST(MediaPanes, SwitchesAreStoredAndReadAgainAtTheNextLaunch) {
    // The before column is the value with nothing changed, and after is the value one flip later.
    // Both are numbers rather than flags because capitalization goes from 1 to 2, not from 1 to 0.
    struct Case {
        const char* file;
        const char* row;
        std::function<std::int32_t(MDSettings&)> get;
        std::int32_t before, after;
    } cases[] = {
        {"DownloadsAndFiles", "Use Cellular Data", [](MDSettings& m) { return m.enable3GDownload(); }, 1, 0},
        {"DownloadsAndFiles", "Prevent Sleep Mode", [](MDSettings& m) { return m.disableSleepOnDownload(); }, 1, 0},
        {"DownloadsAndFiles", "Thumbnails", [](MDSettings& m) { return m.generateThumbnails(); }, 1, 0},
        // Words (1) become sentences (2).
        {"DownloadsAndFiles", "Capitalize Words", [](MDSettings& m) { return m.capitalizationType(); }, 1, 2},
        {"Playlists", "Top 25 Most Played", [](MDSettings& m) { return m.enableTopMostPlayedPlaylists(); }, 0, 1},
        {"Playlists", "My Top Rated", [](MDSettings& m) { return m.enableTopMostRatedPlaylists(); }, 0, 1},
        {"Playlists", "Recently Played", [](MDSettings& m) { return m.enableRecentlyPlayedPlaylists(); }, 0, 1},
        {"Playlists", "Recently Added", [](MDSettings& m) { return m.enableRecentlyAddedPlaylists(); }, 0, 1},
        {"Player", "Play Video In Background", [](MDSettings& m) { return m.playVideoInBackground(); }, 1, 0},
        {"Player", "Swipe Gesture", [](MDSettings& m) { return m.enableSwipeGesture(); }, 0, 1},
    };
    for (const auto& c : cases) {
        // Every case starts from settings read afresh. This works because the previous case
        // flipped its switch back, so the before values still hold.
        relaunch();
        ASSERT_EQ(c.get(*MDSettings::instance()), c.before) << c.row;
        {
            Screen<SKViewController> s(c.file);
            ASSERT_TRUE(s.pane) << c.file;
            // A row counts as on only when the stored number is 1. For "Capitalize Words" that
            // means 1 shows on, and the 2 stored after the flip shows off.
            EXPECT_EQ(s.isOn(c.row), c.before == 1) << c.row;
            ASSERT_TRUE(s.flip(c.row)) << c.row;
            EXPECT_EQ(c.get(*MDSettings::instance()), c.after) << c.row;
        }
        // The first screen has gone out of scope by now, so the value read here can only have come
        // through storage.
        EXPECT_EQ(c.get(*relaunch()), c.after) << c.row;
        // A second screen shows that the pane itself takes up the stored value. For "Capitalize
        // Words" the relaunch reads 2, the switch is off, and the flip below brings back 1.
        Screen<SKViewController> again(c.file);
        ASSERT_TRUE(again.pane);
        EXPECT_EQ(again.isOn(c.row), c.after == 1) << c.row;
        // Back again for the next case.
        ASSERT_TRUE(again.flip(c.row)) << c.row;
        EXPECT_EQ(c.get(*MDSettings::instance()), c.before) << c.row;
    }
}

TEST(MediaPanes, DownloadSwitchesTellTheModulesThatUseThem) {
    // The fake is installed before the pane is made, so the pane meets it from its first use of
    // the services.
    auto fake = ns::make<FakeDownloads>();
    SKDownloadsAndFilesViewController::Services::setShared(fake);
    Downloads s("DownloadsAndFiles");
    ASSERT_TRUE(s.pane);
    auto& center = ns::NotificationCenter::defaultCenter();
    // Collects the names in the order of arrival, so the comparison below also catches a doubled
    // or an unexpected notification among the two that are observed.
    std::vector<std::string> heard;
    ns::Value cellularObject;
    center.addObserver("SETTINGS_ENABLE_3G_DOWNLOAD_CHANGED", ns::Value(), [&](const ns::Notification& n) {
        heard.push_back(n.name);
        cellularObject = n.object;
    });
    center.addObserver("FILEMANAGER_FORCE_RELOAD_ITEMS", ns::Value(),
                       [&](const ns::Notification& n) { heard.push_back(n.name); });

    ASSERT_TRUE(s.flip("Use Cellular Data"));
    // The notification carries the pane's table view as its object, not the pane itself.
    EXPECT_EQ(cellularObject.asObject(), ns::Ref<ns::Object>(s.pane->tableView()));
    ASSERT_TRUE(s.flip("Thumbnails"));
    EXPECT_EQ(heard, (std::vector<std::string>{"SETTINGS_ENABLE_3G_DOWNLOAD_CHANGED", "FILEMANAGER_FORCE_RELOAD_ITEMS"}));

    // The manager stores clear-finished itself.
    EXPECT_TRUE(s.isOn("Clear Finished Downloads"));
    ASSERT_TRUE(s.flip("Clear Finished Downloads"));
    // The fake starts at 1, so a 0 here shows that the flip went through the services' setter.
    EXPECT_EQ(fake->clearFinished, 0);

    // Prevent Sleep Mode starts on. The first flip therefore takes the idle timer manager's
    // download flag to 0 and the second brings it back to 1, both without a relaunch.
    auto idle = ZQIdleTimerManager::instance();
    ASSERT_TRUE(s.flip("Prevent Sleep Mode"));
    EXPECT_EQ(idle->activeForDownloads(), 0);
    ASSERT_TRUE(s.flip("Prevent Sleep Mode"));
    EXPECT_EQ(idle->activeForDownloads(), 1);
}

// The auto-rename row is hidden, so the test calls the pane's hook directly instead of tapping a
// switch.
TEST(MediaPanes, AutoRenameOnShowsTheNoticeAgainAndOffLeavesIt) {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    Downloads s("DownloadsAndFiles");
    ASSERT_TRUE(s.pane);
    // Set to 1 first, so that switching off has something to leave alone and switching on has
    // something to clear.
    defaults->setInteger(1, "AUTORENAME_DONTSHOWAGAIN");
    s.pane->didChangeAutorenameSwitchWithValue(false);
    EXPECT_EQ(MDSettings::instance()->autoRenameOnDownload(), 0);
    EXPECT_EQ(defaults->integerForKey("AUTORENAME_DONTSHOWAGAIN"), 1);
    s.pane->didChangeAutorenameSwitchWithValue(true);
    EXPECT_EQ(defaults->integerForKey("AUTORENAME_DONTSHOWAGAIN"), 0);
    EXPECT_EQ(relaunch()->autoRenameOnDownload(), 1);
}

// Covers the neighbours of 1 and values outside the known kinds, 3 and -1: each of them must show
// as off.
TEST(MediaPanes, CapitalisationIsOnOnlyForWords) {
    for (int stored : {0, 1, 2, 3, -1}) {
        // The value is set before the pane is made, and each pass makes a new pane, so no switch
        // state is carried over from the pass before.
        MDSettings::instance()->setCapitalizationType(stored);
        Downloads s("DownloadsAndFiles");
        ASSERT_TRUE(s.pane);
        EXPECT_EQ(s.isOn("Capitalize Words"), stored == 1) << stored;
    }
}

// Rows count from 0 while the limit counts from 1, so the row is always the limit minus one: a
// stored 3 selects row 2, and spinning to row 6 stores 7.
TEST(MediaPanes, SimultaneousPickerSetsTheManagersLimitAndRunsTheQueue) {
    auto fake = ns::make<FakeDownloads>();
    SKDownloadsAndFilesViewController::Services::setShared(fake);
    Downloads s("DownloadsAndFiles");
    ASSERT_TRUE(s.pane);
    EXPECT_EQ(s.detail("Simultaneous downloads"), "3");
    ASSERT_TRUE(t::tapRow("Simultaneous downloads"));
    t::settle();
    auto picker = ns::cast<SKSimultaneousCountViewController>(s.nav->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), "Simultaneous downloads");
    // The wheel is the whole content of this screen, 320 by 216, and the table under it must not
    // scroll.
    EXPECT_FALSE(picker->tableView()->isScrollEnabled());
    auto wheel = picker->picker();
    ASSERT_TRUE(wheel);
    EXPECT_EQ(wheel->frame().size.width, 320);
    EXPECT_EQ(wheel->frame().size.height, 216);
    EXPECT_EQ(wheel->numberOfRowsInComponent(0), 10);
    EXPECT_EQ(wheel->titleForRow(0, 0), "1");
    EXPECT_EQ(wheel->titleForRow(9, 0), "10");
    EXPECT_EQ(wheel->selectedRowInComponent(0), 2);

    // The limit takes effect as soon as the wheel stops, with no confirmation and before the
    // picker is left.
    wheel->spinToRow(6, 0);
    EXPECT_EQ(fake->count, 7);
    // The limit first, then the queue.
    EXPECT_EQ(fake->calls, "set;run;");
    ASSERT_TRUE(t::back());
    t::settle();
    // The row was drawn with "3" before the push, so "7" shows that the pane refreshes it after
    // the return.
    EXPECT_EQ(s.detail("Simultaneous downloads"), "7");
}

// The stored count is turned into a row and then held within 0 to 9. So 42 would be row 41 and
// becomes 9, and -5 would be row -6 and becomes 0. The counts 10 and 1 are the ends that need no
// correction.
TEST(MediaPanes, SimultaneousPickerShowsAnOutOfRangeCountAtTheNearestRow) {
    struct Case {
        std::int32_t stored;
        int row;
    } cases[] = {{42, 9}, {0, 0}, {-5, 0}, {10, 9}, {1, 0}};
    for (const auto& c : cases) {
        auto fake = ns::make<FakeDownloads>();
        fake->count = c.stored;
        SKDownloadsAndFilesViewController::Services::setShared(fake);
        // The picker is shown without the downloads pane, which proves that it takes the count
        // from the shared services and not from the pane that opens it.
        auto picker = ns::make<SKSimultaneousCountViewController>();
        auto window = t::showWindow(picker);
        t::settle();
        EXPECT_EQ(picker->picker()->selectedRowInComponent(0), c.row) << c.stored;
    }
}

// On a tablet the same action presents the picker over the pane instead of pushing it, and the
// pane keeps both the popover and the cell it points at until it is dismissed.
TEST(MediaPanes, OnATabletThePickerOpensInAPopoverFromItsRow) {
    auto fake = ns::make<FakeDownloads>();
    SKDownloadsAndFilesViewController::Services::setShared(fake);
    Downloads s("DownloadsAndFiles", ui::UserInterfaceIdiom::Pad);
    ASSERT_TRUE(s.pane);
    auto row = s.cell("Simultaneous downloads");
    ASSERT_TRUE(row);
    // The cell is handed over as the sender, and the pane must remember it as the anchor of the
    // popover.
    s.pane->simultaneousDownloadsAction(ns::Value(ns::Ref<ns::Object>(row)));
    t::settle();
    auto popover = s.pane->popover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(s.pane->popoverCell(), row);
    // Nothing was pushed: the pane is still the top controller.
    EXPECT_EQ(s.nav->topViewController(), s.pane);
    auto picker = ns::cast<SKSimultaneousCountViewController>(popover->contentViewController());
    ASSERT_TRUE(picker);
    // The popover is given exactly the size of the wheel.
    EXPECT_EQ(picker->contentSizeForViewInPopover().width, 320);
    EXPECT_EQ(picker->contentSizeForViewInPopover().height, 216);

    // Still pointing at the row after a rotation.
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    t::settle();
    EXPECT_TRUE(popover->isPopoverVisible());
    // The rotation must keep the same popover object, not close it and open another.
    EXPECT_EQ(s.pane->popover(), popover);
    EXPECT_EQ(s.pane->popoverCell(), row);

    // Row 0 stands for a limit of 1. The popover stays open after the spin and goes only with the
    // tap outside.
    picker->picker()->spinToRow(0, 0);
    EXPECT_EQ(fake->count, 1);
    popover->tapOutside();
    t::settle();
    // Both references are dropped on dismissal, and the row is refreshed as it is after a pop on
    // the phone.
    EXPECT_FALSE(s.pane->popover());
    EXPECT_FALSE(s.pane->popoverCell());
    EXPECT_EQ(s.detail("Simultaneous downloads"), "1");
}

// The write-tags row is hidden in this product, so the action is called directly. The two calls in
// a row show that an alert already on screen is not doubled.
TEST(MediaPanes, WriteTagsAsksOnceAndWritesHalfASecondAfterOK) {
    auto fake = ns::make<FakeDownloads>();
    SKDownloadsAndFilesViewController::Services::setShared(fake);
    Downloads s("DownloadsAndFiles");
    ASSERT_TRUE(s.pane);
    EXPECT_EQ(s.pane->WriteTagsToFiles(), "Write Tags to Files");

    s.pane->writeTagsAction(ns::Value());
    s.pane->writeTagsAction(ns::Value());
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->message(), "The process may take a while.");
    ASSERT_TRUE(t::tap("Cancel"));
    // One second is longer than the half-second delay, so a write wrongly started by Cancel would
    // have been counted by now.
    t::wait(1);
    EXPECT_EQ(fake->tagWrites, 0);

    s.pane->writeTagsAction(ns::Value());
    ASSERT_TRUE(t::tap("OK"));
    // The two waits bracket the delay: nothing may be written at 0.4 seconds, and at 0.6 seconds
    // exactly one write must have happened.
    t::wait(0.4);
    EXPECT_EQ(fake->tagWrites, 0);
    t::wait(0.2);
    EXPECT_EQ(fake->tagWrites, 1);
}

TEST(MediaPanes, PlaylistSwitchesReachTheEngine) {
    auto fake = ns::make<FakePlaylists>();
    SKPlaylistsViewController::Services::setShared(fake);
    Playlists s("Playlists");
    ASSERT_TRUE(s.pane);
    for (const char* row : {"Top 25 Most Played", "My Top Rated", "Recently Played", "Recently Added"})
        ASSERT_TRUE(s.flip(row)) << row;
    // The four switches start off, so the loop only covers switching on. This second flip adds the
    // way back to 0.
    ASSERT_TRUE(s.flip("My Top Rated"));
    EXPECT_EQ(fake->calls, "played=1;rated=1;recent=1;added=1;rated=0;");
}

// The expected string follows the steps: the video switch starts on and goes to 0, swipe goes to
// 1, then come the hooks. Turning the music library on makes two calls, the setter and then a
// forced library update.
TEST(MediaPanes, PlayerSwitchesReachTheEngineAndThePlayer) {
    auto fake = ns::make<FakePlayer>();
    SKPlayerViewController::Services::setShared(fake);
    Player s("Player");
    ASSERT_TRUE(s.pane);
    // The player sees the new value, then it is saved.
    ASSERT_TRUE(s.flip("Play Video In Background"));
    ASSERT_TRUE(s.flip("Swipe Gesture"));
    // Rows this product hides still work through their hooks.
    s.pane->didChangeLyricsSwitchWithValue(true);
    s.pane->didChangeCoverFlowSwitchWithValue(true);
    s.pane->didChangeIPodMusicLibrarySwitchWithValue(true);
    EXPECT_EQ(fake->calls, "done(0);swipe=1;lyrics=1;flow=1;ipod=1;update;");
    // The calls alone do not prove that anything was saved, so every value is read again after a
    // relaunch, including those changed through the hooks.
    auto m = relaunch();
    EXPECT_EQ(m->playVideoInBackground(), 0);
    EXPECT_EQ(m->loadLyrics(), 1);
    EXPECT_EQ(m->enableCoverflow(), 1);
    EXPECT_EQ(m->enableIPodImport(), 1);
}

// The two settings are coupled one way only. Covers off also turns the online search off, but
// covers on again does not bring it back.
TEST(MediaPanes, CoverArtOffStopsTheOnlineSearchAndTheSameValueDoesNothing) {
    auto fake = ns::make<FakePlayer>();
    SKPlayerViewController::Services::setShared(fake);
    Player s("Player");
    ASSERT_TRUE(s.pane);
    auto m = MDSettings::instance();
    ASSERT_EQ(m->albumCovers(), 1);
    ASSERT_EQ(m->albumCoversOnline(), 1);

    // Covers are already on, so neither the engine nor the setting may be touched.
    s.pane->didChangeAlbumCoversSwitchWithValue(true);
    EXPECT_EQ(fake->calls, "");

    s.pane->didChangeAlbumCoversSwitchWithValue(false);
    EXPECT_EQ(fake->calls, "covers=0;online=0;");
    EXPECT_EQ(m->albumCoversOnline(), 0);
    EXPECT_FALSE(s.pane->searchCoversEnabled());

    // Cleared so that the next string holds only what switching on causes, which is a single call
    // for covers and none for the online search.
    fake->calls.clear();
    s.pane->didChangeAlbumCoversSwitchWithValue(true);
    EXPECT_EQ(fake->calls, "covers=1;");
    EXPECT_EQ(relaunch()->albumCoversOnline(), 0);
    // Fetched again rather than through m, because the relaunch in the line above reset the
    // singletons.
    EXPECT_EQ(MDSettings::instance()->albumCovers(), 1);
}

TEST(MediaPanes, CancelledMusicLibraryImportTurnsTheSwitchOffAgain) {
    auto fake = ns::make<FakePlayer>();
    SKPlayerViewController::Services::setShared(fake);
    Player s("Player");
    ASSERT_TRUE(s.pane);
    s.pane->didChangeIPodMusicLibrarySwitchWithValue(true);
    // Forgets the calls made by switching on, so that only the reaction to the cancel is compared.
    fake->calls.clear();
    // The log is checked right after the post without letting the run loop turn, so the pane has
    // to react within the post itself. It switches the import off without asking for another
    // library update.
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaEngineDidCancelIPodUpdate);
    EXPECT_EQ(fake->calls, "ipod=0;");
    EXPECT_FALSE(s.pane->iPodMusicLibraryEnabled());
    EXPECT_EQ(relaunch()->enableIPodImport(), 0);
}

// Here the row number is the length in seconds and row 0 means off, so the 11 rows run from "Off"
// to 10 seconds. This differs from the simultaneous picker, where the row is one less than the
// count.
TEST(MediaPanes, FadeInPickerSetsThePlayersFadeIn) {
    auto fake = ns::make<FakePlayer>();
    SKPlayerViewController::Services::setShared(fake);
    Player s("Player");
    ASSERT_TRUE(s.pane);
    EXPECT_EQ(s.pane->fadeInCount(), "Off");
    // The fade-in row is not among the Player pane's visible rows, so the action is called
    // directly.
    s.pane->fadeInAction(ns::Value());
    t::settle();
    auto picker = ns::cast<SKFadeInControllerViewController>(s.nav->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), "Fade In");
    auto wheel = picker->picker();
    EXPECT_EQ(wheel->numberOfRowsInComponent(0), 11);
    EXPECT_EQ(wheel->titleForRow(0, 0), "Off");
    EXPECT_EQ(wheel->titleForRow(3, 0), "3 sec");
    EXPECT_EQ(wheel->selectedRowInComponent(0), 0);

    wheel->spinToRow(5, 0);
    // The picker keeps the flag and the length in step: row 5 gives on with 5, and row 0 gives off
    // with 0.
    EXPECT_TRUE(fake->enableFadeIn());
    EXPECT_EQ(fake->fadeInValue(), 5);
    EXPECT_EQ(s.pane->fadeInCount(), "5 sec");
    wheel->spinToRow(0, 0);
    EXPECT_FALSE(fake->enableFadeIn());
    EXPECT_EQ(fake->fadeInValue(), 0);
    EXPECT_EQ(s.pane->fadeInCount(), "Off");

    // A fractional length shows its whole seconds; a length while off shows Off.
    fake->setEnableFadeIn(true);
    // The fraction is cut off, not rounded, so 2.9 shows as "2 sec" and not as 3.
    fake->setFadeInValue(2.9);
    EXPECT_EQ(s.pane->fadeInCount(), "2 sec");
    EXPECT_EQ(SKFadeInControllerViewController::currentSeconds(), 2);
    // The length is still 2.9 at this point, so "Off" shows that the flag is looked at before the
    // length.
    fake->setEnableFadeIn(false);
    EXPECT_EQ(s.pane->fadeInCount(), "Off");
}
