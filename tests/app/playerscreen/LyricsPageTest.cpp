// The lyrics page over the cover: stored lyrics rendered as centred lines, the
// lyrics service's excerpt fetched from a lyrics wiki on 127.0.0.1 with its button
// to the full page, and the lyrics cut out of that page. The pages go through the
// scripted web view engine on the virtual clock.
#include <atomic>
#include <functional>

#include "ScreenFixtures.h"
#include "foundation/Strings.h"
#include "foundation/URLProtocol.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaLyricsCachingURLProtocol.h"
#include "medialibrary/ZeltoMediaServiceHosts.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/ScriptedWebViewEngine.h"

using namespace screentest;
using playertest::FakePlayers;
using support::TestHTTPServer;

namespace {

std::string answer(const std::string& url, const std::string& excerpt) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LyricsResult><artist>Voice</artist><song>Song</song>"
           "<lyrics>" + excerpt + "</lyrics><url>" + url + "</url><page_namespace>0</page_namespace>"
           "<page_id>77</page_id></LyricsResult>";
}

// Waits mostly on real events (the local server's answers) while virtual time
// creeps on, so that no virtual timeout runs out ahead of a loaded machine.
bool waitPatiently(const std::function<bool()>& cond, double realSeconds = 30) {
    for (double waited = 0; waited < realSeconds; waited += 0.2) {
        if (support::runUntil(cond, 0.2)) return true;
        support::advance(0.02);
    }
    return cond();
}

const char* kStyle = "<html><body style=\"background-color: transparent;\" text=\"#000000\"></body></html>";

} // namespace

class LyricsPage : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        fakes.install();
        ui::ScriptedWebViewEngine::installAsDefault(site);
    }
    void TearDown() override {
        ScreenTest::TearDown();
        ui::WebViewEngine::setDefaultFactory(nullptr);
    }
    ns::Ref<ZeltoMediaPlayerMainView> main() { return screen()->frontView(); }
    ui::ScriptedWebViewEngine& engineOf(const ns::Ref<ui::WebView>& v) {
        return *std::dynamic_pointer_cast<ui::ScriptedWebViewEngine>(v->engine());
    }
    // The HTML the lyrics view shows now.
    std::string shown(const ns::Ref<ui::WebView>& v) {
        auto page = engineOf(v).currentPage();
        return page ? page->html : std::string();
    }
    std::string lyricsPage() { return shown(main()->lyricsWebView()); }

    FakePlayers fakes;
    ns::Ref<ui::ScriptedWebViewEngine::Site> site = ns::make<ui::ScriptedWebViewEngine::Site>();
};

TEST_F(LyricsPage, StoredLyricsShowAsCentredLinesOverADimmedCover) {
    TROVANE_REQUIRE_FFMPEG();
    auto item = mp3("words.mp3", 1, tagsOf("Words", "Voice", "Album"));
    ASSERT_TRUE(item);
    item->setLyrics("First line\n\nSecond [...] line");
    controller->setShowLyrics(true);
    open({item});
    t::settle();
    EXPECT_EQ(lyricsPage(), "<center>" + std::string(kStyle) +
                                "<center>First line</center><center><br/></center><center>Second ... line</center></center>");
    EXPECT_FALSE(main()->lyricsWebView()->isHidden());
    EXPECT_FLOAT_EQ(main()->lyricsWebView()->alpha(), 1);
    EXPECT_FLOAT_EQ(main()->keyImageView()->alpha(), 0.3f);
    EXPECT_TRUE(main()->rippedLyricsWebView()->isHidden());
    // Lyrics switched off: the page stays in place, unseen, over the full cover.
    controller->setShowLyrics(false);
    t::settle();
    EXPECT_FALSE(main()->lyricsWebView()->isHidden());
    EXPECT_FLOAT_EQ(main()->lyricsWebView()->alpha(), 0);
    EXPECT_FLOAT_EQ(main()->keyImageView()->alpha(), 1);
}

TEST_F(LyricsPage, AVideoOrLyricsDisabledHideBothPages) {
    TROVANE_REQUIRE_FFMPEG();
    auto item = mp3("words.mp3", 1, tagsOf("Words", "Voice", "Album"));
    auto clip = mp4("clip.mp4");
    ASSERT_TRUE(item && clip);
    item->setLyrics("Some words");
    controller->setShowLyrics(true);
    open({item, clip});
    EXPECT_FALSE(main()->lyricsWebView()->isHidden());
    controller->playNext();
    t::settle();
    EXPECT_TRUE(main()->lyricsWebView()->isHidden());
    EXPECT_TRUE(main()->rippedLyricsWebView()->isHidden());
    EXPECT_FLOAT_EQ(main()->keyImageView()->alpha(), 1);
    controller->setEnableLyrics(false);
    controller->playPrevious();
    t::settle();
    EXPECT_TRUE(main()->lyricsWebView()->isHidden());
}

