#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/Locale.h"
#include "foundation/Strings.h"

namespace s = ns::strings;
using ns::Range;

TEST(PathUtilities, ComponentOperations) {
    struct Case {
        const char* path;
        const char* last;
        const char* deletingLast;
        const char* extension;
        const char* deletingExtension;
    } cases[] = {
        {"/tmp/scratch.tiff", "scratch.tiff", "/tmp", "tiff", "/tmp/scratch"},
        {"/tmp/scratch", "scratch", "/tmp", "", "/tmp/scratch"},
        {"/tmp/", "tmp", "/", "", "/tmp"},
        {"/tmp/lock/", "lock", "/tmp", "", "/tmp/lock"},
        {"scratch///", "scratch", "", "", "scratch"},
        {"/", "/", "/", "", "/"},
        {"", "", "", "", ""},
        {"scratch.tiff", "scratch.tiff", "", "tiff", "scratch"},
        {".tiff", ".tiff", "", "", ".tiff"},
        {"/a/.profile", ".profile", "/a", "", "/a/.profile"},
        {".scratch.tiff", ".scratch.tiff", "", "tiff", ".scratch"},
        {"a.b.c", "a.b.c", "", "c", "a.b"},
        {"scratch..tiff", "scratch..tiff", "", "tiff", "scratch."},
        {"scratch.bundle/", "scratch.bundle", "", "bundle", "scratch"},
        {"dir.d/file", "file", "dir.d", "", "dir.d/file"},
        {"trailing.", "trailing.", "", "", "trailing."},
        {"//double//slash.mp3", "slash.mp3", "/double", "mp3", "/double/slash"},
        {"/tmp", "tmp", "/", "", "/tmp"},
        {"Müsik/Ünïcode.flac", "Ünïcode.flac", "Müsik", "flac", "Müsik/Ünïcode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(s::lastPathComponent(c.path), c.last);
        EXPECT_EQ(s::deletingLastPathComponent(c.path), c.deletingLast);
        EXPECT_EQ(s::pathExtension(c.path), c.extension);
        EXPECT_EQ(s::deletingPathExtension(c.path), c.deletingExtension);
    }
}

TEST(PathUtilities, Appending) {
    struct Case {
        const char* path;
        const char* component;
        const char* expected;
    } components[] = {
        {"/tmp", "scratch.tiff", "/tmp/scratch.tiff"},
        {"/tmp/", "scratch.tiff", "/tmp/scratch.tiff"},
        {"/", "scratch.tiff", "/scratch.tiff"},
        {"", "scratch.tiff", "scratch.tiff"},
        {"/tmp", "/sub/", "/tmp/sub"},
        {"/tmp/", "", "/tmp"},
        {"a", "b/c", "a/b/c"},
    };
    for (const Case& c : components) EXPECT_EQ(s::appendingPathComponent(c.path, c.component), c.expected) << c.path;

    Case extensions[] = {
        {"/tmp/scratch.old", "tiff", "/tmp/scratch.old.tiff"},
        {"/tmp/scratch.", "tiff", "/tmp/scratch..tiff"},
        {"/tmp/", "tiff", "/tmp.tiff"},
        {"scratch", "tiff", "scratch.tiff"},
        {"/", "tiff", "/"},
        {"", "tiff", ""},
        {"name", "", "name"},
    };
    for (const Case& c : extensions) EXPECT_EQ(s::appendingPathExtension(c.path, c.component), c.expected) << c.path;
}

TEST(PathUtilities, ComponentsAndStandardizing) {
    using V = std::vector<std::string>;
    EXPECT_EQ(s::pathComponents("tmp/scratch"), (V{"tmp", "scratch"}));
    EXPECT_EQ(s::pathComponents("/tmp/scratch"), (V{"/", "tmp", "scratch"}));
    EXPECT_EQ(s::pathComponents("/tmp/scratch/"), (V{"/", "tmp", "scratch", "/"}));
    EXPECT_EQ(s::pathComponents("//a//b"), (V{"/", "a", "b"}));
    EXPECT_EQ(s::pathComponents("/"), (V{"/"}));
    EXPECT_EQ(s::pathComponents(""), V{});
    EXPECT_EQ(s::pathWithComponents({"/", "tmp", "x"}), "/tmp/x");
    EXPECT_EQ(s::pathWithComponents({"a", "b"}), "a/b");

    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    std::string h = s::standardizingPath(home);
    EXPECT_EQ(s::expandingTildeInPath("~"), h);
    EXPECT_EQ(s::expandingTildeInPath("~/Music/"), h + "/Music");
    EXPECT_EQ(s::expandingTildeInPath("/abs/~"), "/abs/~");
    EXPECT_EQ(s::abbreviatingWithTildeInPath(h + "/Music"), "~/Music");
    EXPECT_EQ(s::standardizingPath("/a/./b//c/../d/"), "/a/b/d");
    EXPECT_EQ(s::standardizingPath("/../x"), "/x");
    EXPECT_EQ(s::standardizingPath("a/../b"), "a/../b");
    EXPECT_EQ(s::standardizingPath("~/x/.."), h);
    EXPECT_TRUE(s::isAbsolutePath("/x"));
    EXPECT_TRUE(s::isAbsolutePath("~/x"));
    EXPECT_FALSE(s::isAbsolutePath("x/y"));
    EXPECT_FALSE(s::isAbsolutePath(""));
}

TEST(PercentEscapes, StrictForm) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"abcXYZ019-._~", "abcXYZ019-._~"},
        {"a b", "a%20b"},
        {"&?/+=:#;,@$!'()*", "%26%3F%2F%2B%3D%3A%23%3B%2C%40%24%21%27%28%29%2A"},
        {"100%", "100%25"},
        {"bücher", "b%C3%BCcher"},
        {"😀", "%F0%9F%98%80"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s::percentEncode(c.in), c.out) << c.in;
        EXPECT_EQ(s::removingPercentEncoding(c.out), std::optional<std::string>(c.in)) << c.out;
    }
}

