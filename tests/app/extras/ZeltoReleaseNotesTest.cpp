// Release notes: the what's-new popup once per short version after an update,
// from the store's lookup (a local server) or the bundle's offline text.
#include <gtest/gtest.h>

#include <cmath>

#include "extras/releasenotes/ZeltoReleaseNotes.h"
#include "extras/releasenotes/ZeltoReleaseNotesDownloadOperation.h"
#include "extras/releasenotes/ZeltoReleaseNotesView.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Locale.h"
#include "foundation/Notification.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;
using Override = net::Reachability::Override;

namespace {

// A bundle of the given versions whose offline text and title keys may be missing.
struct NotesFixture {
    support::TempDir bundle{"notes-bundle"};
    support::TestHTTPServer server;
    ns::Ref<ui::Window> window;

    explicit NotesFixture(const std::string& shortVersion = "1.3", const std::string& build = "130",
                          bool offlineText = true, bool titleTable = true, Override network = Override::Offline) {
        ns::Clock::setVirtual(true);
        net::Reachability::setOverride(network);
        auto& fm = ns::FileManager::defaultManager();
        fm.createDirectoryAtPath(bundle.path() + "/en.lproj", true);
        ns::PropertyList::writeFile(ns::Value::dict({{"CFBundleShortVersionString", ns::Value(shortVersion)},
                                                     {"CFBundleVersion", ns::Value(build)}}),
                                    bundle.path() + "/Info.plist", ns::PropertyList::Format::XML);
        if (offlineText)
            ns::DataIO::writeText(bundle.path() + "/en.lproj/Localizable.strings",
                                  "\"RELEASE_NOTES_TEXT\" = \"Offline notes %@ %n\";\n");
        if (titleTable)
            ns::DataIO::writeText(bundle.path() + "/en.lproj/ZeltoReleaseNotes.strings",
                                  "\"RELEASE_NOTES_WHATS_NEW\" = \"New in %@\";\n\"RELEASE_NOTES_CANCEL\" = \"Got it\";\n");
        ns::Singleton<ns::Bundle>::set(ns::make<ns::Bundle>(bundle.path()));
        ns::resetLocalizedTables();
        ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(server.url("/lookup")),
                                                            ZeltoReleaseNotesLookupURLKey);
        window = t::showWindow(ns::make<ui::ViewController>());
        ZeltoReleaseNotes::load();
    }
    ~NotesFixture() {
        ZeltoReleaseNotesView::cancelLookups();
        net::Reachability::setOverride(Override::None);
    }

    static void storedBuild(const char* build) {
        ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(build), ZeltoReleaseNotesView::kVersionKey);
    }
    static std::string defaultString(const char* key) {
        return ns::UserDefaults::standardUserDefaults()->stringForKey(key);
    }
    // An activation, then the decision's delay.
    void activate(double wait = 1.5) {
        ns::NotificationCenter::defaultCenter().post(ui::ApplicationDidBecomeActiveNotification);
        t::wait(wait);
    }
    ns::Ref<ZeltoReleaseNotesView> popup() const { return t::findView<ZeltoReleaseNotesView>(); }
    void close() {
        ASSERT_TRUE(popup());
        ASSERT_TRUE(t::tap(popup()->closeButton()));
        t::wait(0.5);
    }
    void serveLookup(const std::string& body, int status = 200) {
        server.route("/lookup", [body, status](const support::TestHTTPRequest&) {
            return support::TestHTTPResponse::text(body, "application/json", status);
        });
    }
    static std::string answer(const std::string& version, const std::string& notes) {
        return R"({"resultCount":1,"results":[{"version":")" + version + R"(","releaseNotes":")" + notes + R"("}]})";
    }
};

} // namespace

TEST(ZeltoReleaseNotes, OfflineNotesShowOnceAfterAnUpdate) {
    NotesFixture f;
    NotesFixture::storedBuild("120");
    f.activate(0.5);
    EXPECT_FALSE(f.popup()) << "shown before its delay";
    t::wait(1);
    auto p = f.popup();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->titleLabel()->text(), "New in 1.3");
    // The bundle's text is shown as it is.
    EXPECT_EQ(p->textView()->text(), "Offline notes %@ %n");
    EXPECT_EQ(t::textOf(*p->closeButton()), "Got it");
    EXPECT_EQ(p->superview(), f.window);

    f.close();
    EXPECT_FALSE(f.popup());
    EXPECT_EQ(NotesFixture::defaultString(ZeltoReleaseNotesView::kVersionKey), "130");
    EXPECT_EQ(NotesFixture::defaultString(ZeltoReleaseNotesView::kShownVersionsKey), "1.3");
    EXPECT_TRUE(ZeltoReleaseNotes::wasReleaseNotesShownForCurrentVersion());

    // Next launch: nothing.
    f.activate();
    EXPECT_FALSE(f.popup());
    // A new build of the same short version: still nothing.
    NotesFixture::storedBuild("129");
    f.activate();
    EXPECT_FALSE(f.popup());
}

