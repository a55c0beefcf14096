#include "foundation/Strings.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <memory>

#include "foundation/Assert.h"
#include "foundation/ICUTextPrivate.h"
#include "foundation/Locale.h"
#include "foundation/RegularExpression.h"

namespace ns::strings {

namespace {

// --- UTF-8 decoding with U+FFFD for malformed bytes ----------------------------

char32_t decode(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int n;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 3, cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The second byte's range also rules out overlong forms and surrogates, so
    // that a malformed sequence ends where ICU's conversion ends it too.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    else if (c == 0xED) hi = 0x9F;
    else if (c == 0xF0) lo = 0x90;
    else if (c == 0xF4) hi = 0x8F;
    for (int k = 1; k <= n; ++k) {
        const auto b = i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
        const bool ok = k == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
        if (i + k >= s.size() || !ok) {
            i += k;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += n + 1;
    return cp;
}


void appendUTF16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

bool isASCII(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u16string_view view(const icu::UnicodeString& u) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<std::size_t>(u.length()));
}

char32_t next16(std::u16string_view s, std::size_t& i) {
    char16_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i++] - 0xDC00);
    }
    if (c >= 0xD800 && c <= 0xDFFF) return 0xFFFD;
    return c;
}

const icu::Normalizer2& normalizer(UNormalization2Mode mode, bool compatibility) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = nullptr;
    if (mode == UNORM2_COMPOSE) n = compatibility ? icu::Normalizer2::getNFKCInstance(status) : icu::Normalizer2::getNFCInstance(status);
    else n = compatibility ? icu::Normalizer2::getNFKDInstance(status) : icu::Normalizer2::getNFDInstance(status);
    NS_ASSERT(n != nullptr);
    return *n;
}

icu::UnicodeString normalize(const icu::UnicodeString& u, UNormalization2Mode mode, bool compatibility) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = normalizer(mode, compatibility).normalize(u, status);
    return U_SUCCESS(status) ? out : u;
}

bool isMark(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK; }

bool isCombining(char32_t c) { return isMark(c) || u_getCombiningClass(static_cast<UChar32>(c)) != 0; }

// --- Folded text for searching and comparing --------------------------------------

// The text as searches compare it, each unit remembering the original
// character (UTF-16 start and end) it came from.
struct Folded {
    std::u16string units;
    std::vector<std::uint32_t> from;
    std::vector<std::uint32_t> to;
    std::size_t length = 0;  // of the original text
};

template <bool Mapped> void foldInto(std::u16string_view text, unsigned options, std::u16string& units,
                                     std::vector<std::uint32_t>* from, std::vector<std::uint32_t>* to) {
    const bool literal = options & LiteralSearch;
    const bool ci = options & CaseInsensitiveSearch;
    const bool di = options & DiacriticInsensitiveSearch;
    const bool width = options & WidthInsensitiveSearch;
    const icu::Normalizer2& decomposer = normalizer(UNORM2_DECOMPOSE, width);
    units.reserve(text.size());
    icu::UnicodeString piece;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = next16(text, i);
        const bool plain = c < 0x80;
        if (plain) {
            char16_t u = static_cast<char16_t>(c);
            if (ci && u >= 'A' && u <= 'Z') u = static_cast<char16_t>(u + 32);
            units += u;
            if constexpr (Mapped) {
                from->push_back(static_cast<std::uint32_t>(start));
                to->push_back(static_cast<std::uint32_t>(i));
            }
            continue;
        }
        piece.remove();
        if (literal || !decomposer.getDecomposition(static_cast<UChar32>(c), piece)) piece.setTo(static_cast<UChar32>(c));
        if (ci) piece.foldCase();
        std::u16string_view pv = view(piece);
        for (std::size_t k = 0; k < pv.size();) {
            const std::size_t ks = k;
            const char32_t d = next16(pv, k);
            if (di && isMark(d)) continue;
            for (std::size_t m = ks; m < k; ++m) {
                units += pv[m];
                if constexpr (Mapped) {
                    from->push_back(static_cast<std::uint32_t>(start));
                    to->push_back(static_cast<std::uint32_t>(i));
                }
            }
        }
    }
}

