#include "browser/SearchData.h"

#include <algorithm>
#include <map>

#include "bookmarks/DamagedStoreFile.h"
#include "bookmarks/HistoryData.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"

namespace {

struct Registry : ns::Object {
    std::map<std::string, ns::Weak<SearchData>> stores;
};

ns::Ref<Registry> registry() { return ns::Singleton<Registry>::get(); }

} // namespace

SearchData::SearchData(std::optional<std::string> userID) : ID_(userID.value_or("")) { load(); }

SearchData::~SearchData() {
    auto reg = registry();
    auto it = reg->stores.find(ID_);
    if (it != reg->stores.end() && it->second.expired()) reg->stores.erase(it);
}

ns::Ref<SearchData> SearchData::dataWithID(std::optional<std::string> userID) {
    const std::string name = userID.value_or("");
    auto reg = registry();
    if (auto it = reg->stores.find(name); it != reg->stores.end())
        if (auto live = it->second.lock()) return live;
    auto data = ns::make<SearchData>(name);
    reg->stores[name] = data;
    return data;
}

void SearchData::clearWithID(std::optional<std::string> userID) { dataWithID(std::move(userID))->clear(); }

std::string SearchData::pathForUser(const std::string& userID) {
    return ns::strings::appendingPathComponent(HistoryData::historyFolder(), "search" + userID + ".plist");
}

void SearchData::addString(const std::string& text) {
    if (text.empty()) return;
    auto it = std::find(array_.begin(), array_.end(), text);
    if (it != array_.end()) array_.erase(it);
    array_.insert(array_.begin(), text);
    save();
}

std::vector<std::string> SearchData::arrayForSubstring(const std::optional<std::string>& text) const {
    if (!text || text->empty()) return array_;
    std::vector<std::string> out;
    const std::string needle = ns::strings::lowercase(*text);
    for (auto& s : array_)
        if (ns::strings::lowercase(s).find(needle) != std::string::npos) out.push_back(s);
    return out;
}

bool SearchData::save() {
    if (array_.size() > maxCount_) array_.resize(maxCount_);
    ns::Value::Array list;
    for (auto& s : array_) list.push_back(ns::Value(s));
    return ns::PropertyList::writeFile(ns::Value(list), pathForUser(ID_), ns::PropertyList::Format::XML);
}

void SearchData::load() {
    array_.clear();
    const std::string path = pathForUser(ID_);
    if (!ns::FileManager::defaultManager().fileExistsAtPath(path)) return;
    ns::Error error;
    ns::Value list = ns::PropertyList::readFile(path, &error);
    if (!list.isArray()) {
        setAsideDamagedStoreFile(path, "Search history", list.isNull() ? error.localizedDescription() : "not a list");
        return;
    }
    for (auto& v : list.asArray())
        if (v.isString() && std::find(array_.begin(), array_.end(), v.asString()) == array_.end())
            array_.push_back(v.asString());
}

void SearchData::clear() {
    array_.clear();
    const std::string path = pathForUser(ID_);
    if (ns::FileManager::defaultManager().fileExistsAtPath(path))
        (void)ns::FileManager::defaultManager().removeItemAtPath(path);
}
