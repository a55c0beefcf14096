// Online lyrics against a lyrics wiki served on 127.0.0.1: the loader's queries
// and results, the engine storing them in its items, and the page cache that
// keeps lyrics readable offline.
#include <gtest/gtest.h>

#include <fstream>

#include "LibraryFixtures.h"
#include "NotificationCounter.h"
#include "foundation/Container.h"
#include "foundation/Digest.h"
#include "foundation/FileManager.h"
#include "foundation/URLProtocol.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaLyricsCachingURLProtocol.h"
#include "medialibrary/ZeltoMediaLyricsLoader.h"
#include "medialibrary/ZeltoMediaServiceHosts.h"
#include "net/Reachability.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

using namespace fixtures;
using support::TestHTTPServer;

namespace {

constexpr const char* kStatus = ZeltoMediaEngineDidChangeFetchLyricsStatusForTitleAndArtistNotification;
constexpr const char* kFetched = ZeltoMediaEngineDidFetchLyricsForItemNotification;

std::string answer(const std::string& url, const std::string& pageId, const std::string& excerpt) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LyricsResult><artist>Voice</artist><song>Song</song>"
           "<lyrics>" + excerpt + "</lyrics><url>" + url + "</url><page_namespace>0</page_namespace>"
           "<page_id>" + pageId + "</page_id></LyricsResult>";
}

std::string page(const std::string& body) {
    return "<html><body><div class='rtMatcher'>ad</div>" + body + "<div class='rtMatcher'>ad</div></body></html>";
}

class LyricsLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ns::UserDefaults::standardUserDefaults()->setObject(server.url(""), ZeltoMediaLyricsWikiURLKey);
        pageURL = server.url("/wiki/Voice:Song");
        serveAnswer(answer(pageURL, "1234", "First line of the song"));
        server.serveBody("/wiki/Voice:Song", page("<p>All<br>the words</p>"), "text/html");
    }
    void TearDown() override {
        ns::URLProtocol::unregisterClass<ZeltoMediaLyricsCachingURLProtocol>();
        ZeltoMediaLyricsCachingURLProtocol::removeAllURLRegularExpressionMasks();
        net::Reachability::setOverride(net::Reachability::Override::None);
    }
    void serveAnswer(const std::string& xml, int status = 200) {
        server.route("/api.php", [xml, status](const TestHTTPServer::Request&) {
            return TestHTTPServer::Response::text(xml, "text/xml", status);
        });
    }
    // Runs one query through a loader of its own and returns its result.
    ns::Value query(bool pirate, const std::optional<std::string>& title = "Song",
                    const std::optional<std::string>& artist = "Voice") {
        auto loader = ns::make<ZeltoMediaLyricsLoader>();
        loader->setPirateMode(pirate);
        auto target = ns::make<ns::Object>();
        bool called = false;
        ns::Value result;
        loader->loadLyricsAsyncForSongTitle(title, artist, target, [&](const ns::Value& r) {
            called = true;
            result = r;
            EXPECT_FALSE(loader->isLoadingLyricsForTitle(title.value_or(""), artist.value_or("")))
                << "the query no longer counts as loading when its result arrives";
        });
        EXPECT_TRUE(support::runUntil([&] { return called; }));
        return result;
    }

    TestHTTPServer server;
    // Another server on 127.0.0.1 that no answer may send the loader to.
    TestHTTPServer elsewhere;
    std::string pageURL;
};

} // namespace

TEST_F(LyricsLoaderTest, AskTheWikiWithEscapedArtistAndTitle) {
    query(false, "Rock & Roll?", "AC/DC + Friends");
    auto asked = server.requestsFor("/api.php");
    ASSERT_EQ(asked.size(), 1u);
    // Reserved characters stay as they are; spaces are escaped.
    EXPECT_EQ(asked[0].query, "artist=AC/DC%20+%20Friends&song=Rock%20&%20Roll?&fmt=xml");
}

