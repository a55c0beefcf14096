#include "medialibrary/ZeltoMediaGroupingObject.h"

#include "coredata/FetchRequest.h"
#include "coredata/ManagedObjectContext.h"
#include "foundation/Assert.h"
#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "foundation/Strings.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"

bool ZeltoMediaGroupingObject::isTitleUnknown() const { return ZeltoMediaUtils::isUnknownTitle(title()); }

std::string ZeltoMediaGroupingObject::standardTitle() const { return isTitleUnknown() ? std::string() : title(); }

std::string ZeltoMediaGroupingObject::normalizedTitle() const {
    return isTitleUnknown() ? unknownTitlePlaceholder() : title();
}

void ZeltoMediaGroupingObject::setSafeTitle(const std::optional<std::string>& t) {
    setTitle(!t || t->empty() ? std::string(ZeltoMediaUnknownTitleMarker) : *t);
}

int ZeltoMediaGroupingObject::localizedTitleCompare(const ZeltoMediaGroupingObject& other) const {
    return ns::strings::localizedCaseInsensitiveCompare(normalizedTitle(), other.normalizedTitle());
}

void ZeltoMediaGroupingObject::beginUpdate() {
    ++updateCounter_;
    NS_ASSERT(updateCounter_ != 0);
    ZeltoMediaEngine::sharedEngine()->beginUpdateItem();
}

void ZeltoMediaGroupingObject::endUpdate() {
    NS_ASSERT(updateCounter_ != 0);
    --updateCounter_;
    if (updateCounter_ == 0 && hasChanges()) {
        auto keep = self<ZeltoMediaGroupingObject>();
        for (auto& item : itemsToNotify()) {
            item->beginUpdate();
            item->endUpdate();
        }
        if (auto name = didUpdateNotificationName())
            ns::NotificationCenter::defaultCenter().post(name, ns::Value(keep));
    }
    ZeltoMediaEngine::sharedEngine()->endUpdateItem();
}

bool ZeltoMediaGroupingObject::canStartRemoval() const {
    return !removed_ && !isDeleted() && managedObjectContext() && !beingDeleted_;
}

bool ZeltoMediaGroupingObject::isLinkedFromItemData(const char* key) const {
    auto ctx = managedObjectContext();
    if (!ctx) return false;
    auto request = cd::FetchRequest::fetchRequestWithEntityName("ZeltoMediaItemInternal");
    auto me = std::const_pointer_cast<ZeltoMediaGroupingObject>(self<ZeltoMediaGroupingObject>());
    request->setPredicate(ns::Predicate::predicateWithFormat("%K == %@", {std::string(key), ns::Value(me)}));
    request->setFetchLimit(1);
    request->setFetchBatchSize(1);
    auto found = ctx->executeFetchRequest(request);
    // Unknown is not empty: nothing is removed on a failed query.
    return !found || !found->empty();
}

bool ZeltoMediaGroupingObject::removeWith(const std::function<void()>& removeContents, const char* listUpdatedName) {
    if (!canStartRemoval()) return true;
    auto keep = self<ZeltoMediaGroupingObject>();
    removed_ = beingDeleted_ = true;
    removeContents();
    if (auto ctx = managedObjectContext()) {
        ctx->deleteObject(keep);
        ctx->save();
    }
    beingDeleted_ = false;
    postListUpdated(listUpdatedName);
    return true;
}

void ZeltoMediaGroupingObject::postListUpdated(const char* name) const {
    if (!ns::isMainThread()) return;
    auto engine = ZeltoMediaEngine::sharedEngine();
    if (!engine->isScanning()) ZeltoMediaEngine::postSingleNotificationWithName(name, ns::Value(engine));
}


namespace {

int compareShownTitles(const ns::Value& a, const ns::Value& b) {
    auto x = a.as<ZeltoMediaGroupingObject>();
    auto y = b.as<ZeltoMediaGroupingObject>();
    if (!x || !y) return 0;
    return ns::SortDescriptor::compareStrings(x->normalizedTitle(), y->normalizedTitle(),
                                              ns::SortDescriptor::Comparator::CaseInsensitiveCompare);
}

} // namespace

__sortDesc::__sortDesc(bool ascending) : ns::SortDescriptor("", ascending, compareShownTitles) {}

int __sortDesc::compareObject(const ns::Value& a, const ns::Value& b) const {
    const int order = compareShownTitles(a, b);
    return ascending() ? order : -order;
}
