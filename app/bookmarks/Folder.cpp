#include "bookmarks/Folder.h"

#include <algorithm>
#include <mutex>

#include "bookmarks/Bookmark.h"
#include "bookmarks/FAQBookmark.h"
#include "bookmarks/FavoritesFolder.h"
#include "bookmarks/HistoryFolder.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Value.h"

Folder::Folder(std::string name) : name_(std::move(name)) {}

void Folder::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ns::Coding::registerClass<Folder>("Folder");
        ns::Coding::registerClass<FavoritesFolder>("FavoritesFolder", "Folder");
        ns::Coding::registerClass<HistoryFolder>("HistoryFolder", "Folder");
        ns::Coding::registerClass<Bookmark>("Bookmark");
        ns::Coding::registerClass<FAQBookmark>("FAQBookmark", "Bookmark");
    });
}

void Folder::insertObject(ns::Ref<ns::Object> item, std::size_t index) {
    if (!item || index > content_.size()) return;
    content_.insert(content_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void Folder::addObject(ns::Ref<ns::Object> item) {
    if (item) content_.push_back(std::move(item));
}

void Folder::addObjectsFromArray(const Items& items) {
    for (auto& item : items)
        if (item) content_.push_back(item);
}

void Folder::removeObjectAtIndex(std::size_t index) {
    if (index < content_.size()) content_.erase(content_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Folder::removeObject(const ns::Ref<ns::Object>& item) {
    content_.erase(std::remove(content_.begin(), content_.end(), item), content_.end());
}

void Folder::removeAllObjects() { content_.clear(); }

ns::Ref<ns::Object> Folder::objectAtIndex(std::size_t index) const {
    return index < content_.size() ? content_[index] : nullptr;
}

std::int64_t Folder::indexOfObject(const ns::Ref<ns::Object>& item) const {
    auto it = std::find(content_.begin(), content_.end(), item);
    return it == content_.end() ? ns::NotFound : it - content_.begin();
}

void Folder::moveObjectAtIndex(std::size_t from, std::size_t to) {
    if (from >= content_.size()) return;
    ns::Ref<ns::Object> item = content_[from];
    content_.erase(content_.begin() + static_cast<std::ptrdiff_t>(from));
    to = std::min(to, content_.size());
    content_.insert(content_.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
}

void Folder::exchangeObjectAtIndex(std::size_t a, std::size_t b) {
    if (a < content_.size() && b < content_.size()) std::swap(content_[a], content_[b]);
}

bool Folder::isFolderAtIndex(std::size_t index) const { return ns::isKindOf<Folder>(objectAtIndex(index)); }
bool Folder::isFAQBookmarkAtIndex(std::size_t index) const {
    return ns::isKindOf<FAQBookmark>(objectAtIndex(index));
}
bool Folder::isFavoritesFolderAtIndex(std::size_t index) const {
    return ns::isKindOf<FavoritesFolder>(objectAtIndex(index));
}
bool Folder::isHistoryFolderAtIndex(std::size_t index) const {
    return ns::isKindOf<HistoryFolder>(objectAtIndex(index));
}
bool Folder::isFavoritesFolder() const { return dynamic_cast<const FavoritesFolder*>(this) != nullptr; }
bool Folder::isHistoryFolder() const { return dynamic_cast<const HistoryFolder*>(this) != nullptr; }

std::int64_t Folder::indexOfHistoryFolder(const ns::Ref<Folder>& folder) const {
    if (!folder) return ns::NotFound;
    const std::string wanted = folder->name();
    for (std::size_t i = 0; i < content_.size(); ++i) {
        auto f = ns::cast<Folder>(content_[i]);
        if (f && f->name() == wanted) return static_cast<std::int64_t>(i);
    }
    return ns::NotFound;
}

ns::Ref<Folder> Folder::lastRootFolderForAddBookmark() {
    for (auto& item : content_) {
        auto folder = ns::cast<Folder>(item);
        if (!folder) continue;
        if (folder->isLastRootFolderForAddBookmark()) return folder;
        // The plain search inside: a subclass's own answer (the root's) is not wanted here.
        if (auto found = folder->Folder::lastRootFolderForAddBookmark()) return found;
    }
    return nullptr;
}

void Folder::encodeWithCoder(ns::KeyedArchiver& coder) const {
    coder.encodeObject(name(), "Name");
    ns::Value::Array items;
    items.reserve(content_.size());
    for (auto& item : content_) items.emplace_back(item);
    coder.encodeObject(ns::Value(std::move(items)), "Content");
    coder.encodeBool(isEditable(), "Editable");
    coder.encodeBool(isLastRootFolderForAddBookmark_, "Last Root");
}

void Folder::initWithCoder(ns::KeyedUnarchiver& coder) {
    name_ = coder.decodeString("Name");
    content_.clear();
    ns::Value items = coder.decodeObject("Content");
    if (items.isArray()) {
        for (auto& v : items.asArray()) {
            auto obj = v.asObject();
            if (ns::isKindOf<Folder>(obj) || ns::isKindOf<Bookmark>(obj)) {
                content_.push_back(obj);
            } else if (!v.isNull()) {
                coder.failWithError(ns::Error(ns::CocoaErrorDomain, ns::CoderReadCorruptError, "A folder holds an item of another kind."));
                return;
            }
        }
    } else if (!items.isNull()) {
        coder.failWithError(
            ns::Error(ns::CocoaErrorDomain, ns::CoderReadCorruptError, "A folder's content is not a list."));
        return;
    }
    isEditable_ = coder.containsValueForKey("Editable") ? coder.decodeBool("Editable") : true;
    isLastRootFolderForAddBookmark_ = coder.decodeBool("Last Root");
}

std::string Folder::description() const {
    return ns::Object::description() + " name:" + name() + " count:" + std::to_string(content_.size());
}