TEST_F(LyricsLoaderTest, ResultsByAnswerAndPirateMode) {
    struct Case {
        const char* name;
        std::string xml;
        std::string page;
        bool pirate;
        bool pageAsked;
        std::optional<std::string> lyrics, excerpt, url;
    };
    std::string words = "<p>All<br>the words</p>";
    const Case cases[] = {
        {"pirate mode cuts the lyrics out of the page", answer(pageURL, "1234", "First line"), page(words), true,
         true, "<html>" + words + "</html>", "First line", pageURL},
        {"without pirate mode no page is asked", answer(pageURL, "1234", "First line"), page(words), false, false,
         std::nullopt, "First line", pageURL},
        {"page id 0 ends after the first request", answer(pageURL, "0", "First line"), page(words), true, false,
         std::nullopt, "First line", pageURL},
        {"a page without the pattern keeps excerpt and address", answer(pageURL, "7", "First line"),
         "<html>no markers</html>", true, true, std::nullopt, "First line", pageURL},
        {"an excerpt saying Not found at its start is dropped", answer(pageURL, "0", "  Not found"), "", true, false,
         std::nullopt, std::nullopt, pageURL},
        {"Not found from the eleventh character on is kept", answer(pageURL, "0", "0123456789Not found"), "", true,
         false, std::nullopt, "0123456789Not found", pageURL},
        {"a page that is not UTF-8 gives no lyrics", answer(pageURL, "7", "First line"),
         page("\xff\xfe broken"), true, true, std::nullopt, "First line", pageURL},
        {"a page address that is no web address is dropped", answer("file:///etc/passwd", "7", "First line"), "",
         true, false, std::nullopt, "First line", std::nullopt},
        {"a page on another host is neither fetched nor kept",
         answer("http://lyrics.example.invalid/wiki/Voice:Song", "7", "First line"), page(words), true, false,
         std::nullopt, "First line", std::nullopt},
        {"a page on another port of the service's host is neither fetched nor kept",
         answer(elsewhere.url("/wiki/Voice:Song"), "7", "First line"), page(words), true, false, std::nullopt,
         "First line", std::nullopt},
    };
    elsewhere.serveBody("/wiki/Voice:Song", page(words), "text/html");
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        serveAnswer(c.xml);
        server.serveBody("/wiki/Voice:Song", c.page, "text/html");
        ns::Value r = query(c.pirate);
        EXPECT_EQ(r[ZeltoMediaLyricsLoaderTitleKey].asString(), "Song");
        EXPECT_EQ(r[ZeltoMediaLyricsLoaderArtistKey].asString(), "Voice");
        EXPECT_EQ(server.requestsFor("/wiki/Voice:Song").size(), c.pageAsked ? 1u : 0u);
        auto text = [&](const char* key) -> std::optional<std::string> {
            if (!r.contains(key)) return std::nullopt;
            return r[key].asString();
        };
        EXPECT_EQ(text(ZeltoMediaLyricsLoaderLyricsKey), c.lyrics);
        EXPECT_EQ(text(ZeltoMediaLyricsLoaderLegalLyricsKey), c.excerpt);
        EXPECT_EQ(text(ZeltoMediaLyricsLoaderLyricsPageURLKey), c.url);
    }
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(LyricsLoaderTest, BadAnswersGiveAnEmptyResult) {
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"malformed XML", "<LyricsResult><url>" + pageURL + "</url><lyrics>First line</lyr", 200},
        {"an error status", answer(pageURL, "1", "First line"), 500},
        {"not XML at all", "{\"url\": \"" + pageURL + "\"}", 200},
        {"a huge body", "<LyricsResult><lyrics>" + std::string(3 << 20, 'a') + "</lyrics></LyricsResult>", 200},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveAnswer(c.body, c.status);
        ns::Value r = query(true);
        EXPECT_FALSE(r.contains(ZeltoMediaLyricsLoaderLegalLyricsKey));
        EXPECT_FALSE(r.contains(ZeltoMediaLyricsLoaderLyricsPageURLKey));
        EXPECT_FALSE(r.contains(ZeltoMediaLyricsLoaderLyricsKey));
    }
    // An unreachable wiki, too.
    ns::UserDefaults::standardUserDefaults()->setObject("http://127.0.0.1:1", ZeltoMediaLyricsWikiURLKey);
    ns::Value r = query(true);
    EXPECT_EQ(r[ZeltoMediaLyricsLoaderTitleKey].asString(), "Song");
    EXPECT_FALSE(r.contains(ZeltoMediaLyricsLoaderLyricsPageURLKey));
}

