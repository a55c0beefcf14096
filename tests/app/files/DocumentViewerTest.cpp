// The document viewer as a reader uses it: opening a file from a navigation stack,
// scrolling, leaving and coming back, over a real reading-position store.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "files/viewers/BPBookmarkStorageProvider.h"
#include "files/viewers/MDViewer.h"
#include "foundation/Clock.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "foundation/URL.h"
#include "uikit/testing/Testing.h"
#include "uikit/NavigationController.h"
#include "uikit/ScriptedWebViewEngine.h"
#include "uikit/Window.h"

namespace {

namespace t = ui::testing;
using ui::ScriptedWebViewEngine;

// Every page the site serves is laid out at this size. The stored contentSize is checked as "{320,
// 5000}", so a change here must be followed in that expectation.
constexpr ui::Size kPage{320, 5000};

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the bytes as
// they are, which the damaged-store test needs when it compares the whole file.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// bytes are written out before the caller goes on to open the path.
void writeAll(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

class DocumentViewerTest : public ::testing::Test {
protected:
    ns::Ref<ScriptedWebViewEngine::Site> site;
    ns::Ref<ui::NavigationController> nav;
    ns::Ref<ui::Window> window;
    ns::Ref<MDViewer> viewer;
    std::vector<std::string> logs;

    void SetUp() override {
        ns::Clock::setVirtual(true);
        // The sink captures this fixture, so TearDown has to replace it; otherwise a later log
        // line would be pushed into a vector that is gone.
        ns::setLogSink([this](const std::string& line) { logs.push_back(line); });
        launch();
    }
    void TearDown() override {
        // The views are let go while the sink is still in place, so anything logged as they go
        // still has a live vector to land in.
        viewer.reset();
        window.reset();
        nav.reset();
        ns::setLogSink({});
    }

    // A fresh process over the current container: new singletons, web engine and window.
    void launch() {
        site = ns::make<ScriptedWebViewEngine::Site>();
        // Files that exist are laid out as tall pages; missing ones fail as the engine's own.
        site->setPageProvider([](const ns::URLRequest& r) -> std::optional<ScriptedWebViewEngine::Page> {
            const auto& url = r.URL();
            if (!url->isFileURL() || !ns::FileManager::defaultManager().fileExistsAtPath(url->path()))
                return std::nullopt;
            ScriptedWebViewEngine::Page p;
            p.html = readAll(url->path());
            p.contentSize = kPage;
            // The load has to outlast the push: the first test looks for the busy indicator right
            // after settling, and an instant load would already have removed it.
            p.loadTime = 0.2;
            return p;
        });
        // Installed before any viewer is pushed, because engine() casts the web view's engine to
        // the scripted type.
        ScriptedWebViewEngine::installAsDefault(site);
        // The plain root controller stands in for the folder list and gives t::back() something to
        // return to.
        nav = ns::make<ui::NavigationController>(ns::make<ui::ViewController>());
        nav->topViewController()->setTitle("Files");
        window = t::showWindow(nav);
    }
    // The old interface is dropped and settled before the singletons are reset, so nothing from it
    // is still at work when launch() builds the new one. Files in the container stay, and that is
    // how a position can outlive the relaunch.
    void relaunch() {
        viewer.reset();
        window.reset();
        nav.reset();
        t::settle();
        ns::Singletons::resetAll();
        launch();
    }

    std::string document(const std::string& name, const std::string& contents = "<p>text</p>") {
        std::string path = ns::strings::appendingPathComponent(ns::Container::documentsDirectory(), name);
        writeAll(path, contents);
        return path;
    }

    // Both accessors dereference without a check. They hold only while viewer is set and has its
    // web view, so not after leave() or viewDidUnload().
    ui::ScrollView& scroll() { return *viewer->webView()->scrollView(); }
    ScriptedWebViewEngine& engine() { return *ns::cast<ScriptedWebViewEngine>(viewer->webView()->engine()); }

    // Pushes a viewer for path and waits until its load ends (the restore not yet run).
    void open(const std::string& path) {
        // Each opening makes a new viewer, so a position that comes back can only have come from
        // the store and not from a view that was kept.
        viewer = ns::make<MDViewer>("MDViewer");
        viewer->setFilePath(path);
        nav->pushViewController(viewer, true);
        t::settle();
        // Waits for both signs of an ended load, whether it succeeded or failed. A failed ASSERT
        // here ends only this helper, and the calling test carries on.
        ASSERT_TRUE(t::runUntil([&] { return !viewer->webView()->isLoading() && !viewer->activityView(); }));
    }
    // Open, then let the delayed restore run.
    void read(const std::string& path) {
        open(path);
        // The restore is due half a second after the load, so 0.6 is just past it.
        t::wait(0.6);
    }
    // Back to the folder; the viewer goes once nothing holds it.
    void leave() {
        ASSERT_TRUE(t::back());
        t::settle();
        // The weak reference is taken before the fixture's own one is dropped, so it expires only
        // if nothing else holds the viewer. A pending restore does hold it, so the restore must
        // have run before leave() is called; a test that leaves earlier has to do these steps by
        // hand.
        ns::Weak<MDViewer> gone = viewer;
        viewer.reset();
        EXPECT_TRUE(gone.expired());
    }
    void readScrollAndLeave(const std::string& path, ui::Point to) {
        read(path);
        scroll().setContentOffset(to);
        leave();
    }

    // The stored position of the file at path (a path outside the container is its own key).
    static ns::Value stored(const std::string& path) {
        // Looks up by the same key the viewer derives from a path. A missing entry gives a null
        // value, which tests check with isNull() before they rely on any field.
        auto b = BPBookmarkStorageProvider::sharedProvider()->bookmarkForKey(MDViewer::bookmarkKeyForPath(path));
        return b ? b->userInfo() : ns::Value();
    }
    bool logged(const std::string& text) const {
        for (auto& l : logs)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(DocumentViewerTest, OpeningLoadsTheFileURLBehindABusyIndicator) {
    // Names with characters that mean something in a URL load the very file they name.
    for (std::string name : {"plain.html", "two words.txt", "100% #1?.html", "Ünïcødé ñ.html", "a;b&c=d+e.htm"}) {
        SCOPED_TRACE(name);
        std::string path = document(name, "<p>" + name + "</p>");
        viewer = ns::make<MDViewer>("MDViewer");
        viewer->setFilePath(path);
        nav->pushViewController(viewer, true);
        t::settle();

        // The push has settled but the load is still running, so the indicator covers the web view
        // and touches are off.
        ASSERT_TRUE(viewer->activityView());
        EXPECT_TRUE(viewer->activityView()->isAnimating());
        EXPECT_EQ(viewer->activityView()->superview(), viewer->webView());
        EXPECT_FALSE(viewer->webView()->isUserInteractionEnabled());
        EXPECT_EQ(viewer->title(), name);
        EXPECT_EQ(t::visibleViewController(), viewer);

        ASSERT_TRUE(t::runUntil([&] { return !viewer->activityView(); }));
        ASSERT_FALSE(site->sentRequests().empty());
        auto url = site->sentRequests().back()->URL();
        EXPECT_TRUE(url->isFileURL());
        EXPECT_EQ(url->path(), path);
        EXPECT_EQ(url->absoluteString(), ns::URL::fileURLWithPath(path)->absoluteString());
        // A raw # or ? would start a fragment or a query: unescaped, "100% #1?.html" would lose
        // everything from the # on. The path compared above is the decoded form and must still
        // equal the real file name.
        EXPECT_EQ(url->absoluteString().find_first_of(" #?"), std::string::npos);
        ASSERT_TRUE(engine().currentPage());
        EXPECT_EQ(engine().currentPage()->html, "<p>" + name + "</p>");
        EXPECT_TRUE(viewer->webView()->isUserInteractionEnabled());
        EXPECT_FALSE(viewer->errorLabel());
        // Lets the pending restore run and release the viewer, or the expiry check in leave()
        // would fail.
        t::wait(0.6);
        leave();
    }
}

TEST_F(DocumentViewerTest, LeavingStoresThePositionAndReopeningRestoresIt) {
    std::string path = document("book.html");
    read(path);
    // The first visit starts at the top and stores nothing while the file is on screen.
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 0}));
    scroll().setContentOffset({0, 1234.5});
    EXPECT_TRUE(stored(path).isNull());
    leave();
    EXPECT_EQ(stored(path)["contentOffset"].asString(), "{0, 1234.5}");
    EXPECT_EQ(stored(path)["contentSize"].asString(), "{320, 5000}");

    // Back again: the top until half a second after the load, then the stored place.
    open(path);
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 0}));
    // The two waits straddle the half second: at 0.4 the page is still at the top, at 0.6 the
    // offset has been applied.
    t::wait(0.4);
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 0}));
    t::wait(0.2);
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 1234.5}));
    // A second visit overwrites the first visit's entry, so 40 and not 1234.5 is what the new
    // process must find.
    scroll().setContentOffset({0, 40});
    leave();
    EXPECT_EQ(stored(path)["contentOffset"].asString(), "{0, 40}");
    EXPECT_TRUE(std::ifstream(BPBookmarkStorageProvider::storePath()).good());

    // A new process over the same container finds it in the store file.
    relaunch();
    read(path);
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 40}));
}

