#pragma once
// The platform's string operations over UTF-8 std::string. Indices, lengths and
// ranges count UTF-16 code units, as the platform's do; Unicode work (folding,
// collation, normalization, case mapping, grapheme clusters) goes through ICU.
//
// Invalid UTF-8 never crashes: where a string has to be decoded, a malformed
// byte reads as U+FFFD.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CharacterSet.h"
#include "foundation/PathUtilities.h"
#include "foundation/PercentEscapes.h"
#include "foundation/Range.h"

namespace ns {

class Locale;

enum ComparisonResult : int { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

// The platform's NSStringCompareOptions, with its values.
enum StringCompareOptions : unsigned {
    CaseInsensitiveSearch = 1,
    LiteralSearch = 2,
    BackwardsSearch = 4,
    AnchoredSearch = 8,
    NumericSearch = 64,
    DiacriticInsensitiveSearch = 128,
    WidthInsensitiveSearch = 256,
    ForcedOrderingSearch = 512,
    RegularExpressionSearch = 1024,
};

namespace strings {

// --- UTF-8 / UTF-16 ---------------------------------------------------------

bool isValidUTF8(std::string_view s);
// Malformed bytes become U+FFFD.
std::string sanitizedUTF8(std::string_view s);
std::u16string toUTF16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string fromUTF16(std::u16string_view s);
std::u32string toUTF32(std::string_view s);
std::string fromCodePoint(char32_t c);
// Appends c as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
void appendUTF8(std::string& out, char32_t c);
// Text made safe inside HTML content and quoted attributes: & < > " ' become entities.
std::string escapingHTML(std::string_view s);

// Length in UTF-16 code units (the platform's length).
std::size_t length(std::string_view s);
// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view s);
std::size_t codePointCount(std::string_view s);

// The UTF-16 unit at index (0 beyond the end).
char16_t characterAtIndex(std::string_view s, std::size_t index);
// Index conversions; indices past the end clamp to the end, an index inside a
// multi-unit character moves to that character's start.
std::size_t utf8Offset(std::string_view s, std::size_t utf16Index);
std::size_t utf16Offset(std::string_view s, std::size_t utf8Offset);

// Substrings by UTF-16 positions; out-of-range positions clamp to the string.
std::string substringToIndex(std::string_view s, std::size_t index);
std::string substringFromIndex(std::string_view s, std::size_t index);
std::string substringWithRange(std::string_view s, Range range);

// --- Searching ---------------------------------------------------------------

// The platform's rangeOfString:options:range: (UTF-16 positions). Honours
// CaseInsensitive, Literal, Backwards, Anchored, DiacriticInsensitive,
// WidthInsensitive and RegularExpression. An empty needle is never found.
Range rangeOfString(std::string_view s, std::string_view needle, unsigned options = 0);
Range rangeOfString(std::string_view s, std::string_view needle, unsigned options, Range searchRange);
// The first (or with BackwardsSearch the last) character of the set.
Range rangeOfCharacterFromSet(std::string_view s, const CharacterSet& set, unsigned options = 0);

bool contains(std::string_view s, std::string_view needle, unsigned options = 0);
bool localizedCaseInsensitiveContains(std::string_view s, std::string_view needle);
// Byte-wise, as the platform's hasPrefix: and hasSuffix:.
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);

// --- Comparison and folding -------------------------------------------------

// Non-localized comparison. Without LiteralSearch canonically equivalent
// strings compare equal; CaseInsensitive, DiacriticInsensitive, WidthInsensitive
// and Numeric ("a2" < "a10") apply. Ordering is by UTF-16 code units.
ComparisonResult compare(std::string_view a, std::string_view b, unsigned options = 0);
ComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b);
// The text folded once for sorting: two keys compare (code unit by code unit) as
// caseInsensitiveCompare compares their texts.
std::u16string caseInsensitiveSortKey(std::string_view s);
// Two such keys compared (-1, 0, 1); numeric compares runs of digits by their values,
// as NumericSearch does.
int compareSortKeys(std::u16string_view a, std::u16string_view b, bool numeric);
// Collation of a locale (ICU). The options honoured: CaseInsensitive,
// DiacriticInsensitive, Numeric, WidthInsensitive, ForcedOrdering.
ComparisonResult compare(std::string_view a, std::string_view b, unsigned options, const Locale& locale);
// Collation of the current locale.
ComparisonResult localizedCompare(std::string_view a, std::string_view b);
ComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
// As file browsers sort: case-insensitive, numeric-aware, never equal for
// different strings.
ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b);

// The form predicates compare: NFD, case folded ("Straße" -> "strasse") and/or
// combining marks removed ("Résumé" -> "Resume"), then NFC again.
std::string fold(std::string_view s, bool caseInsensitive, bool diacriticInsensitive);
// Equality under those options.
bool isEqualFolded(std::string_view a, std::string_view b, bool caseInsensitive, bool diacriticInsensitive);

// --- Normalization and case -------------------------------------------------

std::string precomposedStringWithCanonicalMapping(std::string_view s);       // NFC
std::string decomposedStringWithCanonicalMapping(std::string_view s);        // NFD
std::string precomposedStringWithCompatibilityMapping(std::string_view s);   // NFKC
std::string decomposedStringWithCompatibilityMapping(std::string_view s);    // NFKD

// Locale-independent (the platform's lowercaseString ...).
std::string lowercase(std::string_view s);
std::string uppercase(std::string_view s);
// First letter of every word upper case, the rest lower case.
std::string capitalized(std::string_view s);
// With a locale's rules ("tr": dotless i).
std::string lowercase(std::string_view s, const Locale& locale);
std::string uppercase(std::string_view s, const Locale& locale);
std::string capitalized(std::string_view s, const Locale& locale);

// --- Splitting, trimming, replacing -----------------------------------------

// "a,,b" by "," gives {"a", "", "b"}; "" gives {""}; an empty separator gives {s}.
std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator);
std::vector<std::string> componentsSeparatedByCharactersInSet(std::string_view s, const CharacterSet& set);
std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator);

std::string trimming(std::string_view s, const CharacterSet& set);
std::string trimmingWhitespace(std::string_view s);
std::string trimmingWhitespaceAndNewlines(std::string_view s);

// Byte-wise replacement; with options, matches as rangeOfString does.
std::string replacingOccurrences(std::string_view s, std::string_view target, std::string_view replacement,
                                 unsigned options = 0);
// Replaces the characters of a UTF-16 range.
std::string replacingCharactersInRange(std::string_view s, Range range, std::string_view replacement);
// Each "%@" of a (localized) format takes the next argument in turn; extra "%@"s stay.
std::string fillingPlaceholders(std::string format, std::initializer_list<std::string> args);

// --- Numbers ----------------------------------------------------------------

// The platform's intValue / integerValue / longLongValue / doubleValue: leading
// whitespace skipped, then an optional sign and digits; the rest is ignored;
// 0 when nothing parses. intValue saturates at INT_MIN / INT_MAX.
int intValue(std::string_view s);
std::int64_t longLongValue(std::string_view s);
double doubleValue(std::string_view s);
// YES for a leading "Y", "y", "T", "t" or a digit 1-9 after whitespace, sign and zeros.
bool boolValue(std::string_view s);

// Lower-case hexadecimal of bytes.
std::string hexString(const void* data, std::size_t size, bool upperCase = false);
std::string hexString(std::string_view bytes, bool upperCase = false);
std::string hexString(const std::vector<std::uint8_t>& bytes, bool upperCase = false);
// Two hex digits per byte, whitespace ignored; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view hex);

} // namespace strings
} // namespace ns