TEST_F(LyricsLoaderTest, WithoutTitleAndArtistTheTargetHearsNilAndNothingIsAsked) {
    ns::Value r = query(true, std::nullopt, std::nullopt);
    EXPECT_TRUE(r.isNull());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(LyricsLoaderTest, CancelledQueriesDeliverNothing) {
    auto loader = ns::make<ZeltoMediaLyricsLoader>();
    auto target = ns::make<ns::Object>();
    auto other = ns::make<ns::Object>();
    int heard = 0, otherHeard = 0;
    loader->loadLyricsAsyncForSongTitle("Song", "Voice", target, [&](const ns::Value&) { ++heard; });
    loader->loadLyricsAsyncForSongTitle("Song", "Voice", other, [&](const ns::Value&) { ++otherHeard; });
    EXPECT_TRUE(loader->isLoadingLyricsForTitle("Song", "Voice"));
    EXPECT_FALSE(loader->isLoadingLyricsForTitle("song", "Voice")) << "exact comparison";
    loader->cancelQueriesForTarget(target);
    EXPECT_EQ(loader->operations().size(), 1u);
    ASSERT_TRUE(support::runUntil([&] { return otherHeard == 1; }));
    support::runFor(0.2);
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(loader->operations().empty());
}

TEST_F(LyricsLoaderTest, TheEngineStoresTheExcerptInTheItemThatAskedOnly) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->setEnableLyricsLoading(true);
    // Two items of the same title and performer: only the one that asks gets the answer.
    auto a = makeItem({.path = "a.mp3", .title = "Song", .album = "LP", .artist = "Band", .singer = "Voice"});
    auto b = makeItem({.path = "b.mp3", .title = "Song", .album = "Live", .artist = "Band", .singer = "Voice"});

    NotificationCounter counter({kStatus, kFetched});
    std::vector<ns::Value> fetched;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(kFetched, ns::Value(), [&](const ns::Notification& n) {
        fetched.push_back(n.userInfo[ZeltoMediaEngineItemNotificationKey]);
    });
    engine->queryLyrics({"Song", "Voice"}, a);
    EXPECT_EQ(counter.count(kStatus), 1) << "posted when the query starts";
    EXPECT_TRUE(engine->isLoadingLyricsForTitle("Song", "Voice"));
    ASSERT_TRUE(support::runUntil([&] { return counter.count(kFetched) == 1; }));
    support::spin();
    ns::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(server.requestsFor("/wiki/Voice:Song").size(), 1u) << "the engine's loader runs in pirate mode";
    EXPECT_EQ(a->legalLyrics(), "First line of the song");
    EXPECT_EQ(a->legalLyricsURL(), pageURL);
    EXPECT_EQ(a->lyrics(), "") << "the cut-out text is not stored";
    EXPECT_EQ(b->legalLyrics(), "");
    EXPECT_EQ(b->legalLyricsURL(), "");
    EXPECT_EQ(counter.count(kStatus), 1) << "a stored result posts no status change";
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].asObject(), a);
    EXPECT_FALSE(engine->isLoadingLyricsForTitle("Song", "Voice"));
}