Folded foldMapped(std::u16string_view text, unsigned options) {
    Folded f;
    f.length = text.size();
    f.from.reserve(text.size());
    f.to.reserve(text.size());
    foldInto<true>(text, options, f.units, &f.from, &f.to);
    return f;
}

std::u16string foldPlain(std::u16string_view text, unsigned options) {
    std::u16string out;
    foldInto<false>(text, options, out, nullptr, nullptr);
    return out;
}

// A match of n folded units at pos is real when it starts and ends on whole
// original characters and (unless marks are ignored) leaves no combining mark
// of the last character behind.
bool acceptable(const Folded& f, std::size_t pos, std::size_t n, unsigned options) {
    if (pos > 0 && f.from[pos] == f.from[pos - 1]) return false;
    const std::size_t end = pos + n;
    if (end < f.units.size()) {
        if (f.from[end] == f.from[end - 1]) return false;
        if (!(options & DiacriticInsensitiveSearch)) {
            std::size_t k = end;
            if (isCombining(next16(f.units, k))) return false;
        }
    }
    return true;
}

// Folded-unit positions of matches; all non-overlapping ones, or only the first
// (last when backwards).
std::vector<std::size_t> findFolded(const Folded& f, std::u16string_view needle, unsigned options, bool all) {
    std::vector<std::size_t> hits;
    const std::size_t n = needle.size();
    if (n == 0 || n > f.units.size()) return hits;
    std::u16string_view hay(f.units);
    const bool backwards = options & BackwardsSearch;
    const bool anchored = options & AnchoredSearch;
    if (anchored) {
        const std::size_t pos = backwards ? hay.size() - n : 0;
        if (hay.compare(pos, n, needle) == 0 && acceptable(f, pos, n, options)) hits.push_back(pos);
        return hits;
    }
    if (backwards && !all) {
        std::size_t from = hay.size() - n;
        while (true) {
            std::size_t pos = hay.rfind(needle, from);
            if (pos == std::u16string_view::npos) break;
            if (acceptable(f, pos, n, options)) {
                hits.push_back(pos);
                break;
            }
            if (pos == 0) break;
            from = pos - 1;
        }
        return hits;
    }
    std::size_t from = 0;
    while (from + n <= hay.size()) {
        std::size_t pos = hay.find(needle, from);
        if (pos == std::u16string_view::npos) break;
        if (acceptable(f, pos, n, options)) {
            hits.push_back(pos);
            if (!all) break;
            from = pos + n;
        } else {
            from = pos + 1;
        }
    }
    return hits;
}

// Characters that folded to nothing (marks ignored) after the match belong to it.
Range originalRange(const Folded& f, std::size_t pos, std::size_t n, std::size_t offset) {
    const std::size_t end = pos + n < f.units.size() ? f.from[pos + n] : f.length;
    return Range(offset + f.from[pos], end - f.from[pos]);
}

bool needsFolding(unsigned options) {
    return options & (CaseInsensitiveSearch | DiacriticInsensitiveSearch | WidthInsensitiveSearch);
}

Range regexRange(std::string_view s, std::string_view pattern, unsigned options, Range range) {
    Ref<RegularExpression> re = RegularExpression::regularExpressionWithPattern(
        std::string(pattern), (options & CaseInsensitiveSearch) ? unsigned(RegularExpressionCaseInsensitive) : 0u);
    if (!re) return Range::notFound();
    auto m = re->firstMatchInString(s, (options & AnchoredSearch) ? unsigned(MatchingAnchored) : 0u, range);
    return m ? m->range() : Range::notFound();
}

// Digits of the numeric comparison.
bool isDigit16(char16_t c) { return c >= '0' && c <= '9'; }

