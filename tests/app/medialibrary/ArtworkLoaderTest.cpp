// Online cover art against the release search, the cover archive, the album-art
// site and the Discogs database, all served on 127.0.0.1: which services are
// asked in which order, what counts as an image, and the engine storing a found
// cover in the matching items and their album mates.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "LibraryFixtures.h"
#include "NotificationCounter.h"
#include "foundation/Assert.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtworkLoader.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaServiceHosts.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "uikit/Bitmap.h"
#include "uikit/Image.h"

using namespace fixtures;
using support::TestHTTPServer;
using Response = TestHTTPServer::Response;

namespace {

std::string pngOf(int w, int h) {
    auto bitmap = ui::Bitmap::create(w, h);
    ns::Bytes png = ui::PNGRepresentation(ui::Image::imageWithCGImage(bitmap, 1));
    return std::string(png.begin(), png.end());
}

struct Answer {
    ns::Ref<ui::Image> image;
    ns::Error error;
    std::string title, artist;
    int calls = 0;
};

class ArtworkLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto defaults = ns::UserDefaults::standardUserDefaults();
        for (auto* key : {ZeltoMediaMusicBrainzURLKey, ZeltoMediaCoverArtArchiveURLKey, ZeltoMediaAlbumArtSiteURLKey,
                          ZeltoMediaDiscogsURLKey})
            defaults->setObject(server.url(""), key);
        cover = pngOf(4, 3);
        siteCover = pngOf(2, 2);
        server.serveBody("/img/cover.png", cover, "image/png");
        server.serveBody("/img/site.png", siteCover, "image/png");
        server.serveBody("/img/text.png", "not a picture", "image/png");
        server.serveBody("/ws/2/release/", R"({"releases": [{"id": "r1"}, {"id": "r2"}]})", "application/json");
        server.serveBody("/release/r1", R"({"images": [{"front": true}, {"image": ")" + server.url("/img/cover.png") +
                                            R"("}]})",
                         "application/json");
        server.serveBody("/release/r2", R"({"images": [{"image": ")" + server.url("/img/cover.png") + R"("}]})",
                         "application/json");
        servePage(sitePage(server.url("/img/site.png")));
    }
    std::string sitePage(const std::string& link) {
        return "<html><a href=\"/other\">x</a>\n<a  href=\"" + link +
               "\"\n title=\"Cover\" class=\"thickbox\"><img></a></html>";
    }
    void servePage(const std::string& html) { server.serveBody("/index.php", html, "text/html"); }

    Answer ask(ZeltoMediaArtworkLoader& loader, const std::string& title, const std::string& artist,
               const std::optional<std::string>& album) {
        auto answer = std::make_shared<Answer>();
        EXPECT_TRUE(loader.requestCoverForTitle(
            title, artist, album,
            [answer](const std::string& t, const std::string& a, const ns::Ref<ui::Image>& image, const ns::Error& e) {
                EXPECT_TRUE(ns::isMainThread());
                answer->title = t;
                answer->artist = a;
                answer->image = image;
                answer->error = e;
                ++answer->calls;
            }));
        EXPECT_TRUE(support::runUntil([&] { return answer->calls > 0; }));
        support::runFor(0.05);
        return *answer;
    }

    TestHTTPServer server;
    std::string cover, siteCover;
};

} // namespace

TEST_F(ArtworkLoaderTest, ReleaseSearchThenCoverArchive) {
    auto loader = ns::make<ZeltoMediaArtworkLoader>();
    Answer a = ask(*loader, "Song", "Band", "Long Play");
    ASSERT_TRUE(a.image);
    EXPECT_EQ(a.image->size().width, 4);
    EXPECT_EQ(a.error.code(), 0);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.title, "Song");
    auto search = server.requestsFor("/ws/2/release/");
    ASSERT_EQ(search.size(), 1u);
    EXPECT_EQ(search[0].query, "query=%22Long%20Play%22+artist:%22Band%22&fmt=json");
    EXPECT_EQ(server.requestsFor("/release/r1").size(), 1u);
    EXPECT_EQ(server.requestsFor("/release/r2").size(), 0u);
    EXPECT_EQ(server.requestsFor("/index.php").size(), 0u);
}

