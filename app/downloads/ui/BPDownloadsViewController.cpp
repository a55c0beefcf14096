/*
 * Shows the download queue as a table and turns taps on rows and on the Clear button into action
 * sheets. The queue itself stays in BPDownloadManager: rows are read from it on demand, and its
 * update notification triggers a full reload. Each visible cell is made the delegate of its
 * download, and those links are cut when the view goes away. Sheet buttons are stored as closures
 * in sheetActions_, looked up by index on a click and dropped on dismissal. For a row sheet,
 * currentActionSheet_, downloadForActionSheet_ and orientationToken_ describe what is open and
 * must be kept in step.
 */
#include "core/ZQAppNotifications.h"
#include "downloads/ui/BPDownloadsViewController.h"

#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/BPDownloadServices.h"
#include "downloads/ui/BPDownloadCell.h"
#include "foundation/Localized.h"
#include "foundation/Perform.h"
#include "foundation/Singletons.h"
#include "uikit/Application.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"

namespace {
std::string tr(const char* key) { return ns::localized(key, "BPDownloading"); }

// The shell's notification when the application goes to the background.
} // namespace

BPDownloadsViewController::BPDownloadsViewController() : ui::ViewController("BPDownloadsViewController") {}

// Repeats the cleanup of viewDidUnload, which may never have been called, and also drops the
// orientation observer in case a row sheet was still open.
BPDownloadsViewController::~BPDownloadsViewController() {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    if (orientationToken_) ns::NotificationCenter::defaultCenter().removeObserver(orientationToken_);
    detachAllDelegates();
}

void BPDownloadsViewController::detachAllDelegates() {
    // Returns when no manager exists, so that tearing down this screen does not reach instance()
    // in that case.
    if (!ns::Singleton<BPDownloadManager>::peek()) return;
    for (auto& d : BPDownloadManager::instance()->downloads()) d->setDelegate({});
}

void BPDownloadsViewController::loadView() {
    ui::ViewController::loadView();
    tableView_ = ns::make<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    // Has to agree with heightForRowAtIndexPath, which returns the same constant.
    tableView_->setRowHeight(BPDownloadCell::kHeight);
    view()->addSubview(tableView_);
}

void BPDownloadsViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The rows start below the navigation bar, not under it.
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    tableView_->setDataSource(self<BPDownloadsViewController>());
    tableView_->setDelegate(self<BPDownloadsViewController>());
    auto& center = ns::NotificationCenter::defaultCenter();
    // Observers and button blocks capture this weak reference and lock it on each call, so they
    // neither keep the controller alive nor touch it after it is gone.
    ns::Weak<BPDownloadsViewController> weak = self<BPDownloadsViewController>();
    tokens_.push_back(center.addObserver(weak, DOWNLOADMANAGER_UPDATE_UI_NOTIFICATION, ns::Value(),
                                         [weak](const ns::Notification& n) {
                                             if (auto s = weak.lock()) s->updateNotify(n);
                                         }));
    tokens_.push_back(center.addObserver(weak, ::didEnterBackgroundNotification, ns::Value(),
                                         [weak](const ns::Notification& n) {
                                             if (auto s = weak.lock()) s->didEnterBackgroundNotification(n);
                                         }));
    clearBarButton_ = ui::BarButtonItem::withTitle(
        tr("Clear"), ui::BarButtonItemStyle::Bordered, self<BPDownloadsViewController>(),
        [weak](ns::Object* sender) {
            if (auto s = weak.lock()) s->navigationButtonClearPressed(sender);
        });
    // The button's state follows the queue from the start: with an empty queue there is nothing to
    // clear.
    clearBarButton_->setEnabled(BPDownloadManager::instance()->count() != 0);
    navigationItem()->setRightBarButtonItem(clearBarButton_);
    setTitle(tr("Downloads"));
}

void BPDownloadsViewController::viewDidUnload() {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    // Emptying the list keeps the destructor from removing the same tokens again, and lets a later
    // viewDidLoad register afresh without duplicates.
    tokens_.clear();
    detachAllDelegates();
}

void BPDownloadsViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Reloading also runs cellForRowAtIndexPath again, which links the visible cells to their
    // downloads once more.
    if (tableView_) tableView_->reloadData();
}

void BPDownloadsViewController::updateClearButton() {
    if (clearBarButton_) clearBarButton_->setEnabled(BPDownloadManager::instance()->count() != 0);
}

