/*
 * Creates a folder for the download to go into. The first screen takes a name and shows the
 * parent; the second lists folders and marks the chosen parent. Both work on
 * BPDownloadSaveToNewFolderManager, which carries the name and the parent between them, and the
 * first screen redraws from it each time it is about to appear. onCreate checks the name, creates
 * the folder, makes it the destination in BPDownloadSaveToManager and returns to the folder
 * chooser.
 */
#include "downloads/ui/BPDownloadSaveToNewFolderViewController.h"

#include "core/BPUtils.h"
#include "core/ZQAppNotifications.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "downloads/ui/BPDownloadSaveToController.h"
#include "downloads/ui/BPDownloadSaveToFileNameCell.h"
#include "downloads/ui/BPDownloadSaveToManager.h"
#include "downloads/ui/BPDownloadSaveToSelectFolderViewController.h"
#include "downloads/ui/BPSaveToFolderList.h"
#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "uikit/BarButtonItem.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"

namespace {
std::string text(const char* key) { return ns::localized(key, "BPBrowser"); }
void alert(const std::string& title, const std::string& message) {
    ZeltoMediaAlertView::showAlertWithTitle(title, message, text("OK"), {});
}
ns::Ref<ui::TableView> makeTable(ui::TableViewStyle style) {
    auto frame = ui::Screen::mainScreen()->applicationFrame();
    auto table = ns::make<ui::TableView>(ui::Rect(0, 0, frame.width(), frame.height()), style);
    table->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    return table;
}
} // namespace

// folderToCreate_ is the starting parent. viewDidLoad copies it into the shared state, so a change
// made after the view has loaded does not reach that copy.
BPDownloadSaveToNewFolderViewController::BPDownloadSaveToNewFolderViewController()
    : ui::ViewController("BPDownloadSaveToNewFolderViewController"),
      folderToCreate_(BPDownloadSaveToManager::documentsRelativePath()) {}

void BPDownloadSaveToNewFolderViewController::loadView() {
    tableView_ = makeTable(ui::TableViewStyle::Grouped);
    setView(tableView_);
}

void BPDownloadSaveToNewFolderViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto manager = BPDownloadSaveToNewFolderManager::instance();
    // The manager outlives this screen, so what an earlier visit left in it is overwritten here,
    // before the table has a data source to ask for rows.
    manager->setFolderName("");
    manager->setFolderToSave(folderToCreate_);
    tableView_->setDataSource(weakSelf<BPDownloadSaveToNewFolderViewController>());
    tableView_->setDelegate(weakSelf<BPDownloadSaveToNewFolderViewController>());
    auto weak = weakSelf<BPDownloadSaveToNewFolderViewController>();
    auto done = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->onCreate();
    });
    // The name starts empty, so the button starts disabled; folderNameValueChanged enables it once
    // the name is more than blanks.
    done->setEnabled(false);
    navigationItem()->setRightBarButtonItem(done);
    setTitle(text("New folder"));
}

void BPDownloadSaveToNewFolderViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Shows a parent picked on the pushed screen. The typed name survives the reload because
    // didSelectRowAtIndexPath stored it before the push.
    tableView_->reloadData();
    BPDownloadSaveToController::flashRow(tableView_, lastSelectedIndexPath_);
    lastSelectedIndexPath_.reset();
}

void BPDownloadSaveToNewFolderViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The row takes the keyboard when it is configured; a row set up before the
    // screen was on screen could not.
    if (auto cell = nameCell()) cell->textFieldFileName()->becomeFirstResponder();
}

ns::Ref<BPDownloadSaveToFileNameCell> BPDownloadSaveToNewFolderViewController::nameCell() {
    if (!tableView_) return nullptr;
    return std::dynamic_pointer_cast<BPDownloadSaveToFileNameCell>(
        tableView_->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0)));
}

std::optional<std::string> BPDownloadSaveToNewFolderViewController::titleForHeaderInSection(ui::TableView&, int section) {
    return text(section == 0 ? "New folder title" : "Create in folder");
}