TEST(PercentEscapes, LegacyFormLeavesURLCharacters) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://host/a b?q=1&r=2", "http://host/a%20b?q=1&r=2"},
        {"!$&'()*+,-./:;=?@_~", "!$&'()*+,-./:;=?@_~"},
        {"#", "%23"},
        {"%", "%25"},
        {"\"<>[\\]^`{|}", "%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
        {"tab\there", "tab%09here"},
        {"\x7f", "%7F"},
        {"é", "%C3%A9"},
    };
    for (const Case& c : cases) EXPECT_EQ(s::addingPercentEscapes(c.in), c.out) << c.in;
}

TEST(PercentEscapes, AllowedSetsAndUnescaping) {
    EXPECT_EQ(s::addingPercentEncoding("a b/c?d", ns::CharacterSet::URLPathAllowedCharacterSet()), "a%20b/c%3Fd");
    EXPECT_EQ(s::addingPercentEncoding("k=v&x", ns::CharacterSet::URLQueryAllowedCharacterSet()), "k=v&x");
    auto letters = ns::CharacterSet::letterCharacterSet();
    EXPECT_EQ(s::addingPercentEncoding("äb c", letters), "äb%20c");

    struct Bad {
        const char* in;
    } bad[] = {{"%"}, {"%4"}, {"abc%zz"}, {"%C3"}, {"%FF%FE"}, {"50%"}};
    for (const Bad& b : bad) EXPECT_EQ(s::removingPercentEncoding(b.in), std::nullopt) << b.in;
    EXPECT_EQ(s::removingPercentEncoding("%c3%bc+x"), std::optional<std::string>("ü+x"));
    EXPECT_EQ(s::removingFormEncoding("a+b%2B"), std::optional<std::string>("a b+"));
}

TEST(PercentEscapes, LenientFormKeepsWhatItCannotDecode) {
    EXPECT_EQ(s::percentDecode("a%20b%2fc"), "a b/c");
    EXPECT_EQ(s::percentDecode("%"), "%");
    EXPECT_EQ(s::percentDecode("50%"), "50%");
    EXPECT_EQ(s::percentDecode("%4"), "%4");
    EXPECT_EQ(s::percentDecode("%zz%41"), "%zzA");
    EXPECT_EQ(s::percentDecode("%FF%00x"), std::string("\xFF\0x", 3));
    EXPECT_EQ(s::percentDecode("a+b"), "a+b");
    EXPECT_EQ(s::percentDecode("a+b%2B", true), "a b+");
}

