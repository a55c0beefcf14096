#include <gtest/gtest.h>

#include <thread>

#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "SameValue.h"

using ns::UserDefaults;
using ns::Value;
using testsupport::sameValue;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ns::setLogSink([this](const std::string& line) { logs.push_back(line); });
    }
    void TearDown() override { ns::setLogSink({}); }

    static std::string file() { return ns::Container::preferencesDirectory() + "/org.trovane.Trovane.plist"; }
    // A fresh process's view of the same file.
    static ns::Ref<UserDefaults> reopened() {
        ns::Singletons::resetAll();
        return UserDefaults::standardUserDefaults();
    }

    std::vector<std::string> logs;
};

} // namespace

TEST_F(UserDefaultsTest, ValuesPersistInThePreferencesFile) {
    auto d = UserDefaults::standardUserDefaults();
    EXPECT_EQ(d->path(), file());
    d->setInteger(42, "APP_LAUNCH_COUNT");
    d->setBool(true, "ZeltoMediaIpodChangedAlertShown");
    d->setDouble(2.5, "ratio");
    d->setObject("http://127.0.0.1/", "BROWSER_CUSTOM_USER_AGENT_TEXT");
    d->setObject(ns::Bytes{1, 2}, "blob");
    d->setObject(ns::Date::fromReference(1000), "APP_FIRST_LAUNCH_DATE");
    d->setObject(Value::array({"a", 1}), "TABBAR_TAB_ORDER");
    d->setObject(Value::dict({{"APP_LAUNCH_COUNT", 3}}), "APP_STATS_1.0");
    EXPECT_TRUE(d->synchronize());

    ns::PropertyList::Format format;
    Value stored = ns::PropertyList::readFile(file(), nullptr, &format);
    EXPECT_EQ(format, ns::PropertyList::Format::Binary);
    EXPECT_EQ(stored.size(), 8u);

    auto again = reopened();
    EXPECT_NE(again, d);
    EXPECT_EQ(again->integerForKey("APP_LAUNCH_COUNT"), 42);
    EXPECT_TRUE(again->boolForKey("ZeltoMediaIpodChangedAlertShown"));
    EXPECT_EQ(again->doubleForKey("ratio"), 2.5);
    EXPECT_EQ(again->stringForKey("BROWSER_CUSTOM_USER_AGENT_TEXT"), "http://127.0.0.1/");
    EXPECT_EQ(again->dataForKey("blob"), (ns::Bytes{1, 2}));
    EXPECT_TRUE(sameValue(again->objectForKey("APP_FIRST_LAUNCH_DATE"), Value(ns::Date::fromReference(1000))));
    EXPECT_TRUE(sameValue(Value(again->arrayForKey("TABBAR_TAB_ORDER")), Value::array({"a", 1})));
    EXPECT_EQ(again->dictionaryForKey("APP_STATS_1.0").at("APP_LAUNCH_COUNT").asInt(), 3);
}

TEST_F(UserDefaultsTest, GettersConvertAsThePlatformDoes) {
    auto d = UserDefaults::standardUserDefaults();
    struct Case {
        Value stored;
        std::string s;
        std::int64_t i;
        bool b;
        double f;
    } cases[] = {
        {Value(7), "7", 7, true, 7},
        {Value(2.75), "2.75", 2, true, 2.75},
        {Value(true), "1", 1, true, 1},
        {Value("12"), "12", 12, true, 12},
        {Value("YES"), "YES", 0, true, 0},
        {Value("no"), "no", 0, false, 0},
        {Value(ns::Bytes{1}), "", 0, false, 0},
        {Value(), "", 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.description());
        d->setObject(c.stored, "k");
        EXPECT_EQ(d->stringForKey("k"), c.s);
        EXPECT_EQ(d->integerForKey("k"), c.i);
        EXPECT_EQ(d->boolForKey("k"), c.b);
        EXPECT_EQ(d->doubleForKey("k"), c.f);
    }
    d->setObject("text", "k");
    EXPECT_TRUE(d->arrayForKey("k").empty());
    EXPECT_TRUE(d->dictionaryForKey("k").empty());
    EXPECT_TRUE(d->dataForKey("k").empty());
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreNotStored) {
    auto d = UserDefaults::standardUserDefaults();
    d->registerDefaults({{"SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT", 3}, {"AdBlockEnableBlackList", true}});
    EXPECT_EQ(d->integerForKey("SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT"), 3);
    d->setInteger(5, "SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT");
    EXPECT_EQ(d->integerForKey("SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT"), 5);
    auto all = d->dictionaryRepresentation();
    EXPECT_EQ(all.at("SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT").asInt(), 5);
    EXPECT_TRUE(all.at("AdBlockEnableBlackList").asBool());
    d->removeObjectForKey("SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT");
    EXPECT_EQ(d->integerForKey("SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT"), 3);

    auto again = reopened();
    EXPECT_FALSE(again->boolForKey("AdBlockEnableBlackList"));
    EXPECT_TRUE(again->objectForKey("SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT").isNull());
}

