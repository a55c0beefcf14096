#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "foundation/DataIO.h"
#include "foundation/JSON.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/PropertyList.h"
#include "SameValue.h"
#include "support/TempDir.h"

using ns::Bytes;
using ns::Error;
using ns::PropertyList;
using ns::Value;
using testsupport::sameValue;
using Format = ns::PropertyList::Format;

namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One value of every kind, with the edges of each encoding (integer widths,
// 15+ element counts, non-ASCII and astral characters).
Value everyKind(bool wholeSecondDates) {
    Value::Array ints;
    for (std::int64_t i : {std::int64_t(0), std::int64_t(1), std::int64_t(-1), std::int64_t(255), std::int64_t(256),
                           std::int64_t(65535), std::int64_t(65536), std::int64_t(4294967295LL),
                           std::int64_t(4294967296LL), std::numeric_limits<std::int64_t>::max(),
                           std::numeric_limits<std::int64_t>::min()})
        ints.emplace_back(i);
    Bytes blob(300);
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);
    Value v;
    v["ints"] = Value(ints);
    v["reals"] = Value::array({0.1, -2.5e-300, 1e300, 1.0, -0.0, 5e-324});
    v["bools"] = Value::array({true, false});
    v["strings"] = Value::array({"", "plain", "h\u00e9llo w\u00f6rld", "\u65e5\u672c\u8a9e", "\U0001F600 astral",
                                 "<a & b> \"quoted\" 'single'", "line\nbreak\ttab\r", "a string longer than fifteen"});
    v["data"] = Value::array({Bytes{}, Bytes{0, 1, 255}, blob});
    double t = wholeSecondDates ? 432000000.0 : 432000000.123456789;
    v["dates"] = Value::array({ns::Date::fromReference(t), ns::Date::fromReference(-86400.0 * 365 * 200),
                               ns::Date::distantFuture()});
    v["empty array"] = Value::array();
    v["empty dict"] = Value::dict();
    Value::Array many;
    for (int i = 0; i < 20; ++i) many.emplace_back(i);
    v["many"] = Value(many);
    v["k\u00e9y \u65e5"] = Value::dict({{"nested", Value::array({Value::array({Value::dict({{"deep", 1}})})})}});
    return v;
}