ns::Ref<ui::TableViewCell> BPDownloadSaveToNewFolderViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                          const ns::IndexPath& ip) {
    auto manager = BPDownloadSaveToNewFolderManager::instance();
    if (ip.section() == 0) {
        auto cell = std::dynamic_pointer_cast<BPDownloadSaveToFileNameCell>(
            table.dequeueReusableCellWithIdentifier(BPDownloadSaveToFileNameCell::kReuseIdentifier));
        if (!cell) {
            cell = ns::make<BPDownloadSaveToFileNameCell>();
            auto weak = weakSelf<BPDownloadSaveToNewFolderViewController>();
            auto field = cell->textFieldFileName();
            // Both targets go on new cells only. A reused cell still has its own, and adding them
            // again could run the handlers twice.
            field->addTarget(nullptr, [weak](ns::Object*) {
                if (auto s = weak.lock()) s->folderNameValueChanged();
            }, ui::ControlEventEditingChanged, "folderNameValueChanged:");
            field->addTarget(nullptr, [weak](ns::Object*) {
                if (auto s = weak.lock()) s->textFieldFileNameDonePressed();
            }, ui::ControlEventEditingDidEndOnExit, "textFieldFileNameDonePressed:");
        }
        auto field = cell->textFieldFileName();
        field->setText(manager->folderName());
        field->setPlaceholder(text("Enter folder name"));
        field->setDelegate(weakSelf<BPDownloadSaveToNewFolderViewController>());
        field->becomeFirstResponder();
        return cell;
    }
    static const std::string kParentCell = "parentcell";
    auto cell = table.dequeueReusableCellWithIdentifier(kParentCell);
    if (!cell) {
        cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, kParentCell);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    // Documents gets a label of its own and other folders show their last path component, so a
    // parent "Documents/Movies" reads "Movies".
    bool isDocuments = manager->folderToSave() == BPDownloadSaveToManager::documentsRelativePath();
    cell->textLabel()->setText(isDocuments ? text("Files") : ns::strings::lastPathComponent(manager->folderToSave()));
    return cell;
}

void BPDownloadSaveToNewFolderViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    if (ip.section() != 1) return;
    lastSelectedIndexPath_ = ip;
    table.deselectRowAtIndexPath(ip, true);
    auto cell = nameCell();
    if (!cell) return;
    // Has to come before the push: on return viewWillAppear rebuilds the name row from the
    // manager, and text that was not stored would be lost.
    BPDownloadSaveToNewFolderManager::instance()->setFolderName(cell->textFieldFileName()->text());
    if (auto nav = navigationControllerRef())
        nav->pushViewController(ns::make<BPDownloadSaveToNewFolderSelectParentFolderViewController>(), true);
}

void BPDownloadSaveToNewFolderViewController::folderNameValueChanged() {
    auto cell = nameCell();
    if (!cell) return;
    // Trims the text just as onCreate does, so a name made of spaces leaves the button disabled.
    bool filled = !ns::strings::trimmingWhitespaceAndNewlines(cell->textFieldFileName()->text()).empty();
    if (auto done = navigationItem()->rightBarButtonItem()) done->setEnabled(filled);
}

void BPDownloadSaveToNewFolderViewController::textFieldFileNameDonePressed() {
    if (auto cell = nameCell()) cell->textFieldFileName()->resignFirstResponder();
}

void BPDownloadSaveToNewFolderViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    textFieldFileNameDonePressed();
}

bool BPDownloadSaveToNewFolderViewController::shouldChangeCharactersInRange(ui::TextField& field, ns::Range,
                                                                            const std::string& t) {
    // The check sees only the inserted text, and one barred character refuses the whole edit, so
    // pasting "a/b" leaves the field as it was. A deletion inserts an empty string and passes.
    if (field.tag() != BPDownloadSaveToFileNameCell::kFieldTag) return true;
    return BPDownloadSaveToFileNameCell::acceptsInsertedText(t);
}

