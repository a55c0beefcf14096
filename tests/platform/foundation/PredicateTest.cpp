#include <gtest/gtest.h>

#include <functional>

#include "foundation/Predicate.h"
#include "foundation/Properties.h"
#include "foundation/SortDescriptor.h"

using ns::Predicate;
using ns::Value;

namespace {

Value sample() {
    return Value::dict({
        {"name", "Résumé"},
        {"count", 5},
        {"price", 2.5},
        {"tags", Value::array({"a", "b"})},
        {"flag", true},
        {"nothing", Value()},
        {"sub", Value::dict({{"title", "Hello World"}, {"n", 3}})},
        {"when", ns::Date::fromReference(1000)},
        {"items", Value::array({Value::dict({{"size", 2}}), Value::dict({{"size", 7}})})},
    });
}

struct EvalCase {
    const char* format;
    std::vector<Value> args;
    bool expected;
};

TEST(Predicate, EvaluatesEveryFormOverADictionary) {
    const EvalCase cases[] = {
        {"count == 5", {}, true},
        {"count = 5", {}, true},
        {"count != 4", {}, true},
        {"count <> 5", {}, false},
        {"count < 6", {}, true},
        {"count <= 5", {}, true},
        {"count =< 4", {}, false},
        {"count > 4", {}, true},
        {"count >= 5", {}, true},
        {"count => 6", {}, false},
        {"count == 5.0", {}, true},
        {"count == '5'", {}, false},
        {"count == -5", {}, false},
        {"count > -1", {}, true},
        {"count == 0x5", {}, true},
        {"name == 'Résumé'", {}, true},
        {"name == \"Résumé\"", {}, true},
        {"name == 'Resume'", {}, false},
        {"name ==[c] 'RÉSUMÉ'", {}, true},
        {"name ==[d] 'Resume'", {}, true},
        {"name ==[d] 'resume'", {}, false},
        {"name ==[cd] 'RESUME'", {}, true},
        {"name BEGINSWITH 'Ré'", {}, true},
        {"name BEGINSWITH[cd] 're'", {}, true},
        {"name beginswith 're'", {}, false},
        {"name ENDSWITH 'mé'", {}, true},
        {"name CONTAINS 'sum'", {}, true},
        {"name CONTAINS ''", {}, false},
        {"name LIKE 'R*m?'", {}, true},
        {"name LIKE[cd] 'r*M?'", {}, true},
        {"name LIKE 'R\\\\*'", {}, false},
        {"name like[c] 'résumé'", {}, true},
        {"name MATCHES 'R.sum.'", {}, true},
        {"name MATCHES[c] 'r.SUM.'", {}, true},
        {"name MATCHES 'sum'", {}, false},
        {"name MATCHES '(unclosed'", {}, false},
        {"count IN {1, 5, 9}", {}, true},
        {"count IN %@", {Value::array({2, 3})}, false},
        {"'a' IN tags", {}, true},
        {"name IN 'Mon Résumé!'", {}, true},
        {"tags CONTAINS 'b'", {}, true},
        {"ANY tags == 'b'", {}, true},
        {"SOME tags == 'a'", {}, true},
        {"ALL tags == 'a'", {}, false},
        {"NONE tags == 'z'", {}, true},
        {"ANY items.size > 5", {}, true},
        {"ALL items.size > 5", {}, false},
        {"count BETWEEN {1, 5}", {}, true},
        {"price BETWEEN {3, 4}", {}, false},
        {"nothing == nil", {}, true},
        {"nothing == NULL", {}, true},
        {"nothing != nil", {}, false},
        {"missing == nil", {}, true},
        {"nothing < 3", {}, false},
        {"nothing BEGINSWITH 'a'", {}, false},
        {"NOT nothing BEGINSWITH 'a'", {}, true},
        {"flag == YES", {}, true},
        {"flag == TRUE", {}, true},
        {"flag == NO", {}, false},
        {"flag == 1", {}, true},
        {"TRUEPREDICATE", {}, true},
        {"FALSEPREDICATE", {}, false},
        {"count == 5 AND price > 2", {}, true},
        {"count == 5 && price < 2", {}, false},
        {"count == 4 OR price > 2", {}, true},
        {"count == 4 || name == 'x'", {}, false},
        {"NOT count == 4", {}, true},
        {"!(count == 5)", {}, false},
        {"count == 4 OR count == 5 AND price > 3", {}, false},
        {"(count == 4 OR count == 5) AND price > 2", {}, true},
        {"NOT (count == 4) AND NOT (count == 6)", {}, true},
        {"sub.title BEGINSWITH 'Hello'", {}, true},
        {"SELF.count == 5", {}, true},
        {"#count == 5", {}, true},
        {"tags.@count == 2", {}, true},
        {"items.@sum.size == 9", {}, true},
        {"items.@max.size == 7", {}, true},
        {"items.@avg.size == 4.5", {}, true},
        {"%K == %@", {"count", 5}, true},
        {"%K.title == %@", {"sub", "Hello World"}, true},
        {"%K.%K == %d", {"sub", "n", 3}, true},
        {"count == %d", {5}, true},
        {"count == %ld", {5}, true},
        {"price == %f", {2.5}, true},
        {"name == '%@'", {"Résumé"}, false},
        {"when > %@", {ns::Date::fromReference(999)}, true},
        {"when == %@", {ns::Date::fromReference(1000)}, true},
        {"name == %@", {Value()}, false},
    };
    Value object = sample();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        ns::Error error;
        auto p = Predicate::predicateWithFormat(c.format, c.args, &error);
        ASSERT_TRUE(p) << error.localizedFailureReason();
        EXPECT_EQ(p->evaluateWithObject(object), c.expected);
        // The printed form parses back to the same predicate.
        auto again = Predicate::predicateWithFormat(p->predicateFormat(), {}, &error);
        ASSERT_TRUE(again) << p->predicateFormat() << ": " << error.localizedFailureReason();
        EXPECT_EQ(again->evaluateWithObject(object), c.expected) << p->predicateFormat();
    }
}

