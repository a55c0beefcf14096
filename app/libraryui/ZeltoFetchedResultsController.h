#pragma once
// A fetch of the library in front of a table: extra sections on top whose rows
// a delegate supplies, the fetched sections below them, and the fetch's changes
// applied to the table row by row. While a table is installed the adaptor is its
// data source and delegate; the table gets its former ones back afterwards.
#include <optional>
#include <string>

#include "coredata/FetchRequest.h"
#include "coredata/FetchedResultsController.h"
#include "coredata/ManagedObjectContext.h"
#include "uikit/TableView.h"

class ZeltoFetchedResultsController;

class ZeltoFetchedResultsControllerDelegate {
public:
    virtual ~ZeltoFetchedResultsControllerDelegate() = default;
    // nullptr: the default cell.
    virtual ns::Ref<ui::TableViewCell> zeltoFetchedResultControllerCellForExtraCellAtIndexPath(
        ZeltoFetchedResultsController&, const ns::IndexPath&) {
        return nullptr;
    }
    virtual void zeltoFetchedResultControllerConfigureCellForExtraCellAtIndexPath(ZeltoFetchedResultsController&,
                                                                                 ui::TableViewCell&, const ns::IndexPath&) {}
    virtual unsigned zeltoFetchedResultControllerNumberOfRowsForExtraTopSectionAtIndex(ZeltoFetchedResultsController&,
                                                                                      unsigned) {
        return 0;
    }
    virtual void zeltoFetchedResultControllerDidClickOnExtraCellAtIndexPath(ZeltoFetchedResultsController&,
                                                                           const ns::IndexPath&) {}
    virtual ns::Ref<ui::TableViewCell> zeltoFetchedResultControllerCellForObject(ZeltoFetchedResultsController&,
                                                                                 const ns::Ref<cd::ManagedObject>&) {
        return nullptr;
    }
    virtual void zeltoFetchedResultControllerConfigureCellForObject(ZeltoFetchedResultsController&, ui::TableViewCell&,
                                                                    const ns::Ref<cd::ManagedObject>&) {}
    virtual void zeltoFetchedResultControllerDidClickOnCellForObject(ZeltoFetchedResultsController&,
                                                                     const ns::Ref<cd::ManagedObject>&) {}
    virtual void zeltoFetchedResultControllerContentDidChange(ZeltoFetchedResultsController&) {}
};

inline constexpr const char* ZeltoFetchedResultsControllerDefaultExtraCellIdentifier =
    "ZeltoFetchedResultsControllerDefaultExtraCell";
inline constexpr const char* ZeltoFetchedResultsControllerDefaultCellIdentifier = "ZeltoFetchedResultsControllerDefaultCell";

class ZeltoFetchedResultsController : public ns::Object,
                                      public cd::FetchedResultsControllerDelegate,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
public:
    ZeltoFetchedResultsController(ns::Ref<cd::FetchRequest> request, ns::Ref<cd::ManagedObjectContext> context,
                                  std::optional<std::string> sectionKeyName, std::optional<std::string> cacheName);
    ~ZeltoFetchedResultsController() override;

    const ns::Ref<cd::FetchRequest>& fetchRequest() const { return fetchRequest_; }
    const ns::Ref<cd::ManagedObjectContext>& managedObjectContext() const { return managedObjectContext_; }
    const std::optional<std::string>& sectionKeyName() const { return sectionKeyName_; }
    // "Default" once asked when none was given.
    const std::string& cacheName();
    // Made on first use; nullptr without a context or a request.
    const ns::Ref<cd::FetchedResultsController>& fetchedResultsController();
    void fetch();

    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(const ns::Ref<ui::TableView>& tableView);
    unsigned extraTopSectionsCount() const { return extraTopSectionsCount_; }
    void setExtraTopSectionsCount(unsigned count);
    ZeltoFetchedResultsControllerDelegate* delegate() const { return delegate_; }
    // Not owned.
    void setDelegate(ZeltoFetchedResultsControllerDelegate* delegate) { delegate_ = delegate; }

    // Table positions and fetched positions.
    bool isExtraSection(int tableSection) const { return tableSection < static_cast<int>(extraTopSectionsCount_); }
    ns::IndexPath fetchedIndexPath(const ns::IndexPath& tablePath) const;
    ns::IndexPath tableIndexPath(const ns::IndexPath& fetchedPath) const;

    // ui::TableViewDataSource
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    int sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ns::IndexPath&) override {}
    // ui::TableViewDelegate
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;

    // cd::FetchedResultsControllerDelegate
    void controllerWillChangeContent(cd::FetchedResultsController&) override;
    void controllerDidChangeObject(cd::FetchedResultsController&, const ns::Ref<cd::ManagedObject>& object,
                                   const std::optional<ns::IndexPath>& indexPath, cd::FetchedResultsChangeType type,
                                   const std::optional<ns::IndexPath>& newIndexPath) override;
    void controllerDidChangeSection(cd::FetchedResultsController&, const ns::Ref<cd::FetchedResultsSectionInfo>&,
                                    std::size_t sectionIndex, cd::FetchedResultsChangeType type) override;
    void controllerDidChangeContent(cd::FetchedResultsController&) override;

private:
    void releaseTable();
    void dropFetchedResultsController();

    ns::Ref<cd::FetchedResultsController> fetchedResultsController_;
    ns::Weak<ui::TableViewDataSource> oldDataSource_;
    ns::Weak<ui::TableViewDelegate> oldDelegate_;
    unsigned extraTopSectionsCount_ = 0;
    ns::Ref<cd::FetchRequest> fetchRequest_;
    ns::Ref<ui::TableView> tableView_;
    ZeltoFetchedResultsControllerDelegate* delegate_ = nullptr;
    ns::Ref<cd::ManagedObjectContext> managedObjectContext_;
    std::string cacheName_;
    std::optional<std::string> sectionKeyName_;
};