TEST_F(DocumentViewerTest, EachFileKeepsItsOwnPosition) {
    std::string a = document("a.html"), b = document("b.html"), c = document("c.html");
    readScrollAndLeave(a, {0, 100});
    readScrollAndLeave(b, {0, 700});
    // The file c has no entry, so it must open at the top even though two other positions were
    // stored just before.
    read(c);
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 0}));
    leave();
    read(a);
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 100}));
    leave();
    read(b);
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 700}));
    leave();
}

TEST_F(DocumentViewerTest, PositionsAreKeyedByTheContainerPathAndFoundByEquality) {
    std::string abc = document("abc.html");
    readScrollAndLeave(abc, {0, 100});
    auto provider = BPBookmarkStorageProvider::sharedProvider();
    // The key is the path relative to the container, so the absolute path finds nothing.
    EXPECT_TRUE(provider->bookmarkForKey("Documents/abc.html"));
    EXPECT_FALSE(provider->bookmarkForKey(abc));

    // Names that a pattern match would take for abc.html, and another spelling of it:
    // each is a file of its own with a place of its own.
    struct Case {
        const char* name;
        ui::Point at;
    } cases[] = {{"a*.html", {0, 200}}, {"a?c.html", {0, 300}}, {"%bc.html", {0, 400}}, {"ABC.html", {0, 500}}};
    // The first pass checks that each new file starts at the top and leaves the 100 of abc.html
    // alone. The second reads them all back once all are stored, so one file overwriting another's
    // place would show there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = document(c.name);
        read(path);
        EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 0})) << "another file's place was restored";
        scroll().setContentOffset(c.at);
        leave();
        EXPECT_EQ(stored(abc)["contentOffset"].asString(), "{0, 100}") << "abc.html's place was overwritten";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        read(ns::strings::appendingPathComponent(ns::Container::documentsDirectory(), c.name));
        EXPECT_EQ(scroll().contentOffset(), c.at);
        leave();
    }
    read(abc);
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 100}));
}