TEST(Predicate, SyntaxErrorsComeBackAsErrors) {
    const std::pair<const char*, std::vector<Value>> cases[] = {
        {"count ==", {}},
        {"== 5", {}},
        {"count == 'abc", {}},
        {"count === 5", {}},
        {"(count == 5", {}},
        {"count == 5)", {}},
        {"count == %@", {}},
        {"name BEGINSWITH[x] 'a'", {}},
        {"%K == 1", {5}},
        {"AND", {}},
        {"count == 5 count", {}},
        {"", {}},
        {"name == $", {}},
        {"count BETWEEN 5", {}},
        {"count ~ 5", {}},
        {"count == %q", {5}},
        {"SUBQUERY(items, $x, $x.size > 1).@count > 0", {}},
        {"{1, 2", {}},
    };
    for (const auto& [format, args] : cases) {
        SCOPED_TRACE(format);
        ns::Error error;
        EXPECT_FALSE(Predicate::predicateWithFormat(format, args, &error));
        EXPECT_EQ(error.domain(), ns::CocoaErrorDomain);
        EXPECT_EQ(error.code(), ns::FormattingError);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
    // No error pointer: still no crash.
    EXPECT_FALSE(Predicate::predicateWithFormat("((((", {}));
}

TEST(Predicate, DeepNestingIsRefusedWithAnError) {
    auto repeat = [](const std::string& piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    const std::pair<std::string, bool> cases[] = {
        {"count IN " + repeat("{", 1263), false},
        {repeat("(", 10000) + "count == 1" + repeat(")", 10000), false},
        {repeat("NOT ", 10000) + "count == 1", false},
        {repeat("!", 10000) + "count == 1", false},
        {"count == " + repeat("CAST(", 5000) + "1", false},
        {"count IN " + repeat("{", 50) + "5" + repeat("}", 50), true},
        {repeat("(", 40) + "count == 5" + repeat(")", 40), true},
    };
    for (const auto& [format, parses] : cases) {
        SCOPED_TRACE(format.substr(0, 30));
        ns::Error error;
        auto p = Predicate::predicateWithFormat(format, {}, &error);
        EXPECT_EQ(p != nullptr, parses);
        if (!parses) {
            EXPECT_EQ(error.code(), ns::FormattingError);
            EXPECT_NE(error.localizedFailureReason().find("nested too deeply"),
                      std::string::npos);
        }
    }
}

TEST(Predicate, GeneratedAndDamagedFormatsNeverCrash) {
    // Formats built from the language's pieces, half of them then damaged (a character
    // dropped, doubled or swapped for a special one): each either parses and
    // evaluates, or gives a formatting error.
    const char* keys[] = {"count", "name", "sub.title", "tags", "items.size", "SELF", "%K", "tags.@count", "$v", "nothing"};
    const char* ops[] = {"==", "!=", "<", ">=", "BEGINSWITH", "CONTAINS[cd]", "LIKE[c]", "MATCHES", "IN", "BETWEEN",
                         "ENDSWITH[d]", "=", "<>", "=<"};
    const char* values[] = {"%@", "%d", "'a*'", "\"R.sum.\"", "5", "2.5", "nil", "{1, 5}", "{'a', %@}", "$v", "'('",
                            "-3", "TRUE", "%K"};
    const char* modifiers[] = {"", "", "ANY ", "ALL ", "NONE ", "NOT "};
    const char specials[] = "()[]{}'\"%$@,.!\\";
    // Strings among them are key paths, since %K may take any of them.
    const std::vector<Value> args = {"name", 3, "count", Value::array({1, "a"}), "sub.title", Value(), "tags", 2.5};
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto pick = [&](const auto& list) { return std::string(list[next() % std::size(list)]); };
    std::function<std::string(int)> build = [&](int depth) -> std::string {
        switch (depth > 2 ? 0 : next() % 4) {
        case 1: return "(" + build(depth + 1) + ") AND " + build(depth + 1);
        case 2: return build(depth + 1) + " OR NOT (" + build(depth + 1) + ")";
        default: return pick(modifiers) + pick(keys) + " " + pick(ops) + " " + pick(values);
        }
    };
    int parsed = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string format = build(0);
        if (i % 2) {
            std::size_t at = next() % format.size();
            switch (next() % 3) {
            case 0: format.erase(at, 1); break;
            case 1: format.insert(at, 1, format[at]); break;
            default: format[at] = specials[next() % (sizeof specials - 1)]; break;
            }
        }
        ns::Error error;
        auto p = Predicate::predicateWithFormat(format, args, &error);
        if (!p) {
            EXPECT_EQ(error.code(), ns::FormattingError) << format;
            ++refused;
            continue;
        }
        ++parsed;
        p->evaluateWithObject(sample(), {{"v", 1}});
        // What a predicate prints reads back.
        std::string printed = p->predicateFormat();
        EXPECT_TRUE(Predicate::predicateWithFormat(printed, {})) << format << " -> " << printed;
    }
    EXPECT_GT(parsed, 300);
    EXPECT_GT(refused, 300);
}

TEST(Predicate, QuotesAndPercentSignsInArgumentsStayLiteral) {
    const std::string hostile = "'; DROP TABLE x; -- 100% \"quoted\" \\ *?";
    Value object = Value::dict({{"name", hostile}});
    auto eq = Predicate::predicateWithFormat("name == %@", {hostile});
    auto contains = Predicate::predicateWithFormat("name CONTAINS[cd] %@", {"100% \"QUOTED\""});
    auto like = Predicate::predicateWithFormat("name LIKE %@", {"*DROP*"});
    ASSERT_TRUE(eq && contains && like);
    EXPECT_TRUE(eq->evaluateWithObject(object));
    EXPECT_TRUE(contains->evaluateWithObject(object));
    EXPECT_TRUE(like->evaluateWithObject(object));
    EXPECT_FALSE(Predicate::predicateWithFormat("name == %@", {"' OR 1=1 --"})->evaluateWithObject(object));
}

class PredicateSample : public ns::Object {
public:
    std::string title;
    double rating = 0;
    ns::Ref<PredicateSample> album;
};

TEST(Predicate, ReadsObjectsThroughKeyValueCoding) {
    static bool registered = [] {
        ns::Properties::add<PredicateSample>("title", [](const PredicateSample& s) { return Value(s.title); });
        ns::Properties::add<PredicateSample>("rating", [](const PredicateSample& s) { return Value(s.rating); });
        ns::Properties::add<PredicateSample>("album", [](const PredicateSample& s) { return Value(s.album); });
        return true;
    }();
    (void)registered;
    auto album = ns::make<PredicateSample>();
    album->title = "Greatest";
    auto track = ns::make<PredicateSample>();
    track->title = "One";
    track->rating = 0.8;
    track->album = album;
    auto p = Predicate::predicateWithFormat("rating >= 0.6 AND album.title BEGINSWITH[c] 'great' AND SELF == %@",
                                            {Value(track)});
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->evaluateWithObject(Value(track)));
    EXPECT_FALSE(p->evaluateWithObject(Value(album)));
    EXPECT_TRUE(Predicate::predicateWithFormat("album.album == nil")->evaluateWithObject(Value(track)));
}

