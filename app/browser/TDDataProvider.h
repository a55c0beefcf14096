#pragma once
// The tab store of one user: a folder per user under "MultiPageSupport", one
// base name per tab (its preview), with N + "meta" (address and title), N +
// "album" (landscape preview) and N + "list" (the back/forward list). The store's
// user is kept in "user_id.dat" across launches.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Object.h"

class TDDataProvider : public ns::Object {
public:
    TDDataProvider();

    // Library/"Private Documents/Browser/MultiPageSupport".
    static std::string storeFolder();
    // Deletes a user's tabs (a fresh store switched to the user) and posts
    // "td_clear_page_history_class_metods".
    static bool clearHistoryForUserID(const std::optional<std::string>& userID);

    const std::string& userID() const { return userID_; }
    void setUserID(const std::string& name);
    bool loadListFiles();
    bool createNewPage();
    std::size_t count();
    std::string baseNameAtIndex(std::size_t index);
    // Address and title; the localized "about:blank" and "Empty Page" for a new tab.
    std::pair<std::string, std::string> metadataAtIndex(std::size_t index);
    // Writes address and title of the tab with that base name.
    bool writeMeta(const std::string& baseName, std::string url, std::string title);
    std::string listPathAtIndex(std::size_t index);
    bool removeDataAtIndex(std::size_t index);
    bool clearHistory();
    std::recursive_mutex& lock() { return lock_; }

private:
    std::string getPathToProgramFolder();
    std::string folder_;
    std::string userID_;
    std::vector<std::string> list_;
    std::recursive_mutex lock_;
};
