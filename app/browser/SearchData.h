#pragma once
// One user's web-search history: the searched texts, most recent first, each
// once, at most 200; kept in Library/"Private Documents/Browser/History"/
// "search<user>.plist". Every table of one user shares the live instance. Main
// thread only.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"

class SearchData : public ns::Object {
public:
    explicit SearchData(std::optional<std::string> userID = std::nullopt);
    ~SearchData() override;

    static ns::Ref<SearchData> dataWithID(std::optional<std::string> userID);
    static void clearWithID(std::optional<std::string> userID);
    static std::string pathForUser(const std::string& userID);

    const std::string& ID() const { return ID_; }
    const std::vector<std::string>& array() const { return array_; }
    std::uint32_t maxCount() const { return maxCount_; }
    std::size_t count() const { return array_.size(); }

    // Moves (or puts) the text to the front and saves; empty text is ignored.
    void addString(const std::string& text);
    // All entries for an empty text, else those containing it in any letter case.
    std::vector<std::string> arrayForSubstring(const std::optional<std::string>& text) const;
    bool save();
    void load();
    void clear();

private:
    std::string ID_;
    std::vector<std::string> array_;
    std::uint32_t maxCount_ = 200;
};