TEST(PercentEscapes, KeepingAChosenSet) {
    EXPECT_EQ(s::percentEncodeKeeping("a b/c;d", "/"), "a%20b/c%3Bd");
    EXPECT_EQ(s::percentEncodeKeeping("a b/c;d", ""), "a%20b%2Fc%3Bd");
    EXPECT_EQ(s::percentEncodeKeeping("é~", "~"), "%C3%A9~");
}

TEST(Strings, FoldingUnderEachOptionSet) {
    struct Case {
        bool ci;
        bool di;
        const char* folded;
        bool equalsResume;
    } cases[] = {
        {false, false, "Résumé", false},
        {true, false, "résumé", false},
        {false, true, "Resume", true},
        {true, true, "resume", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ci ? "c" : "") + (c.di ? "d" : ""));
        EXPECT_EQ(s::fold("Résumé", c.ci, c.di), c.folded);
        EXPECT_EQ(s::isEqualFolded("Résumé", "Resume", c.ci, c.di), c.equalsResume);
        // Decomposed input folds to the same text.
        EXPECT_EQ(s::fold("Re\u0301sume\u0301", c.ci, c.di), c.folded);
    }
    EXPECT_TRUE(s::isEqualFolded("Résumé", "RESUME", true, true));
    EXPECT_FALSE(s::isEqualFolded("Résumé", "RESUME", false, true));
    EXPECT_EQ(s::fold("Straße", true, false), "strasse");
    EXPECT_EQ(s::compare("Résumé", "resume", ns::CaseInsensitiveSearch | ns::DiacriticInsensitiveSearch), ns::OrderedSame);
    EXPECT_NE(s::compare("Résumé", "resume", ns::CaseInsensitiveSearch), ns::OrderedSame);
    EXPECT_EQ(s::compare("Résumé", "Resume", ns::DiacriticInsensitiveSearch), ns::OrderedSame);
}

TEST(Strings, Comparisons) {
    EXPECT_EQ(s::compare("a", "b"), ns::OrderedAscending);
    EXPECT_EQ(s::compare("b", "a"), ns::OrderedDescending);
    EXPECT_EQ(s::compare("é", "e\u0301"), ns::OrderedSame);
    EXPECT_NE(s::compare("é", "e\u0301", ns::LiteralSearch), ns::OrderedSame);
    EXPECT_EQ(s::compare("B", "a"), ns::OrderedAscending);  // by code unit
    EXPECT_EQ(s::caseInsensitiveCompare("B", "a"), ns::OrderedDescending);
    EXPECT_EQ(s::caseInsensitiveCompare("HELLO", "hello"), ns::OrderedSame);
    EXPECT_EQ(s::compare("a10", "a2"), ns::OrderedAscending);
    EXPECT_EQ(s::compare("a10", "a2", ns::NumericSearch), ns::OrderedDescending);
    EXPECT_EQ(s::compare("a007", "a7", ns::NumericSearch), ns::OrderedSame);
    EXPECT_EQ(s::compare("a007", "a7", ns::NumericSearch | ns::ForcedOrderingSearch), ns::OrderedAscending);
    // UTF-16 order: a supplementary character sorts before U+FFxx.
    EXPECT_EQ(s::compare("😀", "\uFF21", ns::LiteralSearch), ns::OrderedAscending);

    EXPECT_EQ(s::localizedCompare("a", "B"), ns::OrderedAscending);
    EXPECT_EQ(s::localizedCompare("a", "A"), ns::OrderedAscending);
    EXPECT_EQ(s::localizedCaseInsensitiveCompare("a", "A"), ns::OrderedSame);
    EXPECT_EQ(s::localizedCompare("é", "f"), ns::OrderedAscending);
}

TEST(Strings, SortKeysOrderAsTheCaseInsensitiveComparison) {
    const char* texts[] = {"abc", "ABD", "ab", "Ab", "", "straße", "STRASSE", "Résumé", "resume", "Zed", "éclair",
                           "Eclair", "😀", "z", "[x]", "_a", "a_"};
    for (const char* a : texts)
        for (const char* b : texts) {
            SCOPED_TRACE(std::string(a) + " / " + b);
            auto ka = s::caseInsensitiveSortKey(a), kb = s::caseInsensitiveSortKey(b);
            int byKeys = ka < kb ? -1 : kb < ka ? 1 : 0;
            EXPECT_EQ(byKeys, int(s::caseInsensitiveCompare(a, b)));
        }
}

