#include "bookmarks/HistoryFolder.h"

#include <map>

#include "bookmarks/Bookmark.h"
#include "bookmarks/HistoryData.h"
#include "foundation/DateFormatter.h"
#include "foundation/Locale.h"
#include "foundation/Localized.h"

HistoryFolder::HistoryFolder(std::optional<std::string> userID) : ID_(userID.value_or("")) { reloadContent(); }

ns::Ref<HistoryFolder> HistoryFolder::folderWithID(std::optional<std::string> userID) {
    return ns::make<HistoryFolder>(std::move(userID));
}

std::string HistoryFolder::name() const { return ns::localized("History", "BPBrowser"); }

void HistoryFolder::reloadContent() {
    content_.clear();
    ns::DateFormatter formatter;
    formatter.setLocale(ns::Locale::currentLocale());
    formatter.setDateFormat(ns::DateFormatter::dateFormatFromTemplate("MMMMdcccc", ns::Locale::currentLocale()));
    const std::string todayKey = formatter.stringFromDate(ns::Date::now());

    auto today = ns::make<Folder>(ns::localized("Today", "BPBrowser"));
    // The key has no year: the same month, day and weekday of other years share a folder.
    std::map<std::string, ns::Ref<Folder>> days;
    auto history = HistoryData::dataWithID(ID_);
    for (auto& entry : history->arrayForSubstring(std::nullopt)) {
        auto bookmark = Bookmark::bookmarkWithName(entry.at(0).asString(), entry.at(1).asString());
        const std::string key = formatter.stringFromDate(entry.at(2).asDate());
        if (key == todayKey) {
            today->addObject(bookmark);
            continue;
        }
        auto& day = days[key];
        if (!day) {
            day = ns::make<Folder>(key);
            content_.push_back(day);
        }
        day->addObject(bookmark);
    }
    if (today->count() > 0) content_.insert(content_.begin(), today);
}