void BPDownloadsViewController::updateNotify(const ns::Notification&) {
    auto d = downloadForActionSheet_.lock();
    // A download that left the queue must not remain the target of an open sheet. After the reset,
    // Delete in that sheet finds no target and does nothing.
    if (d && !BPDownloadManager::instance()->containsDownload(d.get())) downloadForActionSheet_.reset();
    updateClearButton();
    if (tableView_) tableView_->reloadData();
}

void BPDownloadsViewController::didEnterBackgroundNotification(const ns::Notification&) {
    // The target is cleared before the sheet is closed, so nothing that runs during the dismissal
    // can still delete the download.
    downloadForActionSheet_.reset();
    if (currentActionSheet_) {
        // The local reference keeps the sheet alive through the call, because its dismissal block
        // sets currentActionSheet_ to null.
        auto sheet = currentActionSheet_;
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    }
}

// --- table ---

int BPDownloadsViewController::numberOfRowsInSection(ui::TableView&, int) {
    return BPDownloadManager::instance()->count();
}

ui::Float BPDownloadsViewController::heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) {
    return BPDownloadCell::kHeight;
}

ns::Ref<ui::TableViewCell> BPDownloadsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                            const ns::IndexPath& ip) {
    auto manager = BPDownloadManager::instance();
    auto all = manager->downloads();
    // The row count was read from the manager earlier, so the queue may have become shorter since.
    // The row is checked against the list as it is now.
    if (!all.empty() && ip.row() >= 0 && std::size_t(ip.row()) < all.size()) {
        auto cell = ns::cast<BPDownloadCell>(table.dequeueReusableCellWithIdentifier(BPDownloadCell::kReuseIdentifier));
        if (!cell) cell = BPDownloadCell::cellFromNib();
        // A reused cell may still be the delegate of the download it showed before. That link is
        // cut first, otherwise the old download would go on updating a cell that now belongs to
        // another row.
        for (auto& d : all)
            if (d->hasDelegate(cell.get())) d->setDelegate({});
        auto d = all[std::size_t(ip.row())];
        cell->setDownload(d);
        d->setDelegate(ns::Weak<BPDownloadDelegate>(cell));
        cell->updateUI();
        return cell;
    }
    // The table needs a cell even for a row that has no download any more, so it gets a
    // placeholder under its own reuse identifier, which keeps it apart from the download cells.
    auto cell = table.dequeueReusableCellWithIdentifier("corrupted_cell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "corrupted_cell");
    cell->textLabel()->setText("corrupted_cell");
    return cell;
}

void BPDownloadsViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    auto all = BPDownloadManager::instance()->downloads();
    if (ip.row() < 0 || std::size_t(ip.row()) >= all.size()) return;
    showRowSheet(all[std::size_t(ip.row())], ip);
}

void BPDownloadsViewController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                   const ns::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    auto all = BPDownloadManager::instance()->downloads();
    if (ip.row() < 0 || std::size_t(ip.row()) >= all.size()) return;
    // The cell may stay on screen while the row goes away, so it lets go of the download before
    // the manager removes it. The local list still holds a reference to the download during the
    // removal.
    if (auto cell = ns::cast<BPDownloadCell>(table.cellForRowAtIndexPath(ip))) cell->setDownload(nullptr);
    BPDownloadManager::instance()->removeDownload(all[std::size_t(ip.row())]);
}

// --- sheets ---

ns::Ref<ui::ActionSheet> BPDownloadsViewController::makeSheet(const std::string& title, std::vector<SheetItem> others,
                                                              std::optional<SheetItem> destructive,
                                                              std::function<void()> dismissal, bool) {
    std::vector<std::string> titles;
    for (auto& o : others) titles.push_back(o.title);
    auto sheet = ns::make<ui::ActionSheet>(title, self<BPDownloadsViewController>(), tr("Cancel"),
                                           destructive ? std::optional<std::string>(destructive->title) : std::nullopt,
                                           titles);
    SheetActions actions;
    // One slot for each button, filled with the destructive action first and then the others. For
    // Delete, Restart and Continue the slots 0, 1 and 2 are filled in that order; slots left over,
    // such as the one for Cancel, stay empty functions. This order has to match the sheet's own
    // button indices, or a tap would run the wrong action.
    actions.byIndex.resize(std::size_t(sheet->numberOfButtons()));
    int index = 0;
    if (destructive) actions.byIndex[std::size_t(index++)] = destructive->action;
    for (auto& o : others) actions.byIndex[std::size_t(index++)] = o.action;
    actions.dismissal = std::move(dismissal);
    // The key is a plain pointer that does not keep the sheet alive. The entry is erased on
    // dismissal, so a later sheet at the same address does not meet old actions.
    sheetActions_[sheet.get()] = std::move(actions);
    return sheet;
}

void BPDownloadsViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    auto it = sheetActions_.find(&sheet);
    if (it == sheetActions_.end() || index < 0 || std::size_t(index) >= it->second.byIndex.size()) return;
    // Copied out of the map because the action may lead to the entry being erased while it runs.
    // The reference taken next keeps the controller alive for the same period.
    auto action = it->second.byIndex[std::size_t(index)];
    auto keep = self<BPDownloadsViewController>();
    // An empty slot, such as Cancel's, is skipped here; calling an empty std::function would
    // throw.
    if (action) action();
}

void BPDownloadsViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int) {
    auto it = sheetActions_.find(&sheet);
    if (it == sheetActions_.end()) return;
    // The block is moved out and the entry erased before it runs, so it can safely open another
    // sheet, and a second dismissal call for the same sheet finds nothing to do.
    auto dismissal = std::move(it->second.dismissal);
    sheetActions_.erase(it);
    if (dismissal) dismissal();
}

void BPDownloadsViewController::didDismissWithButtonIndex(ui::AlertView& alert, int index) {
    if (alert.tag() == 1 && index != alert.cancelButtonIndex()) askDeleteDownload();
}

void BPDownloadsViewController::showRowSheet(const ns::Ref<BPDownload>& download, const ns::IndexPath& ip) {
    bool pad = BPDownloadServices::shared()->isIPad();
    std::string title;
    if (!pad) {
        std::string fmt = tr("Action with %@");
        // The file name replaces the placeholder: for "a.zip" the English text gives "Action with
        // a.zip". A translation without the placeholder is used as it stands.
        auto pos = fmt.find("%@");
        title = pos == std::string::npos ? fmt : fmt.substr(0, pos) + download->fileName() + fmt.substr(pos + 2);
    }
    ns::Weak<BPDownloadsViewController> weak = self<BPDownloadsViewController>();
    ns::Weak<BPDownload> weakDownload = download;
    // Delete goes through downloadForActionSheet_ and not through a captured download, so it
    // respects a target that was cleared while the sheet was open.
    SheetItem del{tr("Delete"), [weak] {
                      if (auto s = weak.lock()) s->askDeleteDownload();
                  }};
    std::vector<SheetItem> others;
    auto status = download->status();
    // A failed download with nothing fetched gets Delete and Restart, and one with 500 bytes also
    // gets Continue. In every other status the sheet offers only Delete.
    if (status == BPDownloadStatusStopped || status == BPDownloadStatusError) {
        others.push_back({tr("Restart"), [weakDownload] {
                              if (auto d = weakDownload.lock()) d->forceRestart();
                          }});
        if (download->downloadedSize() > 0)
            others.push_back({tr("Continue"), [weakDownload] {
                                  if (auto d = weakDownload.lock()) d->start();
                              }});
    }
    // The dismissal block has to know its own sheet, which does not exist until makeSheet returns.
    // The shared holder is captured empty and filled right afterwards; being weak, it does not
    // keep the sheet alive.
    auto sheetHolder = std::make_shared<ns::Weak<ui::ActionSheet>>();
    auto sheet = makeSheet(title, others, del,
                           [weak, sheetHolder] {
                               auto s = weak.lock();
                               if (!s) return;
                               // Only the sheet that is still current clears the shared state. If
                               // a newer sheet has already taken its place, a late dismissal of
                               // the old one leaves the newer sheet and its observer alone.
                               if (s->currentActionSheet_ == sheetHolder->lock()) {
                                   s->currentActionSheet_ = nullptr;
                                   if (s->orientationToken_) {
                                       ns::NotificationCenter::defaultCenter().removeObserver(s->orientationToken_);
                                       s->orientationToken_ = 0;
                                   }
                               }
                           },
                           true);
    *sheetHolder = sheet;
    sheetActions_[sheet.get()].row = ip;
    sheetActions_[sheet.get()].isRowSheet = true;
    currentActionSheet_ = sheet;
    downloadForActionSheet_ = download;
    // The row is brought into view before its rectangle is taken, since that rectangle is the
    // anchor for the sheet. There is no animation, so the position is final when it is read.
    tableView_->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::None, false);
    sheet->showFromRect(tableView_->rectForRowAtIndexPath(ip), tableView_, true);
    // A turn of the interface shows the sheet again, anchored to the row's new place.
    if (!orientationToken_) {
        orientationToken_ = ns::NotificationCenter::defaultCenter().addObserver(
            weak, ui::ApplicationDidChangeStatusBarOrientationNotification, ns::Value(),
            [weak, weakDownload, ip](const ns::Notification&) {
                auto s = weak.lock();
                if (!s) return;
                // The short delay puts the work after the notification has been delivered, so the
                // row's rectangle is read later than the turn itself. By then the sheet may have
                // been closed, hence the check inside.
                ns::performSelector(s.get(), "orientationAction", 0.1, [weak, weakDownload, ip] {
                    auto s = weak.lock();
                    auto d = weakDownload.lock();
                    if (!s || !s->currentActionSheet_) return;
                    auto old = s->currentActionSheet_;
                    // Closing with the cancel index runs no action, only the dismissal block. The
                    // sheet comes back only if its download is still alive and still in the queue.
                    old->dismissWithClickedButtonIndex(old->cancelButtonIndex(), false);
                    if (d && BPDownloadManager::instance()->containsDownload(d.get())) s->showRowSheet(d, ip);
                });
            });
    }
}