TEST(Strings, LocalizedStandardCompareSortsAsFileBrowsers) {
    std::vector<std::string> names = {"track10.mp3", "Track2.mp3", "track1.mp3", "Ärger", "apple", "Zebra",
                                      "track02.mp3", "banana", "Apple"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return s::localizedStandardCompare(a, b) < 0; });
    std::vector<std::string> expected = {"apple", "Apple", "Ärger", "banana", "track1.mp3", "track02.mp3",
                                         "Track2.mp3", "track10.mp3", "Zebra"};
    EXPECT_EQ(names, expected);
    EXPECT_NE(s::localizedStandardCompare("apple", "Apple"), ns::OrderedSame);

    // The locale decides: Swedish sorts "ä" after "z".
    ns::Locale::setCurrentLocale("sv_SE");
    EXPECT_EQ(s::localizedCompare("ä", "z"), ns::OrderedDescending);
    ns::Locale::setCurrentLocale("de_DE");
    EXPECT_EQ(s::localizedCompare("ä", "z"), ns::OrderedAscending);
    EXPECT_EQ(s::compare("ä", "z", 0, ns::Locale("sv_SE")), ns::OrderedDescending);
}

TEST(Strings, LengthsAndUTF16Positions) {
    const std::string text = "a😀é\u0301b";  // a, emoji (2 units), é, combining acute, b
    EXPECT_EQ(s::length(text), 6u);
    EXPECT_EQ(s::codePointCount(text), 5u);
    EXPECT_EQ(s::graphemeCount(text), 4u);
    EXPECT_EQ(s::graphemeCount("👍🏽🇩🇪"), 2u);
    EXPECT_EQ(s::length(""), 0u);
    EXPECT_EQ(s::characterAtIndex(text, 1), 0xD83D);
    EXPECT_EQ(s::characterAtIndex(text, 2), 0xDE00);
    EXPECT_EQ(s::characterAtIndex(text, 99), 0);
    EXPECT_EQ(s::substringToIndex(text, 3), "a😀");
    EXPECT_EQ(s::substringToIndex(text, 2), "a");  // inside the pair: to its start
    EXPECT_EQ(s::substringFromIndex(text, 3), "é\u0301b");
    EXPECT_EQ(s::substringWithRange(text, Range(1, 2)), "😀");
    EXPECT_EQ(s::substringWithRange(text, Range(4, 100)), "\u0301b");
    EXPECT_EQ(s::substringFromIndex(text, 100), "");
    EXPECT_EQ(s::utf8Offset(text, 3), 5u);
    EXPECT_EQ(s::utf16Offset(text, 5), 3u);
    EXPECT_EQ(s::toUTF16("😀").size(), 2u);
    EXPECT_EQ(s::fromUTF16(s::toUTF16(text)), text);
    EXPECT_EQ(s::replacingCharactersInRange(text, Range(1, 2), "-"), "a-é\u0301b");
}

TEST(Strings, MalformedUTF8NeverBreaks) {
    const std::string bad = "ok\xff\xc3(end\xe2\x82";
    EXPECT_FALSE(s::isValidUTF8(bad));
    EXPECT_TRUE(s::isValidUTF8("ü\xEF\xBF\xBD"));
    EXPECT_TRUE(s::isValidUTF8(s::sanitizedUTF8(bad)));
    EXPECT_EQ(s::sanitizedUTF8(bad), "ok\uFFFD\uFFFD(end\uFFFD");
    EXPECT_FALSE(s::isValidUTF8("\xed\xa0\x80"));  // an encoded surrogate
    EXPECT_FALSE(s::isValidUTF8("\xc0\xaf"));      // overlong
    EXPECT_EQ(s::length(bad), 9u);
    EXPECT_EQ(s::fold(bad, true, true), s::fold(s::sanitizedUTF8(bad), true, true));
    EXPECT_EQ(s::rangeOfString(bad, "end"), Range(5, 3));
}

