#pragma once
// What albums, album artists and performers share: a title with the
// unknown-title marker, the update bracket and the removal flags.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <algorithm>

#include "coredata/ManagedObject.h"
#include "foundation/SortDescriptor.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"

class ZeltoMediaItem;

class ZeltoMediaGroupingObject : public cd::ManagedObject {
public:
    std::string title() const { return stringForKey("title"); }
    void setTitle(const std::string& t) { setValueForKey("title", t); }
    bool isTitleUnknown() const;
    std::string standardTitle() const;
    // The title, or the localized placeholder of the class when it is unknown.
    std::string normalizedTitle() const;
    // nil or empty stores the marker; anything else untrimmed.
    void setSafeTitle(const std::optional<std::string>& title);
    int localizedTitleCompare(const ZeltoMediaGroupingObject& other) const;

    void beginUpdate();
    void endUpdate();
    bool isRemoved() const { return removed_; }

    // The localized placeholder for an unknown title.
    virtual std::string unknownTitlePlaceholder() const = 0;

protected:
    // The items that announce their change when a changed bracket closes.
    virtual std::vector<ns::Ref<ZeltoMediaItem>> itemsToNotify() const = 0;
    // Posted at once with the object when a changed bracket closes; empty for none.
    virtual const char* didUpdateNotificationName() const { return nullptr; }
    // Not removed, not deleted, in a context, not being deleted.
    bool canStartRemoval() const;
    // Whether any item data links here through its relationship key: one indexed
    // query, where loading the members would cost the size of a large grouping.
    bool isLinkedFromItemData(const char* key) const;
    void postListUpdated(const char* name) const;
    // A whole removal when it can start: removeContents, then the object's deletion
    // with a save, then the list notification name. Always true.
    bool removeWith(const std::function<void()>& removeContents, const char* listUpdatedName);

    std::uint32_t updateCounter_ = 0;
    bool beingDeleted_ = false;
    bool removed_ = false;
};

// Sorts by title with the unknown-title marker last, other pairs by the
// case-insensitive comparison of the stored titles; stable.
template <class T> void sortByTitleUnknownLast(std::vector<ns::Ref<T>>& v) {
    std::stable_sort(v.begin(), v.end(), [](const ns::Ref<T>& a, const ns::Ref<T>& b) {
        return ZeltoMediaUtils::mediaUnknownCompare(a->title(), b->title()) < 0;
    });
}

// Orders albums, album artists and performers by their shown title, ignoring
// case (objects of other kinds compare as equal).
class __sortDesc : public ns::SortDescriptor {
public:
    explicit __sortDesc(bool ascending = true);
    int compareObject(const ns::Value& a, const ns::Value& b) const;
};
