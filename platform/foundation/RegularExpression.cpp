#include "foundation/RegularExpression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>

#include "foundation/ICUTextPrivate.h"
#include "foundation/Strings.h"

namespace ns {

struct RegularExpression::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

const std::string& emptyString() {
    static const std::string empty;
    return empty;
}

Error matchError(UErrorCode status) {
    if (status == U_REGEX_TIME_OUT)
        return Error(RegularExpressionErrorDomain, RegularExpression::MatchTimeLimitError,
                     std::string("The regular expression took too long to match."));
    if (status == U_REGEX_STACK_OVERFLOW)
        return Error(RegularExpressionErrorDomain, RegularExpression::MatchStackOverflowError,
                     std::string("The regular expression needed too much memory to match."));
    return Error(RegularExpressionErrorDomain, RegularExpression::MatchFailedError,
                 std::string("The regular expression could not be matched: ") + u_errorName(status));
}

} // namespace

Range TextCheckingResult::rangeAtIndex(std::size_t index) const {
    return index < ranges_.size() ? ranges_[index] : Range::notFound();
}

const std::string& TextCheckingResult::stringAtIndex(std::size_t index) const {
    return index < strings_.size() ? strings_[index] : emptyString();
}

RegularExpression::~RegularExpression() = default;

Ref<RegularExpression> RegularExpression::regularExpressionWithPattern(const std::string& pattern, unsigned options,
                                                                        Error* error) {
    uint32_t flags = 0;
    if (options & RegularExpressionCaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & RegularExpressionAllowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options & RegularExpressionIgnoreMetacharacters) flags |= UREGEX_LITERAL;
    if (options & RegularExpressionDotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & RegularExpressionAnchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & RegularExpressionUseUnixLineSeparators) flags |= UREGEX_UNIX_LINES;
    if (options & RegularExpressionUseUnicodeWordBoundaries) flags |= UREGEX_UWORD;

    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toICU(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        Value info;
        std::string shown = strings::sanitizedUTF8(pattern);
        info[LocalizedDescriptionKey] = "The value “" + shown + "” is invalid.";
        info["NSInvalidValue"] = shown;
        info["ICUError"] = std::string(u_errorName(status));
        info["ICUErrorOffset"] = parseError.offset;
        setError(error, Error(CocoaErrorDomain, InvalidPatternError, info));
        return nullptr;
    }
    Ref<RegularExpression> re(new RegularExpression());
    re->pattern_ = pattern;
    re->options_ = options;
    re->impl_ = std::make_unique<Impl>();
    re->impl_->pattern = std::move(compiled);
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(re->impl_->pattern->matcher(st));
    re->groups_ = U_SUCCESS(st) && m ? static_cast<std::size_t>(m->groupCount()) : 0;
    return re;
}

std::string RegularExpression::escapedPatternForString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c && std::strchr("\\*?+[](){}^$|./", c)) out += '\\';
        out += c;
    }
    return out;
}

std::string RegularExpression::escapedTemplateForString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

void RegularExpression::enumerateMatchesInString(
    std::string_view s, unsigned matchingOptions, Range range,
    const std::function<void(const TextCheckingResult&, bool& stop)>& block, Error* error) const {
    icu::UnicodeString input = toICU(s);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !m) {
        setError(error, matchError(status));
        return;
    }
    if (timeLimit_ > 0) m->setTimeLimit(timeLimit_, status);
    const auto length = static_cast<std::size_t>(input.length());
    const std::size_t start = std::min(range.location, length);
    const std::size_t end = range.length > length - start ? length : start + range.length;
    m->region(static_cast<int64_t>(start), static_cast<int64_t>(end), status);
    m->useTransparentBounds(matchingOptions & MatchingWithTransparentBounds);
    m->useAnchoringBounds(!(matchingOptions & MatchingWithoutAnchoringBounds));
    const bool anchored = matchingOptions & MatchingAnchored;
    const std::size_t groups = static_cast<std::size_t>(m->groupCount());

    bool stop = false;
    bool first = true;
    while (!stop) {
        status = U_ZERO_ERROR;
        bool found;
        if (anchored) {
            if (!first) break;
            found = m->lookingAt(status);
        } else {
            found = m->find(status);
        }
        first = false;
        if (U_FAILURE(status)) {
            setError(error, matchError(status));
            return;
        }
        if (!found) break;
        std::vector<Range> ranges;
        std::vector<std::string> strings;
        ranges.reserve(groups + 1);
        strings.reserve(groups + 1);
        for (std::size_t g = 0; g <= groups; ++g) {
            UErrorCode st = U_ZERO_ERROR;
            int32_t gs = m->start(static_cast<int32_t>(g), st);
            int32_t ge = m->end(static_cast<int32_t>(g), st);
            if (U_FAILURE(st) || gs < 0) {
                ranges.push_back(Range::notFound());
                strings.emplace_back();
                continue;
            }
            ranges.emplace_back(static_cast<std::size_t>(gs), static_cast<std::size_t>(ge - gs));
            strings.push_back(fromICU(input.tempSubStringBetween(gs, ge)));
        }
        block(TextCheckingResult(std::move(ranges), std::move(strings)), stop);
    }
}

