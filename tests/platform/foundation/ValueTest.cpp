#include <gtest/gtest.h>

#include "foundation/Error.h"
#include "foundation/Properties.h"
#include "foundation/Singletons.h"
#include "foundation/Value.h"

using ns::Value;

TEST(Value, LenientConversions) {
    struct Case {
        Value v;
        bool b;
        std::int64_t i;
        double d;
        std::string s;
    } cases[] = {
        {Value(true), true, 1, 1, "1"},
        {Value(42), true, 42, 42, "42"},
        {Value(2.5), true, 2, 2.5, "2.5"},
        {Value("YES"), true, 0, 0, "YES"},
        {Value(" 17 "), true, 17, 17, " 17 "},
        {Value("0"), false, 0, 0, "0"},
        {Value("no"), false, 0, 0, "no"},
        {Value(), false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.description());
        EXPECT_EQ(c.v.asBool(), c.b);
        EXPECT_EQ(c.v.asInt(), c.i);
        EXPECT_DOUBLE_EQ(c.v.asDouble(), c.d);
        EXPECT_EQ(c.v.asString(), c.s);
    }
}

TEST(Value, DictionariesAndEquality) {
    Value d;
    d["a"] = 1;
    d["b"]["c"] = "x";
    EXPECT_EQ(d["b"]["c"].asString(), "x");
    EXPECT_TRUE(d["missing"].isNull());
    EXPECT_EQ(Value(1), Value(true));
    EXPECT_EQ(Value(2), Value(2.0));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_EQ(Value::array({1, "a"}), Value::array({1, "a"}));
}

namespace {
struct Song : ns::Object {
    std::string title;
    ns::Ref<Song> next;
};
} // namespace

TEST(Properties, KeyPathsThroughObjectsAndArrays) {
    ns::Properties::add<Song>(
        "title", [](const Song& s) { return Value(s.title); },
        [](Song& s, const Value& v) { s.title = v.asString(); });
    ns::Properties::add<Song>("next", [](const Song& s) { return Value(s.next); });
    auto a = ns::make<Song>();
    a->next = ns::make<Song>();
    a->next->title = "B";
    EXPECT_EQ(ns::Properties::valueForKeyPath(*a, "next.title").asString(), "B");
    EXPECT_TRUE(ns::Properties::setValueForKeyPath(*a, "next.title", "C"));
    EXPECT_EQ(a->next->title, "C");
    EXPECT_FALSE(ns::Properties::setValueForKey(*a, "next", Value()));
    Value list = Value::array({Value(a), Value(a->next)});
    EXPECT_EQ(ns::Properties::valueForKeyPath(list, "title"), Value::array({"", "C"}));
}

TEST(Singletons, ResetGivesAFreshObject) {
    struct Thing : ns::Object {};
    auto a = ns::Singleton<Thing>::get();
    EXPECT_EQ(a, ns::Singleton<Thing>::get());
    ns::Singletons::resetAll();
    EXPECT_NE(a, ns::Singleton<Thing>::get());
}

TEST(Error, UrlErrorsDescribeThemselves) {
    ns::Error e(ns::URLErrorDomain, ns::URLErrorTimedOut);
    EXPECT_TRUE(e.isURLError(-1001));
    EXPECT_EQ(e.localizedDescription(), "The request timed out.");
    EXPECT_EQ(ns::Error("X", 3, std::string("boom")).localizedDescription(), "boom");
}