// Assembles a binary property list from encoded objects (marker, payload and
// references already in place).
Bytes bplist(const std::vector<Bytes>& objects, std::uint64_t top = 0, std::uint8_t offSize = 1,
             std::uint8_t refSize = 1) {
    Bytes out = bytes("bplist00");
    std::vector<std::uint64_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), o.begin(), o.end());
    }
    auto be = [&](std::uint64_t v, unsigned size) {
        for (unsigned i = size; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    std::uint64_t table = out.size();
    for (auto off : offsets) be(off, offSize);
    out.insert(out.end(), 6, 0);
    out.push_back(offSize);
    out.push_back(refSize);
    be(objects.size(), 8);
    be(top, 8);
    be(table, 8);
    return out;
}

// Trailer fields, counted from the end.
void patch(Bytes& b, std::size_t fromEnd, std::uint64_t value, unsigned size) {
    std::size_t at = b.size() - fromEnd;
    for (unsigned i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
}

Value roundTrip(const Value& v, Format f, Error* error = nullptr) {
    Error e;
    Bytes data = PropertyList::write(v, f, &e);
    EXPECT_EQ(e.code(), 0) << e.description();
    Format read = Format::OpenStep;
    Value back = PropertyList::read(data, error, &read);
    EXPECT_EQ(read, f);
    return back;
}

} // namespace

TEST(PropertyList, EveryKindRoundTripsInBothForms) {
    Value binary = everyKind(false);
    EXPECT_TRUE(sameValue(roundTrip(binary, Format::Binary), binary));
    // XML keeps whole seconds of dates, as the platform's writer does.
    Value xml = everyKind(true);
    EXPECT_TRUE(sameValue(roundTrip(xml, Format::XML), xml));
    Value fractional = Value::array({ns::Date::fromReference(10.75)});
    EXPECT_EQ(roundTrip(fractional, Format::XML).at(0).asDate().timeIntervalSinceReferenceDate(), 10.0);
}

TEST(PropertyList, ScalarRootsAndSpecialReals) {
    for (Format f : {Format::Binary, Format::XML}) {
        for (const Value& v : {Value(7), Value("only"), Value(true), Value(Bytes{1, 2}),
                               Value(std::numeric_limits<double>::infinity()),
                               Value(-std::numeric_limits<double>::infinity()), Value(std::nan(""))}) {
            SCOPED_TRACE(v.description());
            EXPECT_TRUE(sameValue(roundTrip(v, f), v));
        }
    }
}

TEST(PropertyList, ReadsWhatAnotherImplementationWrote) {
    Value expected;
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    expected["int"] = 42;
    expected["negative"] = -7;
    expected["big"] = (std::int64_t(1) << 40) + 3;
    expected["min"] = std::numeric_limits<std::int64_t>::min();
    expected["real"] = 0.1;
    expected["true"] = true;
    expected["false"] = false;
    expected["ascii"] = "plain text";
    expected["unicode"] = "h\u00e9llo w\u00f6rld \u65e5\u672c \U0001F600";
    expected["escapes"] = "<a & b>";
    expected["empty"] = "";
    expected["data"] = all;
    expected["date"] = ns::Date::fromUnix(1410602400); // 2014-09-13 10:00:00 UTC
    expected["list"] = Value::array({1, "two", Value::array({3.5, Value::array()}), Value::dict()});
    expected["nested"] = Value::dict({{"k\u00e9y", Value::dict({{"deeper", Value::array({true, false})}})}});
    for (const char* name : {"foundation/kinds.bplist", "foundation/kinds.xml"}) {
        SCOPED_TRACE(name);
        Error e;
        Value v = PropertyList::readFile(support::fixturePath(name), &e);
        ASSERT_EQ(e.code(), 0) << e.description();
        EXPECT_TRUE(sameValue(v, expected));
    }
}

TEST(PropertyList, AnotherImplementationReadsWhatWeWrote) {
    // libplist as the peer: ours → libplist → ours must keep every value.
    Value v = everyKind(true);
    v.remove("dates"); // the peer's dates are 32-bit seconds
    v["dates"] = Value::array({ns::Date::fromReference(432000000.0)});
    v["strings"].mutableArray().pop_back();
    for (Format f : {Format::Binary, Format::XML}) {
        Bytes ours = PropertyList::write(v, f);
        plist_t node = nullptr;
        if (f == Format::Binary)
            plist_from_bin(reinterpret_cast<const char*>(ours.data()), static_cast<std::uint32_t>(ours.size()), &node);
        else
            plist_from_xml(reinterpret_cast<const char*>(ours.data()), static_cast<std::uint32_t>(ours.size()), &node);
        ASSERT_NE(node, nullptr);
        char* out = nullptr;
        std::uint32_t len = 0;
        // Cross over: what the peer writes in the other form.
        if (f == Format::Binary) plist_to_xml(node, &out, &len);
        else plist_to_bin(node, &out, &len);
        plist_free(node);
        Bytes theirs(out, out + len);
        free(out);
        Error e;
        Value back = PropertyList::read(theirs, &e);
        EXPECT_EQ(e.code(), 0) << e.description();
        EXPECT_TRUE(sameValue(back, v));
    }
}

TEST(PropertyList, ArchiveReferencesAreOneEntryDictionaries) {
    Value v = Value::dict({{"root", ns::Value::dict({{"CF$UID", 5}})}});
    Bytes binary = PropertyList::write(v, Format::Binary);
    // The reference is a UID object (marker 0x80), not a dictionary.
    EXPECT_NE(std::find(binary.begin(), binary.end(), std::uint8_t(0x80)), binary.end());
    EXPECT_TRUE(sameValue(PropertyList::read(binary), v));
    EXPECT_TRUE(sameValue(roundTrip(v, Format::XML), v));
}

TEST(PropertyList, ValuesNoPropertyListHoldsAreRefused) {
    struct Obj : ns::Object {};
    for (const Value& v : {Value(), Value::array({Value()}), Value::dict({{"o", Value(ns::make<Obj>())}}),
                           Value(std::string("\xff\xfe bad utf-8"))}) {
        for (Format f : {Format::Binary, Format::XML, Format::OpenStep}) {
            SCOPED_TRACE(v.description());
            Error e;
            EXPECT_TRUE(PropertyList::write(v, f, &e).empty());
            EXPECT_TRUE(e.is(ns::CocoaErrorDomain, ns::PropertyListWriteInvalidError)) << e.description();
        }
        EXPECT_FALSE(PropertyList::isValid(v));
    }
    Value deep = Value(1);
    for (int i = 0; i < PropertyList::kMaxDepth + 5; ++i) deep = Value::array({deep});
    Error e;
    EXPECT_TRUE(PropertyList::write(deep, Format::Binary, &e).empty());
    EXPECT_EQ(e.code(), ns::PropertyListWriteInvalidError);
}

TEST(PropertyList, TruncatedBinaryAtEveryLengthFails) {
    Bytes good = PropertyList::write(everyKind(false), Format::Binary);
    // Shorter than the magic, "bplis" would read as an old-style bare string.
    for (std::size_t n = 6; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        Error e;
        Value v = PropertyList::read(cut, &e);
        ASSERT_TRUE(v.isNull()) << n;
        ASSERT_TRUE(e.is(ns::CocoaErrorDomain, ns::PropertyListReadCorruptError)) << n << " " << e.description();
    }
}

TEST(PropertyList, MalformedBinaryGivesAnError) {
    const Bytes one = bplist({{0x10, 0x01}});
    auto with = [&](std::size_t fromEnd, std::uint64_t value, unsigned size) {
        Bytes b = one;
        patch(b, fromEnd, value, size);
        return b;
    };
    // 600 arrays, each holding the next: deeper than the reader allows.
    std::vector<Bytes> chain;
    for (int i = 0; i < 600; ++i) chain.push_back({0xA1, static_cast<std::uint8_t>((i + 1) >> 8), static_cast<std::uint8_t>(i + 1)});
    chain.push_back({0x09});
    // 64 arrays each holding the next twice: 2^64 values once expanded.
    std::vector<Bytes> doubling;
    for (int i = 0; i < 64; ++i) doubling.push_back({0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
    doubling.push_back({0x10, 0x01});

    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"wrong magic", [&] { Bytes b = one; b[5] = 'x'; return b; }()},
        {"unsupported version", [&] { Bytes b = one; b[7] = '1'; return b; }()},
        {"only a header", bytes("bplist00")},
        {"offset size 0", with(26, 0, 1)},
        {"offset size 9", with(26, 9, 1)},
        {"reference size 0", with(25, 0, 1)},
        {"no objects", with(24, 0, 8)},
        {"huge object count", with(24, std::uint64_t(1) << 60, 8)},
        {"top object beyond the count", with(16, 1, 8)},
        {"offset table beyond the data", with(8, 1u << 20, 8)},
        {"offset table inside the header", with(8, 2, 8)},
        {"object offset into the trailer", [&] { Bytes b = one; b[10] = 40; return b; }()},
        {"object offset into the header", [&] { Bytes b = one; b[10] = 3; return b; }()},
        {"reference to a missing object", bplist({{0xA1, 0x05}, {0x09}})},
        {"array containing itself", bplist({{0xA1, 0x00}})},
        {"cycle through two arrays", bplist({{0xA1, 0x01}, {0xA1, 0x00}})},
        {"dictionary containing itself", bplist({{0xD1, 0x01, 0x00}, {0x51, 'k'}})},
        {"huge array count", bplist({{0xAF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0, 0x01}, {0x09}})},
        {"huge string count", bplist({{0x5F, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0}})},
        {"huge UTF-16 count", bplist({{0x6F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
        {"array count past the data", bplist({{0xA9, 0x00}})},
        {"string past the data", bplist({{0x58, 'a', 'b'}})},
        {"length that is not an integer", bplist({{0x5F, 0x20, 0, 0, 0, 0}})},
        {"dictionary key that is not a string", bplist({{0xD1, 0x01, 0x01}, {0x10, 0x01}})},
        {"integer of 32 bytes", bplist({{0x15, 0, 0, 0, 0}})},
        {"real of 1 byte", bplist({{0x21, 0}})},
        {"date of 4 bytes", bplist({{0x32, 0, 0, 0, 0}})},
        {"UID of 9 bytes", bplist({{0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0}})},
        {"null object", bplist({{0x00}})},
        {"fill object", bplist({{0x0F}})},
        {"unknown marker", bplist({{0xF0}})},
        {"invalid UTF-8 string", bplist({{0x72, 0xC3, 0x28}})},
        {"nesting too deep", bplist(chain, 0, 2, 2)},
        {"exponential sharing", bplist(doubling)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error e;
        Value v = PropertyList::read(c.data, &e);
        EXPECT_TRUE(v.isNull()) << v.description();
        EXPECT_TRUE(e.is(ns::CocoaErrorDomain, ns::PropertyListReadCorruptError)) << e.description();
    }
    // The sanity check behind the table: the unpatched file is fine.
    EXPECT_EQ(PropertyList::read(one).asInt(), 1);
}

TEST(PropertyList, MalformedXMLGivesAnError) {
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    std::string deep = head;
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    const char* cases[] = {
        "",
        "<plist>",
        "<plist></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><array><string>x</array></string></plist>",
        "<plist><integer>12abc</integer></plist>",
        "<plist><integer>99999999999999999999999</integer></plist>",
        "<plist><real>1.5.5</real></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><date>2014-13-01T00:00:00Z</date></plist>",
        "<plist><data>not*base64</data></plist>",
        "<plist><string>&unknown;</string></plist>",
        "<plist><string>&#0;</string></plist>",
        "<plist><string>&#xD800;</string></plist>",
        "<plist><string>a<b/>c</string></plist>",
        "<plist><widget/></plist>",
        "<plist><true/></plist> trailing",
        "<plist><string>unterminated",
        "<plist><!-- unterminated comment",
        "<plist><string><![CDATA[unterminated</string></plist>",
        "<plist><string>\xff\xfe\xfd</string></plist>",
        "<!DOCTYPE plist [ <!ENTITY a \"aaaaaaaaaa\"> ]><plist><string>&a;</string></plist>",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        Error e;
        Value v = PropertyList::read(bytes(text), &e);
        EXPECT_TRUE(v.isNull()) << v.description();
        EXPECT_TRUE(e.is(ns::CocoaErrorDomain, ns::PropertyListReadCorruptError)) << e.description();
    }
    Error e;
    EXPECT_TRUE(PropertyList::read(bytes(deep), &e).isNull());
    EXPECT_EQ(e.code(), ns::PropertyListReadCorruptError);
}

TEST(PropertyList, LenientXMLThatThePlatformWrites) {
    struct Case {
        const char* text;
        Value expected;
    } cases[] = {
        {"<plist><string>a\x01" "b</string></plist>", Value("a\x01" "b")},
        {"<plist><string><![CDATA[<raw & text>]]></string></plist>", Value("<raw & text>")},
        {"<plist><string>caf&#233; &#x1F600;</string></plist>", Value("caf\u00e9 \U0001F600")},
        {"<plist><integer>0x1F</integer></plist>", Value(31)},
        {"<plist><integer> -12 </integer></plist>", Value(-12)},
        {"<plist><real>+infinity</real></plist>", Value(std::numeric_limits<double>::infinity())},
        {"<plist><date>2001-01-01T00:01:40.5Z</date></plist>", Value(ns::Date::fromReference(100.5))},
        {"<plist><true></true></plist>", Value(true)},
        {"<plist><string/></plist>", Value("")},
        {"<dict><key>bare</key><false/></dict>", Value::dict({{"bare", false}})},
        {"\xEF\xBB\xBF<plist><!-- c --><array><integer>1</integer><!-- d --></array></plist>", Value::array({1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Error e;
        EXPECT_TRUE(sameValue(PropertyList::read(bytes(c.text), &e), c.expected)) << e.description();
    }
}

TEST(PropertyList, OldStyleText) {
    Error e;
    Value v = PropertyList::read(bytes("// comment\n{ a = (1, \"two\", <0fbd 77>); \"b c\" = { d = e; }; /* x */ }"), &e);
    ASSERT_EQ(e.code(), 0) << e.description();
    EXPECT_TRUE(sameValue(v, Value::dict({{"a", Value::array({"1", "two", Bytes{0x0f, 0xbd, 0x77}})},
                                          {"b c", Value::dict({{"d", "e"}})}})));
    EXPECT_TRUE(sameValue(PropertyList::read(bytes("<0fbd>")), Value(Bytes{0x0f, 0xbd})));
    EXPECT_TRUE(sameValue(PropertyList::read(bytes("key = value;")), Value::dict({{"key", "value"}})));
    Error w;
    EXPECT_TRUE(PropertyList::write(v, Format::OpenStep, &w).empty());
    EXPECT_EQ(w.code(), ns::PropertyListWriteInvalidError);
}

TEST(PropertyList, StringsTables) {
    std::string text =
        "/* A table */\n"
        "\"Hello\" = \"Bonjour\";\n"
        "// line comment\n"
        "\"Quote \\\"x\\\"\" = \"Tab\\tNew\\nline \\\\ back\";\n"
        "\"Unicode\" = \"\\U00e9t\\u00E9 \\UD83D\\UDE00\";\n"
        "\"Octal\" = \"\\101\";\n"
        "Bare = Word;\n"
        "\"Same\";\n"
        "\"Multi\" = \"caf\u00e9 \u65e5\";\n";
    Value expected = Value::dict({{"Hello", "Bonjour"},
                                  {"Quote \"x\"", "Tab\tNew\nline \\ back"},
                                  {"Unicode", "\u00e9t\u00e9 \U0001F600"},
                                  {"Octal", "A"},
                                  {"Bare", "Word"},
                                  {"Same", "Same"},
                                  {"Multi", "caf\u00e9 \u65e5"}});
    Error e;
    EXPECT_TRUE(sameValue(PropertyList::readStrings(bytes(text), &e), expected)) << e.description();

    // The same table in UTF-16, both byte orders, with their marks.
    std::u16string wide;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<std::size_t>(n);
        wide += static_cast<char16_t>(cp);
    }
    for (bool little : {true, false}) {
        Bytes b = little ? Bytes{0xFF, 0xFE} : Bytes{0xFE, 0xFF};
        for (char16_t u : wide) {
            std::uint8_t lo = u & 0xFF, hi = u >> 8;
            b.push_back(little ? lo : hi);
            b.push_back(little ? hi : lo);
        }
        Error e16;
        EXPECT_TRUE(sameValue(PropertyList::readStrings(b, &e16), expected)) << e16.description();
    }
    EXPECT_TRUE(sameValue(PropertyList::readStrings(bytes("  /* only a comment */ ")), Value::dict()));
}

TEST(PropertyList, MalformedStringsNameTheLine) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"\"a\" = \"b\";\n\"c\" = \"d\"\n\"e\" = \"f\";", "line 3"},
        {"\"a\" = \"b\";\n\"c\" = ;", "line 2"},
        {"\"a\" = \"unterminated;", "line 1"},
        {"\"a\" \"b\";", "line 1"},
        {"/* open comment", "line 1"},
        {"\"a\" = \"\\U12\";", "line 1"},
        {"\"a\" = <0g>;", "line 1"},
        {"\"a\" = (1, 2;", "line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Error e;
        EXPECT_TRUE(PropertyList::readStrings(bytes(c.text), &e).isNull());
        EXPECT_EQ(e.code(), ns::PropertyListReadCorruptError);
        EXPECT_NE(e.userInfo()["NSDebugDescription"].asString().find(c.line), std::string::npos)
            << e.userInfo()["NSDebugDescription"].asString();
    }
    std::string deep = "a = ";
    for (int i = 0; i < 100000; ++i) deep += "(";
    Error e;
    EXPECT_TRUE(PropertyList::readStrings(bytes(deep), &e).isNull());
    EXPECT_EQ(e.code(), ns::PropertyListReadCorruptError);
}

TEST(PropertyList, Files) {
    support::TempDir dir;
    Value v = everyKind(true);
    for (Format f : {Format::Binary, Format::XML}) {
        std::string path = dir.file(f == Format::Binary ? "v.bplist" : "v.xml");
        Error e;
        ASSERT_TRUE(PropertyList::writeFile(v, path, f, &e)) << e.description();
        Format read;
        EXPECT_TRUE(sameValue(PropertyList::readFile(path, &e, &read), v));
        EXPECT_EQ(read, f);
    }
    Error missing;
    EXPECT_TRUE(PropertyList::readFile(dir.file("none.plist"), &missing).isNull());
    EXPECT_TRUE(missing.is(ns::CocoaErrorDomain, ns::FileReadNoSuchFileError));
    EXPECT_EQ(missing.userInfo()[ns::FilePathErrorKey].asString(), dir.file("none.plist"));

    Error corrupt;
    EXPECT_TRUE(PropertyList::readFile(dir.write("bad.plist", "<plist><oops"), &corrupt).isNull());
    EXPECT_EQ(corrupt.code(), ns::PropertyListReadCorruptError);
    EXPECT_EQ(corrupt.userInfo()[ns::FilePathErrorKey].asString(), dir.file("bad.plist"));

    Error folder;
    EXPECT_FALSE(PropertyList::writeFile(v, dir.file("no/such/folder/x.plist"), Format::XML, &folder));
    EXPECT_TRUE(folder.is(ns::CocoaErrorDomain, ns::FileNoSuchFileError)) << folder.description();
}

// Random damage to valid inputs of every reader: each must answer or fail, never crash.
TEST(Readers, SurviveRandomMutations) {
    struct Sample {
        const char* name;
        Bytes data;
        int kind; // 0 property list, 1 strings, 2 JSON, 3 keyed archive
    };
    Value v = everyKind(true);
    std::vector<Sample> samples = {
        {"binary", PropertyList::write(v, Format::Binary), 0},
        {"xml", PropertyList::write(v, Format::XML), 0},
        {"openstep", bytes("{ a = (1, \"two\", <0fbd77>); \"b\" = { c = \"d\\n\\U00e9\"; }; }"), 0},
        {"strings", bytes("/* c */ \"k\" = \"v\";\n\"\\U00e9\" = \"\\\"q\\\"\";\nbare;"), 1},
        {"json", bytes("{\"a\": [1, 2.5, true, null, \"\\u00e9\\ud83d\\ude00\"], \"b\": {\"c\": -1e10}}"), 2},
        {"archive", ns::KeyedArchiver::archivedData(Value::array({"s", 1, Value::dict({{"k", ns::Date()}})})), 3},
        {"xml archive", ns::KeyedArchiver::archivedData(Value::array({"s", Bytes{1}}), nullptr, Format::XML), 3},
    };
    std::mt19937 rng(20140913);
    for (const auto& s : samples) {
        SCOPED_TRACE(s.name);
        for (int iteration = 0; iteration < 3000; ++iteration) {
            Bytes b = s.data;
            int edits = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < edits && !b.empty(); ++k) {
                std::size_t at = rng() % b.size();
                switch (rng() % 5) {
                case 0: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                case 1: b[at] = static_cast<std::uint8_t>(rng()); break;
                case 2: b.resize(at); break;
                case 3: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
                case 4: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
                }
            }
            Error e;
            Value out;
            switch (s.kind) {
            case 0: out = PropertyList::read(b, &e); break;
            case 1: out = PropertyList::readStrings(b, &e); break;
            case 2: out = ns::JSON::parse(b, &e); break;
            case 3: out = ns::KeyedUnarchiver::unarchiveObject(b, &e); break;
            }
            // Failure is always reported; success never is.
            if (s.kind != 3) {
                ASSERT_EQ(out.isNull(), e.code() != 0) << iteration;
            }
        }
    }
}
