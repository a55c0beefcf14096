#include <gtest/gtest.h>

#include "core/BPRegexSearch.h"

using Match = BPRegexSearch::Match;

TEST(BPRegexSearch, EveryMatchWithItsGroups) {
    auto all = BPRegexSearch::search("(\\w+)=(\\d*)", "a=1 b= c=33");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (Match{"a=1", "a", "1"}));
    EXPECT_EQ(all[1], (Match{"b=", "b", ""}));
    EXPECT_EQ(all[2], (Match{"c=33", "c", "33"}));
}

TEST(BPRegexSearch, GroupThatTookNoPartIsEmpty) {
    EXPECT_EQ(BPRegexSearch::searchFirst("(x)|(y)", "y"), (Match{"y", "", "y"}));
}

TEST(BPRegexSearch, CaseAndDotOptions) {
    EXPECT_TRUE(BPRegexSearch::searchFirst("abc", "ABC").empty());
    EXPECT_EQ(BPRegexSearch::searchFirst("abc", "ABC", false), (Match{"ABC"}));
    // A dot also matches line ends.
    EXPECT_EQ(BPRegexSearch::searchFirst("a.b", "a\nb"), (Match{"a\nb"}));
}

TEST(BPRegexSearch, NoMatchAndBadPatternGiveEmptyArrays) {
    EXPECT_TRUE(BPRegexSearch::searchFirst("(\\w+.mp3)", "text/html").empty());
    EXPECT_TRUE(BPRegexSearch::search("(unclosed", "unclosed").empty());
    EXPECT_TRUE(BPRegexSearch::searchFirst("(unclosed", "unclosed").empty());
    EXPECT_EQ(BPRegexSearch::searchFirst("(\\w+.mp3)", "attachment; name=song.mp3").size(), 2u);
}