TEST(Predicate, BuildersAndVariables) {
    Value object = sample();
    EXPECT_TRUE(Predicate::predicateWithFormat("sub == %@", {Value::dict({{"title", "Hello World"}, {"n", 3}})})
                    ->evaluateWithObject(object));
    EXPECT_TRUE(Predicate::andPredicateWithSubpredicates({})->evaluateWithObject(object));
    EXPECT_FALSE(Predicate::orPredicateWithSubpredicates({})->evaluateWithObject(object));
    auto five = Predicate::predicateWithFormat("count == 5");
    auto notFive = Predicate::notPredicateWithSubpredicate(five);
    EXPECT_FALSE(notFive->evaluateWithObject(object));
    EXPECT_TRUE(Predicate::orPredicateWithSubpredicates({notFive, five})->evaluateWithObject(object));
    EXPECT_FALSE(Predicate::andPredicateWithSubpredicates({notFive, five})->evaluateWithObject(object));
    EXPECT_TRUE(Predicate::predicateWithValue(true)->evaluateWithObject(Value()));

    auto withVar = Predicate::predicateWithFormat("count == $N AND name BEGINSWITH $P");
    ASSERT_TRUE(withVar);
    EXPECT_TRUE(withVar->evaluateWithObject(object, {{"N", 5}, {"P", "R"}}));
    auto bound = withVar->predicateWithSubstitutionVariables({{"N", 5}, {"P", "X"}});
    ASSERT_TRUE(bound);
    EXPECT_FALSE(bound->evaluateWithObject(object));
    ns::Error error;
    EXPECT_FALSE(withVar->predicateWithSubstitutionVariables({{"N", 5}}, &error));
    EXPECT_EQ(error.code(), ns::FormattingError);

    EXPECT_EQ(Predicate::predicateWithFormat("a == 1 AND (b BEGINSWITH[cd] 'x' OR NOT c != nil)")->predicateFormat(),
              "a == 1 AND (b BEGINSWITH[cd] \"x\" OR NOT c != nil)");
}