void BPDownloadsViewController::askDeleteDownload() {
    // The strong reference keeps the download valid throughout its removal. With no target left, a
    // repeated call returns here.
    auto d = downloadForActionSheet_.lock();
    if (!d) return;
    BPDownloadManager::instance()->removeDownload(d);
    downloadForActionSheet_.reset();
}

void BPDownloadsViewController::navigationButtonClearPressed(ns::Object*) {
    // Disabled while the sheet is up so that a second tap cannot open another one. Both actions
    // and the dismissal block turn it back on through updateClearButton, which leaves it off if
    // the queue is empty.
    clearBarButton_->setEnabled(false);
    bool pad = BPDownloadServices::shared()->isIPad();
    ns::Weak<BPDownloadsViewController> weak = self<BPDownloadsViewController>();
    auto reenable = [weak] {
        if (auto s = weak.lock()) s->updateClearButton();
    };
    SheetItem all{tr("All"), [reenable] {
                      BPDownloadManager::instance()->clearAllDownloads();
                      // Must come after the clearing, because the button's new state is worked out
                      // from the count that remains.
                      reenable();
                  }};
    SheetItem inactive{tr("Inactive"), [reenable] {
                           BPDownloadManager::instance()->clearInactiveDownloads();
                           reenable();
                       }};
    auto bar = navigationController() ? navigationController()->navigationBar() : nullptr;
    ns::Weak<ui::View> weakBar = bar;
    // All is passed as the destructive item and so takes index 0, with Inactive at index 1.
    auto sheet = makeSheet(pad ? "" : tr("Clear"), {inactive}, all,
                           [weak, weakBar] {
                               // Done before the controller is checked, so the navigation bar
                               // accepts touches again even if this screen has gone in the
                               // meantime.
                               if (auto b = weakBar.lock()) b->setUserInteractionEnabled(true);
                               auto s = weak.lock();
                               if (!s) return;
                               s->updateClearButton();
                           },
                           true);
    // On the iPad the bar's buttons are blocked while the sheet is open, and the dismissal block
    // above is what releases them.
    if (pad && bar) bar->setUserInteractionEnabled(false);
    sheet->showFromBarButtonItem(clearBarButton_, true);
}

void BPDownloadsViewController::showIPhoneActionSheet(const ns::Ref<ui::ActionSheet>& sheet,
                                                      const ns::Ref<ui::ViewController>& from,
                                                      ui::ActionSheetStyle style) {
    if (!sheet || !from) return;
    sheet->setActionSheetStyle(style);
    // Follows the chain of presented controllers to the last one, since a sheet shown from a
    // covered view would not appear on top.
    auto top = from;
    while (auto presented = top->presentedViewController()) top = presented;
    sheet->showFromRect(top->view()->bounds(), top->view(), true);
}