TEST_F(DocumentViewerTest, APositionStoredUnderTheAbsolutePathIsFoundAndMovedToItsKey) {
    std::string path = document("old.html");
    auto info = ns::Value::dict({{"contentOffset", "{0, 77}"}, {"contentSize", "{320, 5000}"}});
    // A false result means the save reported no error. The entry is put under the absolute path on
    // purpose, past bookmarkKeyForPath().
    EXPECT_FALSE(BPBookmarkStorageProvider::sharedProvider()->saveBookmarkWithUserInfo(info, path));
    read(path);
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 77}));
    scroll().setContentOffset({0, 88});
    leave();
    // Leaving writes the new offset under the relative key, and the entry under the absolute path
    // must be gone, so the file does not end up with two places.
    EXPECT_EQ(stored(path)["contentOffset"].asString(), "{0, 88}");
    EXPECT_FALSE(BPBookmarkStorageProvider::sharedProvider()->bookmarkForKey(path));
}

TEST_F(DocumentViewerTest, OnlyCompletePositionsAreApplied) {
    // An entry counts only when offset and size are both there as text. Its numbers are not held
    // to the page: 90000 is applied although the page is 5000 high.
    struct Case {
        const char* name;
        ns::Value userInfo;
        ui::Point expected;
    } cases[] = {
        {"both", ns::Value::dict({{"contentOffset", "{10, 300}"}, {"contentSize", "{320, 5000}"}}), {10, 300}},
        {"beyond the content, as stored",
         ns::Value::dict({{"contentOffset", "{0, 90000}"}, {"contentSize", "{320, 100000}"}}), {0, 90000}},
        {"no size", ns::Value::dict({{"contentOffset", "{0, 300}"}}), {0, 0}},
        {"no offset", ns::Value::dict({{"contentSize", "{320, 5000}"}}), {0, 0}},
        {"not text", ns::Value::dict({{"contentOffset", 300}, {"contentSize", "{320, 5000}"}}), {0, 0}},
        {"garbled text", ns::Value::dict({{"contentOffset", "down a bit"}, {"contentSize", "{}"}}), {0, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a file of its own, so the position written on leaving cannot reach the
        // next case.
        std::string path = document(std::string(c.name) + ".html");
        EXPECT_FALSE(BPBookmarkStorageProvider::sharedProvider()->saveBookmarkWithUserInfo(
            c.userInfo, MDViewer::bookmarkKeyForPath(path)));
        read(path);
        EXPECT_EQ(scroll().contentOffset(), c.expected);
        leave();
    }
}

TEST_F(DocumentViewerTest, LeavingBeforeTheRestoreKeepsTheStoredPlace) {
    std::string path = document("book.html");
    readScrollAndLeave(path, {0, 900});
    // Opened without the wait in read(), so the viewer is left while still at the top. Storing
    // that offset would replace 900 with 0.
    open(path);
    ASSERT_TRUE(t::back());
    t::settle();
    ns::Weak<MDViewer> pending = viewer;
    viewer.reset();
    // The pending restore holds the viewer until it has run.
    EXPECT_FALSE(pending.expired());
    t::wait(0.6);
    EXPECT_TRUE(pending.expired());
    // Checked after the late restore has run, so neither leaving nor the restore may have changed
    // the entry.
    EXPECT_EQ(stored(path)["contentOffset"].asString(), "{0, 900}");
}

TEST_F(DocumentViewerTest, UnloadingTheViewStoresThePosition) {
    std::string path = document("book.html");
    read(path);
    scroll().setContentOffset({0, 321});
    // Called directly, with the viewer still on the stack. The offset must be read before the web
    // view is dropped, as the web view holds it.
    viewer->viewDidUnload();
    EXPECT_FALSE(viewer->webView());
    EXPECT_FALSE(viewer->activityView());
    EXPECT_EQ(stored(path)["contentOffset"].asString(), "{0, 321}");
}

TEST_F(DocumentViewerTest, AMissingFileShowsAnErrorAndKeepsItsPosition) {
    std::string path = document("gone.html");
    readScrollAndLeave(path, {0, 640});
    // Removed only after a visit has stored 640, so there is a place that the failed load could
    // overwrite.
    ASSERT_TRUE(ns::FileManager::defaultManager().removeItemAtPath(path));

    open(path);
    ASSERT_TRUE(viewer->errorLabel());
    EXPECT_TRUE(t::isVisibleOnScreen(*viewer->errorLabel()));
    EXPECT_NE(t::textOf(*viewer->errorLabel()).find("The file cannot be shown."), std::string::npos);
    EXPECT_FALSE(viewer->activityView());
    EXPECT_TRUE(viewer->webView()->isUserInteractionEnabled());
    t::wait(0.6);
    leave();
    // Nothing was shown, so the place read last time stays.
    EXPECT_EQ(stored(path)["contentOffset"].asString(), "{0, 640}");
}

TEST_F(DocumentViewerTest, ADamagedStoreLeavesTheViewerWorkingWithoutPositions) {
    const std::string garbage = "this is not a database\n" + std::string(4096, '\x7f');
    // Written before the provider is first used in this test, so the first attempt to open the
    // store meets the garbage.
    writeAll(BPBookmarkStorageProvider::storePath(), garbage);
    std::string path = document("book.html");

    read(path);
    EXPECT_EQ(engine().currentPage()->html, "<p>text</p>");
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 0}));
    EXPECT_TRUE(logged("Unresolved error"));
    scroll().setContentOffset({0, 800});
    leave();
    // The offset 800 could not be stored, so the second visit starts at the top again.
    read(path);
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 0}));
    leave();
    EXPECT_FALSE(BPBookmarkStorageProvider::sharedProvider()->managedObjectContext());
    // The file is left exactly as it was.
    EXPECT_EQ(readAll(BPBookmarkStorageProvider::storePath()), garbage);

    // Once the file is gone the next use opens a new store.
    ASSERT_TRUE(ns::FileManager::defaultManager().removeItemAtPath(BPBookmarkStorageProvider::storePath()));
    // No relaunch is needed: the same provider, left without a context by the failure, opens a
    // fresh store at its next use.
    readScrollAndLeave(path, {0, 800});
    read(path);
    EXPECT_EQ(scroll().contentOffset(), (ui::Point{0, 800}));
}