TEST(SortDescriptor, ComparatorsAndStableOrder) {
    using C = ns::SortDescriptor::Comparator;
    struct Case {
        const char* a;
        const char* b;
        C comparator;
        int expected;
    } cases[] = {
        {"B", "a", C::Compare, -1},
        {"a", "B", C::CaseInsensitiveCompare, -1},
        {"abc", "ABC", C::CaseInsensitiveCompare, 0},
        {"Émile", "emile", C::CaseInsensitiveCompare, 1},
        {"file2", "file10", C::LocalizedStandardCompare, -1},
        {"file2", "file10", C::Compare, 1},
        {"a", "B", C::LocalizedCaseInsensitiveCompare, -1},
        {"b", "B", C::LocalizedCaseInsensitiveCompare, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        int r = ns::SortDescriptor::compareStrings(c.a, c.b, c.comparator);
        EXPECT_EQ((r > 0) - (r < 0), c.expected);
    }

    Value::Array rows = {
        Value::dict({{"id", 1}, {"title", "b"}}), Value::dict({{"id", 2}, {"title", Value()}}),
        Value::dict({{"id", 3}, {"title", "A"}}), Value::dict({{"id", 4}, {"title", "b"}}),
        Value::dict({{"id", 5}, {"title", "a"}}),
    };
    auto ids = [](const Value::Array& a) {
        std::vector<std::int64_t> out;
        for (const auto& v : a) out.push_back(v["id"].asInt());
        return out;
    };
    auto sorted = rows;
    ns::SortDescriptor::sortArray(sorted, {ns::SortDescriptor("title", true, "caseInsensitiveCompare:")});
    EXPECT_EQ(ids(sorted), (std::vector<std::int64_t>{2, 3, 5, 1, 4})); // nil first, ties in place
    sorted = rows;
    ns::SortDescriptor::sortArray(sorted, {ns::SortDescriptor("title", false)});
    EXPECT_EQ(ids(sorted), (std::vector<std::int64_t>{1, 4, 5, 3, 2}));

    ns::SortDescriptor::registerComparator("lengthCompare:", [](const Value& a, const Value& b) {
        return static_cast<int>(a.asString().size()) - static_cast<int>(b.asString().size());
    });
    Value::Array words = {Value::dict({{"w", "ccc"}}), Value::dict({{"w", "a"}}), Value::dict({{"w", "bb"}})};
    ns::SortDescriptor::sortArray(words, {ns::SortDescriptor("w", true, "lengthCompare:")});
    EXPECT_EQ(words[0]["w"].asString(), "a");
    EXPECT_EQ(words[2]["w"].asString(), "ccc");
}

} // namespace
