#include <gtest/gtest.h>

#include "foundation/RegularExpression.h"
#include "foundation/Strings.h"

using ns::Range;
using ns::RegularExpression;

namespace {
ns::Ref<RegularExpression> re(const char* pattern, unsigned options = 0) {
    ns::Error error;
    auto r = RegularExpression::regularExpressionWithPattern(pattern, options, &error);
    EXPECT_TRUE(r) << pattern << ": " << error.description();
    return r;
}
} // namespace

TEST(RegularExpression, FirstMatchUnderOptions) {
    struct Case {
        const char* pattern;
        unsigned options;
        const char* input;
        const char* match;  // nullptr: no match
    } cases[] = {
        {"b+", 0, "abbbc", "bbb"},
        {"B+", 0, "abbbc", nullptr},
        {"B+", ns::RegularExpressionCaseInsensitive, "abbbc", "bbb"},
        {"a.c", 0, "a\nc", nullptr},
        {"a.c", ns::RegularExpressionDotMatchesLineSeparators, "a\nc", "a\nc"},
        {"^two$", 0, "one\ntwo\nthree", nullptr},
        {"^two$", ns::RegularExpressionAnchorsMatchLines, "one\ntwo\nthree", "two"},
        {"a.c", ns::RegularExpressionIgnoreMetacharacters, "abc a.c", "a.c"},
        {"<b>.*?</b>", 0, "<b>x</b><b>y</b>", "<b>x</b>"},
        {"<b>.*</b>", 0, "<b>x</b><b>y</b>", "<b>x</b><b>y</b>"},
        {"\\w+", 0, "  Grüße!", "Grüße"},
        {"a b # comment", ns::RegularExpressionAllowCommentsAndWhitespace, "xaby", "ab"},
        {".*?([\\w-]+\\.[\\w-]+)$", 0, "a.b.c.d", "a.b.c.d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto r = re(c.pattern, c.options);
        ASSERT_TRUE(r);
        auto m = r->firstMatchInString(c.input);
        if (!c.match) {
            EXPECT_FALSE(m);
            continue;
        }
        ASSERT_TRUE(m);
        EXPECT_EQ(m->string(), c.match);
    }
}

TEST(RegularExpression, CaptureGroupsInUTF16Units) {
    auto r = re("(\\d+)-(x)?(\\d+)");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->numberOfCaptureGroups(), 3u);
    const std::string text = "😀é 12-345 and 6-7";
    auto matches = r->matchesInString(text);
    ASSERT_EQ(matches.size(), 2u);
    const auto& m = matches[0];
    EXPECT_EQ(m.numberOfRanges(), 4u);
    EXPECT_EQ(m.range(), Range(4, 6));  // emoji is two units, é one, space one
    EXPECT_EQ(m.rangeAtIndex(1), Range(4, 2));
    EXPECT_EQ(m.rangeAtIndex(2), Range::notFound());
    EXPECT_EQ(m.rangeAtIndex(3), Range(7, 3));
    EXPECT_EQ(m.stringAtIndex(1), "12");
    EXPECT_EQ(m.stringAtIndex(2), "");
    EXPECT_EQ(m.stringAtIndex(3), "345");
    EXPECT_EQ(m.stringAtIndex(9), "");
    EXPECT_EQ(ns::strings::substringWithRange(text, m.range()), "12-345");
    EXPECT_EQ(matches[1].string(), "6-7");
    EXPECT_EQ(r->numberOfMatchesInString(text), 2u);
    EXPECT_EQ(r->rangeOfFirstMatchInString("none"), Range::notFound());

    // Within a range, anchored at its start.
    EXPECT_EQ(r->matchesInString(text, 0, Range(11, 7)).size(), 1u);
    EXPECT_FALSE(r->firstMatchInString(text, ns::MatchingAnchored));
    EXPECT_TRUE(r->firstMatchInString(text, ns::MatchingAnchored, Range(4, 20)));

    // Relative paths below an application container.
    auto container = re("/Applications?/[^/]+/(.+)");
    auto path = container->firstMatchInString("/data/Applications/6B1F-99/Documents/Music/a.mp3");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->stringAtIndex(1), "Documents/Music/a.mp3");

    // Empty matches advance.
    EXPECT_EQ(re("x*")->numberOfMatchesInString("abc"), 4u);

    int seen = 0;
    r->enumerateMatchesInString(text, 0, Range(0, ns::strings::length(text)),
                                [&](const ns::TextCheckingResult&, bool& stop) { stop = ++seen == 1; });
    EXPECT_EQ(seen, 1);
}

TEST(RegularExpression, ReplacingWithTemplates) {
    auto r = re("(\\w+)@(\\w+)");
    struct Case {
        const char* templ;
        const char* expected;
    } cases[] = {
        {"$2 at $1", "<b at a>, <d at c>"},
        {"\\$1", "<$1>, <$1>"},
        {"$0$0", "<a@ba@b>, <c@dc@d>"},
        {"$10", "<a0>, <c0>"},  // only one group digit exists
        {"$9", "<>, <>"},
        {"$", "<$>, <$>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r->stringByReplacingMatchesInString("<a@b>, <c@d>", c.templ), c.expected) << c.templ;
    EXPECT_EQ(r->stringByReplacingMatchesInString("nothing here", "x"), "nothing here");
    EXPECT_EQ(re("é")->stringByReplacingMatchesInString("😀é😀é", "e"), "😀e😀e");
    std::string literal = "cost: $5 \\o/";
    EXPECT_EQ(re("X")->stringByReplacingMatchesInString("X", RegularExpression::escapedTemplateForString(literal)), literal);
    auto exact = re(RegularExpression::escapedPatternForString("a.b*(c)").c_str());
    EXPECT_EQ(exact->firstMatchInString("xxa.b*(c)")->string(), "a.b*(c)");
    EXPECT_FALSE(exact->firstMatchInString("aXbbc"));
}

TEST(RegularExpression, InvalidPatternsGiveErrors) {
    for (const char* pattern : {"(", "[a-", "a{2,1}", "*x", "\\"}) {
        ns::Error error;
        EXPECT_FALSE(RegularExpression::regularExpressionWithPattern(pattern, 0, &error)) << pattern;
        EXPECT_EQ(error.domain(), ns::CocoaErrorDomain);
        EXPECT_EQ(error.code(), RegularExpression::InvalidPatternError);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
}

TEST(RegularExpression, TimeLimitStopsCatastrophicBacktracking) {
    auto r = re("(a+)+$");
    ASSERT_TRUE(r);
    r->setTimeLimit(20);
    std::string page = "<p>" + std::string(5000, 'a') + "!</p>";
    ns::Error error;
    auto matches = r->matchesInString(page, 0, &error);
    EXPECT_TRUE(matches.empty());
    EXPECT_EQ(error.domain(), ns::RegularExpressionErrorDomain);
    EXPECT_EQ(error.code(), RegularExpression::MatchTimeLimitError);

    ns::Error replaceError;
    EXPECT_EQ(r->stringByReplacingMatchesInString(page, "x", 0, &replaceError), page);
    EXPECT_EQ(replaceError.code(), RegularExpression::MatchTimeLimitError);

    // Matches found before the limit is hit are kept.
    auto two = re("b|(a+)+$");
    two->setTimeLimit(20);
    ns::Error partial;
    EXPECT_EQ(two->matchesInString("b" + page, 0, &partial).size(), 1u);
    EXPECT_EQ(partial.code(), RegularExpression::MatchTimeLimitError);
}