TEST_F(LyricsLoaderTest, TheEngineStoresNothingWhereNothingIsDue) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->setEnableLyricsLoading(true);
    // With all three filled nothing is due.
    auto filled = makeItem({.path = "d.mp3", .title = "Song", .album = "Best", .artist = "Band", .singer = "Voice"});
    filled->setLyrics("own words");
    filled->setLegalLyrics("kept");
    filled->setLegalLyricsURL("http://127.0.0.1/kept");
    auto gone = makeItem({.path = "e.mp3", .title = "Song", .album = "Gone", .artist = "Band", .singer = "Voice"});
    struct Case {
        const char* name;
        ns::Ref<ZeltoMediaItem> item;
        bool remove;
    };
    const Case cases[] = {
        {"an item with everything filled", filled, false},
        {"an item removed while the query ran", gone, true},
        {"a query without item", nullptr, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationCounter counter({kStatus, kFetched});
        engine->queryLyrics({"Song", "Voice"}, c.item);
        if (c.remove) c.item->remove();
        ASSERT_TRUE(support::runUntil([&] { return counter.count(kStatus) == 2; }));
        support::spin();
        EXPECT_EQ(counter.count(kFetched), 0);
    }
    EXPECT_EQ(filled->legalLyrics(), "kept");
    EXPECT_EQ(filled->legalLyricsURL(), "http://127.0.0.1/kept");
}

TEST_F(LyricsLoaderTest, TheEngineKeepsItemsUnchangedOnAnEmptyAnswer) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->setEnableLyricsLoading(true);
    auto a = makeItem({.path = "a.mp3", .title = "Song", .album = "LP", .artist = "Band", .singer = "Voice"});
    serveAnswer("<LyricsResult><lyrics>broken", 200);
    NotificationCounter counter({kStatus, kFetched});
    bool loadingAtEnd = true;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(kStatus, ns::Value(), [&](const ns::Notification& n) {
        EXPECT_EQ(n.userInfo["title"].asString(), "Song");
        EXPECT_EQ(n.userInfo["artist"].asString(), "Voice");
        loadingAtEnd = engine->isLoadingLyricsForTitle("Song", "Voice");
    });
    engine->queryLyrics({"Song", "Voice"}, a);
    ASSERT_TRUE(support::runUntil([&] { return counter.count(kStatus) == 2; }));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_FALSE(loadingAtEnd);
    EXPECT_EQ(counter.count(kFetched), 0);
    EXPECT_EQ(a->legalLyrics(), "");
    EXPECT_EQ(a->legalLyricsURL(), "");
}

TEST_F(LyricsLoaderTest, SwitchedOffNothingIsFetched) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->setEnableLyricsLoading(false);
    auto a = makeItem({.path = "a.mp3", .title = "Song", .album = "LP", .artist = "Band", .singer = "Voice"});
    NotificationCounter counter({kStatus, kFetched});
    engine->queryLyrics({"Song", "Voice"}, a);
    support::runFor(0.2);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(counter.count(kStatus), 0);
}

namespace {
// Loads url through the URL loading system and returns the body ("" on failure).
std::string load(const std::string& url, bool marked = false, int* status = nullptr) {
    auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(url));
    if (marked) request->setValue("", ZeltoMediaLyricsCacheMarkHeader);
    struct Delegate : ns::URLConnectionDelegate {
        std::string body;
        int status = 0;
        bool done = false;
        void didReceiveResponse(const ns::Ref<ns::URLConnection>&, const ns::Ref<ns::URLResponse>& r) override {
            if (auto http = ns::cast<ns::HTTPURLResponse>(r)) status = http->statusCode();
        }
        void didReceiveData(const ns::Ref<ns::URLConnection>&, const ns::Bytes& d) override {
            body.append(d.begin(), d.end());
        }
        void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>&) override { done = true; }
        void didFailWithError(const ns::Ref<ns::URLConnection>&, const ns::Error&) override {
            body.clear();
            done = true;
        }
    };
    auto d = std::make_shared<Delegate>();
    ns::URLConnection::connectionWithRequest(request, d);
    EXPECT_TRUE(support::runUntil([&] { return d->done; }));
    if (status) *status = d->status;
    return d->body;
}

std::vector<std::string> cacheFiles() {
    std::vector<std::string> out;
    for (auto& name : ns::FileManager::defaultManager().contentsOfDirectoryAtPath(ns::Container::cachesDirectory()))
        if (name.rfind("MediaLyrics_", 0) == 0) out.push_back(name);
    return out;
}
} // namespace