int compareUnits(std::u16string_view a, std::u16string_view b, bool numeric) {
    if (!numeric) {
        int r = a.compare(b);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit16(a[i]) && isDigit16(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && isDigit16(a[ie])) ++ie;
            while (je < b.size() && isDigit16(b[je])) ++je;
            std::size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            if (ie - is != je - js) return (ie - is) < (je - js) ? -1 : 1;
            int r = a.substr(is, ie - is).compare(b.substr(js, je - js));
            if (r != 0) return r < 0 ? -1 : 1;
            i = ie, j = je;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i, ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

ComparisonResult toResult(int r) { return r < 0 ? OrderedAscending : r > 0 ? OrderedDescending : OrderedSame; }

// Collators are costly to open and not meant to be shared across threads.
icu::Collator* collator(const std::string& localeId, unsigned options, bool forcedTertiary) {
    const bool ci = options & CaseInsensitiveSearch;
    const bool di = options & DiacriticInsensitiveSearch;
    const bool numeric = options & NumericSearch;
    const bool width = options & WidthInsensitiveSearch;
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>> cache;
    std::string key = localeId + '|' + (ci ? 'c' : '-') + (di ? 'd' : '-') + (numeric ? 'n' : '-') + (width ? 'w' : '-') +
                      (forcedTertiary ? 't' : '-');
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(localeId.c_str()), status));
    if (U_FAILURE(status) || !c) {
        status = U_ZERO_ERROR;
        c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !c) return nullptr;
    }
    if (forcedTertiary) {
        c->setStrength(icu::Collator::TERTIARY);
    } else if (di) {
        c->setStrength(icu::Collator::PRIMARY);
        if (!ci) c->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
    } else if (ci || width) {
        c->setStrength(icu::Collator::SECONDARY);
        if (!ci) c->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
    } else {
        c->setStrength(icu::Collator::TERTIARY);
    }
    if (numeric) c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    c->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    icu::Collator* raw = c.get();
    cache[key] = std::move(c);
    return raw;
}

int collate(icu::Collator* c, std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return 0;
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

const CharacterSet& wordSeparators() {
    static const CharacterSet set = CharacterSet::whitespaceAndNewlineCharacterSet();
    return set;
}

std::string capitalize(std::string_view s, const icu::Locale& locale) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        char32_t c = decode(s, i);
        if (wordSeparators().characterIsMember(c)) {
            out.append(s.substr(start, i - start));
            continue;
        }
        std::size_t end = i;
        while (end < s.size()) {
            std::size_t k = end;
            if (wordSeparators().characterIsMember(decode(s, k))) break;
            end = k;
        }
        icu::UnicodeString word = toICU(s.substr(start, end - start));
        word.toTitle(nullptr, locale, U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        out += fromICU(word);
        i = end;
    }
    return out;
}

std::size_t saturatingEnd(Range r) {
    return r.length > SIZE_MAX - r.location ? SIZE_MAX : r.location + r.length;
}

} // namespace

void appendUTF8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string escapingHTML(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// --- UTF-8 / UTF-16 ---------------------------------------------------------------

bool isValidUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t start = i;
        char32_t c = decode(s, i);
        if (c == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) return false;
    }
    return true;
}

std::string sanitizedUTF8(std::string_view s) {
    if (isValidUTF8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) appendUTF8(out, decode(s, i));
    return out;
}

std::u16string toUTF16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) appendUTF16(out, decode(s, i));
    return out;
}

std::string fromUTF16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) appendUTF8(out, next16(s, i));
    return out;
}

std::u32string toUTF32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out += decode(s, i);
    return out;
}

std::string fromCodePoint(char32_t c) {
    std::string out;
    appendUTF8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c);
    return out;
}

std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i, ++n;
            continue;
        }
        n += decode(s, i) >= 0x10000 ? 2 : 1;
    }
    return n;
}

std::size_t graphemeCount(std::string_view s) {
    if (s.empty()) return 0;
    thread_local std::unique_ptr<icu::BreakIterator> it;
    if (!it) {
        UErrorCode status = U_ZERO_ERROR;
        it.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            it.reset();
            return codePointCount(s);
        }
    }
    icu::UnicodeString u = toICU(s);
    it->setText(u);
    std::size_t n = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++n;
    static const icu::UnicodeString none;
    it->setText(none);
    return n;
}

