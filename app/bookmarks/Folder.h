#pragma once
// A folder of the bookmark tree: an ordered list of items, each a Folder (or
// subclass) or a Bookmark (or subclass). Archived as "Folder" with the keys
// "Name", "Content", "Editable" and "Last Root". Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Coding.h"
#include "foundation/Object.h"

class Folder : public ns::Object, public ns::Coding {
public:
    using Items = std::vector<ns::Ref<ns::Object>>;

    // initWithName: empty, editable, not marked.
    explicit Folder(std::string name = {});

    // Registers every archived class of the tree (Folder, FavoritesFolder,
    // Bookmark, FAQBookmark, HistoryFolder) with the keyed unarchiver. Idempotent.
    static void registerClasses();

    virtual std::string name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    virtual bool isEditable() const { return isEditable_; }
    void setIsEditable(bool editable) { isEditable_ = editable; }
    bool isLastRootFolderForAddBookmark() const { return isLastRootFolderForAddBookmark_; }
    void setIsLastRootFolderForAddBookmark(bool marked) { isLastRootFolderForAddBookmark_ = marked; }

    // --- content, with the meaning the operations have on an array; indexes out
    // of range are ignored (nil from objectAtIndex) ---
    const Items& content() const { return content_; }
    void insertObject(ns::Ref<ns::Object> item, std::size_t index);
    // Appends (the root overrides it).
    virtual void addObject(ns::Ref<ns::Object> item);
    void addObjectsFromArray(const Items& items);
    void removeObjectAtIndex(std::size_t index);
    // Every occurrence.
    void removeObject(const ns::Ref<ns::Object>& item);
    void removeAllObjects();
    ns::Ref<ns::Object> objectAtIndex(std::size_t index) const;
    // ns::NotFound when absent.
    std::int64_t indexOfObject(const ns::Ref<ns::Object>& item) const;
    std::size_t count() const { return content_.size(); }
    // Takes the item out at from and inserts it at to of the shortened list.
    void moveObjectAtIndex(std::size_t from, std::size_t to);
    void exchangeObjectAtIndex(std::size_t a, std::size_t b);

    // --- type tests, by class with subclasses ---
    bool isFolderAtIndex(std::size_t index) const;
    bool isFAQBookmarkAtIndex(std::size_t index) const;
    bool isFavoritesFolderAtIndex(std::size_t index) const;
    bool isHistoryFolderAtIndex(std::size_t index) const;
    bool isFavoritesFolder() const;
    bool isHistoryFolder() const;
    // The index of the first folder whose name equals folder's name; ns::NotFound if none.
    std::int64_t indexOfHistoryFolder(const ns::Ref<Folder>& folder) const;

    // The first marked folder, depth first; nil when none is marked.
    virtual ns::Ref<Folder> lastRootFolderForAddBookmark();

    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder) override;

    std::string description() const override;

protected:
    Items content_;
    bool isEditable_ = true;
    bool isLastRootFolderForAddBookmark_ = false;
    std::string name_;
};
