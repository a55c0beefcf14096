/*
 * Stands between a table and a fetch as the table's data source and delegate, with room for extra
 * sections above the fetched ones. Attaching a table saves its former data source and delegate,
 * performs the fetch and reloads; detaching gives them back. After that, the fetch's changes
 * become row and section updates inside one beginUpdates and endUpdates pair. Section numbers are
 * shifted by extraTopSectionsCount_ on the way in and out, and delegate_ supplies and fills the
 * cells, with default cells where it gives none.
 */
#include "libraryui/ZeltoFetchedResultsController.h"

#include "coredata/FetchedResultsSectionInfo.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "uikit/TableViewCell.h"

ZeltoFetchedResultsController::ZeltoFetchedResultsController(ns::Ref<cd::FetchRequest> request,
                                                             ns::Ref<cd::ManagedObjectContext> context,
                                                             std::optional<std::string> sectionKeyName,
                                                             std::optional<std::string> cacheName)
    : fetchRequest_(std::move(request)), managedObjectContext_(std::move(context)),
      cacheName_(cacheName.value_or("")), sectionKeyName_(std::move(sectionKeyName)) {}

// Hands the table back as releaseTable does, but without reloading it.
ZeltoFetchedResultsController::~ZeltoFetchedResultsController() {
    if (tableView_) {
        tableView_->setDataSource(oldDataSource_);
        tableView_->setDelegate(oldDelegate_);
    }
    if (fetchedResultsController_) fetchedResultsController_->setDelegate({});
}

const std::string& ZeltoFetchedResultsController::cacheName() {
    if (cacheName_.empty()) cacheName_ = "Default";
    return cacheName_;
}

const ns::Ref<cd::FetchedResultsController>& ZeltoFetchedResultsController::fetchedResultsController() {
    if (!fetchedResultsController_ && managedObjectContext_ && fetchRequest_) {
        // A cache stored under this name may belong to a different request, which Core Data does
        // not allow, so it is deleted before the controller is built. An empty name skips this and
        // is passed on as it is, unless an earlier cacheName() call has stored "Default".
        if (!cacheName_.empty()) cd::FetchedResultsController::deleteCacheWithName(cacheName_);
        fetchedResultsController_ = cd::FetchedResultsController::initWithFetchRequest(
            fetchRequest_, managedObjectContext_, sectionKeyName_.value_or(""), cacheName_);
        fetchedResultsController_->setDelegate(weakSelf<ZeltoFetchedResultsController>());
    }
    return fetchedResultsController_;
}

// A failure is only logged and the caller is not told, so setTableView goes on to reload the table
// either way.
void ZeltoFetchedResultsController::fetch() {
    auto frc = fetchedResultsController();
    if (!frc) return;
    ns::Error error;
    if (!frc->performFetch(&error))
        ns::log("Unresolved error {}, {}", error.localizedDescription(), error.userInfo().description());
}

void ZeltoFetchedResultsController::releaseTable() {
    if (!tableView_) return;
    // The member is emptied before the table is handed back, so a change callback arriving in
    // between finds no table to update.
    auto old = std::move(tableView_);
    tableView_.reset();
    old->setDataSource(oldDataSource_);
    old->setDelegate(oldDelegate_);
    oldDataSource_.reset();
    oldDelegate_.reset();
    // Comes last, so that the rows are asked from the restored data source.
    old->reloadData();
}

void ZeltoFetchedResultsController::dropFetchedResultsController() {
    if (!fetchedResultsController_) return;
    // The delegate is cleared first because someone else may still hold the controller and keep it
    // alive.
    fetchedResultsController_->setDelegate({});
    fetchedResultsController_.reset();
}

void ZeltoFetchedResultsController::setTableView(const ns::Ref<ui::TableView>& tableView) {
    // Setting the same table again does nothing, not even a new fetch.
    if (tableView == tableView_) return;
    // Must run before the lines below overwrite oldDataSource_ and oldDelegate_, which still
    // belong to the previous table.
    releaseTable();
    // Null also drops the fetch, while a switch from one table to another keeps the controller and
    // performs its fetch again.
    if (!tableView) {
        dropFetchedResultsController();
        return;
    }
    tableView_ = tableView;
    // Read before this object takes both places, otherwise it would save itself as the one to
    // restore.
    oldDataSource_ = tableView->dataSourceWeak();
    oldDelegate_ = tableView->delegateWeak();
    tableView->setDataSource(weakSelf<ZeltoFetchedResultsController>());
    tableView->setDelegate(weakSelf<ZeltoFetchedResultsController>());
    // Fetching before the reload lets the table count the fetched rows at once.
    fetch();
    tableView->reloadData();
}