std::size_t codePointCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) decode(s, i);
    return n;
}

char16_t characterAtIndex(std::string_view s, std::size_t index) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = decode(s, i);
        if (c >= 0x10000) {
            if (index == units) return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            if (index == units + 1) return static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            units += 2;
        } else {
            if (index == units) return static_cast<char16_t>(c);
            ++units;
        }
    }
    return 0;
}

std::size_t utf8Offset(std::string_view s, std::size_t utf16Index) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < s.size() && units < utf16Index) {
        std::size_t start = i;
        char32_t c = decode(s, i);
        std::size_t w = c >= 0x10000 ? 2 : 1;
        if (units + w > utf16Index) return start;
        units += w;
    }
    return i;
}

std::size_t utf16Offset(std::string_view s, std::size_t utf8Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    const std::size_t limit = std::min(utf8Offset, s.size());
    while (i < limit) {
        char32_t c = decode(s, i);
        if (i > limit) break;
        units += c >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::string substringToIndex(std::string_view s, std::size_t index) {
    return std::string(s.substr(0, utf8Offset(s, index)));
}

std::string substringFromIndex(std::string_view s, std::size_t index) {
    return std::string(s.substr(utf8Offset(s, index)));
}

std::string substringWithRange(std::string_view s, Range range) {
    std::size_t start = utf8Offset(s, range.location);
    std::size_t end = utf8Offset(s, saturatingEnd(range));
    return std::string(s.substr(start, end - start));
}

// --- Searching ---------------------------------------------------------------------

Range rangeOfString(std::string_view s, std::string_view needle, unsigned options) {
    return rangeOfString(s, needle, options, Range(0, Range::NotFound));
}

Range rangeOfString(std::string_view s, std::string_view needle, unsigned options, Range searchRange) {
    if (needle.empty() || s.empty()) return Range::notFound();
    if (options & RegularExpressionSearch) return regexRange(s, needle, options, searchRange);

    const std::size_t startByte = utf8Offset(s, searchRange.location);
    const std::size_t endByte = utf8Offset(s, saturatingEnd(searchRange));
    if (startByte >= endByte) return Range::notFound();
    std::string_view hay = s.substr(startByte, endByte - startByte);

    // ASCII on both sides folds to lower case alone (no marks, no decompositions,
    // no wide forms): the folded texts are searched byte by byte.
    std::string lowHay, lowNeedle;
    if (needsFolding(options) && isASCII(hay) && isASCII(needle)) {
        lowHay.assign(hay);
        lowNeedle.assign(needle);
        if (options & CaseInsensitiveSearch) {
            for (char& c : lowHay)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            for (char& c : lowNeedle)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        hay = lowHay;
        needle = lowNeedle;
        options &= ~unsigned(CaseInsensitiveSearch | DiacriticInsensitiveSearch | WidthInsensitiveSearch);
    }
    // Byte search is exact for literal searches and for ASCII on both sides.
    if (!needsFolding(options) && ((options & LiteralSearch) || (isASCII(hay) && isASCII(needle)))) {
        std::size_t pos = std::string_view::npos;
        if (options & AnchoredSearch) {
            if (options & BackwardsSearch) {
                if (hay.size() >= needle.size() && hay.substr(hay.size() - needle.size()) == needle) pos = hay.size() - needle.size();
            } else if (hay.substr(0, needle.size()) == needle) {
                pos = 0;
            }
        } else {
            pos = (options & BackwardsSearch) ? hay.rfind(needle) : hay.find(needle);
        }
        if (pos == std::string_view::npos) return Range::notFound();
        std::size_t loc = utf16Offset(s, startByte + pos);
        return Range(loc, length(needle));
    }

    std::u16string hay16 = toUTF16(hay);
    Folded f = foldMapped(hay16, options);
    std::u16string n16 = foldPlain(toUTF16(needle), options);
    auto hits = findFolded(f, n16, options, false);
    if (hits.empty()) return Range::notFound();
    return originalRange(f, hits[0], n16.size(), utf16Offset(s, startByte));
}

Range rangeOfCharacterFromSet(std::string_view s, const CharacterSet& set, unsigned options) {
    std::size_t units = 0;
    Range found = Range::notFound();
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = decode(s, i);
        std::size_t w = c >= 0x10000 ? 2 : 1;
        if (set.characterIsMember(c)) {
            found = Range(units, w);
            if (!(options & BackwardsSearch)) return found;
        }
        units += w;
    }
    return found;
}

bool contains(std::string_view s, std::string_view needle, unsigned options) {
    return rangeOfString(s, needle, options).found();
}

bool localizedCaseInsensitiveContains(std::string_view s, std::string_view needle) {
    return contains(s, needle, CaseInsensitiveSearch);
}

bool hasPrefix(std::string_view s, std::string_view prefix) {
    return !prefix.empty() && s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool hasSuffix(std::string_view s, std::string_view suffix) {
    return !suffix.empty() && s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// --- Comparison and folding ------------------------------------------------------

ComparisonResult compare(std::string_view a, std::string_view b, unsigned options) {
    const bool numeric = options & NumericSearch;
    int r;
    if ((options & LiteralSearch) && !needsFolding(options)) {
        r = compareUnits(toUTF16(a), toUTF16(b), numeric);
    } else {
        r = compareUnits(foldPlain(toUTF16(a), options), foldPlain(toUTF16(b), options), numeric);
    }
    if (r == 0 && (options & ForcedOrderingSearch)) r = compareUnits(toUTF16(a), toUTF16(b), false);
    return toResult(r);
}

ComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compare(a, b, CaseInsensitiveSearch);
}

std::u16string caseInsensitiveSortKey(std::string_view s) { return foldPlain(toUTF16(s), CaseInsensitiveSearch); }

int compareSortKeys(std::u16string_view a, std::u16string_view b, bool numeric) { return compareUnits(a, b, numeric); }

ComparisonResult compare(std::string_view a, std::string_view b, unsigned options, const Locale& locale) {
    icu::Collator* c = collator(locale.localeIdentifier(), options, false);
    if (!c) return compare(a, b, options);
    int r = collate(c, a, b);
    if (r == 0 && (options & ForcedOrderingSearch) && a != b) {
        if (icu::Collator* t = collator(locale.localeIdentifier(), options & NumericSearch, true)) r = collate(t, a, b);
        if (r == 0) r = compareUnits(toUTF16(a), toUTF16(b), false);
    }
    return toResult(r);
}

ComparisonResult localizedCompare(std::string_view a, std::string_view b) {
    return compare(a, b, 0, Locale::currentLocale());
}

ComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compare(a, b, CaseInsensitiveSearch, Locale::currentLocale());
}

ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b) {
    return compare(a, b, CaseInsensitiveSearch | NumericSearch | WidthInsensitiveSearch | ForcedOrderingSearch,
                   Locale::currentLocale());
}

std::string fold(std::string_view s, bool caseInsensitive, bool diacriticInsensitive) {
    if (isASCII(s)) {
        std::string out(s);
        if (caseInsensitive)
            for (char& c : out)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }
    icu::UnicodeString u = normalize(toICU(s), UNORM2_DECOMPOSE, false);
    if (caseInsensitive) u.foldCase();
    if (diacriticInsensitive) {
        icu::UnicodeString kept;
        for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
            UChar32 c = u.char32At(i);
            if (!isMark(static_cast<char32_t>(c))) kept.append(c);
        }
        u = kept;
    }
    return fromICU(normalize(u, UNORM2_COMPOSE, false));
}

