#pragma once
// One user's browsing history: at most 200 entries [title, URL, visit date],
// newest first, each URL once. Kept in Library/"Private
// Documents/Browser/History"/"history<user>.plist" (an XML property list);
// the store does not create that folder. Holders of one user share one object
// while any of them keeps it. Main thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

// Posted by addTitle with userInfo {"action": "append"} or {"action": "move", "fromIndex": n}.
inline constexpr const char* BPBrowserHistoryUpdated = "BPBrowserHistoryUpdated";

class HistoryData : public ns::Object {
public:
    // initWithID: (nil taken as ""): loads the file and registers the store.
    explicit HistoryData(std::optional<std::string> userID = std::nullopt);
    ~HistoryData() override;

    // The registered store of the user, or a new one loaded from its file. The
    // registry does not keep it alive.
    static ns::Ref<HistoryData> dataWithID(std::optional<std::string> userID);
    // clear on the user's store.
    static void clearWithID(std::optional<std::string> userID);
    // The live stores by user name.
    static ns::Value::Dictionary all();
    static void setObj(const ns::Ref<HistoryData>& data);
    static void removeObj(const HistoryData* data);

    // "history%@.plist" in the history folder.
    static std::string pathForUser(const std::string& userID);
    static std::string historyFolder();

    const std::string& ID() const { return ID_; }
    std::uint32_t maxCount() const { return maxCount_; }
    const ns::Value::Array& array() const { return array_; }

    std::size_t count() const { return array_.size(); }
    // Null when out of range.
    ns::Value objectAtIndex(std::size_t index) const;

    // Records a visit: the URL's entry moves to the top with the new title and
    // time, the list is saved and the change posted.
    void addTitle(const std::string& title, const std::string& url);
    // The entries whose URL contains text, ignoring case; all for nil.
    ns::Value::Array arrayForSubstring(const std::optional<std::string>& text) const;
    // In memory only: the file keeps the entry until the next save.
    void removeObjectAtIndex(std::size_t index);
    void removeUrl(const std::string& url);
    // Empties the list and deletes the file.
    void clear();

    void load();
    // Drops entries beyond maxCount, then writes the file atomically; a failed
    // write is ignored (the answer tells).
    bool save();

private:
    std::string ID_;
    ns::Value::Array array_;
    std::uint32_t maxCount_ = 200;
};
