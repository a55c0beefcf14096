#pragma once
// Regular-expression matches as plain texts: index 0 the whole match, index i the
// text of capture group i ("" for a group that took no part). "." also matches
// line ends. A pattern that does not compile gives no matches.
#include <string>
#include <string_view>
#include <vector>

class BPRegexSearch {
public:
    using Match = std::vector<std::string>;

    // Every match in the whole text, in order.
    static std::vector<Match> search(const std::string& pattern, std::string_view text, bool caseSensitive);
    static std::vector<Match> search(const std::string& pattern, std::string_view text) {
        return search(pattern, text, true);
    }
    // The first match, or an empty array. Callers that expect the whole match plus
    // one group test for exactly two elements.
    static Match searchFirst(const std::string& pattern, std::string_view text, bool caseSensitive);
    static Match searchFirst(const std::string& pattern, std::string_view text) {
        return searchFirst(pattern, text, true);
    }
};