bool isEqualFolded(std::string_view a, std::string_view b, bool caseInsensitive, bool diacriticInsensitive) {
    return fold(a, caseInsensitive, diacriticInsensitive) == fold(b, caseInsensitive, diacriticInsensitive);
}

// --- Normalization and case ---------------------------------------------------------

std::string precomposedStringWithCanonicalMapping(std::string_view s) {
    return isASCII(s) ? std::string(s) : fromICU(normalize(toICU(s), UNORM2_COMPOSE, false));
}
std::string decomposedStringWithCanonicalMapping(std::string_view s) {
    return isASCII(s) ? std::string(s) : fromICU(normalize(toICU(s), UNORM2_DECOMPOSE, false));
}
std::string precomposedStringWithCompatibilityMapping(std::string_view s) {
    return isASCII(s) ? std::string(s) : fromICU(normalize(toICU(s), UNORM2_COMPOSE, true));
}
std::string decomposedStringWithCompatibilityMapping(std::string_view s) {
    return isASCII(s) ? std::string(s) : fromICU(normalize(toICU(s), UNORM2_DECOMPOSE, true));
}

std::string lowercase(std::string_view s) {
    icu::UnicodeString u = toICU(s);
    return fromICU(u.toLower(icu::Locale::getRoot()));
}
std::string uppercase(std::string_view s) {
    icu::UnicodeString u = toICU(s);
    return fromICU(u.toUpper(icu::Locale::getRoot()));
}
std::string capitalized(std::string_view s) { return capitalize(s, icu::Locale::getRoot()); }