TEST(Strings, RangeOfStringWithOptions) {
    struct Case {
        const char* hay;
        const char* needle;
        unsigned options;
        Range expected;
    } cases[] = {
        {"Hello World", "World", 0, {6, 5}},
        {"Hello World", "world", 0, Range::notFound()},
        {"Hello World", "world", ns::CaseInsensitiveSearch, {6, 5}},
        {"abcabc", "bc", ns::BackwardsSearch, {4, 2}},
        {"abcabc", "bc", ns::AnchoredSearch, Range::notFound()},
        {"abcabc", "ab", ns::AnchoredSearch, {0, 2}},
        {"abcabc", "bc", ns::AnchoredSearch | ns::BackwardsSearch, {4, 2}},
        {"😀 Résumé", "resume", ns::CaseInsensitiveSearch | ns::DiacriticInsensitiveSearch, {3, 6}},
        {"😀 Résumé", "Resume", 0, Range::notFound()},
        {"😀 Re\u0301sume\u0301", "Résumé", 0, {3, 8}},
        {"😀 Re\u0301sume\u0301", "Re", 0, Range::notFound()},  // would split é
        {"😀 Re\u0301sume\u0301", "Re", ns::DiacriticInsensitiveSearch, {3, 3}},
        {"STRASSE", "straße", ns::CaseInsensitiveSearch, {0, 7}},
        {"ＡＢＣ", "abc", ns::CaseInsensitiveSearch | ns::WidthInsensitiveSearch, {0, 3}},
        {"", "a", 0, Range::notFound()},
        {"abc", "", 0, Range::notFound()},
        {"x123y", "[0-9]+", ns::RegularExpressionSearch, {1, 3}},
        // ASCII on both sides folded byte by byte, with every option the folding path takes.
        {"Amber BLUE 12", "er 12", ns::CaseInsensitiveSearch, Range::notFound()},
        {"Amber BLUE 12", "BLUE 1", ns::CaseInsensitiveSearch, {6, 6}},
        {"Amber blue", "AMB", ns::CaseInsensitiveSearch | ns::AnchoredSearch, {0, 3}},
        {"xAmber blue", "AMB", ns::CaseInsensitiveSearch | ns::AnchoredSearch, Range::notFound()},
        {"abAB", "ab", ns::CaseInsensitiveSearch | ns::BackwardsSearch, {2, 2}},
        {"Tide", "TIDE", ns::CaseInsensitiveSearch | ns::DiacriticInsensitiveSearch | ns::WidthInsensitiveSearch, {0, 4}},
        {"[Tide]", "[t", ns::CaseInsensitiveSearch | ns::LiteralSearch, {0, 2}},
        {"Tide", "tidé", ns::CaseInsensitiveSearch, Range::notFound()},
        {"Tide", "tidé", ns::CaseInsensitiveSearch | ns::DiacriticInsensitiveSearch, {0, 4}},
        {"tidé", "TIDE", ns::CaseInsensitiveSearch | ns::DiacriticInsensitiveSearch, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hay) + " / " + c.needle);
        EXPECT_EQ(s::rangeOfString(c.hay, c.needle, c.options), c.expected);
    }
    EXPECT_EQ(s::rangeOfString("abcabc", "abc", 0, Range(1, 5)), Range(3, 3));
    EXPECT_EQ(s::rangeOfString("abcabc", "abc", 0, Range(1, 4)), Range::notFound());
    // A search range past a non-ASCII head keeps UTF-16 positions.
    EXPECT_EQ(s::rangeOfString("😀 ABC abc", "abc", ns::CaseInsensitiveSearch, Range(4, 7)), Range(7, 3));
    EXPECT_TRUE(s::contains("Download.MP4", ".mp4", ns::CaseInsensitiveSearch));
    EXPECT_TRUE(s::localizedCaseInsensitiveContains("Über", "üBE"));
    EXPECT_FALSE(s::contains("abc", "d"));
    EXPECT_TRUE(s::hasPrefix("http://x", "http"));
    EXPECT_FALSE(s::hasPrefix("http", ""));
    EXPECT_TRUE(s::hasSuffix("a.mp3", ".mp3"));
    EXPECT_FALSE(s::hasSuffix("mp3", "a.mp3"));
    EXPECT_EQ(s::rangeOfCharacterFromSet("ab1c2", ns::CharacterSet::decimalDigitCharacterSet()), Range(2, 1));
    EXPECT_EQ(s::rangeOfCharacterFromSet("ab1c2", ns::CharacterSet::decimalDigitCharacterSet(), ns::BackwardsSearch),
              Range(4, 1));
}

