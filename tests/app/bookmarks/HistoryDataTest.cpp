#include <gtest/gtest.h>

#include <vector>

#include "bookmarks/HistoryData.h"
#include "bookmarks/HistoryFolder.h"
#include "bookmarks/Bookmark.h"
#include "foundation/Clock.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/TimeZone.h"

namespace {

void makeHistoryFolder() {
    ns::FileManager::defaultManager().createDirectoryAtPath(HistoryData::historyFolder(), true);
}

ns::Value::Array fileEntries(const std::string& user) {
    return ns::PropertyList::readFile(HistoryData::pathForUser(user)).asArray();
}

std::vector<std::string> urls(const ns::Value::Array& entries) {
    std::vector<std::string> out;
    for (auto& e : entries) out.push_back(e.at(1).asString());
    return out;
}

struct Posts {
    std::vector<ns::Value> infos;
    ns::NotificationCenter::Token token;
    Posts() {
        token = ns::NotificationCenter::defaultCenter().addObserver(
            BPBrowserHistoryUpdated, ns::Value(), [this](const ns::Notification& n) { infos.push_back(n.userInfo); });
    }
    ~Posts() { ns::NotificationCenter::defaultCenter().removeObserver(token); }
};

class HistoryDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::setVirtual(true);
        makeHistoryFolder();
    }
};

} // namespace

TEST_F(HistoryDataTest, RecordsNewestFirstAndPostsWhatChanged) {
    auto history = HistoryData::dataWithID("Admin");
    Posts posts;
    for (int i = 0; i < 7; ++i) history->addTitle("t" + std::to_string(i), "http://h/" + std::to_string(i));
    ASSERT_EQ(posts.infos.size(), 7u);
    EXPECT_EQ(posts.infos[0], ns::Value::dict({{"action", "append"}}));
    EXPECT_EQ(urls(history->array()).front(), "http://h/6");

    // Index 5 holds "http://h/1": it moves to the top with the new title and time.
    ns::Clock::advance(60);
    history->addTitle("again", "http://h/1");
    ASSERT_EQ(posts.infos.size(), 8u);
    EXPECT_EQ(posts.infos.back(), ns::Value::dict({{"action", "move"}, {"fromIndex", 5}}));
    EXPECT_EQ(history->count(), 7u);
    EXPECT_EQ(history->objectAtIndex(0).at(0).asString(), "again");
    EXPECT_EQ(history->objectAtIndex(0).at(2).asDate(), ns::Date::now());

    // The newest entry again: title and time replaced, saved, nothing posted.
    ns::Clock::advance(60);
    history->addTitle("third", "http://h/1");
    EXPECT_EQ(posts.infos.size(), 8u);
    auto file = fileEntries("Admin");
    ASSERT_EQ(file.size(), 7u);
    EXPECT_EQ(file[0].at(0).asString(), "third");
    // The file keeps whole seconds.
    EXPECT_NEAR(file[0].at(2).asDate().timeIntervalSinceNow(), 0, 1);
}

TEST_F(HistoryDataTest, IgnoresEmptyTitlesAndAddresses) {
    auto history = HistoryData::dataWithID("Admin");
    Posts posts;
    history->addTitle("", "http://a/");
    history->addTitle("a", "");
    EXPECT_EQ(history->count(), 0u);
    EXPECT_TRUE(posts.infos.empty());
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(HistoryData::pathForUser("Admin")));
}

TEST_F(HistoryDataTest, KeepsAtMost200Entries) {
    auto history = HistoryData::dataWithID("Guest");
    for (int i = 0; i < 200; ++i) history->addTitle("t", "http://h/" + std::to_string(i));
    EXPECT_EQ(fileEntries("Guest").size(), 200u);
    Posts posts;
    history->addTitle("t", "http://h/new");
    EXPECT_EQ(posts.infos.back(), ns::Value::dict({{"action", "append"}}));
    auto file = urls(fileEntries("Guest"));
    ASSERT_EQ(file.size(), 200u);
    EXPECT_EQ(history->count(), 200u);
    EXPECT_EQ(file.front(), "http://h/new");
    EXPECT_EQ(file.back(), "http://h/1");
    EXPECT_EQ(urls(history->array()).back(), "http://h/1");
}