TEST_F(DocumentViewerTest, TheProviderUpdatesRemovesAndDeletesEntries) {
    auto provider = BPBookmarkStorageProvider::sharedProvider();
    EXPECT_EQ(BPBookmarkStorageProvider::sharedProvider(), provider);
    auto info = [](const char* offset) {
        return ns::Value::dict({{"contentOffset", offset}, {"contentSize", "{1, 1}"}});
    };
    EXPECT_FALSE(provider->saveBookmarkWithUserInfo(info("{0, 1}"), "/x/a"));
    // Saving twice under one key updates the entry, so the later offset 2 is the one found.
    EXPECT_FALSE(provider->saveBookmarkWithUserInfo(info("{0, 2}"), "/x/a"));
    EXPECT_FALSE(provider->saveBookmarkWithUserInfo(info("{0, 3}"), "/x/b"));
    EXPECT_EQ(stored("/x/a")["contentOffset"].asString(), "{0, 2}");

    // This call only builds a bookmark. It belongs to no context, so a lookup under its key still
    // finds nothing.
    auto loose = provider->bookmarkWithUserInfo(info("{0, 9}"), "/x/c");
    ASSERT_TRUE(loose);
    EXPECT_FALSE(loose->managedObjectContext());
    EXPECT_TRUE(stored("/x/c").isNull());

    provider->removeBookmarkForKey("/x/a");
    EXPECT_TRUE(stored("/x/a").isNull());
    EXPECT_FALSE(stored("/x/b").isNull());
    provider->removeBookmarkForKey("/x/none");
    EXPECT_FALSE(stored("/x/b").isNull()) << "removing a place that is not there touches no other";

    // A new provider reads the same store.
    BPBookmarkStorageProvider::destroyProvider();
    // The test still holds the old provider, so the new one cannot sit at the same address and the
    // comparison means what it says.
    EXPECT_NE(BPBookmarkStorageProvider::sharedProvider(), provider);
    EXPECT_EQ(stored("/x/b")["contentOffset"].asString(), "{0, 3}");
    BPBookmarkStorageProvider::sharedProvider()->deleteAllBookmarks();
    EXPECT_TRUE(stored("/x/b").isNull());
}