void ZeltoFetchedResultsController::setExtraTopSectionsCount(unsigned count) {
    if (count == extraTopSectionsCount_) return;
    extraTopSectionsCount_ = count;
    // A full reload, since a new count moves every fetched section to another table section.
    if (tableView_) tableView_->reloadData();
}

// From table to fetch: with 2 extra sections, row 5 of table section 3 is row 5 of fetched section
// 1. The section must not be an extra one, or the result may be negative.
ns::IndexPath ZeltoFetchedResultsController::fetchedIndexPath(const ns::IndexPath& p) const {
    return ns::IndexPath::indexPathForRow(p.row(), p.section() - static_cast<int>(extraTopSectionsCount_));
}

// The inverse, for changes told by the fetch: fetched section 1 becomes table section 3 when there
// are 2 extra sections.
ns::IndexPath ZeltoFetchedResultsController::tableIndexPath(const ns::IndexPath& p) const {
    return ns::IndexPath::indexPathForRow(p.row(), p.section() + static_cast<int>(extraTopSectionsCount_));
}

// --- the table ---

int ZeltoFetchedResultsController::numberOfSectionsInTableView(ui::TableView&) {
    // Reads the field and not the accessor, so a table's question never builds the controller;
    // until it exists only the extra sections count.
    auto& frc = fetchedResultsController_;
    return static_cast<int>((frc ? frc->sections().size() : 0) + extraTopSectionsCount_);
}

int ZeltoFetchedResultsController::numberOfRowsInSection(ui::TableView&, int section) {
    if (isExtraSection(section))
        return delegate_ ? static_cast<int>(delegate_->zeltoFetchedResultControllerNumberOfRowsForExtraTopSectionAtIndex(
                               *this, static_cast<unsigned>(section)))
                         : 0;
    if (!fetchedResultsController_) return 0;
    auto& sections = fetchedResultsController_->sections();
    // With 2 extra and 2 fetched sections, table section 3 gives index 1, while section 4 gives
    // index 2, which is out of range and yields 0 rows.
    std::size_t index = static_cast<std::size_t>(section) - extraTopSectionsCount_;
    return index < sections.size() ? static_cast<int>(sections[index]->numberOfObjects()) : 0;
}

ns::Ref<ui::TableViewCell> ZeltoFetchedResultsController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                 const ns::IndexPath& ip) {
    auto defaultCell = [&](const char* identifier) {
        auto cell = table.dequeueReusableCellWithIdentifier(identifier);
        return cell ? cell : ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, identifier);
    };
    if (isExtraSection(ip.section())) {
        ns::Ref<ui::TableViewCell> cell;
        // The extra rows' callbacks get the table's own index path, unshifted.
        if (delegate_) cell = delegate_->zeltoFetchedResultControllerCellForExtraCellAtIndexPath(*this, ip);
        if (!cell) cell = defaultCell(ZeltoFetchedResultsControllerDefaultExtraCellIdentifier);
        // Runs for the delegate's own cell and for a default one alike, so a reused cell is filled
        // again each time.
        if (delegate_) delegate_->zeltoFetchedResultControllerConfigureCellForExtraCellAtIndexPath(*this, *cell, ip);
        return cell;
    }
    // When no object is found the row still gets a default cell, but nobody configures it.
    auto object = fetchedResultsController_ ? fetchedResultsController_->objectAtIndexPath(fetchedIndexPath(ip)) : nullptr;
    ns::Ref<ui::TableViewCell> cell;
    if (delegate_ && object) cell = delegate_->zeltoFetchedResultControllerCellForObject(*this, object);
    if (!cell) cell = defaultCell(ZeltoFetchedResultsControllerDefaultCellIdentifier);
    if (delegate_ && object) delegate_->zeltoFetchedResultControllerConfigureCellForObject(*this, *cell, object);
    return cell;
}

void ZeltoFetchedResultsController::didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (!delegate_) return;
    if (isExtraSection(ip.section())) {
        delegate_->zeltoFetchedResultControllerDidClickOnExtraCellAtIndexPath(*this, ip);
        return;
    }
    if (!fetchedResultsController_) return;
    if (auto object = fetchedResultsController_->objectAtIndexPath(fetchedIndexPath(ip)))
        delegate_->zeltoFetchedResultControllerDidClickOnCellForObject(*this, object);
}

std::optional<std::string> ZeltoFetchedResultsController::titleForHeaderInSection(ui::TableView&, int section) {
    // Extra sections get no title from here, and the delegate is not asked for one.
    if (isExtraSection(section) || !fetchedResultsController_) return std::nullopt;
    auto& sections = fetchedResultsController_->sections();
    std::size_t index = static_cast<std::size_t>(section) - extraTopSectionsCount_;
    if (index >= sections.size()) return std::nullopt;
    return sections[index]->name();
}