TEST_F(LyricsPage, MarkupInATagShowsAsTextAndNeverRuns) {
    TROVANE_REQUIRE_FFMPEG();
    auto item = mp3("hostile.mp3", 1, tagsOf("Hostile", "Voice", "Album"));
    ASSERT_TRUE(item);
    item->setLyrics("<script>window.hit=1</script>\n<img src=x onerror=\"window.hit=2\"> & more");
    controller->setShowLyrics(true);
    open({item});
    t::settle();
    std::string page = lyricsPage();
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
    EXPECT_EQ(page.find("<img"), std::string::npos) << page;
    EXPECT_NE(page.find("&lt;script&gt;window.hit=1&lt;/script&gt;</center><center>&lt;img src=x onerror="),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("&amp; more"), std::string::npos) << page;
}

TEST_F(LyricsPage, TextsThatAreNotLyrics) {
    TROVANE_REQUIRE_FFMPEG();
    auto item = mp3("words.mp3", 1, tagsOf("Words", "Voice", "Album"));
    ASSERT_TRUE(item);
    controller->setShowLyrics(true);
    open({item});
    auto v = main();
    v->setLyrics(std::string("<b><html>"));
    t::settle();
    EXPECT_EQ(lyricsPage(), kStyle);
    v->setLyrics(std::string("   \n "));
    t::settle();
    EXPECT_EQ(lyricsPage(), "<center>" + std::string(kStyle) + "No lyrics</center>");
    EXPECT_EQ(ZeltoMediaPlayerMainView::prefilterLyrics(""), "");
}

TEST_F(LyricsPage, TheServiceExcerptIsFetchedAndTheFullPageGivesTheLyrics) {
    TROVANE_REQUIRE_FFMPEG();
    // Declared before the server, whose thread may still read them while it stops.
    std::string pageURL;
    std::atomic<bool> answerNow{false};
    TestHTTPServer wiki;
    ns::UserDefaults::standardUserDefaults()->setObject(wiki.url(""), ZeltoMediaLyricsWikiURLKey);
    pageURL = wiki.url("/wiki/Voice:Song");
    wiki.route("/api.php", [&](const TestHTTPServer::Request&) {
        return answerNow ? TestHTTPServer::Response::text(answer(pageURL, "Excerpt line one\nline two"), "text/xml")
                         : TestHTTPServer::Response::error(503);
    });
    std::string full = "<html><body><div class='rtMatcher'>ad</div>All<br />the words<div class='rtMatcher'>ad</div></body></html>";
    ui::ScriptedWebViewEngine::Page fullPage;
    fullPage.html = full;
    fullPage.scripts["document.body.innerHTML"] = full;
    fullPage.links = {"http://127.0.0.1:1/elsewhere"};
    site->addPage(pageURL, fullPage);
    engine->setEnableLyricsLoading(true);
    auto item = mp3("song.mp3", 1, tagsOf("Song", "Voice", "Album"));
    ASSERT_TRUE(item);
    controller->setShowLyrics(true);
    answerNow = true;
    open({item});
    ASSERT_TRUE(waitPatiently([&] { return !item->legalLyrics().empty(); }));
    t::settle();
    EXPECT_EQ(item->legalLyricsURL(), pageURL);
    std::string page = lyricsPage();
    EXPECT_NE(page.find("<center>Excerpt line one</center><center>line two</center>"), std::string::npos) << page;
    EXPECT_NE(page.find("<a href=\"" + pageURL + "\""), std::string::npos) << page;
    EXPECT_NE(page.find(">View full lyrics</a>"), std::string::npos) << page;
    EXPECT_EQ(page.find("onClick"), std::string::npos) << page;
    EXPECT_FALSE(main()->webLyricsIsLoaded());

    // The button takes the lyrics view itself to the full page. A refresh of the
    // item that lands late (a slow machine) shows its local page again: tap again.
    ASSERT_TRUE(waitPatiently([&] {
        auto& web = engineOf(main()->lyricsWebView());
        if (web.currentURL() != pageURL && !web.isLoading()) web.clickLink(pageURL);
        return web.currentURL() == pageURL && main()->webLyricsIsLoaded();
    }));
    t::settle();
    EXPECT_TRUE(main()->webLyricsIsLoaded());
    EXPECT_FALSE(main()->lyricsActivityIndicator());
    ASSERT_TRUE(main()->rippedLyrics());
    EXPECT_EQ(*main()->rippedLyrics(), "All<br />the words");
    EXPECT_FALSE(main()->rippedLyricsWebView()->isHidden());
    EXPECT_EQ(shown(main()->rippedLyricsWebView()),
              "<html><body style=\"background-color: transparent;\" text=\"#FFFFFF\"></body></html>"
              "<html><center>All</center><center>the words</center></html>");
    EXPECT_TRUE(main()->lyricsWebView()->scalesPageToFit());
    // A link inside the full page goes nowhere.
    engineOf(main()->lyricsWebView()).clickLink("http://127.0.0.1:1/elsewhere");
    t::settle();
    EXPECT_EQ(engineOf(main()->lyricsWebView()).currentURL(), pageURL);
    // Another query for the item, whose answer comes after the page was opened,
    // leaves the full page in place.
    {
        playertest::Count status(ZeltoMediaEngineDidChangeFetchLyricsStatusForTitleAndArtistNotification);
        item->queryLyricsIfNeeded();
        ASSERT_TRUE(waitPatiently([&] { return status.n >= 2; })) << status.n;
        t::settle();
        EXPECT_TRUE(main()->webLyricsIsLoaded());
        EXPECT_EQ(engineOf(main()->lyricsWebView()).currentURL(), pageURL);
    }
    // Another item renders its own local page again and forgets the cut lyrics.
    auto other = mp3("other.mp3", 1, tagsOf("Other", "Voice", "Album"));
    ASSERT_TRUE(other);
    other->setLyrics("Other words");
    controller->setItems({item, other});
    controller->setCurrentItem(other);
    t::settle();
    EXPECT_FALSE(main()->rippedLyrics());
    EXPECT_TRUE(main()->rippedLyricsWebView()->isHidden());
    EXPECT_NE(lyricsPage().find("Other words"), std::string::npos);
    ns::URLProtocol::unregisterClass<ZeltoMediaLyricsCachingURLProtocol>();
    ZeltoMediaLyricsCachingURLProtocol::removeAllURLRegularExpressionMasks();
}

