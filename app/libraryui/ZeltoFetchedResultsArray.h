#pragma once
// The single section of a library fetch as an array, whose changes are told on
// a notification centre of the class's own.
#include <optional>
#include <string>

#include "coredata/FetchRequest.h"
#include "coredata/FetchedResultsController.h"
#include "coredata/ManagedObjectContext.h"
#include "foundation/Notification.h"

inline constexpr const char* ZeltoFetchedResultsArrayWillChangeNotification = "ZeltoFetchedResultsArrayWillChangeNotification";
inline constexpr const char* ZeltoFetchedResultsArrayDidChangeNotification = "ZeltoFetchedResultsArrayDidChangeNotification";

class ZeltoFetchedResultsArray : public ns::Object, public cd::FetchedResultsControllerDelegate {
public:
    // Not the default centre: kept for the process.
    static ns::NotificationCenter& sharedNotificationCenter();

    ZeltoFetchedResultsArray(ns::Ref<cd::FetchRequest> request, ns::Ref<cd::ManagedObjectContext> context,
                             std::optional<std::string> cacheName);
    ~ZeltoFetchedResultsArray() override;

    const ns::Ref<cd::FetchRequest>& fetchRequest() const { return fetchRequest_; }
    const ns::Ref<cd::ManagedObjectContext>& managedObjectContext() const { return managedObjectContext_; }
    const std::string& cacheName();
    const ns::Ref<cd::FetchedResultsController>& fetchedResultsController();

    // 0 unless the fetch has exactly one section.
    unsigned count() const;
    ns::Ref<cd::ManagedObject> objectAtIndex(unsigned index) const;

    void controllerWillChangeContent(cd::FetchedResultsController&) override;
    void controllerDidChangeContent(cd::FetchedResultsController&) override;

private:
    ns::Ref<cd::FetchedResultsController> fetchedResultsController_;
    ns::Ref<cd::FetchRequest> fetchRequest_;
    ns::Ref<cd::ManagedObjectContext> managedObjectContext_;
    std::string cacheName_;
};
