/*
 * Runs a dialog screen for one download or a batch: a grouped table with a name row in section 0
 * and a folder row in section 1. viewDidLoad copies the opener's values into the shared
 * BPDownloadSaveToManager, and the rows are then drawn from that manager, so a folder picked on a
 * pushed screen shows up when viewWillAppear reloads the table. Saving hands the current text of
 * the name field to the manager's queue, and closeDialog reports the outcome to the delegate. The
 * opener has to set the name and the URLs before the view loads, because they are copied only
 * there.
 */
#include "downloads/ui/BPDownloadSaveToController.h"

#include <algorithm>

#include "core/BPUtils.h"
#include "downloads/ui/BPDownloadSaveToFileNameCell.h"
#include "downloads/ui/BPDownloadSaveToManager.h"
#include "downloads/ui/BPDownloadSaveToSelectFolderViewController.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"

namespace {
std::string text(const char* key) { return ns::localized(key, "BPBrowser"); }
} // namespace

BPDownloadSaveToController::BPDownloadSaveToController() : ui::ViewController("BPDownloadSaveToController") {}

void BPDownloadSaveToController::loadView() {
    auto frame = ui::Screen::mainScreen()->applicationFrame();
    tableView_ = ns::make<ui::TableView>(ui::Rect(0, 0, frame.width(), frame.height()), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    setView(tableView_);
}

void BPDownloadSaveToController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // A single URL without a name gets a default one. A batch keeps none, and the missing name is
    // what later makes the name row read "Several files" and stay locked.
    if (!fileName_ && URL_) fileName_ = "untitled.mp4";
    auto manager = BPDownloadSaveToManager::instance();
    manager->setFileName(fileName_);
    // Taken from the proposed name before any typing, so that savedName can put it back later:
    // "clip.mp4" gives "mp4", and a name edited to "holiday" is saved as "holiday.mp4".
    manager->setFileOriginalExtension(fileName_ ? std::optional(ns::strings::pathExtension(*fileName_)) : std::nullopt);
    manager->setURL(URL_);
    manager->setURLs(URLs_);

    tableView_->setDataSource(weakSelf<BPDownloadSaveToController>());
    tableView_->setDelegate(weakSelf<BPDownloadSaveToController>());
    // The button closures end up in this controller's own navigation item, so a strong capture
    // would form a cycle and keep the controller alive.
    auto weak = weakSelf<BPDownloadSaveToController>();
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel, nullptr,
                                                                         [weak](ns::Object*) {
                                                                             if (auto s = weak.lock()) s->onCancel();
                                                                         }));
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Save, nullptr,
                                                                          [weak](ns::Object*) {
                                                                              if (auto s = weak.lock()) s->onSave();
                                                                          }));
    setTitle(text("Save to..."));
}

void BPDownloadSaveToController::flashRow(const ns::Ref<ui::TableView>& table, const std::optional<ns::IndexPath>& ip) {
    if (!table || !ip) return;
    auto visible = table->indexPathsForVisibleRows();
    if (std::find(visible.begin(), visible.end(), *ip) == visible.end()) return;
    if (auto cell = table->cellForRowAtIndexPath(*ip)) cell->setHighlighted(true, true);
    // The table is held weakly and the cell is looked up again by index path, because within 0.2
    // seconds the screen may close or a reload may put another cell in that row.
    ns::Weak<ui::TableView> weak = table;
    ns::IndexPath at = *ip;
    ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weak, at] {
        auto t = weak.lock();
        if (!t) return;
        if (auto cell = t->cellForRowAtIndexPath(at)) cell->setHighlighted(false, true);
    });
}

void BPDownloadSaveToController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    tableView_->reloadData();
    // Comes after reloadData, since the reload configures the cells anew and could drop the
    // highlight. The path is cleared afterwards, so one tap gives one flash.
    flashRow(tableView_, lastSelectedIndexPath_);
    lastSelectedIndexPath_.reset();
}

void BPDownloadSaveToController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    auto cell = nameCell();
    // A field locked by a batch or by autorename gets no keyboard.
    if (!cell || !cell->textFieldFileName()->isEnabled()) return;
    auto field = cell->textFieldFileName();
    field->becomeFirstResponder();
    const std::string& name = field->text();
    // Puts the insertion point before the extension: for "clip.mp4" the stem is "clip", so the
    // location is 4 and typing leaves ".mp4" in place.
    std::string stem = ns::strings::deletingPathExtension(name);
    field->setSelectedLocation(ns::strings::length(stem));
}

// Gives null before the table is loaded and while the row has no live cell, for instance when it
// is scrolled out of view, so callers check the result.
ns::Ref<BPDownloadSaveToFileNameCell> BPDownloadSaveToController::nameCell() {
    if (!tableView_) return nullptr;
    return std::dynamic_pointer_cast<BPDownloadSaveToFileNameCell>(
        tableView_->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0)));
}

std::optional<std::string> BPDownloadSaveToController::titleForHeaderInSection(ui::TableView&, int section) {
    return text(section == 0 ? "Filename" : "Save to folder");
}

std::optional<std::string> BPDownloadSaveToController::titleForFooterInSection(ui::TableView&, int section) {
    if (section == 0 && autorename_)
        return text("The download(s) will be automatically renamed. You can disable this option in Settings.");
    return std::nullopt;
}