TEST_F(UserDefaultsTest, RemovingAndRefusing) {
    auto d = UserDefaults::standardUserDefaults();
    d->setObject(1, "MESIA_SCAN_STATUS_DID_CHANGED");
    d->setObject(Value(), "MESIA_SCAN_STATUS_DID_CHANGED");
    EXPECT_TRUE(d->objectForKey("MESIA_SCAN_STATUS_DID_CHANGED").isNull());
    d->setInteger(1, "WEBCORE_CRASHED");
    d->removeObjectForKey("WEBCORE_CRASHED");
    EXPECT_TRUE(reopened()->objectForKey("WEBCORE_CRASHED").isNull());

    struct Obj : ns::Object {};
    d = UserDefaults::standardUserDefaults();
    d->setObject(Value::array({Value()}), "bad");
    d->setObject(Value(ns::make<Obj>()), "bad");
    EXPECT_FALSE(d->dictionaryRepresentation().count("bad"));
    EXPECT_EQ(logs.size(), 2u);
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAside) {
    ns::DataIO::writeText(file(), "bplist00 this is not a property list");
    auto d = UserDefaults::standardUserDefaults();
    EXPECT_TRUE(d->dictionaryRepresentation().empty());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find(file()), std::string::npos) << logs[0];
    EXPECT_EQ(ns::DataIO::readText(file() + ".corrupt").value_or(""), "bplist00 this is not a property list");
    d->setInteger(1, "after");
    EXPECT_EQ(reopened()->integerForKey("after"), 1);

    // Not a dictionary counts as unreadable too, and the first copy is kept.
    ns::PropertyList::writeFile(Value::array({1}), file(), ns::PropertyList::Format::XML);
    EXPECT_TRUE(reopened()->dictionaryRepresentation().empty());
    EXPECT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(file() + ".corrupt"));
    EXPECT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(file() + ".corrupt.1"));
}

TEST_F(UserDefaultsTest, ChangesArePosted) {
    int posts = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        ns::UserDefaultsDidChangeNotification, Value(), [&](const ns::Notification& n) {
            ++posts;
            EXPECT_EQ(n.object.as<UserDefaults>(), UserDefaults::standardUserDefaults());
        });
    auto d = UserDefaults::standardUserDefaults();
    d->setInteger(1, "a");
    d->setInteger(1, "a"); // no change
    d->setBool(true, "a"); // a change of kind is a change
    d->removeObjectForKey("a");
    d->removeObjectForKey("a");
    EXPECT_EQ(posts, 3);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    auto d = UserDefaults::standardUserDefaults();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([d, t] {
            for (int i = 0; i < 25; ++i) d->setInteger(i, "t" + std::to_string(t) + "_" + std::to_string(i));
        });
    for (auto& t : threads) t.join();
    auto again = reopened();
    EXPECT_EQ(again->dictionaryRepresentation().size(), 100u);
    EXPECT_EQ(again->integerForKey("t3_24"), 24);
}

// A group of changes reaches the file at its end, in one piece, even nested;
// the reads and the change posts see each change at once.
TEST_F(UserDefaultsTest, ChangesUnderWayReachTheFileTogetherAtTheirEnd) {
    auto d = UserDefaults::standardUserDefaults();
    d->setInteger(1, "before");
    int posts = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(ns::UserDefaultsDidChangeNotification, Value(),
                                                                     [&](const ns::Notification&) { ++posts; });
    auto stored = [] { return ns::PropertyList::readFile(file()); };
    d->beginChanges();
    d->setInteger(2, "a");
    d->beginChanges();
    d->setObject("text", "b");
    d->removeObjectForKey("before");
    EXPECT_TRUE(d->endChanges());
    EXPECT_EQ(d->integerForKey("a"), 2);
    EXPECT_EQ(posts, 3);
    EXPECT_EQ(stored().size(), 1u) << "written before the outer end";
    EXPECT_EQ(stored()["before"].asInt(), 1);
    EXPECT_TRUE(d->endChanges());
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()["a"].asInt(), 2);
    EXPECT_EQ(stored()["b"].asString(), "text");
    // After the group, changes are written through again; an unmatched end does nothing.
    d->setInteger(3, "c");
    EXPECT_EQ(stored()["c"].asInt(), 3);
    EXPECT_TRUE(d->endChanges());
    EXPECT_EQ(reopened()->integerForKey("a"), 2);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}