TEST(DocumentViewerGeometry, PositionsRoundTripThroughText) {
    EXPECT_EQ(MDViewer::stringFromPoint({0, 1234.5}), "{0, 1234.5}");
    EXPECT_EQ(MDViewer::stringFromSize({320, 5000}), "{320, 5000}");
    EXPECT_EQ(MDViewer::pointFromString("{-3, 7.25}"), (ui::Point{-3, 7.25}));
    // Spaces inside the braces are accepted, and text without numbers gives a zero point.
    EXPECT_EQ(MDViewer::sizeFromString("{ 320 , 480 }"), (ui::Size{320, 480}));
    EXPECT_EQ(MDViewer::pointFromString("nonsense"), (ui::Point{}));
    // Long documents: offsets of a million points and more come back exactly.
    for (ui::Point p : {ui::Point{0, 1234567.5}, ui::Point{0, 1000003}, ui::Point{12.25, 98765432.125},
                        ui::Point{0, 0.1 + 0.2}}) {
        SCOPED_TRACE(MDViewer::stringFromPoint(p));
        EXPECT_EQ(MDViewer::pointFromString(MDViewer::stringFromPoint(p)), p);
    }
    // 20000001 is above 2^24, where single precision can no longer hold every whole number, so a
    // detour through float would change it.
    ui::Size big{768, 20000001};
    EXPECT_EQ(MDViewer::sizeFromString(MDViewer::stringFromSize(big)), big);
}

} // namespace