TEST_F(ArtworkLoaderTest, ReleaseSearchesNameTheApplicationAndKeepToOneASecond) {
    ns::Clock::setVirtual(true);
    auto loader = ns::make<ZeltoMediaArtworkLoader>();
    ASSERT_TRUE(ask(*loader, "Song", "Band", "One").image);
    // The next search waits for the clock: a second has not passed yet.
    int calls = 0;
    loader->requestCoverForTitle("Song", "Band", std::string("Two"),
                                 [&](const std::string&, const std::string&, const ns::Ref<ui::Image>&,
                                     const ns::Error&) { ++calls; });
    support::runFor(0.3);
    EXPECT_EQ(server.requestsFor("/ws/2/release/").size(), 1u);
    EXPECT_EQ(calls, 0);
    support::advance(0.5);
    support::runFor(0.1);
    EXPECT_EQ(server.requestsFor("/ws/2/release/").size(), 1u);
    support::advance(0.5);
    ASSERT_TRUE(support::runUntil([&] { return calls == 1; }));
    auto searches = server.requestsFor("/ws/2/release/");
    ASSERT_EQ(searches.size(), 2u);
    for (auto& search : searches) {
        EXPECT_EQ(search.header("User-Agent"), ZeltoMediaArtworkLoader::applicationUserAgent());
        EXPECT_EQ(search.header("User-Agent").rfind("Trovane/", 0), 0u) << search.header("User-Agent");
    }
    // The other services are not asked under that name.
    for (auto& other : server.requestsFor("/release/r1"))
        EXPECT_NE(other.header("User-Agent"), ZeltoMediaArtworkLoader::applicationUserAgent());
}

