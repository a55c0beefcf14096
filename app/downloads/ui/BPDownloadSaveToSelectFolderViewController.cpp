/*
 * Shows the folder list, keeps one row marked as the destination, and passes the user's choice on
 * to the shared BPDownloadSaveToManager. Each appearance rebuilds the rows from the manager's
 * current folder, then scrolls to the marked one or falls back to the first. A tap moves the mark
 * in the local rows and writes the same path to the manager and its defaults, so the two stay in
 * step. Save asks the manager to queue the download and closes the dialog only if that succeeds.
 */
#include "downloads/ui/BPDownloadSaveToSelectFolderViewController.h"

#include "core/BPUtils.h"
#include "downloads/ui/BPDownloadSaveToController.h"
#include "downloads/ui/BPDownloadSaveToManager.h"
#include "downloads/ui/BPDownloadSaveToNewFolderViewController.h"
#include "downloads/ui/BPSaveToFolderList.h"
#include "foundation/Localized.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"

namespace {
// Used for both the table's height and the toolbar's top edge, so the two meet without a gap. With
// a frame height of 460 the table covers 0 to 416 and the toolbar 416 to 460.
constexpr ui::Float kToolbarHeight = 44;
std::string text(const char* key) { return ns::localized(key, "BPBrowser"); }
} // namespace

BPDownloadSaveToSelectFolderViewController::BPDownloadSaveToSelectFolderViewController()
    : ui::ViewController("BPDownloadSaveToSelectFolderViewController") {}

void BPDownloadSaveToSelectFolderViewController::loadView() {
    auto frame = ui::Screen::mainScreen()->applicationFrame();
    auto root = ns::make<ui::View>(ui::Rect(0, 0, frame.width(), frame.height()));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    ui::Float w = frame.width(), h = frame.height();
    tableView_ = ns::make<ui::TableView>(ui::Rect(0, 0, w, h - kToolbarHeight), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    toolbar_ = ns::make<ui::Toolbar>(ui::Rect(0, h - kToolbarHeight, w, kToolbarHeight));
    // The flexible top margin keeps the toolbar at the bottom edge with its height unchanged when
    // the root view is resized, while the table above takes up the difference.
    toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    root->addSubview(tableView_);
    root->addSubview(toolbar_);
    setView(root);
}

void BPDownloadSaveToSelectFolderViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    tableView_->setDataSource(weakSelf<BPDownloadSaveToSelectFolderViewController>());
    tableView_->setDelegate(weakSelf<BPDownloadSaveToSelectFolderViewController>());
    // The button blocks hold the controller weakly. The controller owns the buttons and the
    // buttons own the blocks, so a strong capture would form a cycle and keep the screen alive.
    auto weak = weakSelf<BPDownloadSaveToSelectFolderViewController>();
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Save, nullptr,
                                                                          [weak](ns::Object*) {
                                                                              if (auto s = weak.lock()) s->onSave();
                                                                          }));
    setTitle(text("Folders"));
    auto onNew = [weak](ns::Object*) {
        if (auto s = weak.lock()) s->onNewFolder();
    };
    // Both branches run the same block and end in newFolderBarButton_. Only the first one fills
    // newFolderButton_, which otherwise stays null.
    if (BPUtils::isIOS7AndLater()) {
        newFolderButton_ = ns::make<BPAutoResizeButton>(ui::Rect(0, 0, 60, 30), ui::ButtonType::RoundedRect);
        newFolderButton_->setTitle(text("New folder"), ui::ControlStateNormal);
        newFolderButton_->addTarget(nullptr, onNew, ui::ControlEventTouchUpInside, "onNewFolder:");
        newFolderButton_->setShowsTouchWhenHighlighted(true);
        newFolderBarButton_ = ui::BarButtonItem::withCustomView(newFolderButton_);
    } else {
        newFolderBarButton_ = ui::BarButtonItem::withTitle(text("New folder"), ui::BarButtonItemStyle::Bordered,
                                                           nullptr, onNew);
    }
    toolbar_->setItems({newFolderBarButton_});
}

void BPDownloadSaveToSelectFolderViewController::loadFolders() {
    plainFolders_ = BPSaveToFolderList::build(BPDownloadSaveToManager::instance()->folderToSave());
    // The table does not exist until loadView has run, so an earlier call only fills the rows.
    if (tableView_) tableView_->reloadData();
}

void BPDownloadSaveToSelectFolderViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Rebuilding on every appearance, not just on load, lets the list pick up a folder or
    // destination that changed while the pushed new-folder screen was on top.
    loadFolders();
}

void BPDownloadSaveToSelectFolderViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // A negative row means that no listed folder is the stored destination. In that case the first
    // folder becomes the destination and is saved at once, so Save has a folder that is visible in
    // the list.
    int row = BPSaveToFolderList::markedRow(plainFolders_);
    if (row >= 0) {
        tableView_->scrollToRowAtIndexPath(ns::IndexPath::indexPathForRow(row, 0), ui::TableViewScrollPosition::Middle,
                                           false);
        return;
    }
    // With no folders there is no row 0 to mark or scroll to, and the manager's folder is left as
    // it was.
    if (plainFolders_.empty()) return;
    BPSaveToFolderList::moveMark(plainFolders_, 0);
    auto manager = BPDownloadSaveToManager::instance();
    manager->setFolderToSave(plainFolders_[0]["path"].asString());
    manager->saveFolderToDefaults();
    tableView_->reloadData();
    tableView_->scrollToRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0), ui::TableViewScrollPosition::Top, false);
}

ns::Ref<ui::TableViewCell> BPDownloadSaveToSelectFolderViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                             const ns::IndexPath& ip) {
    return BPSaveToFolderList::cell(table, plainFolders_.at(static_cast<std::size_t>(ip.row())));
}

void BPDownloadSaveToSelectFolderViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    if (ip.row() < 0 || ip.row() >= static_cast<int>(plainFolders_.size())) return;
    // moveMark changes the rows in place and returns the row that was marked before, which is
    // needed below to redraw it.
    int old = BPSaveToFolderList::moveMark(plainFolders_, ip.row());
    auto manager = BPDownloadSaveToManager::instance();
    manager->setFolderToSave(plainFolders_[static_cast<std::size_t>(ip.row())]["path"].asString());
    // Takes no path of its own, so it has to follow setFolderToSave.
    manager->saveFolderToDefaults();
    if (BPUtils::isIOS7AndLater()) {
        table.reloadData();
        return;
    }
    // Redraws just the rows whose check mark changed. Moving from row 2 to row 5 reloads 5 and 2;
    // tapping the marked row 5 again reloads only 5, so the same path is not listed twice.
    std::vector<ns::IndexPath> rows{ip};
    if (old >= 0 && old != ip.row()) rows.push_back(ns::IndexPath::indexPathForRow(old, 0));
    table.reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
}

void BPDownloadSaveToSelectFolderViewController::onSave() {
    auto manager = BPDownloadSaveToManager::instance();
    // A missing file name is passed as an empty string. When queue returns false the dialog stays
    // open and nothing else happens.
    if (!manager->queue(manager->fileName().value_or(""), true)) return;
    BPDownloadSaveToController::closeDialog(*this, delegate_, true);
}

void BPDownloadSaveToSelectFolderViewController::onNewFolder() {
    auto screen = ns::make<BPDownloadSaveToNewFolderViewController>();
    // The new folder's path starts at the documents folder, whichever row is marked here. It is
    // set before the push so that the screen has it when it loads.
    screen->setFolderToCreate(BPDownloadSaveToManager::documentsRelativePath());
    if (auto nav = navigationControllerRef()) nav->pushViewController(screen, true);
}