TEST_F(HistoryDataTest, SearchesAddressesIgnoringCase) {
    auto history = HistoryData::dataWithID("Admin");
    history->addTitle("Video Site", "http://example.com/Watch");
    history->addTitle("other", "http://EXAMPLE.com/watch");
    history->addTitle("watch me", "http://other.org/");
    EXPECT_EQ(history->count(), 3u) << "addresses differing in case are two entries";
    EXPECT_EQ(urls(history->arrayForSubstring(std::string("WATCH"))),
              (std::vector<std::string>{"http://EXAMPLE.com/watch", "http://example.com/Watch"}));
    EXPECT_TRUE(history->arrayForSubstring(std::string("video")).empty()) << "titles are not searched";
    EXPECT_EQ(history->arrayForSubstring(std::nullopt).size(), 3u);
}

TEST_F(HistoryDataTest, FilePerUserAndEmptyNameUsesPlainName) {
    EXPECT_EQ(ns::strings::lastPathComponent(HistoryData::pathForUser("")), "history.plist");
    HistoryData::dataWithID(std::nullopt)->addTitle("a", "http://a/");
    HistoryData::dataWithID("Admin")->addTitle("b", "http://b/");
    EXPECT_EQ(urls(fileEntries("")), std::vector<std::string>{"http://a/"});
    EXPECT_EQ(urls(fileEntries("Admin")), std::vector<std::string>{"http://b/"});
}

TEST_F(HistoryDataTest, RemovalsReachTheFileAtTheNextSave) {
    auto history = HistoryData::dataWithID("Admin");
    history->addTitle("a", "http://a/");
    history->addTitle("b", "http://b/");
    history->addTitle("c", "http://c/");
    history->removeObjectAtIndex(1);
    history->removeUrl("http://a/");
    history->removeUrl("");
    EXPECT_EQ(urls(history->array()), std::vector<std::string>{"http://c/"});
    EXPECT_EQ(fileEntries("Admin").size(), 3u);
    history->addTitle("d", "http://d/");
    EXPECT_EQ(urls(fileEntries("Admin")), (std::vector<std::string>{"http://d/", "http://c/"}));
}

TEST_F(HistoryDataTest, HoldersShareOneStoreUntilTheLastLetsGo) {
    auto one = HistoryData::dataWithID("Admin");
    auto two = HistoryData::dataWithID("Admin");
    EXPECT_EQ(one, two);
    EXPECT_EQ(HistoryData::all().size(), 1u);
    one->addTitle("a", "http://a/");
    one->removeObjectAtIndex(0);
    one.reset();
    two.reset();
    EXPECT_TRUE(HistoryData::all().empty());
    // The removal never reached the file, so a new store reads the entry again.
    EXPECT_EQ(HistoryData::dataWithID("Admin")->count(), 1u);
}

TEST_F(HistoryDataTest, ClearEmptiesAndDeletesTheFile) {
    auto history = HistoryData::dataWithID("Guest");
    history->addTitle("a", "http://a/");
    HistoryData::clearWithID("Guest");
    EXPECT_EQ(history->count(), 0u);
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(HistoryData::pathForUser("Guest")));
}

TEST(HistoryDataFiles, WithoutItsFolderTheHistoryLivesInMemory) {
    auto history = HistoryData::dataWithID("Admin");
    history->addTitle("a", "http://a/");
    EXPECT_EQ(history->count(), 1u);
    EXPECT_FALSE(history->save());
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(HistoryData::historyFolder()));
}

