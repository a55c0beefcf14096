// Untrusted lists and state files: bad bodies, shapes and types are skipped with
// the last good list kept; shown text is shown as it is; web messages go to the
// popup presenter.
#include <gtest/gtest.h>

#include <fstream>

#include "NewsTestSupport.h"
#include "foundation/DataIO.h"
#include "foundation/Date.h"
#include "foundation/Digest.h"
#include "foundation/PropertyList.h"
#include "uikit/testing/Testing.h"

using newstest::message;
using newstest::NewsFixture;

TEST(ZeltoNewsInput, UnreadableBodiesReportAnErrorAndKeepTheLastGoodList) {
    NewsFixture f;
    f.server.setList(ns::Value::array({message("Kept", {{"repeat", ns::Value(true)}})}));
    f.update();
    ASSERT_EQ(f.alertTitle(), "Kept");
    f.tap("Cancel");

    struct Case {
        const char* what;
        support::TestHTTPResponse response;
    } cases[] = {
        {"html error page", support::TestHTTPResponse::text("<html>busy</html>", "text/html", 500)},
        {"a dictionary, not an array", support::TestHTTPResponse::text(newstest::plist(ns::Value::dict({{"a", 1}})))},
        {"truncated plist", support::TestHTTPResponse::text(newstest::plist(ns::Value::array({message("X")})).substr(0, 60))},
        {"empty body", support::TestHTTPResponse::text("")},
        {"not found", support::TestHTTPResponse::error(404)},
    };
    for (auto& c : cases) {
        f.recorder->errors.clear();
        f.server.setResponse(c.response);
        f.update();
        ASSERT_FALSE(f.recorder->errors.empty()) << c.what;
        EXPECT_EQ(f.recorder->errors.back().code(), -1) << c.what;
        EXPECT_EQ(f.recorder->errors.back().localizedDescription(), "Invalid PLIST format") << c.what;
        EXPECT_EQ(f.alertTitle(), "Kept") << c.what;
        f.tap("Cancel");
    }
}

TEST(ZeltoNewsInput, AFailedDownloadKeepsTheLastGoodListToo) {
    NewsFixture f;
    f.server.setList(ns::Value::array({message("Kept", {{"always", ns::Value(true)}})}));
    f.update();
    f.cancelAll();
    // The server drops the connection half-way.
    auto r = support::TestHTTPResponse::text(std::string(5000, 'x'));
    r.dropAfterBytes = 10;
    f.server.setResponse(r);
    f.update();
    ASSERT_FALSE(f.recorder->errors.empty());
    EXPECT_EQ(f.alertTitle(), "Kept");
}

TEST(ZeltoNewsInput, WrongShapesAndTypesAreSkipped) {
    NewsFixture f;
    f.server.setList(ns::Value::array({
        ns::Value("a string entry"),
        ns::Value(42),
        ns::Value::dict({{"title", ns::Value(7)}, {"text", ns::Value::array()}}), // no title nor text: settings
        ns::Value::dict({{"gate", ns::Value("many")}, {"queues", ns::Value("none")}}),
        message("Typed", {{"start", ns::Value("tomorrow")},
                          {"end", ns::Value(5)},
                          {"link", ns::Value(12)},
                          {"cancel", ns::Value::dict()},
                          {"counter", ns::Value("3")},
                          {"queue", ns::Value("   ")},
                          {"type", ns::Value(1)}}),
    }));
    f.update();
    ASSERT_EQ(f.news->loadedNews().size(), 1u);
    const auto& r = f.news->loadedNews().front();
    EXPECT_EQ(r.asDict().size(), 2u) << r.description(); // title and text only
    EXPECT_EQ(f.alertTitle(), "Typed");
    EXPECT_EQ(f.news->gate(), ZeltoNews::kNoGate);
    EXPECT_EQ(ui::AlertView::topAlert()->buttonTitleAtIndex(0), "Cancel");
}

TEST(ZeltoNewsInput, HugeListsAreCutAndTextIsShownAsItIs) {
    NewsFixture f;
    ns::Value::Array entries;
    entries.push_back(message("%s%n%@ {} %d", {{"text", ns::Value("100% sure %@ %x {0}")}}));
    for (int i = 0; i < 3000; ++i) entries.push_back(message("M" + std::to_string(i)));
    f.server.setList(ns::Value(entries));
    f.update();
    EXPECT_EQ(f.news->loadedNews().size(), ZeltoNews::kMaxEntries);
    EXPECT_EQ(f.alertTitle(), "%s%n%@ {} %d");
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "100% sure %@ %x {0}");

    // A body above the size limit is refused as a failed download.
    f.news->clearAndHideAlert();
    f.server.setResponse(support::TestHTTPResponse::text(std::string(ZeltoNews::kMaxBodySize + 10, ' ')));
    f.recorder->errors.clear();
    f.update();
    EXPECT_FALSE(f.recorder->errors.empty());
}