TEST_F(LyricsPage, WhileTheQueryRunsThePageSaysSo) {
    TROVANE_REQUIRE_FFMPEG();
    TestHTTPServer wiki;
    ns::UserDefaults::standardUserDefaults()->setObject(wiki.url(""), ZeltoMediaLyricsWikiURLKey);
    // The wiki holds its answer back until the case lets it go.
    std::atomic<bool> release{false};
    wiki.route("/api.php", [&](const TestHTTPServer::Request&) {
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return TestHTTPServer::Response::error(404);
    });
    engine->setEnableLyricsLoading(true);
    auto item = mp3("song.mp3", 1, tagsOf("Song", "Voice", "Voice"));
    ASSERT_TRUE(item);
    controller->setShowLyrics(true);
    open({item});
    ASSERT_TRUE(t::runUntil([&] { return lyricsPage().find("Searching for lyrics...") != std::string::npos; }, 5)) << lyricsPage();
    release = true;
    EXPECT_TRUE(t::runUntil([&] { return lyricsPage().find("No lyrics") != std::string::npos; }, 10)) << lyricsPage();
}

// The same road through the real page engine: the button on the excerpt page loads
// the full page from the wiki on 127.0.0.1, and its lyrics are cut out of it.
TEST_F(LyricsPage, InTheBrowserEngineTheButtonLoadsTheFullPageFromTheWiki) {
    TROVANE_REQUIRE_FFMPEG();
    if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
    ui::ChromiumWebViewEngine::installAsDefault();
    TestHTTPServer wiki;
    ns::UserDefaults::standardUserDefaults()->setObject(wiki.url(""), ZeltoMediaLyricsWikiURLKey);
    std::string pageURL = wiki.url("/wiki/Voice:Song");
    wiki.route("/api.php", [&](const TestHTTPServer::Request&) {
        return TestHTTPServer::Response::text(answer(pageURL, "Excerpt line"), "text/xml");
    });
    wiki.route("/wiki/Voice:Song", [](const TestHTTPServer::Request&) {
        return TestHTTPServer::Response::text(
            "<html><body><div class='rtMatcher'>ad</div>All<br>the words<div class='rtMatcher'>ad</div></body></html>",
            "text/html");
    });
    engine->setEnableLyricsLoading(true);
    auto item = mp3("song.mp3", 1, tagsOf("Song", "Voice", "Album"));
    ASSERT_TRUE(item);
    controller->setShowLyrics(true);
    open({item});
    ASSERT_TRUE(t::runUntil([&] { return !item->legalLyricsURL().empty(); }, 15));
    auto lyrics = main()->lyricsWebView();
    ASSERT_TRUE(t::runUntil([&] { return !lyrics->isLoading() && lyrics->stringByEvaluatingJavaScriptFromString(
                                                                    "document.body.innerHTML").find("View full lyrics") !=
                                                                    std::string::npos; },
                            20));
    ASSERT_TRUE(t::tap("View full lyrics"));
    ASSERT_TRUE(t::runUntil([&] { return main()->rippedLyrics().has_value(); }, 20));
    EXPECT_FALSE(wiki.requestsFor("/wiki/Voice:Song").empty());
    EXPECT_EQ(*main()->rippedLyrics(), "All<br>the words");
    EXPECT_FALSE(main()->rippedLyricsWebView()->isHidden());
    ns::URLProtocol::unregisterClass<ZeltoMediaLyricsCachingURLProtocol>();
    ZeltoMediaLyricsCachingURLProtocol::removeAllURLRegularExpressionMasks();
}

