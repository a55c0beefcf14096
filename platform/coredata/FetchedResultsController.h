#pragma once
// Keeps the result of a fetch request in sections (by a key path) for a table, and
// tells its delegate which rows and sections were inserted, deleted, moved or
// updated each time the context reports changes (after every change pass and save).
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "coredata/FetchRequest.h"
#include "coredata/FetchedResultsSectionInfo.h"
#include "coredata/ManagedObjectContext.h"
#include "foundation/Error.h"
#include "foundation/IndexPath.h"
#include "foundation/Notification.h"

namespace cd {

class FetchedResultsController;

enum FetchedResultsChangeType {
    FetchedResultsChangeInsert = 1,
    FetchedResultsChangeDelete = 2,
    FetchedResultsChangeMove = 3,
    FetchedResultsChangeUpdate = 4,
};

class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    // indexPath: the old position (delete, move, update); newIndexPath: the new one
    // (insert, move, update).
    virtual void controllerDidChangeObject(FetchedResultsController&, const ns::Ref<ManagedObject>& /*object*/,
                                           const std::optional<ns::IndexPath>& /*indexPath*/,
                                           FetchedResultsChangeType /*type*/,
                                           const std::optional<ns::IndexPath>& /*newIndexPath*/) {}
    // sectionIndex: the old index for a delete, the new one for an insert.
    virtual void controllerDidChangeSection(FetchedResultsController&, const ns::Ref<FetchedResultsSectionInfo>&,
                                            std::size_t /*sectionIndex*/, FetchedResultsChangeType /*type*/) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
    // A section's index title; nullopt: the capitalised first letter of its name.
    virtual std::optional<std::string> controllerSectionIndexTitleForSectionName(FetchedResultsController&,
                                                                                 const std::string& /*name*/) {
        return std::nullopt;
    }
};

class FetchedResultsController : public ns::Object {
public:
    // The cache name is kept but not used: results are always fetched.
    FetchedResultsController(ns::Ref<FetchRequest> request, ns::Ref<ManagedObjectContext> context,
                             std::string sectionNameKeyPath = "", std::string cacheName = "");
    ~FetchedResultsController() override;
    static ns::Ref<FetchedResultsController> initWithFetchRequest(ns::Ref<FetchRequest> request,
                                                                  ns::Ref<ManagedObjectContext> context,
                                                                  std::string sectionNameKeyPath = "",
                                                                  std::string cacheName = "") {
        return ns::make<FetchedResultsController>(std::move(request), std::move(context), std::move(sectionNameKeyPath),
                                                  std::move(cacheName));
    }
    static void deleteCacheWithName(const std::string&) {}

    const ns::Ref<FetchRequest>& fetchRequest() const { return request_; }
    const ns::Ref<ManagedObjectContext>& managedObjectContext() const { return context_; }
    const std::string& sectionNameKeyPath() const { return sectionKeyPath_; }
    const std::string& cacheName() const { return cacheName_; }
    ns::Ref<FetchedResultsControllerDelegate> delegate() const { return delegate_.lock(); }
    // Change tracking starts once a delegate is set and a fetch was performed.
    void setDelegate(ns::Weak<FetchedResultsControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool performFetch(ns::Error* error = nullptr);

    // Empty until performFetch.
    const std::vector<ns::Ref<ManagedObject>>& fetchedObjects() const { return objects_; }
    const std::vector<ns::Ref<FetchedResultsSectionInfo>>& sections() const { return sections_; }
    std::vector<std::string> sectionIndexTitles() const;
    // The section whose index title is title; ns::NotFound when none is.
    std::size_t sectionForSectionIndexTitle(const std::string& title, std::size_t atIndex) const;
    std::string sectionIndexTitleForSectionName(const std::string& name);
    // Null when the path is out of range.
    ns::Ref<ManagedObject> objectAtIndexPath(const ns::IndexPath& indexPath) const;
    std::optional<ns::IndexPath> indexPathForObject(const ns::Ref<ManagedObject>& object) const;

private:
    struct Snapshot {
        std::vector<ns::Ref<ManagedObject>> objects;
        std::vector<ns::Ref<FetchedResultsSectionInfo>> sections;
    };
    bool fetchInto(Snapshot& out, ns::Error* error);
    std::string sectionNameOf(const ns::Ref<ManagedObject>& object) const;
    void contextDidChange(const ns::Notification& n);
    void observe();

    ns::Ref<FetchRequest> request_;
    ns::Ref<ManagedObjectContext> context_;
    std::string sectionKeyPath_;
    std::string cacheName_;
    ns::Weak<FetchedResultsControllerDelegate> delegate_;
    std::vector<ns::Ref<ManagedObject>> objects_;
    std::vector<ns::Ref<FetchedResultsSectionInfo>> sections_;
    std::set<std::string> entities_; // entities whose changes can change the result
    bool observing_ = false;
    ns::NotificationCenter::Token token_ = 0;
};

} // namespace cd
