#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/JSON.h"
#include "SameValue.h"

using ns::Bytes;
using ns::Error;
using ns::JSON;
using ns::Value;
using testsupport::sameValue;

TEST(JSON, NumbersKeepTheirKind) {
    Error e;
    Value v = JSON::parse(std::string(R"({"i": 42, "neg": -7, "r": 1.5, "e": 1e3, "whole": 2.0, "t": true, "f": false,
        "n": null, "s": "caf\u00e9 \ud83d\ude00", "max": 9223372036854775807, "huge": 18446744073709551615,
        "list": [1, [2, {"x": []}]]})"),
                          &e);
    ASSERT_EQ(e.code(), 0) << e.description();
    EXPECT_TRUE(sameValue(v["i"], Value(42)));
    EXPECT_TRUE(sameValue(v["neg"], Value(-7)));
    EXPECT_TRUE(sameValue(v["r"], Value(1.5)));
    EXPECT_TRUE(sameValue(v["e"], Value(1000.0)));
    EXPECT_TRUE(sameValue(v["whole"], Value(2.0)));
    EXPECT_TRUE(sameValue(v["t"], Value(true)));
    EXPECT_TRUE(sameValue(v["f"], Value(false)));
    EXPECT_TRUE(v.contains("n"));
    EXPECT_TRUE(v["n"].isNull());
    EXPECT_FALSE(v.contains("missing"));
    EXPECT_EQ(v["s"].asString(), "caf\u00e9 \U0001F600");
    EXPECT_TRUE(sameValue(v["max"], Value(std::numeric_limits<std::int64_t>::max())));
    EXPECT_TRUE(sameValue(v["huge"], Value(18446744073709551615.0)));
    EXPECT_TRUE(sameValue(v["list"], Value::array({1, Value::array({2, Value::dict({{"x", Value::array()}})})})));
}

TEST(JSON, RoundTripsIncludingNull) {
    Value v = Value::dict({{"a", Value()},
                           {"list", Value::array({Value(), 1, 2.5, "x\n\"y\"\\", true})},
                           {"nested", Value::dict({{"k\u00e9y", Value::array()}})},
                           {"min", std::numeric_limits<std::int64_t>::min()}});
    for (bool pretty : {false, true}) {
        Error e;
        std::string text = JSON::write(v, pretty, &e);
        ASSERT_EQ(e.code(), 0) << e.description();
        EXPECT_EQ(text.find('\n') != std::string::npos, pretty) << text;
        EXPECT_TRUE(sameValue(JSON::parse(text, &e), v)) << text;
    }
    EXPECT_EQ(JSON::write(Value::dict({{"b", 1}, {"a", Value::array({true})}})), R"({"a":[true],"b":1})");
}

TEST(JSON, FragmentsOnlyWhenAllowed) {
    for (const char* text : {"3", "\"s\"", "true", "null"}) {
        SCOPED_TRACE(text);
        Error e;
        EXPECT_TRUE(JSON::parse(std::string(text), &e).isNull());
        EXPECT_EQ(e.code(), ns::PropertyListReadCorruptError);
        Error allowed;
        JSON::parse(std::string(text), &allowed, JSON::ReadingAllowFragments);
        EXPECT_EQ(allowed.code(), 0) << allowed.description();
    }
    EXPECT_EQ(JSON::parse(std::string("3"), nullptr, JSON::ReadingAllowFragments).asInt(), 3);
    Error e;
    EXPECT_EQ(JSON::write(Value(3), false, &e), "");
    EXPECT_EQ(e.code(), ns::PropertyListWriteInvalidError);
    EXPECT_EQ(JSON::write(Value(3), false, nullptr, true), "3");
}

TEST(JSON, MalformedTextGivesError3840) {
    std::string deep(100000, '[');
    const std::string cases[] = {
        "", "   ", "{", "[1,]", "{\"a\" 1}", "{\"a\":}", "tru", "\"unterminated", "[1] x", "{'a': 1}", "[01]",
        "[1.]", "[\"\\x\"]", "[\"\\ud800\"]", "[\"\xff\"]", "[\"tab\there\"]", "{\"a\":1,}", "[NaN]", deep,
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 20));
        Error e;
        EXPECT_TRUE(JSON::parse(text, &e).isNull());
        EXPECT_TRUE(e.is(ns::CocoaErrorDomain, ns::PropertyListReadCorruptError)) << e.description();
        EXPECT_FALSE(e.userInfo()["NSDebugDescription"].asString().empty());
    }
}

TEST(JSON, EncodingsWithByteOrderMarks) {
    std::string text = "{\"k\": \"\u00e9\"}";
    Value expected = Value::dict({{"k", "\u00e9"}});
    std::string marked = "\xEF\xBB\xBF" + text;
    Bytes utf8(marked.begin(), marked.end());
    EXPECT_TRUE(sameValue(JSON::parse(utf8), expected));
    Bytes utf16 = {0xFF, 0xFE};
    for (char16_t u : std::u16string(u"{\"k\": \"\u00e9\"}")) {
        utf16.push_back(static_cast<std::uint8_t>(u & 0xFF));
        utf16.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    EXPECT_TRUE(sameValue(JSON::parse(utf16), expected));
}

TEST(JSON, ValuesJSONCannotHoldAreRefused) {
    struct Obj : ns::Object {};
    const Value cases[] = {
        Value::array({ns::Date()}),
        Value::array({Bytes{1}}),
        Value::array({Value(ns::make<Obj>())}),
        Value::array({std::nan("")}),
        Value::array({std::numeric_limits<double>::infinity()}),
        Value::array({std::string("\xc3\x28")}),
    };
    for (const auto& v : cases) {
        SCOPED_TRACE(v.description());
        Error e;
        EXPECT_EQ(JSON::write(v, false, &e), "");
        EXPECT_EQ(e.code(), ns::PropertyListWriteInvalidError);
        EXPECT_FALSE(JSON::isValidJSONObject(v));
    }
    EXPECT_TRUE(JSON::isValidJSONObject(Value::dict({{"a", Value::array({Value(), 1})}})));
    EXPECT_FALSE(JSON::isValidJSONObject(Value("scalar")));
}