// The service's page address is text of an attribute, never of a script: an
// address whose entities would close a script string inside an onclick runs
// nothing in the real engine, and the button still takes the view to exactly
// that address. An address that is no web page's gets no button.
TEST_F(LyricsPage, AnAddressWithEntitiesRunsNoScriptAndTheButtonGoesToExactlyIt) {
    TROVANE_REQUIRE_FFMPEG();
    if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
    ui::ChromiumWebViewEngine::installAsDefault();
    TestHTTPServer wiki;
    ns::UserDefaults::standardUserDefaults()->setObject(wiki.url(""), ZeltoMediaLyricsWikiURLKey);
    // Decoded as an onclick's text, this would go on to the /hit page instead.
    std::string pageURL = wiki.url("/wiki/Voice:Song&#39;;parent.location=&quot;" + wiki.url("/hit") + "&quot;;//");
    std::string inXML = ns::strings::escapingHTML(pageURL);
    wiki.route("/api.php", [&](const TestHTTPServer::Request&) {
        return TestHTTPServer::Response::text(answer(inXML, "Excerpt line"), "text/xml");
    });
    wiki.routePrefix("/wiki/", [](const TestHTTPServer::Request&) {
        return TestHTTPServer::Response::text(
            "<html><body><div class='rtMatcher'>ad</div>All<br>the words<div class='rtMatcher'>ad</div></body></html>",
            "text/html");
    });
    wiki.route("/hit", [](const TestHTTPServer::Request&) { return TestHTTPServer::Response::text("hit", "text/html"); });
    engine->setEnableLyricsLoading(true);
    auto item = mp3("song.mp3", 1, tagsOf("Song", "Voice", "Album"));
    ASSERT_TRUE(item);
    controller->setShowLyrics(true);
    open({item});
    ASSERT_TRUE(t::runUntil([&] { return !item->legalLyricsURL().empty(); }, 15));
    ASSERT_EQ(item->legalLyricsURL(), pageURL);
    auto lyrics = main()->lyricsWebView();
    ASSERT_TRUE(t::runUntil([&] { return !lyrics->isLoading() && lyrics->stringByEvaluatingJavaScriptFromString(
                                                                    "document.body.innerHTML").find("View full lyrics") !=
                                                                    std::string::npos; },
                            20));
    EXPECT_EQ(lyrics->stringByEvaluatingJavaScriptFromString("document.querySelectorAll('[onclick],script').length"), "0");
    EXPECT_EQ(lyrics->stringByEvaluatingJavaScriptFromString("document.querySelector('a').getAttribute('href')"), pageURL);
    ASSERT_TRUE(t::tap("View full lyrics"));
    ASSERT_TRUE(t::runUntil([&] { return main()->rippedLyrics().has_value(); }, 20));
    EXPECT_EQ(*main()->rippedLyrics(), "All<br>the words");
    EXPECT_TRUE(wiki.requestsFor("/hit").empty());
    auto asked = wiki.requestsFor("/wiki/Voice:Song&");
    EXPECT_FALSE(asked.empty()) << "the address up to its fragment, as it stands";

    // An address that is no web page's: the excerpt alone.
    main()->setLegalLyrics("Excerpt", "javascript:parent.hit=1");
    t::settle();
    EXPECT_TRUE(t::runUntil([&] { return !lyrics->isLoading() && lyrics->stringByEvaluatingJavaScriptFromString(
                                                                    "document.body.innerHTML").find("Excerpt") !=
                                                                    std::string::npos; },
                            20));
    EXPECT_EQ(lyrics->stringByEvaluatingJavaScriptFromString("document.querySelectorAll('a').length"), "0");
    ns::URLProtocol::unregisterClass<ZeltoMediaLyricsCachingURLProtocol>();
    ZeltoMediaLyricsCachingURLProtocol::removeAllURLRegularExpressionMasks();
}