TEST(Strings, CaseMapping) {
    EXPECT_EQ(s::lowercase("ÄBC İ"), "äbc i̇");
    EXPECT_EQ(s::uppercase("straße"), "STRASSE");
    EXPECT_EQ(s::lowercase("TITLE", ns::Locale("tr_TR")), "tıtle");
    EXPECT_EQ(s::uppercase("istanbul", ns::Locale("tr_TR")), "İSTANBUL");
    EXPECT_EQ(s::capitalized("hello wORLD\tfoo-bar élan"), "Hello World\tFoo-bar Élan");
    EXPECT_EQ(s::capitalized(""), "");
}

TEST(Strings, SplittingTrimmingReplacing) {
    using V = std::vector<std::string>;
    EXPECT_EQ(s::componentsSeparatedByString("a,,b", ","), (V{"a", "", "b"}));
    EXPECT_EQ(s::componentsSeparatedByString("", ","), (V{""}));
    EXPECT_EQ(s::componentsSeparatedByString("abc", ""), (V{"abc"}));
    EXPECT_EQ(s::componentsSeparatedByString("a<>b<>", "<>"), (V{"a", "b", ""}));
    EXPECT_EQ(s::componentsSeparatedByCharactersInSet("a b\nc", ns::CharacterSet::whitespaceAndNewlineCharacterSet()),
              (V{"a", "b", "c"}));
    EXPECT_EQ(s::componentsSeparatedByCharactersInSet("x—y", ns::CharacterSet::characterSetWithCharactersInString("—")),
              (V{"x", "y"}));
    EXPECT_EQ(s::componentsJoinedByString({"a", "b", "c"}, ", "), "a, b, c");

    EXPECT_EQ(s::trimmingWhitespace(" \t a b \n"), "a b \n");
    EXPECT_EQ(s::trimmingWhitespaceAndNewlines("\u00a0\r\n a b \n\u2003"), "a b");
    EXPECT_EQ(s::trimmingWhitespaceAndNewlines(" \n "), "");
    EXPECT_EQ(s::trimming("//path//", ns::CharacterSet::characterSetWithCharactersInString("/")), "path");
    EXPECT_EQ(s::trimming("«ü»", ns::CharacterSet::characterSetWithCharactersInString("«»")), "ü");
    auto notDigits = ns::CharacterSet::decimalDigitCharacterSet().invertedSet();
    EXPECT_EQ(s::trimming("abc123def", notDigits), "123");
    // Tails that end in ASCII, in other characters and in malformed bytes.
    EXPECT_EQ(s::trimmingWhitespaceAndNewlines("  Résumé  "), "Résumé");
    EXPECT_EQ(s::trimmingWhitespaceAndNewlines(" a \u2003"), "a");
    EXPECT_EQ(s::trimmingWhitespaceAndNewlines(" é \u2003 \n"), "é");
    EXPECT_EQ(s::trimmingWhitespaceAndNewlines("x \xC3"), "x \xC3");
    EXPECT_EQ(s::trimmingWhitespaceAndNewlines("\xE2\x80 x "), "\xE2\x80 x");
    EXPECT_EQ(s::trimmingWhitespaceAndNewlines("a"), "a");
    EXPECT_EQ(s::trimmingWhitespaceAndNewlines("   "), "");

    EXPECT_EQ(s::replacingOccurrences("a.b.c", ".", "/"), "a/b/c");
    EXPECT_EQ(s::replacingOccurrences("aaa", "aa", "b"), "ba");
    EXPECT_EQ(s::replacingOccurrences("abc", "", "x"), "abc");
    EXPECT_EQ(s::replacingOccurrences("Résumé résumé", "RESUME", "cv", ns::CaseInsensitiveSearch | ns::DiacriticInsensitiveSearch),
              "cv cv");
    EXPECT_EQ(s::replacingOccurrences("x1y22", "[0-9]+", "<$0>", ns::RegularExpressionSearch), "x<1>y<22>");
    EXPECT_EQ(s::replacingOccurrences("abab", "ab", "X", ns::AnchoredSearch | ns::LiteralSearch), "Xab");
}