TEST_F(ArtworkLoaderTest, MixedModeFallsBackToTheAlbumArtSite) {
    struct Case {
        const char* name;
        std::optional<std::string> album;
        std::function<void()> prepare;
        std::string expected; // "cover", "site" or "" for none
        std::vector<std::string> asked, notAsked;
    };
    const Case cases[] = {
        {"without album only the site is asked", std::nullopt, [] {}, "site", {"/index.php"},
         {"/ws/2/release/", "/release/r1"}},
        {"a failed first cover goes to the site though more releases were listed", "LP",
         [&] { server.route("/img/cover.png", [](const auto&) { return Response::error(404); }); }, "site",
         {"/release/r1", "/index.php"}, {"/release/r2"}},
        {"a cover that is no image goes to the site", "LP",
         [&] { server.serveBody("/img/cover.png", "<html>nope</html>", "image/png"); }, "site", {"/index.php"},
         {"/release/r2"}},
        {"a release without cover list is skipped", "LP",
         [&] { server.route("/release/r1", [](const auto&) { return Response::error(404); }); }, "cover",
         {"/release/r1", "/release/r2"}, {"/index.php"}},
        {"a cover list without image entry is skipped", "LP",
         [&] { server.serveBody("/release/r1", R"({"images": [{"front": true}]})", "application/json"); }, "cover",
         {"/release/r2"}, {"/index.php"}},
        {"a cover address that is no web address is skipped", "LP",
         [&] { server.serveBody("/release/r1", R"({"images": [{"image": "file:///etc/hosts"}]})"); }, "cover",
         {"/release/r2"}, {"/index.php"}},
        {"a malformed search answer goes to the site", "LP",
         [&] { server.serveBody("/ws/2/release/", "{\"releases\": [", "application/json"); }, "site",
         {"/index.php"}, {"/release/r1"}},
        {"releases of the wrong kind count as missing", "LP",
         [&] { server.serveBody("/ws/2/release/", R"({"releases": {"id": "r1"}})"); }, "site", {"/index.php"},
         {"/release/r1"}},
        {"a search that answers with an error goes to the site", "LP",
         [&] { server.route("/ws/2/release/", [](const auto&) { return Response::error(503); }); }, "site",
         {"/index.php"}, {"/release/r1"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        server.clearRequests();
        c.prepare();
        auto loader = ns::make<ZeltoMediaArtworkLoader>();
        Answer a = ask(*loader, "Song", "Band", c.album);
        if (c.expected.empty()) {
            EXPECT_FALSE(a.image);
        } else {
            ASSERT_TRUE(a.image);
            EXPECT_EQ(a.image->size().width, c.expected == "cover" ? 4 : 2);
        }
        for (auto& p : c.asked) EXPECT_FALSE(server.requestsFor(p).empty()) << p;
        for (auto& p : c.notAsked) EXPECT_TRUE(server.requestsFor(p).empty()) << p;
    }
}

TEST_F(ArtworkLoaderTest, TheSiteIsSearchedByArtistThenTitleInTwoForms) {
    auto loader = ns::make<ZeltoMediaArtworkLoader>();
    servePage("<html>nothing here</html>");
    Answer a = ask(*loader, "Song Title", "The Band", std::nullopt);
    EXPECT_FALSE(a.image);
    EXPECT_EQ(a.error.domain(), ZeltoMediaArtworkLoaderErrorDomain);
    EXPECT_EQ(a.error.code(), -1);
    auto searches = server.requestsFor("/index.php");
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[0].query, "searchkey=The%20Band+-+Song%20Title&itempage=1&newsearch=1&searchindex=Music");
    EXPECT_EQ(searches[1].query, "skey=The%20Band+-+Song%20Title&itempage=1&newsearch=1&searchindex=Music");

    // A linked file that is no picture.
    server.clearRequests();
    servePage(sitePage(server.url("/img/text.png")));
    a = ask(*loader, "Song", "Band", std::nullopt);
    EXPECT_FALSE(a.image);
    EXPECT_EQ(a.error.localizedDescription(), "Invalid image data");
    EXPECT_EQ(server.requestsFor("/index.php").size(), 2u);

    // Found by the first form: the second is not asked.
    server.clearRequests();
    servePage(sitePage(server.url("/img/site.png")));
    a = ask(*loader, "Song", "Band", std::nullopt);
    EXPECT_TRUE(a.image);
    EXPECT_EQ(server.requestsFor("/index.php").size(), 1u);
}

TEST_F(ArtworkLoaderTest, CyrillicReadAsLatin1IsTransliteratedForTheSite) {
    struct Case {
        std::string text;
        bool suspected;
    };
    const Case cases[] = {
        {"\xc3\x8c\xc3\xa0\xc3\xb0\xc3\xa8\xc3\xbf", true}, // "Мария" in Windows-1251 shown as Latin-1
        {"Мария", false},                                    // real Cyrillic: codes above 255
        {"Plain", false},
        {"", false},
        {"Caf\xc3\xa9 Ol\xc3\xa9", false}, // Latin-1 letters, none of the four
    };
    for (auto& c : cases) EXPECT_EQ(ZeltoMediaArtworkLoader::isWindows1251(c.text), c.suspected) << c.text;
    EXPECT_EQ(ZeltoMediaArtworkLoader::transliterate("Щука и Ёж, съел ЮЛЬ"), "schuka i yozh, s\"el yul'");

    auto loader = ns::make<ZeltoMediaArtworkLoader>();
    servePage("<html></html>");
    ask(*loader, "Песня", "Группа", std::nullopt);
    auto searches = server.requestsFor("/index.php");
    ASSERT_FALSE(searches.empty());
    EXPECT_EQ(searches[0].queryValue("searchkey").value_or(""), "Группа - Песня")
        << "Cyrillic that fails the test goes unchanged";
}

TEST_F(ArtworkLoaderTest, DiscogsModeRetriesOnceInLowerCase) {
    server.route("/database/search", [](const TestHTTPServer::Request& r) {
        if (r.queryValue("q").value_or("") != "song" || r.queryValue("artist").value_or("") != "band")
            return Response::text(R"({"results": []})", "application/json");
        return Response::text(R"({"results": ["junk", {"id": "7"}, {"id": 5}]})", "application/json");
    });
    server.serveBody("/masters/5",
                     R"({"images": [{"type": "secondary", "uri": "x"}, {"type": "primary", "uri": ")" +
                         server.url("/img/cover.png") + R"("}]})",
                     "application/json");
    auto loader = ns::make<ZeltoMediaArtworkLoader>();
    loader->setMode(ZeltoMediaArtworkLoaderDiscogsMode);

    Answer a = ask(*loader, "Song", "Band", "LP");
    ASSERT_TRUE(a.image);
    EXPECT_EQ(a.calls, 1) << "the block is called once, by the retry";
    EXPECT_EQ(a.title, "Song");
    auto searches = server.requestsFor("/database/search");
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[0].query, "q=Song&type=master&artist=Band");
    EXPECT_EQ(searches[1].query, "q=song&type=master&artist=band");
    for (auto& r : server.requests()) EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0") << r.target;
    EXPECT_TRUE(server.requestsFor("/ws/2/release/").empty());

    server.clearRequests();
    a = ask(*loader, "other", "band", std::nullopt);
    EXPECT_FALSE(a.image);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(server.requestsFor("/database/search").size(), 1u) << "already lower case: no retry";

    server.clearRequests();
    server.serveBody("/database/search", R"({"results": "none"})", "application/json");
    a = ask(*loader, "Other", "Band", std::nullopt);
    EXPECT_FALSE(a.image);
    EXPECT_EQ(server.requestsFor("/database/search").size(), 1u) << "results of the wrong kind end the request";
}