void BPDownloadSaveToNewFolderViewController::onCreate() {
    auto cell = nameCell();
    if (!cell) return;
    // The trimmed name is used for the checks and for the folder itself, so " Trips " is compared
    // and created as "Trips".
    std::string name = ns::strings::trimmingWhitespaceAndNewlines(cell->textFieldFileName()->text());
    if (name.empty()) return alert(text("Error"), text("Folder name is empty"));
    auto manager = BPDownloadSaveToNewFolderManager::instance();
    manager->setFolderName(name);
    auto parent = ZeltoMediaFolder::folderForPath(BPUtils::absolutePathFromRelativePath(manager->folderToSave()));
    if (!parent) return;
    // A name that differs from a sibling's only in accents counts as taken.
    bool taken = parent->folderWithName(name) != nullptr;
    for (auto& child : parent->folders())
        taken = taken || ns::strings::isEqualFolded(child->name(), name, false, true);
    if (taken) return alert(text("Error"), text("A folder with this name already exists"));
    ns::Error error;
    // The field refuses separators; "." and ".." are refused here as well.
    auto folder = (name == "." || name == "..") ? nullptr : parent->createWithName(name, &error);
    // The result is null both for the two names barred above and when createWithName fails. Either
    // way the same message appears and the screen stays open for another try.
    if (!folder) return alert("", text("Invalid name"));
    ns::NotificationCenter::defaultCenter().post(FILEMANAGER_FORCE_RELOAD_ITEMS);
    // Converted to a container-relative path, the form in which folderToSave is kept, and set
    // before the pop so that the screen underneath can pick up the new folder.
    BPDownloadSaveToManager::instance()->setFolderToSave(BPUtils::relativePathFromAbsolutePath(folder->fullPath()));
    auto nav = navigationControllerRef();
    if (!nav) return;
    // Going back to the chooser also drops whatever was pushed between it and this screen. Without
    // a chooser on the stack, only this screen is popped.
    for (auto& vc : nav->viewControllers())
        if (std::dynamic_pointer_cast<BPDownloadSaveToSelectFolderViewController>(vc)) {
            nav->popToViewController(vc, true);
            return;
        }
    nav->popViewControllerAnimated(true);
}

// --- parent chooser ---

BPDownloadSaveToNewFolderSelectParentFolderViewController::BPDownloadSaveToNewFolderSelectParentFolderViewController()
    : ui::ViewController("BPDownloadSaveToNewFolderSelectParentFolderViewController") {}

void BPDownloadSaveToNewFolderSelectParentFolderViewController::loadView() {
    tableView_ = makeTable(ui::TableViewStyle::Plain);
    setView(tableView_);
}

void BPDownloadSaveToNewFolderSelectParentFolderViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    tableView_->setDataSource(weakSelf<BPDownloadSaveToNewFolderSelectParentFolderViewController>());
    tableView_->setDelegate(weakSelf<BPDownloadSaveToNewFolderSelectParentFolderViewController>());
    setTitle(text("Folders"));
    // Comes after the data source is set, because loadFolders ends with a reload that asks this
    // controller for its rows.
    loadFolders();
}

void BPDownloadSaveToNewFolderSelectParentFolderViewController::loadFolders() {
    plainFolders_ = BPSaveToFolderList::build(BPDownloadSaveToNewFolderManager::instance()->folderToSave());
    // The list is built even when there is no table yet; the table then reads it when it first
    // loads its rows.
    if (tableView_) tableView_->reloadData();
}

void BPDownloadSaveToNewFolderSelectParentFolderViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The scroll waits until the table is on screen and has its final size. A negative row means
    // that no entry is marked, and the list stays where it is.
    int row = BPSaveToFolderList::markedRow(plainFolders_);
    if (row >= 0)
        tableView_->scrollToRowAtIndexPath(ns::IndexPath::indexPathForRow(row, 0), ui::TableViewScrollPosition::Middle,
                                           false);
}

ns::Ref<ui::TableViewCell> BPDownloadSaveToNewFolderSelectParentFolderViewController::cellForRowAtIndexPath(
    ui::TableView& table, const ns::IndexPath& ip) {
    // at() throws for a row outside the list instead of reading past its end, so the row count
    // given to the table has to match plainFolders_.
    return BPSaveToFolderList::cell(table, plainFolders_.at(static_cast<std::size_t>(ip.row())));
}

void BPDownloadSaveToNewFolderSelectParentFolderViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                                                        const ns::IndexPath& ip) {
    // Guards the unchecked indexing further down, where a negative row would turn into a huge
    // index once cast.
    if (ip.row() < 0 || ip.row() >= static_cast<int>(plainFolders_.size())) return;
    // Updates the marks in plainFolders_ and returns the row marked before, which the redraw at
    // the end needs; a negative value stands for no earlier mark.
    int old = BPSaveToFolderList::moveMark(plainFolders_, ip.row());
    auto manager = BPDownloadSaveToNewFolderManager::instance();
    manager->setFolderToSave(plainFolders_[static_cast<std::size_t>(ip.row())]["path"].asString());
    manager->saveFolderToDefaults();
    if (BPUtils::isIOS7AndLater()) {
        table.reloadData();
        return;
    }
    // Redraws the rows whose mark changed: moving it from row 2 to row 5 reloads 5 and 2. A tap on
    // the row already marked reloads it once, and without an earlier mark only the tapped row is
    // reloaded.
    std::vector<ns::IndexPath> rows{ip};
    if (old >= 0 && old != ip.row()) rows.push_back(ns::IndexPath::indexPathForRow(old, 0));
    table.reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
}
