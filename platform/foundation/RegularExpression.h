#pragma once
// Regular expressions (the platform's NSRegularExpression) over ICU, with ICU's
// pattern syntax. Positions and ranges count UTF-16 code units of the UTF-8
// input, as the platform's do; results also carry the matched UTF-8 text.
//
// Matching has a time limit, so that a pattern with catastrophic backtracking
// on a large page ends with an error instead of hanging.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Range.h"

namespace ns {

inline constexpr const char* RegularExpressionErrorDomain = "TrovaneRegularExpressionErrorDomain";

// The platform's NSRegularExpressionOptions, with its values.
enum RegularExpressionOptions : unsigned {
    RegularExpressionCaseInsensitive = 1u << 0,
    RegularExpressionAllowCommentsAndWhitespace = 1u << 1,
    RegularExpressionIgnoreMetacharacters = 1u << 2,
    RegularExpressionDotMatchesLineSeparators = 1u << 3,
    RegularExpressionAnchorsMatchLines = 1u << 4,
    RegularExpressionUseUnixLineSeparators = 1u << 5,
    RegularExpressionUseUnicodeWordBoundaries = 1u << 6,
};

// NSMatchingOptions (those that change matching).
enum MatchingOptions : unsigned {
    MatchingAnchored = 1u << 2,
    MatchingWithTransparentBounds = 1u << 3,
    MatchingWithoutAnchoringBounds = 1u << 4,
};

// One match: range 0 is the whole match, 1.. the capture groups; a group that
// took no part has the range {Range::NotFound, 0} and an empty string.
class TextCheckingResult {
public:
    TextCheckingResult() = default;
    TextCheckingResult(std::vector<Range> ranges, std::vector<std::string> strings)
        : ranges_(std::move(ranges)), strings_(std::move(strings)) {}

    Range range() const { return ranges_.empty() ? Range::notFound() : ranges_[0]; }
    std::size_t numberOfRanges() const { return ranges_.size(); }
    Range rangeAtIndex(std::size_t index) const;
    // The UTF-8 text of range index.
    const std::string& stringAtIndex(std::size_t index) const;
    std::string string() const { return stringAtIndex(0); }

private:
    std::vector<Range> ranges_;
    std::vector<std::string> strings_;
};

class RegularExpression : public Object {
public:
    // Steps of ICU's match engine (roughly milliseconds) before a match gives up.
    static constexpr std::int32_t kDefaultTimeLimit = 5000;
    // Matching errors, in RegularExpressionErrorDomain.
    enum ErrorCode : std::int64_t { MatchTimeLimitError = 1, MatchStackOverflowError = 2, MatchFailedError = 3 };
    // An invalid pattern gives the platform's error: NSCocoaErrorDomain, this code.
    static constexpr std::int64_t InvalidPatternError = 2048;

    // Null, and an error naming the pattern, for an invalid pattern.
    static Ref<RegularExpression> regularExpressionWithPattern(const std::string& pattern, unsigned options = 0,
                                                                Error* error = nullptr);
    // The pattern matching the text literally, and the replacement template inserting it literally.
    static std::string escapedPatternForString(std::string_view text);
    static std::string escapedTemplateForString(std::string_view text);

    const std::string& pattern() const { return pattern_; }
    unsigned options() const { return options_; }
    std::size_t numberOfCaptureGroups() const { return groups_; }
    std::int32_t timeLimit() const { return timeLimit_; }
    // 0 for none.
    void setTimeLimit(std::int32_t steps) { timeLimit_ = steps; }

    // Matches stop at the first error (time limit, stack overflow), which goes to error;
    // the matches found before it are kept. Ranges are in UTF-16 units of s.
    std::vector<TextCheckingResult> matchesInString(std::string_view s, unsigned matchingOptions = 0,
                                                    Error* error = nullptr) const;
    std::vector<TextCheckingResult> matchesInString(std::string_view s, unsigned matchingOptions, Range range,
                                                    Error* error = nullptr) const;
    std::optional<TextCheckingResult> firstMatchInString(std::string_view s, unsigned matchingOptions = 0,
                                                         Error* error = nullptr) const;
    std::optional<TextCheckingResult> firstMatchInString(std::string_view s, unsigned matchingOptions, Range range,
                                                         Error* error = nullptr) const;
    std::size_t numberOfMatchesInString(std::string_view s, unsigned matchingOptions = 0, Error* error = nullptr) const;
    Range rangeOfFirstMatchInString(std::string_view s, unsigned matchingOptions = 0, Error* error = nullptr) const;
    // Calls block for each match until it sets stop.
    void enumerateMatchesInString(std::string_view s, unsigned matchingOptions, Range range,
                                  const std::function<void(const TextCheckingResult&, bool& stop)>& block,
                                  Error* error = nullptr) const;

    // The template: "$0".."$9" (as many digits as name a group) insert a group,
    // "\" takes the next character literally. On an error s comes back unchanged.
    std::string stringByReplacingMatchesInString(std::string_view s, std::string_view templ,
                                                 unsigned matchingOptions = 0, Error* error = nullptr) const;
    std::string stringByReplacingMatchesInString(std::string_view s, std::string_view templ,
                                                 unsigned matchingOptions, Range range, Error* error = nullptr) const;
    // The template expanded for one match.
    std::string replacementStringForResult(const TextCheckingResult& result, std::string_view templ) const;

    ~RegularExpression() override;
    struct Impl;

private:
    RegularExpression() = default;
    std::string pattern_;
    unsigned options_ = 0;
    std::size_t groups_ = 0;
    std::int32_t timeLimit_ = kDefaultTimeLimit;
    std::unique_ptr<Impl> impl_;
};

} // namespace ns