TEST(ZeltoReleaseNotes, ShownVersionsAreJoinedOnce) {
    NotesFixture f;
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("1.1|1.2"), ZeltoReleaseNotesView::kShownVersionsKey);
    ZeltoReleaseNotes::setReleaseNotesShownForCurrentVersion();
    ZeltoReleaseNotes::setReleaseNotesShownForCurrentVersion();
    EXPECT_EQ(NotesFixture::defaultString(ZeltoReleaseNotesView::kShownVersionsKey), "1.1|1.2|1.3");
    // "1.3" in "1.30" is no match.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("1.30|11.3"), ZeltoReleaseNotesView::kShownVersionsKey);
    EXPECT_FALSE(ZeltoReleaseNotes::wasReleaseNotesShownForCurrentVersion());
}

TEST(ZeltoReleaseNotes, FreshInstallShowsNothingUntilReset) {
    NotesFixture f;
    f.activate();
    EXPECT_FALSE(f.popup());
    ZeltoReleaseNotes::resetAppVersion();
    EXPECT_EQ(NotesFixture::defaultString(ZeltoReleaseNotesView::kVersionKey), "1.0");
    f.activate();
    EXPECT_TRUE(f.popup());
}

TEST(ZeltoReleaseNotes, ABundleVersionOfOnePointZeroNeverCountsAsUpdatedAfterReset) {
    NotesFixture f("1.0", "1.0");
    ZeltoReleaseNotes::resetAppVersion();
    EXPECT_FALSE(ZeltoReleaseNotesView::isAppVersionUpdated());
    f.activate();
    EXPECT_FALSE(f.popup());
}

TEST(ZeltoReleaseNotes, OfflineTitleFallsBackAndUntranslatedTextShowsNothing) {
    {
        NotesFixture f("1.3", "130", true, false);
        NotesFixture::storedBuild("120");
        f.activate();
        ASSERT_TRUE(f.popup());
        EXPECT_EQ(f.popup()->titleLabel()->text(), "What's new in version 1.3");
        EXPECT_EQ(t::textOf(*f.popup()->closeButton()), "Close");
    }
    ns::Singletons::resetAll();
    NotesFixture f("1.3", "130", false, true);
    NotesFixture::storedBuild("120");
    f.activate();
    EXPECT_FALSE(f.popup());
}

TEST(ZeltoReleaseNotes, OnlineNotesComeFromTheStoreLookup) {
    NotesFixture f("1.3", "130", true, true, Override::WiFi);
    ns::Locale::setCurrentLocale("de_DE");
    ZeltoReleaseNotes::setAppID("12345");
    NotesFixture::storedBuild("120");
    f.serveLookup(NotesFixture::answer("1.3", "Store notes %s"));
    f.activate();
    ASSERT_TRUE(t::runUntil([&] { return f.popup() != nullptr; }));
    EXPECT_EQ(f.popup()->textView()->text(), "Store notes %s");
    auto requests = f.server.requestsFor("/lookup");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].queryValue("id"), "12345");
    EXPECT_EQ(requests[0].queryValue("country"), "DE");
    // While the popup is up an activation starts no lookup.
    f.activate();
    EXPECT_EQ(f.server.requestsFor("/lookup").size(), 1u);
    f.close();
    EXPECT_TRUE(ZeltoReleaseNotes::wasReleaseNotesShownForCurrentVersion());
}

TEST(ZeltoReleaseNotes, OnlineWithoutAStoreIdentifierShowsNothing) {
    NotesFixture f("1.3", "130", true, true, Override::WiFi);
    NotesFixture::storedBuild("120");
    f.serveLookup(NotesFixture::answer("1.3", "x"));
    f.activate();
    EXPECT_FALSE(f.popup());
    EXPECT_EQ(f.server.requestCount(), 0u);
}

TEST(ZeltoReleaseNotes, BadLookupAnswersShowNothingAndTheNextActivationTriesAgain) {
    struct Case {
        const char* what;
        std::string body;
        int status;
    } cases[] = {
        {"newer store version", NotesFixture::answer("2.0", "Later"), 200},
        {"not JSON", "<html>busy</html>", 500},
        {"no results", R"({"resultCount":0,"results":[]})", 200},
        {"results of the wrong type", R"({"results":{"version":"1.3"}})", 200},
        {"first result no dictionary", R"({"results":["x"]})", 200},
        {"no release notes", R"({"results":[{"version":"1.3"}]})", 200},
        {"notes of the wrong type", R"({"results":[{"version":"1.3","releaseNotes":7}]})", 200},
        {"a bare fragment", R"("just text")", 200},
    };
    for (auto& c : cases) {
        NotesFixture f("1.9", "190", true, true, Override::WiFi);
        ZeltoReleaseNotes::setAppID("1");
        NotesFixture::storedBuild("180");
        f.serveLookup(c.body, c.status);
        f.activate();
        ASSERT_TRUE(t::runUntil([&] { return !ZeltoReleaseNotes::isRequestRunning(); })) << c.what;
        t::wait(1.5);
        EXPECT_FALSE(f.popup()) << c.what;
        f.activate();
        ASSERT_TRUE(t::runUntil([&] { return !ZeltoReleaseNotes::isRequestRunning(); })) << c.what;
        EXPECT_EQ(f.server.requestsFor("/lookup").size(), 2u) << c.what;
        EXPECT_FALSE(ZeltoReleaseNotes::wasReleaseNotesShownForCurrentVersion()) << c.what;
        ZeltoReleaseNotesView::cancelLookups();
        ns::Singletons::resetAll();
    }
}

