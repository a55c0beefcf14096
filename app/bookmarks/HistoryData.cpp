#include "bookmarks/HistoryData.h"

#include <map>

#include "bookmarks/DamagedStoreFile.h"
#include "core/BPUtils.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"

namespace {

struct Registry : ns::Object {
    std::map<std::string, ns::Weak<HistoryData>> stores;
};

ns::Ref<Registry> registry() { return ns::Singleton<Registry>::get(); }

bool isEntry(const ns::Value& v) {
    return v.isArray() && v.size() == 3 && v.at(0).isString() && v.at(1).isString() && v.at(2).isDate();
}

} // namespace

HistoryData::HistoryData(std::optional<std::string> userID) : ID_(userID.value_or("")) { load(); }

HistoryData::~HistoryData() { removeObj(this); }

ns::Ref<HistoryData> HistoryData::dataWithID(std::optional<std::string> userID) {
    const std::string name = userID.value_or("");
    auto reg = registry();
    auto it = reg->stores.find(name);
    if (it != reg->stores.end())
        if (auto live = it->second.lock()) return live;
    auto data = ns::make<HistoryData>(name);
    setObj(data);
    return data;
}

void HistoryData::clearWithID(std::optional<std::string> userID) { dataWithID(std::move(userID))->clear(); }

ns::Value::Dictionary HistoryData::all() {
    ns::Value::Dictionary out;
    for (auto& [name, weak] : registry()->stores)
        if (auto live = weak.lock()) out[name] = ns::Value(live);
    return out;
}

void HistoryData::setObj(const ns::Ref<HistoryData>& data) {
    if (data) registry()->stores[data->ID()] = data;
}

void HistoryData::removeObj(const HistoryData* data) {
    // Also called from destructors while the singletons go.
    auto reg = ns::Singleton<Registry>::peek();
    if (!reg || !data) return;
    auto it = reg->stores.find(data->ID());
    if (it == reg->stores.end()) return;
    auto live = it->second.lock();
    if (!live || live.get() == data) reg->stores.erase(it);
}

std::string HistoryData::historyFolder() {
    return ns::strings::appendingPathComponent(BPUtils::libraryFolder(), "Private Documents/Browser/History");
}

std::string HistoryData::pathForUser(const std::string& userID) {
    return ns::strings::appendingPathComponent(historyFolder(), "history" + userID + ".plist");
}

ns::Value HistoryData::objectAtIndex(std::size_t index) const {
    return index < array_.size() ? array_[index] : ns::Value();
}

void HistoryData::addTitle(const std::string& title, const std::string& url) {
    if (title.empty() || url.empty()) return;
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < array_.size(); ++i) {
        if (array_[i].at(1).asString() == url) {
            found = i;
            break;
        }
    }
    if (found) array_.erase(array_.begin() + static_cast<std::ptrdiff_t>(*found));
    array_.insert(array_.begin(), ns::Value::array({title, url, ns::Date::now()}));
    save();
    if (!found) {
        ns::NotificationCenter::defaultCenter().post(BPBrowserHistoryUpdated, ns::Value(),
                                                     ns::Value::dict({{"action", "append"}}));
    } else if (*found != 0) {
        ns::NotificationCenter::defaultCenter().post(
            BPBrowserHistoryUpdated, ns::Value(),
            ns::Value::dict({{"action", "move"}, {"fromIndex", static_cast<std::int64_t>(*found)}}));
    }
}

ns::Value::Array HistoryData::arrayForSubstring(const std::optional<std::string>& text) const {
    if (!text) return array_;
    ns::Value::Array out;
    for (auto& entry : array_)
        if (ns::strings::contains(entry.at(1).asString(), *text, ns::CaseInsensitiveSearch)) out.push_back(entry);
    return out;
}

void HistoryData::removeObjectAtIndex(std::size_t index) {
    if (index < array_.size()) array_.erase(array_.begin() + static_cast<std::ptrdiff_t>(index));
}

void HistoryData::removeUrl(const std::string& url) {
    if (url.empty()) return;
    for (auto it = array_.begin(); it != array_.end(); ++it) {
        if (it->at(1).asString() == url) {
            array_.erase(it);
            return;
        }
    }
}

void HistoryData::clear() {
    array_.clear();
    auto& fm = ns::FileManager::defaultManager();
    const std::string path = pathForUser(ID_);
    if (fm.fileExistsAtPath(path)) fm.removeItemAtPath(path);
}

void HistoryData::load() {
    array_.clear();
    const std::string path = pathForUser(ID_);
    if (!ns::FileManager::defaultManager().fileExistsAtPath(path)) return;
    ns::Error error;
    ns::Value list = ns::PropertyList::readFile(path, &error);
    if (!list.isArray()) {
        // The next recorded visit would replace the file: the damaged one is kept aside first.
        setAsideDamagedStoreFile(path, "History", list.isNull() ? error.localizedDescription() : "not a list");
        return;
    }
    // Entries of another shape would break every reader of the list; they are skipped.
    for (auto& entry : list.asArray())
        if (isEntry(entry)) array_.push_back(entry);
}

bool HistoryData::save() {
    while (array_.size() > maxCount_) array_.pop_back();
    return ns::PropertyList::writeFile(ns::Value(array_), pathForUser(ID_), ns::PropertyList::Format::XML);
}
