/*
 * Builds a fetched results controller on first request and reads its section by plain row number.
 * The controller's change callbacks are posted again as notifications that carry this array. count
 * and objectAtIndex do not build the controller, so fetchedResultsController() has to be called
 * before them, and the fetch itself is not performed here.
 */
#include "libraryui/ZeltoFetchedResultsArray.h"

#include "coredata/FetchedResultsSectionInfo.h"

ns::NotificationCenter& ZeltoFetchedResultsArray::sharedNotificationCenter() {
    // Allocated once and not deleted, so objects destroyed at process exit can still reach it.
    static ns::NotificationCenter* center = new ns::NotificationCenter();
    return *center;
}

ZeltoFetchedResultsArray::ZeltoFetchedResultsArray(ns::Ref<cd::FetchRequest> request,
                                                   ns::Ref<cd::ManagedObjectContext> context,
                                                   std::optional<std::string> cacheName)
    : fetchRequest_(std::move(request)), managedObjectContext_(std::move(context)),
      cacheName_(cacheName.value_or("")) {}

ZeltoFetchedResultsArray::~ZeltoFetchedResultsArray() {
    if (fetchedResultsController_) fetchedResultsController_->setDelegate({});
}

const std::string& ZeltoFetchedResultsArray::cacheName() {
    if (cacheName_.empty()) cacheName_ = "Default";
    return cacheName_;
}

const ns::Ref<cd::FetchedResultsController>& ZeltoFetchedResultsArray::fetchedResultsController() {
    // With no request or context the result is null, and the next call tries again.
    if (!fetchedResultsController_ && managedObjectContext_ && fetchRequest_) {
        fetchedResultsController_ =
            cd::FetchedResultsController::initWithFetchRequest(fetchRequest_, managedObjectContext_, "", cacheName());
        // A weak reference, because this array owns the controller and a strong one back would
        // keep both alive.
        fetchedResultsController_->setDelegate(weakSelf<ZeltoFetchedResultsArray>());
    }
    return fetchedResultsController_;
}

unsigned ZeltoFetchedResultsArray::count() const {
    if (!fetchedResultsController_) return 0;
    auto& sections = fetchedResultsController_->sections();
    // Two sections give 0, not the sum of their rows.
    return sections.size() == 1 ? static_cast<unsigned>(sections[0]->numberOfObjects()) : 0;
}

ns::Ref<cd::ManagedObject> ZeltoFetchedResultsArray::objectAtIndex(unsigned index) const {
    if (!fetchedResultsController_) return nullptr;
    return fetchedResultsController_->objectAtIndexPath(ns::IndexPath::indexPathForRow(static_cast<int>(index), 0));
}

void ZeltoFetchedResultsArray::controllerWillChangeContent(cd::FetchedResultsController&) {
    sharedNotificationCenter().post(ZeltoFetchedResultsArrayWillChangeNotification, ns::Value(self<ns::Object>()));
}

void ZeltoFetchedResultsArray::controllerDidChangeContent(cd::FetchedResultsController&) {
    sharedNotificationCenter().post(ZeltoFetchedResultsArrayDidChangeNotification, ns::Value(self<ns::Object>()));
}