TEST(ZeltoReleaseNotes, VersionsCompareAsDecimalNumbers) {
    EXPECT_LT(*ZeltoReleaseNotesView::decimalVersion("1.10"), *ZeltoReleaseNotesView::decimalVersion("1.9"));
    EXPECT_EQ(*ZeltoReleaseNotesView::decimalVersion("2"), 2.0);
    EXPECT_FALSE(ZeltoReleaseNotesView::decimalVersion("beta"));
    // A store entry "1.10" while 1.9 is installed counts as older: the notes show.
    NotesFixture f("1.9", "190", true, true, Override::WiFi);
    ZeltoReleaseNotes::setAppID("1");
    NotesFixture::storedBuild("180");
    f.serveLookup(NotesFixture::answer("1.10", "Ten"));
    f.activate();
    ASSERT_TRUE(t::runUntil([&] { return f.popup() != nullptr; }));
}

TEST(ZeltoReleaseNotes, PopupIsCentredAndALongTextKeepsTheMinimumInset) {
    NotesFixture f;
    auto shortView = ZeltoReleaseNotesView::viewWithReleaseNotesTitle("T", "Short", "Close");
    shortView->showInView(f.window);
    t::settle();
    ui::Rect w = f.window->bounds();
    ui::Rect p = shortView->popupView()->frame();
    EXPECT_EQ(p.size.width, ZeltoReleaseNotesView::kPopupWidth);
    EXPECT_EQ(p.origin.x, std::floor((w.size.width - 280) / 2));
    EXPECT_GT(p.origin.y, ZeltoReleaseNotesView::kMinVerticalInset);
    EXPECT_NEAR(p.origin.y + p.size.height / 2, w.size.height / 2, 1);
    shortView->removeFromSuperview();

    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "A line of release notes number " + std::to_string(i) + ".\n";
    auto longView = ZeltoReleaseNotesView::viewWithReleaseNotesTitle("T", longText, "Close");
    // Laid out without the show animation: each of its steps would lay the long text out again.
    longView->updateSubviewsLayoutInContainerView(f.window.get());
    longView->textView()->layoutIfNeeded();
    EXPECT_EQ(longView->popupView()->frame().origin.y, ZeltoReleaseNotesView::kMinVerticalInset);
    EXPECT_GT(longView->textView()->contentSize().height, longView->textView()->bounds().size.height);
    EXPECT_FALSE(longView->textView()->canBecomeFirstResponder());
    ASSERT_TRUE(shortView->backgroundBlurredImageView()->image());
}

TEST(ZeltoReleaseNotes, TurningTheDeviceKeepsThePopupCentred) {
    NotesFixture f;
    NotesFixture::storedBuild("120");
    f.activate();
    auto p = f.popup();
    ASSERT_TRUE(p);
    auto before = p->backgroundBlurredImageView()->image();
    ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    t::wait(0.1);
    ASSERT_EQ(p->superview(), f.window);
    ui::Rect b = p->bounds();
    EXPECT_EQ(b.size.width, f.window->bounds().size.height);
    EXPECT_EQ(p->popupView()->frame().origin.x, std::floor((b.size.width - 280) / 2));
    EXPECT_NE(p->backgroundBlurredImageView()->image(), before);
}

TEST(ZeltoReleaseNotes, NothingBelowSystemSeven) {
    NotesFixture f;
    NotesFixture::storedBuild("120");
    ui::Device::currentDevice()->setSystemVersion("6.1");
    f.activate();
    EXPECT_FALSE(f.popup());
}

TEST(ZeltoReleaseNotes, ClosedNotesStayClosedAfterARelaunch) {
    {
        NotesFixture f;
        NotesFixture::storedBuild("120");
        f.activate();
        f.close();
    }
    // A new process on the same container.
    ns::Singletons::resetAll();
    NotesFixture f;
    f.activate();
    EXPECT_FALSE(f.popup());
    EXPECT_EQ(NotesFixture::defaultString(ZeltoReleaseNotesView::kVersionKey), "130");
}