TEST_F(ArtworkLoaderTest, SingleRequestModeLetsOnlyTheNewestWaitingRequestRun) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> entered{false};
    server.route("/index.php", [&](const TestHTTPServer::Request& r) {
        if (r.queryValue("searchkey").value_or("") == "Band - First") {
            entered = true;
            std::unique_lock l(m);
            cv.wait(l, [&] { return release; });
        }
        return Response::text(sitePage(server.url("/img/site.png")), "text/html");
    });
    auto loader = ns::make<ZeltoMediaArtworkLoader>();
    loader->setSingleRequestMode(true);
    std::map<std::string, Answer> answers;
    auto request = [&](const std::string& title) {
        loader->requestCoverForTitle(title, "Band", std::nullopt,
                                     [&answers](const std::string& t, const std::string&, const ns::Ref<ui::Image>& i,
                                                const ns::Error& e) {
                                         answers[t].image = i;
                                         answers[t].error = e;
                                         ++answers[t].calls;
                                     });
    };
    request("First");
    ASSERT_TRUE(support::runUntil([&] { return entered.load(); }));
    request("Second");
    request("Third");
    request("Fourth");
    {
        std::lock_guard l(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(support::runUntil([&] { return answers.size() == 4; }));
    support::runFor(0.05);
    EXPECT_TRUE(answers["First"].image) << "the one under way runs to the end";
    EXPECT_TRUE(answers["Fourth"].image);
    for (auto* t : {"Second", "Third"}) {
        EXPECT_FALSE(answers[t].image) << t;
        EXPECT_EQ(answers[t].error.localizedDescription(), "Failed") << t;
        EXPECT_EQ(answers[t].calls, 1) << t;
    }
}

TEST_F(ArtworkLoaderTest, RequestsNeedTitleArtistAndBlock) {
    auto loader = ns::make<ZeltoMediaArtworkLoader>();
    auto block = [](const std::string&, const std::string&, const ns::Ref<ui::Image>&, const ns::Error&) {};
    EXPECT_FALSE(loader->requestCoverForTitle(std::nullopt, "Band", block));
    EXPECT_FALSE(loader->requestCoverForTitle("Song", std::nullopt, block));
    EXPECT_FALSE(loader->requestCoverForTitle("Song", "Band", nullptr));
    EXPECT_TRUE(ZeltoMediaArtworkLoader::parseJSON(ns::Bytes{'{', 'x'}).isNull());
    EXPECT_EQ(ZeltoMediaArtworkLoader::parseJSON(ns::Bytes{'[', '1', ']'}).size(), 1u);
}

TEST_F(ArtworkLoaderTest, TheEngineStoresAFoundCoverInTheItemThatAskedAndItsAlbumMates) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->setEnableCoverArtOnlineLoading(true);
    auto a = makeItem({.path = "a.mp3", .title = "Song", .album = "LP", .artist = "Band"});
    auto mate = makeItem({.path = "b.mp3", .title = "Other", .album = "LP", .artist = "Band", .singer = "Guest"});
    auto bySinger = makeItem({.path = "c.mp3", .title = "Song", .album = "Live", .artist = "Crew", .singer = "Band"});
    auto covered = makeItem({.path = "d.mp3", .title = "Song", .album = "Old", .artist = "Band"});
    auto stranger = makeItem({.path = "e.mp3", .title = "Song", .album = "Far", .artist = "Nobody"});
    ns::Bytes own = ui::PNGRepresentation(ui::Image::imageWithData(ns::Bytes(siteCover.begin(), siteCover.end())));
    covered->setArtworkAndThumb(own);

    NotificationCounter counter({ZeltoMediaEngineDidFetchCoverArtForItemNotification});
    engine->queryCover({"Song", "Band", "LP"}, a);
    ASSERT_TRUE(support::runUntil([&] { return counter.count(ZeltoMediaEngineDidFetchCoverArtForItemNotification) == 1; }));
    support::runFor(0.05);
    EXPECT_EQ(counter.count(ZeltoMediaEngineDidFetchCoverArtForItemNotification), 1);
    for (auto& item : {a, mate}) {
        auto stored = ui::Image::imageWithData(item->artwork());
        ASSERT_TRUE(stored) << item->title();
        EXPECT_EQ(stored->size().width, 4);
    }
    // Same title and artist, other albums: not theirs to take.
    EXPECT_TRUE(bySinger->artwork().empty());
    EXPECT_TRUE(stranger->artwork().empty());

    // An album that has artwork by now is left alone.
    counter.clear();
    // Past the pause the loader keeps between two lookups.
    support::advance(1.5);
    engine->queryCover({"Song", "Band", "Old"}, covered);
    ASSERT_TRUE(support::runUntil([&] { return server.requestsFor("/release/r1").size() == 2; }));
    support::runFor(0.3);
    EXPECT_EQ(covered->artwork(), own);
    EXPECT_EQ(counter.count(ZeltoMediaEngineDidFetchCoverArtForItemNotification), 0);
}

TEST_F(ArtworkLoaderTest, TheEngineKeepsItemsUnchangedWithoutAnImage) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto a = makeItem({.path = "a.mp3", .title = "Song", .album = "LP", .artist = "Band"});
    NotificationCounter counter({ZeltoMediaEngineDidFetchCoverArtForItemNotification});

    engine->setEnableCoverArtOnlineLoading(false);
    engine->queryCover({"Song", "Band", "LP"}, a);
    support::runFor(0.2);
    EXPECT_EQ(server.requestCount(), 0u) << "switched off: nothing is asked";

    engine->setEnableCoverArtOnlineLoading(true);
    server.serveBody("/img/cover.png", std::string(200, 'x'), "image/png");
    server.serveBody("/img/site.png", "\x89PNG\r\n\x1a\n broken", "image/png");
    engine->queryCover({"Song", "Band", "LP"}, a);
    ASSERT_TRUE(support::runUntil([&] { return server.requestsFor("/index.php").size() == 2; }));
    support::runFor(0.3);
    EXPECT_TRUE(a->artwork().empty());
    EXPECT_EQ(counter.count(ZeltoMediaEngineDidFetchCoverArtForItemNotification), 0);
}
