#include "core/BPRegexSearch.h"

#include "foundation/RegularExpression.h"

namespace {

ns::Ref<ns::RegularExpression> compile(const std::string& pattern, bool caseSensitive) {
    unsigned options = ns::RegularExpressionDotMatchesLineSeparators;
    if (!caseSensitive) options |= ns::RegularExpressionCaseInsensitive;
    return ns::RegularExpression::regularExpressionWithPattern(pattern, options);
}

BPRegexSearch::Match texts(const ns::TextCheckingResult& result) {
    BPRegexSearch::Match m;
    m.reserve(result.numberOfRanges());
    for (std::size_t i = 0; i < result.numberOfRanges(); ++i) m.push_back(result.stringAtIndex(i));
    return m;
}

} // namespace

std::vector<BPRegexSearch::Match> BPRegexSearch::search(const std::string& pattern, std::string_view text,
                                                         bool caseSensitive) {
    std::vector<Match> out;
    auto re = compile(pattern, caseSensitive);
    if (!re) return out;
    for (const auto& r : re->matchesInString(text)) out.push_back(texts(r));
    return out;
}

BPRegexSearch::Match BPRegexSearch::searchFirst(const std::string& pattern, std::string_view text,
                                                bool caseSensitive) {
    auto re = compile(pattern, caseSensitive);
    if (!re) return {};
    auto r = re->firstMatchInString(text);
    if (!r) return {};
    return texts(*r);
}