std::vector<std::string> ZeltoFetchedResultsController::sectionIndexTitlesForTableView(ui::TableView&) {
    return fetchedResultsController_ ? fetchedResultsController_->sectionIndexTitles() : std::vector<std::string>{};
}

int ZeltoFetchedResultsController::sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) {
    if (!fetchedResultsController_) return static_cast<int>(extraTopSectionsCount_);
    std::size_t s = fetchedResultsController_->sectionForSectionIndexTitle(title, static_cast<std::size_t>(index));
    // Tested before the addition, which would turn NotFound into a meaningless section. An unknown
    // title leads to the first fetched section; with 2 extra sections, a match in fetched section
    // 3 gives 5.
    if (s == static_cast<std::size_t>(ns::NotFound)) return static_cast<int>(extraTopSectionsCount_);
    return static_cast<int>(s + extraTopSectionsCount_);
}

ui::TableViewCellEditingStyle ZeltoFetchedResultsController::editingStyleForRowAtIndexPath(ui::TableView&,
                                                                                           const ns::IndexPath&) {
    // The same for every row, so editing mode shows no delete or insert control.
    return ui::TableViewCellEditingStyle::None;
}

// --- the fetch's changes ---

void ZeltoFetchedResultsController::controllerWillChangeContent(cd::FetchedResultsController&) {
    // Opens the batch that controllerDidChangeContent closes; the row and section changes between
    // them are applied together.
    if (tableView_) tableView_->beginUpdates();
}

void ZeltoFetchedResultsController::controllerDidChangeObject(cd::FetchedResultsController&,
                                                              const ns::Ref<cd::ManagedObject>& object,
                                                              const std::optional<ns::IndexPath>& indexPath,
                                                              cd::FetchedResultsChangeType type,
                                                              const std::optional<ns::IndexPath>& newIndexPath) {
    if (!tableView_) return;
    constexpr auto fade = ui::TableViewRowAnimation::Fade;
    switch (type) {
    case cd::FetchedResultsChangeInsert:
        if (newIndexPath) tableView_->insertRowsAtIndexPaths({tableIndexPath(*newIndexPath)}, fade);
        break;
    case cd::FetchedResultsChangeDelete:
        if (indexPath) tableView_->deleteRowsAtIndexPaths({tableIndexPath(*indexPath)}, fade);
        break;
    case cd::FetchedResultsChangeMove:
        // A move is a delete at the old place and an insert at the new one. Within a batch the
        // table reads deletions against the rows before it and insertions against the rows after
        // it, which is how the fetch numbers them, so no further correction is needed.
        if (indexPath) tableView_->deleteRowsAtIndexPaths({tableIndexPath(*indexPath)}, fade);
        if (newIndexPath) tableView_->insertRowsAtIndexPaths({tableIndexPath(*newIndexPath)}, fade);
        break;
    case cd::FetchedResultsChangeUpdate:
        // An update refills the existing cell in place, without an animation or a reload; a row
        // for which the table gives no cell is skipped.
        if (delegate_ && indexPath)
            if (auto cell = tableView_->cellForRowAtIndexPath(tableIndexPath(*indexPath)))
                delegate_->zeltoFetchedResultControllerConfigureCellForObject(*this, *cell, object);
        break;
    }
}

void ZeltoFetchedResultsController::controllerDidChangeSection(cd::FetchedResultsController&,
                                                               const ns::Ref<cd::FetchedResultsSectionInfo>&,
                                                               std::size_t sectionIndex,
                                                               cd::FetchedResultsChangeType type) {
    if (!tableView_) return;
    // Only the section number needs the shift here. Change types other than insert and delete are
    // ignored below.
    int section = static_cast<int>(sectionIndex + extraTopSectionsCount_);
    if (type == cd::FetchedResultsChangeInsert)
        tableView_->insertSections({section}, ui::TableViewRowAnimation::Fade);
    else if (type == cd::FetchedResultsChangeDelete)
        tableView_->deleteSections({section}, ui::TableViewRowAnimation::Fade);
}

void ZeltoFetchedResultsController::controllerDidChangeContent(cd::FetchedResultsController&) {
    // The batch is closed before the delegate is told, so the delegate meets a table that already
    // matches the fetch. It is told even when no table is attached.
    if (tableView_) tableView_->endUpdates();
    if (delegate_) delegate_->zeltoFetchedResultControllerContentDidChange(*this);
}
