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
    // Days of other years are told apart (and named with their year).
    ns::DateFormatter yearFormatter;
    yearFormatter.setLocale(ns::Locale::currentLocale());
    yearFormatter.setDateFormat(
        ns::DateFormatter::dateFormatFromTemplate("yMMMMdcccc", ns::Locale::currentLocale()));
    ns::DateFormatter yearOnly;
    yearOnly.setDateFormat("yyyy");
    const ns::Date now = ns::Date::now();
    const std::string thisYear = yearOnly.stringFromDate(now);
    const std::string todayKey = thisYear + "|" + formatter.stringFromDate(now);

    auto today = ns::make<Folder>(ns::localized("Today", "BPBrowser"));
    std::map<std::string, ns::Ref<Folder>> days;
    auto history = HistoryData::dataWithID(ID_);
    for (auto& entry : history->arrayForSubstring(std::nullopt)) {
        auto bookmark = Bookmark::bookmarkWithName(entry.at(0).asString(), entry.at(1).asString());
        const ns::Date date = entry.at(2).asDate();
        const std::string year = yearOnly.stringFromDate(date);
        const std::string key = year + "|" + formatter.stringFromDate(date);
        if (key == todayKey) {
            today->addObject(bookmark);
            continue;
        }
        auto& day = days[key];
        if (!day) {
            day = ns::make<Folder>(year == thisYear ? formatter.stringFromDate(date) : yearFormatter.stringFromDate(date));
            content_.push_back(day);
        }
        day->addObject(bookmark);
    }
    if (today->count() > 0) content_.insert(content_.begin(), today);
}