std::string lowercase(std::string_view s, const Locale& locale) {
    icu::UnicodeString u = toICU(s);
    return fromICU(u.toLower(icu::Locale(locale.localeIdentifier().c_str())));
}
std::string uppercase(std::string_view s, const Locale& locale) {
    icu::UnicodeString u = toICU(s);
    return fromICU(u.toUpper(icu::Locale(locale.localeIdentifier().c_str())));
}
std::string capitalized(std::string_view s, const Locale& locale) {
    return capitalize(s, icu::Locale(locale.localeIdentifier().c_str()));
}

// --- Splitting, trimming, replacing ----------------------------------------------

std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator) {
    std::vector<std::string> parts;
    if (separator.empty()) {
        parts.emplace_back(s);
        return parts;
    }
    std::size_t from = 0;
    while (true) {
        std::size_t pos = s.find(separator, from);
        if (pos == std::string_view::npos) break;
        parts.emplace_back(s.substr(from, pos - from));
        from = pos + separator.size();
    }
    parts.emplace_back(s.substr(from));
    return parts;
}

std::vector<std::string> componentsSeparatedByCharactersInSet(std::string_view s, const CharacterSet& set) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        if (set.characterIsMember(decode(s, i))) {
            parts.emplace_back(s.substr(from, start - from));
            from = i;
        }
    }
    parts.emplace_back(s.substr(from));
    return parts;
}

std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out += parts[i];
    }
    return out;
}

std::string trimming(std::string_view s, const CharacterSet& set) {
    std::size_t first = s.size();
    std::size_t last = 0;
    // The usual text: the first kept character from the front, then the last one
    // from the back while the tail is ASCII (an ASCII byte is always a character
    // of its own), without walking the middle.
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        if (!set.characterIsMember(decode(s, i))) {
            first = start;
            break;
        }
    }
    if (first == s.size()) return std::string();
    for (std::size_t j = s.size(); j > first;) {
        const auto c = static_cast<unsigned char>(s[j - 1]);
        if (c >= 0x80) break;
        if (!set.characterIsMember(c)) return std::string(s.substr(first, j - first));
        --j;
    }
    first = s.size();
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        if (!set.characterIsMember(decode(s, i))) {
            if (first == s.size()) first = start;
            last = i;
        }
    }
    if (first == s.size()) return std::string();
    return std::string(s.substr(first, last - first));
}

std::string fillingPlaceholders(std::string format, std::initializer_list<std::string> args) {
    std::size_t at = 0;
    for (const auto& a : args) {
        at = format.find("%@", at);
        if (at == std::string::npos) break;
        format.replace(at, 2, a);
        at += a.size();
    }
    return format;
}

std::string trimmingWhitespace(std::string_view s) { return trimming(s, CharacterSet::whitespaceCharacterSet()); }

std::string trimmingWhitespaceAndNewlines(std::string_view s) {
    return trimming(s, CharacterSet::whitespaceAndNewlineCharacterSet());
}