std::vector<TextCheckingResult> RegularExpression::matchesInString(std::string_view s, unsigned matchingOptions,
                                                                   Error* error) const {
    return matchesInString(s, matchingOptions, Range(0, Range::NotFound), error);
}

std::vector<TextCheckingResult> RegularExpression::matchesInString(std::string_view s, unsigned matchingOptions,
                                                                   Range range, Error* error) const {
    std::vector<TextCheckingResult> out;
    enumerateMatchesInString(
        s, matchingOptions, range, [&](const TextCheckingResult& r, bool&) { out.push_back(r); }, error);
    return out;
}

std::optional<TextCheckingResult> RegularExpression::firstMatchInString(std::string_view s, unsigned matchingOptions,
                                                                        Error* error) const {
    return firstMatchInString(s, matchingOptions, Range(0, Range::NotFound), error);
}

std::optional<TextCheckingResult> RegularExpression::firstMatchInString(std::string_view s, unsigned matchingOptions,
                                                                        Range range, Error* error) const {
    std::optional<TextCheckingResult> out;
    enumerateMatchesInString(
        s, matchingOptions, range,
        [&](const TextCheckingResult& r, bool& stop) {
            out = r;
            stop = true;
        },
        error);
    return out;
}

std::size_t RegularExpression::numberOfMatchesInString(std::string_view s, unsigned matchingOptions,
                                                       Error* error) const {
    std::size_t n = 0;
    enumerateMatchesInString(
        s, matchingOptions, Range(0, Range::NotFound), [&](const TextCheckingResult&, bool&) { ++n; }, error);
    return n;
}

Range RegularExpression::rangeOfFirstMatchInString(std::string_view s, unsigned matchingOptions, Error* error) const {
    auto m = firstMatchInString(s, matchingOptions, error);
    return m ? m->range() : Range::notFound();
}

std::string RegularExpression::replacementStringForResult(const TextCheckingResult& result,
                                                          std::string_view templ) const {
    std::string out;
    out.reserve(templ.size());
    const std::size_t groups = std::max(groups_, result.numberOfRanges() ? result.numberOfRanges() - 1 : 0);
    for (std::size_t i = 0; i < templ.size(); ++i) {
        char c = templ[i];
        if (c == '\\' && i + 1 < templ.size()) {
            out += templ[++i];
            continue;
        }
        if (c == '$' && i + 1 < templ.size() && templ[i + 1] >= '0' && templ[i + 1] <= '9') {
            std::size_t group = static_cast<std::size_t>(templ[++i] - '0');
            // Further digits belong to the number while it still names a group.
            while (i + 1 < templ.size() && templ[i + 1] >= '0' && templ[i + 1] <= '9') {
                std::size_t next = group * 10 + static_cast<std::size_t>(templ[i + 1] - '0');
                if (next > groups) break;
                group = next;
                ++i;
            }
            out += result.stringAtIndex(group);
            continue;
        }
        out += c;
    }
    return out;
}

std::string RegularExpression::stringByReplacingMatchesInString(std::string_view s, std::string_view templ,
                                                                 unsigned matchingOptions, Error* error) const {
    return stringByReplacingMatchesInString(s, templ, matchingOptions, Range(0, Range::NotFound), error);
}

std::string RegularExpression::stringByReplacingMatchesInString(std::string_view s, std::string_view templ,
                                                                 unsigned matchingOptions, Range range,
                                                                 Error* error) const {
    Error failure;
    std::vector<TextCheckingResult> matches = matchesInString(s, matchingOptions, range, &failure);
    if (failure.code() != 0) {
        setError(error, failure);
        return std::string(s);
    }
    if (matches.empty()) return std::string(s);
    icu::UnicodeString input = toICU(s);
    icu::UnicodeString out;
    int32_t last = 0;
    for (const TextCheckingResult& m : matches) {
        Range r = m.range();
        out.append(input, last, static_cast<int32_t>(r.location) - last);
        out.append(toICU(replacementStringForResult(m, templ)));
        last = static_cast<int32_t>(r.max());
    }
    out.append(input, last, input.length() - last);
    return fromICU(out);
}

} // namespace ns