TEST(ZeltoNewsInput, DamagedStateFilesCountAsEmpty) {
    ns::DataIO::writeText(ZeltoNews::settingsPath(), "<plist><dict><key>counter");
    ns::DataIO::writeText(ZeltoNews::queuesInfoSavePath(), "\x01\x02 not a plist");
    {
        std::ofstream cache(ZeltoNews::cachePath());
        cache << std::string(500, 'z') << "\n\r\n" << "short\n" << std::string(31, '0') << "\n";
    }
    NewsFixture f;
    EXPECT_EQ(ZeltoNews::runCounter(), 0u);
    f.server.setList(ns::Value::array({message("Fresh")}));
    f.update();
    EXPECT_EQ(ZeltoNews::runCounter(), 1u);
    EXPECT_EQ(f.alertTitle(), "Fresh");
    f.tap("Cancel");
    EXPECT_EQ(ns::PropertyList::readFile(ZeltoNews::settingsPath())["counter"].asInt(), 1);
    ZeltoNews::resetRunCounter();
    EXPECT_EQ(ZeltoNews::runCounter(), 0u);
}

TEST(ZeltoNewsInput, CacheMatchesWholeDigestLinesOnly) {
    auto record = ns::Value::dict({{ZeltoNewsMessageTitleKey, ns::Value("T")}, {ZeltoNewsMessageCounterKey, ns::Value(3)}});
    std::string digest = ZeltoNews::digestOfRecord(record);
    EXPECT_EQ(digest, ns::Digest::md5Hex(std::string(ZeltoNewsMessageCounterKey) + "3" + ZeltoNewsMessageTitleKey + "T"));
    EXPECT_FALSE(ZeltoNews::checkIfMessageWasAlreadyShown(record));
    {
        std::ofstream cache(ZeltoNews::cachePath());
        cache << digest << "x\n" << digest.substr(1) << "\n";
    }
    EXPECT_FALSE(ZeltoNews::checkIfMessageWasAlreadyShown(record));
    {
        std::ofstream cache(ZeltoNews::cachePath(), std::ios::app);
        cache << digest << "\r\n";
    }
    EXPECT_TRUE(ZeltoNews::checkIfMessageWasAlreadyShown(record));
    ZeltoNews::clearCache();
    EXPECT_FALSE(ZeltoNews::checkIfMessageWasAlreadyShown(record));
    ZeltoNews::setCacheValue(record);
    EXPECT_TRUE(ZeltoNews::checkIfMessageWasAlreadyShown(record));
}

namespace {
struct FakePopup : ZeltoNewsPopupPresenter {
    std::vector<std::string> loaded;
    int closed = 0;
    bool up = false;
    void showWebMessage(ZeltoNews&, const std::string& url) override {
        loaded.push_back(url);
        up = true;
    }
    void closeUserInterface(ZeltoNews&, bool) override {
        ++closed;
        up = false;
    }
    bool hasPopupWindow(const ZeltoNews&) const override { return up; }
};
} // namespace

TEST(ZeltoNewsInput, WebMessagesGoToThePopupPresenter) {
    NewsFixture f;
    auto web = [](const std::string& title, const std::string& url) {
        return message(title, {{"type", ns::Value("web")}, {"text", ns::Value(url)}});
    };
    f.server.setList(ns::Value::array({web("Page", "https://news.example/p.html")}));
    // Without a presenter the message is skipped unmarked.
    f.update();
    EXPECT_EQ(f.recorder->cycles, 1);
    EXPECT_EQ(f.alertTitle(), "");

    auto popup = std::make_shared<FakePopup>();
    ZeltoNews::setPopupPresenter(popup);
    f.server.setList(ns::Value::array({web("Bad", "file:///etc/passwd"), web("Page", "https://news.example/p.html"),
                                       message("After")}));
    f.news->update();
    ASSERT_TRUE(ui::testing::runUntil([&] { return !popup->loaded.empty(); }));
    EXPECT_EQ(popup->loaded, (std::vector<std::string>{"https://news.example/p.html"}));
    EXPECT_FALSE(f.news->isAlertShown());
    // The page's action marks it shown and the next message follows.
    f.news->actionWasPressed();
    EXPECT_FALSE(popup->up);
    ASSERT_TRUE(ui::testing::runUntil([&] { return f.alertTitle() == "After"; }));
    f.tap("Cancel");
    f.update();
    EXPECT_EQ(popup->loaded.size(), 1u);
}