std::string replacingOccurrences(std::string_view s, std::string_view target, std::string_view replacement,
                                 unsigned options) {
    if (target.empty() || s.empty()) return std::string(s);
    if (options & RegularExpressionSearch) {
        Ref<RegularExpression> re = RegularExpression::regularExpressionWithPattern(
            std::string(target), (options & CaseInsensitiveSearch) ? unsigned(RegularExpressionCaseInsensitive) : 0u);
        if (!re) return std::string(s);
        return re->stringByReplacingMatchesInString(s, replacement, (options & AnchoredSearch) ? unsigned(MatchingAnchored) : 0u);
    }
    const bool bytewise = !needsFolding(options) && ((options & LiteralSearch) || (isASCII(s) && isASCII(target)));
    if (bytewise && !(options & AnchoredSearch)) {
        std::string out;
        std::size_t from = 0;
        while (true) {
            std::size_t pos = s.find(target, from);
            if (pos == std::string_view::npos) break;
            out.append(s.substr(from, pos - from));
            out.append(replacement);
            from = pos + target.size();
        }
        out.append(s.substr(from));
        return out;
    }
    std::u16string s16 = toUTF16(s);
    Folded f = foldMapped(s16, options);
    std::u16string t16 = foldPlain(toUTF16(target), options);
    std::u16string r16 = toUTF16(replacement);
    std::vector<std::size_t> hits = findFolded(f, t16, options, !(options & AnchoredSearch));
    if (hits.empty()) return std::string(s);
    std::u16string out;
    std::size_t from = 0;
    for (std::size_t pos : hits) {
        Range r = originalRange(f, pos, t16.size(), 0);
        out.append(s16, from, r.location - from);
        out += r16;
        from = r.max();
    }
    out.append(s16, from, std::u16string::npos);
    return fromUTF16(out);
}

std::string replacingCharactersInRange(std::string_view s, Range range, std::string_view replacement) {
    std::size_t start = utf8Offset(s, range.location);
    std::size_t end = utf8Offset(s, saturatingEnd(range));
    std::string out(s.substr(0, start));
    out.append(replacement);
    out.append(s.substr(end));
    return out;
}

// --- Numbers -------------------------------------------------------------------------

namespace {
std::size_t skipSpace(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    return i;
}
} // namespace

std::int64_t longLongValue(std::string_view s) {
    std::size_t i = skipSpace(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::uint64_t v = 0;
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(INT64_MAX) + 1 : INT64_MAX;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        unsigned d = static_cast<unsigned>(s[i] - '0');
        if (v > (limit - d) / 10) {
            overflow = true;
            v = limit;
        } else if (!overflow) {
            v = v * 10 + d;
        }
    }
    if (negative) return v == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(v);
    return static_cast<std::int64_t>(v);
}

int intValue(std::string_view s) {
    std::int64_t v = longLongValue(s);
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

double doubleValue(std::string_view s) {
    std::size_t i = skipSpace(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size() || !((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) return 0;
    double v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Out of range: the platform answers the nearest representable value.
        std::string digits(s.substr(i, static_cast<std::size_t>(r.ptr - (s.data() + i))));
        v = std::strtod(digits.c_str(), nullptr);
    } else if (r.ec != std::errc()) {
        return 0;
    }
    return negative ? -v : v;
}

bool boolValue(std::string_view s) {
    std::size_t i = skipSpace(s);
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string hexString(const void* data, std::size_t size, bool upperCase) {
    static const char* lower = "0123456789abcdef";
    static const char* upper = "0123456789ABCDEF";
    const char* digits = upperCase ? upper : lower;
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.resize(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

std::string hexString(std::string_view bytes, bool upperCase) { return hexString(bytes.data(), bytes.size(), upperCase); }

std::string hexString(const std::vector<std::uint8_t>& bytes, bool upperCase) {
    return hexString(bytes.data(), bytes.size(), upperCase);
}

std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
        else return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return out;
}

} // namespace ns::strings