ns::Ref<ui::TableViewCell> BPDownloadSaveToController::cellForRowAtIndexPath(ui::TableView& table,
                                                                             const ns::IndexPath& ip) {
    auto manager = BPDownloadSaveToManager::instance();
    if (ip.section() == 0) {
        auto cell = std::dynamic_pointer_cast<BPDownloadSaveToFileNameCell>(
            table.dequeueReusableCellWithIdentifier(BPDownloadSaveToFileNameCell::kReuseIdentifier));
        if (!cell) {
            cell = ns::make<BPDownloadSaveToFileNameCell>();
            auto weak = weakSelf<BPDownloadSaveToController>();
            // Added to new cells only, because a reused cell still carries its target.
            cell->textFieldFileName()->addTarget(nullptr, [weak](ns::Object*) {
                if (auto s = weak.lock()) s->textFieldFileNameDonePressed();
            }, ui::ControlEventEditingDidEndOnExit, "textFieldFileNameDonePressed:");
        }
        auto field = cell->textFieldFileName();
        // Autorename locks the field even for a single download, but the proposed name stays
        // visible in it.
        bool editable = manager->fileName().has_value() && !autorename_;
        field->setText(manager->fileName() ? *manager->fileName() : text("Several files"));
        field->setEnabled(editable);
        cell->setBackgroundColor(editable ? ui::Color::whiteColor() : ui::Color::colorWithWhite(0.9));
        if (BPUtils::isIOS7AndLater()) {
            // Lines the text up with the separators by moving the left edge while the right edge
            // stays: a field at x 10 with width 300 and an inset of 15 becomes x 15 with width
            // 295. Running it again with the same inset changes nothing.
            ui::Rect f = field->frame();
            ui::Float right = f.x() + f.width();
            f.origin.x = table.separatorInset().left;
            f.size.width = right - f.origin.x;
            field->setFrame(f);
        }
        field->setDelegate(weakSelf<BPDownloadSaveToController>());
        return cell;
    }
    static const std::string kFolderCell = "foldercell";
    auto cell = table.dequeueReusableCellWithIdentifier(kFolderCell);
    if (!cell) {
        cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, kFolderCell);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    std::string folder = BPUtils::absolutePathFromRelativePath(manager->folderToSave());
    // The remembered folder may have been deleted or renamed since, so a path that is no longer a
    // folder is replaced by Documents and the replacement is stored at once. Drawing this row can
    // therefore change the shared state.
    if (!BPUtils::pathIsFolder(folder)) {
        manager->setFolderToSave(BPDownloadSaveToManager::documentsRelativePath());
        manager->saveFolderToDefaults();
    }
    bool isDocuments = manager->folderToSave() == BPDownloadSaveToManager::documentsRelativePath();
    cell->textLabel()->setText(isDocuments ? text("Files") : ns::strings::lastPathComponent(manager->folderToSave()));
    return cell;
}

void BPDownloadSaveToController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    lastSelectedIndexPath_ = ip;
    if (ip.section() == 0) return;
    table.deselectRowAtIndexPath(ip, true);
    auto manager = BPDownloadSaveToManager::instance();
    // Keeps the typed name across the reload in viewWillAppear, which would otherwise bring the
    // old one back. In a batch the field holds the "Several files" label, and storing that as a
    // name could make the row editable on return.
    if (manager->URL()) {
        auto cell = nameCell();
        if (!cell) return;
        manager->setFileName(cell->textFieldFileName()->text());
    }
    auto chooser = ns::make<BPDownloadSaveToSelectFolderViewController>();
    chooser->setDelegate(delegate_);
    if (auto nav = navigationControllerRef()) nav->pushViewController(chooser, true);
}

void BPDownloadSaveToController::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (auto cell = nameCell())
        if (cell->textFieldFileName()->isFirstResponder()) cell->textFieldFileName()->resignFirstResponder();
}

bool BPDownloadSaveToController::shouldChangeCharactersInRange(ui::TextField& field, ns::Range, const std::string& t) {
    // Fields with another tag are not filtered. An edit is refused as a whole, so pasting "a/b"
    // inserts nothing.
    if (field.tag() != BPDownloadSaveToFileNameCell::kFieldTag) return true;
    return BPDownloadSaveToFileNameCell::acceptsInsertedText(t);
}

bool BPDownloadSaveToController::textFieldShouldReturn(ui::TextField&) { return true; }

void BPDownloadSaveToController::textFieldFileNameDonePressed() {
    if (auto cell = nameCell()) cell->textFieldFileName()->resignFirstResponder();
}

void BPDownloadSaveToController::closeDialog(ui::ViewController& from, const ns::Weak<BPDownloadSaveToDelegate>& delegate,
                                             bool saved) {
    if (auto d = delegate.lock()) saved ? d->saveToControllerWillDismiss() : d->saveToControllerWillCancel();
    // Dismissing the navigation controller takes its pushed screens along, so this works from a
    // folder screen too. A controller without one is dismissed itself.
    ns::Ref<ui::ViewController> host = from.navigationControllerRef();
    if (!host) host = from.self<ui::ViewController>();
    // The delegate is captured weakly and looked up again, because it may be gone by the time the
    // dismissal ends.
    host->dismissViewControllerAnimated(true, [delegate, saved] {
        if (auto d = delegate.lock()) saved ? d->saveToControllerDidDismiss() : d->saveToControllerDidCancel();
    });
}

void BPDownloadSaveToController::onCancel() { closeDialog(*this, delegate_, false); }

void BPDownloadSaveToController::onSave() {
    auto cell = nameCell();
    if (!cell) return;
    // On false the manager has already shown its message, and the dialog stays open so that the
    // text can be corrected. For a batch the text is passed but not used.
    if (!BPDownloadSaveToManager::instance()->queue(cell->textFieldFileName()->text(), false)) return;
    closeDialog(*this, delegate_, true);
}
