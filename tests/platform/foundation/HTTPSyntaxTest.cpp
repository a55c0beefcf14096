#include <gtest/gtest.h>

#include "foundation/ASCII.h"
#include "foundation/HTTPSyntax.h"

namespace {

using Span = std::optional<std::pair<std::int64_t, std::int64_t>>;
const Span kUnsatisfiable = std::make_pair(std::int64_t(-1), std::int64_t(-1));

Span span(std::int64_t first, std::int64_t last) { return std::make_pair(first, last); }

} // namespace

TEST(HTTPSyntax, SingleByteRanges) {
    using ns::http::parseByteRange;
    EXPECT_EQ(parseByteRange("bytes=0-3", 10), span(0, 3));
    EXPECT_EQ(parseByteRange("  BYTES= 2 - ", 10), span(2, 9));
    EXPECT_EQ(parseByteRange("bytes=5-99", 10), span(5, 9));
    EXPECT_EQ(parseByteRange("bytes=-4", 10), span(6, 9));
    EXPECT_EQ(parseByteRange("bytes=-40", 10), span(0, 9));
    EXPECT_EQ(parseByteRange("bytes=10-", 10), kUnsatisfiable);
    EXPECT_EQ(parseByteRange("bytes=-0", 10), kUnsatisfiable);
    EXPECT_EQ(parseByteRange("bytes=-5", 0), kUnsatisfiable);
}

TEST(HTTPSyntax, RangesThatAreIgnored) {
    using ns::http::parseByteRange;
    for (const char* h : {"", "bytes", "items=0-1", "bytes=1-2,5-6", "bytes=3-1", "bytes=a-b", "bytes=-",
                          "bytes=1", "bytes=+1-2", "bytes=9999999999999999999-"})
        EXPECT_EQ(parseByteRange(h, 10), std::nullopt) << h;
}

TEST(HTTPSyntax, ReasonPhrases) {
    EXPECT_STREQ(ns::http::reasonPhrase(200), "OK");
    EXPECT_STREQ(ns::http::reasonPhrase(206), "Partial Content");
    EXPECT_STREQ(ns::http::reasonPhrase(404), "Not Found");
    EXPECT_STREQ(ns::http::reasonPhrase(299), "OK");
    EXPECT_STREQ(ns::http::reasonPhrase(499), "Error");
}

TEST(ASCII, FoldsAndTrimsOnlyASCII) {
    EXPECT_EQ(ns::ascii::lowercased("Content-TYPE Ü"), "content-type Ü");
    EXPECT_TRUE(ns::ascii::equalsIgnoringCase("Keep-Alive", "keep-alive"));
    EXPECT_FALSE(ns::ascii::equalsIgnoringCase("keep", "keep-alive"));
    EXPECT_FALSE(ns::ascii::equalsIgnoringCase(std::string("a\0b", 3), "a"));
    EXPECT_EQ(ns::ascii::trimmed(" \t x y\r\n"), "x y");
    EXPECT_EQ(ns::ascii::trimmed(" \r\n\t"), "");
    EXPECT_EQ(ns::ascii::trimmed("\rx\r", " \t"), "\rx\r");
    EXPECT_EQ(ns::ascii::hexDigitValue('7'), 7);
    EXPECT_EQ(ns::ascii::hexDigitValue('b'), 11);
    EXPECT_EQ(ns::ascii::hexDigitValue('F'), 15);
    EXPECT_EQ(ns::ascii::hexDigitValue('g'), -1);
}