TEST_F(LyricsLoaderTest, PagesSeenOnceAreServedFromDiskWhenTheHostIsUnreachable) {
    ASSERT_TRUE(ns::URLProtocol::registerClass<ZeltoMediaLyricsCachingURLProtocol>());
    ZeltoMediaLyricsCachingURLProtocol::addURLRegularExpressionMask(ZeltoMediaLyricsCachingURLProtocol::lyricsWikiMask());
    ZeltoMediaLyricsCachingURLProtocol::addURLRegularExpressionMask(ZeltoMediaLyricsCachingURLProtocol::lyricsWikiMask());
    net::Reachability::setOverride(net::Reachability::Override::WiFi);

    std::string song = server.url("/wiki/song");
    std::string tricky = server.url("/wiki/..%2F..%2Fetc/a?b=../../x");
    server.routePrefix("/wiki/", [](const TestHTTPServer::Request& r) {
        return TestHTTPServer::Response::text("<p>page " + r.target + "</p>", "text/html");
    });
    EXPECT_EQ(load(song), "<p>page /wiki/song</p>");
    EXPECT_EQ(load(tricky), "<p>page /wiki/..%2F..%2Fetc/a?b=../../x</p>");
    std::string cached = ZeltoMediaLyricsCachingURLProtocol::cachePathForURL(ns::URL::URLWithString(song));
    EXPECT_EQ(cached, ns::Container::cachesDirectory() + "/MediaLyrics_" + ns::Digest::md5Hex(song));
    EXPECT_TRUE(exists(cached));
    auto names = cacheFiles();
    ASSERT_EQ(names.size(), 2u) << "one file per page, named by digest only";
    for (auto& n : names) EXPECT_EQ(n.size(), std::string("MediaLyrics_").size() + 32);

    // An error page is passed on but not kept.
    server.route("/wiki/Missing", [](const TestHTTPServer::Request&) { return TestHTTPServer::Response::error(404); });
    load(server.url("/wiki/Missing"));
    EXPECT_EQ(cacheFiles().size(), 2u);

    // Offline: the copy answers and the server hears nothing.
    net::Reachability::setOverride(net::Reachability::Override::Offline);
    server.clearRequests();
    int status = 0;
    EXPECT_EQ(load(song, false, &status), "<p>page /wiki/song</p>");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(server.requestCount(), 0u);
    // A request carrying the mark is never taken, so it goes to the network.
    EXPECT_EQ(load(song, true), "<p>page /wiki/song</p>");
    EXPECT_EQ(server.requestCount(), 1u);

    // A broken copy counts as none.
    std::ofstream(cached, std::ios::binary | std::ios::trunc) << "garbage";
    server.clearRequests();
    EXPECT_EQ(load(song), "<p>page /wiki/song</p>");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(LyricsLoaderTest, OnlyPagesOnTheWikiHostAreTaken) {
    ZeltoMediaLyricsCachingURLProtocol::addURLRegularExpressionMask(ZeltoMediaLyricsCachingURLProtocol::lyricsWikiMask());
    ZeltoMediaLyricsCachingURLProtocol::addURLRegularExpressionMask("([unclosed");
    auto take = [](const std::string& url) {
        return ZeltoMediaLyricsCachingURLProtocol::canInitWithRequest(
            ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)));
    };
    EXPECT_TRUE(take(pageURL));
    EXPECT_TRUE(take(server.url("/")));
    EXPECT_FALSE(take("http://example.invalid/?u=" + pageURL)) << "the host is matched, not any text";
    EXPECT_FALSE(take("http://127.0.0.10/wiki/Voice:Song"));
}

TEST_F(LyricsLoaderTest, RemovingAnItemDropsItsPageCopy) {
    auto item = makeItem({.path = "a.mp3", .title = "Song", .album = "LP", .artist = "Band", .singer = "Voice"});
    item->setLegalLyricsURL(pageURL);
    std::string cached = ZeltoMediaLyricsCachingURLProtocol::cachePathForURL(ns::URL::URLWithString(pageURL));
    writeFile(cached);
    item->remove(false);
    support::spin();
    EXPECT_FALSE(exists(cached));
}