TEST(HistoryDataFiles, DamagedFileGivesEmptyHistoryAndIsKeptAside) {
    makeHistoryFolder();
    const std::string path = HistoryData::pathForUser("Admin");
    struct Case {
        const char* what;
        ns::Bytes bytes;
    } cases[] = {
        {"not a property list", {'<', '?', 'x', 'm', 'l', 0xff, 0x00, 0x12}},
        {"a dictionary", ns::PropertyList::write(ns::Value::dict({{"a", 1}}), ns::PropertyList::Format::XML)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& fm = ns::FileManager::defaultManager();
        fm.removeItemAtPath(path + ".damaged");
        ASSERT_TRUE(fm.createFileAtPath(path, c.bytes));
        auto history = ns::make<HistoryData>("Admin");
        EXPECT_EQ(history->count(), 0u);
        EXPECT_EQ(*fm.contentsAtPath(path + ".damaged"), c.bytes);
        history->addTitle("a", "http://a/");
        EXPECT_EQ(fileEntries("Admin").size(), 1u);
    }
}

TEST(HistoryDataFiles, SkipsEntriesOfAnotherShape) {
    makeHistoryFolder();
    ns::Value list = ns::Value::array({ns::Value::array({"t", "http://a/", ns::Date::now()}), ns::Value("junk"),
                                       ns::Value::array({"t", 5, ns::Date::now()})});
    ASSERT_TRUE(ns::PropertyList::writeFile(list, HistoryData::pathForUser("Admin"), ns::PropertyList::Format::XML));
    auto history = HistoryData::dataWithID("Admin");
    EXPECT_EQ(urls(history->array()), std::vector<std::string>{"http://a/"});
}

TEST(HistoryFolderTest, GroupsEntriesByDayNewestFirstWithTodayOnTop) {
    makeHistoryFolder();
    ns::Clock::setVirtual(true);
    ns::Clock::setWallTime(1700000000 + 12 * 3600);  // Nov 2023, around noon
    const ns::Date now = ns::Date::now();
    const double day = 86400;
    // Newest first, as the store keeps them.
    ns::Value list = ns::Value::array({
        ns::Value::array({"today", "http://today/", now.byAdding(-60)}),
        ns::Value::array({"yesterday 1", "http://y1/", now.byAdding(-day)}),
        ns::Value::array({"today late", "http://today2/", now.byAdding(-120)}),
        ns::Value::array({"yesterday 2", "http://y2/", now.byAdding(-day - 60)}),
        ns::Value::array({"last week", "http://w/", now.byAdding(-7 * day)}),
        ns::Value::array({"a year ago", "http://year/", now.byAdding(-364 * day)}),
    });
    ASSERT_TRUE(ns::PropertyList::writeFile(list, HistoryData::pathForUser("Admin"), ns::PropertyList::Format::XML));

    auto folder = HistoryFolder::folderWithID("Admin");
    EXPECT_EQ(folder->name(), "History");
    EXPECT_FALSE(folder->isEditable());
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    for (auto& item : folder->content()) {
        auto dayFolder = ns::cast<Folder>(item);
        ASSERT_TRUE(dayFolder);
        std::vector<std::string> names;
        for (auto& b : dayFolder->content()) names.push_back(ns::cast<Bookmark>(b)->name());
        got.emplace_back(dayFolder->name(), names);
    }
    // 364 days back is the same weekday; without a year in the key it may share a
    // folder only when month and day match too, which they do not here.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].first, "Today");
    EXPECT_EQ(got[0].second, (std::vector<std::string>{"today", "today late"}));
    EXPECT_EQ(got[1].second, (std::vector<std::string>{"yesterday 1", "yesterday 2"}));
    EXPECT_EQ(got[2].second, std::vector<std::string>{"last week"});
    EXPECT_EQ(got[3].second, std::vector<std::string>{"a year ago"});
    EXPECT_NE(got[1].first, got[2].first);
}

TEST(HistoryFolderTest, EmptyHistoryGivesNoFolders) {
    EXPECT_EQ(HistoryFolder::folderWithID(std::nullopt)->count(), 0u);
}