TEST(Strings, NumbersAndHex) {
    struct Case {
        const char* text;
        int i;
        long long ll;
        double d;
        bool b;
    } cases[] = {
        {"42", 42, 42, 42, true},
        {"  -17abc", -17, -17, -17, true},
        {"+3.75", 3, 3, 3.75, true},
        {"abc", 0, 0, 0, false},
        {"", 0, 0, 0, false},
        {"99999999999", 2147483647, 99999999999LL, 99999999999.0, true},
        {"-99999999999999999999", -2147483647 - 1, INT64_MIN, -99999999999999999999.0, true},
        {"YES", 0, 0, 0, true},
        {"true", 0, 0, 0, true},
        {"no", 0, 0, 0, false},
        {"007", 7, 7, 7, true},
        {"0", 0, 0, 0, false},
        {".5e1", 0, 0, 5, false},
        {"inf", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(s::intValue(c.text), c.i);
        EXPECT_EQ(s::longLongValue(c.text), c.ll);
        EXPECT_DOUBLE_EQ(s::doubleValue(c.text), c.d);
        EXPECT_EQ(s::boolValue(c.text), c.b);
    }
    EXPECT_EQ(s::hexString(std::string("\x00\xab\xff", 3)), "00abff");
    EXPECT_EQ(s::hexString(std::string("\xab"), true), "AB");
    EXPECT_EQ(s::bytesFromHex("00 AB ff"), (std::optional<std::vector<std::uint8_t>>({0, 0xab, 0xff})));
    EXPECT_EQ(s::bytesFromHex("abc"), std::nullopt);
    EXPECT_EQ(s::bytesFromHex("zz"), std::nullopt);
}

TEST(CharacterSet, MembershipAndEditing) {
    auto ws = ns::CharacterSet::whitespaceCharacterSet();
    EXPECT_TRUE(ws.characterIsMember(' '));
    EXPECT_TRUE(ws.characterIsMember('\t'));
    EXPECT_FALSE(ws.characterIsMember('\n'));
    EXPECT_TRUE(ns::CharacterSet::newlineCharacterSet().characterIsMember(0x2028));
    EXPECT_TRUE(ns::CharacterSet::alphanumericCharacterSet().characterIsMember(U'ß'));
    EXPECT_TRUE(ns::CharacterSet::decimalDigitCharacterSet().characterIsMember(U'٣'));
    EXPECT_FALSE(ns::CharacterSet::URLQueryAllowedCharacterSet().characterIsMember('#'));
    EXPECT_TRUE(ns::CharacterSet::URLHostAllowedCharacterSet().characterIsMember('['));

    // Copies are independent once changed.
    auto set = ns::CharacterSet::characterSetWithCharactersInString("ab😀");
    auto copy = set;
    copy.removeCharactersInString("a");
    copy.addCharactersInRange('0', 10);
    EXPECT_TRUE(set.characterIsMember('a'));
    EXPECT_FALSE(set.characterIsMember('5'));
    EXPECT_FALSE(copy.characterIsMember('a'));
    EXPECT_TRUE(copy.characterIsMember('5'));
    EXPECT_TRUE(copy.characterIsMember(U'😀'));
    auto standard = ns::CharacterSet::whitespaceCharacterSet();
    standard.addCharactersInString("x");
    EXPECT_FALSE(ns::CharacterSet::whitespaceCharacterSet().characterIsMember('x'));
    EXPECT_TRUE(ns::CharacterSet().isEmpty());
    EXPECT_TRUE(ns::CharacterSet().invertedSet().characterIsMember('q'));
}

TEST(Strings, HTMLEscapingAndUTF8Appending) {
    EXPECT_EQ(ns::strings::escapingHTML("<a href=\"x\">Tom & Jerry's</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
    std::string s;
    for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) ns::strings::appendUTF8(s, c);
    EXPECT_EQ(s, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}
