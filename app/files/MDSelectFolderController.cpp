/*
 * Shows one folder's sub-folders as a table in which the user picks a destination, with toolbar
 * buttons to choose the folder on screen or to make a new one inside it. Each tap on a row pushes
 * another screen of the same class, which inherits the delegate and the list of folders to hide,
 * so the depth of the navigation stack mirrors the depth in the folder tree. The choice goes to
 * the delegate and the whole chooser then closes; cancelling closes it without a call. The current
 * folder, skip list and delegate have to be set before the view loads, because the title and the
 * rows are derived from them.
 */
#include "files/MDSelectFolderController.h"

#include <algorithm>

#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TableViewCell.h"

namespace {

constexpr ui::Float kToolbarHeight = 44;
// Characters the name field never takes: they would make the name a path, or
// trip up other programs reading it.
constexpr const char* kRefusedCharacters = "\\/?:;";

// Looks the key up in the "Trovane" string table.
std::string text(const char* key) { return ns::localized(key, "Trovane"); }

void showMessage(const std::string& title, const std::string& message) {
    ZeltoMediaAlertView::showAlertWithTitle(title, message, text("OK"), {});
}

} // namespace

std::string MDSelectFolderController::nibName() {
    return BPUtils::isIOS7AndLater() ? "ZQSelectFolderViewController_IOS7" : "MDSelectFolderController";
}

MDSelectFolderController::MDSelectFolderController(const std::string& nib) : ui::ViewController(nib) {}

// Expects a name that is already trimmed. "Trips" and "..a" pass, while "", "..", and "a/b" do
// not.
bool MDSelectFolderController::isValidFolderName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Needs its own test: the refused characters are a C string, which ends at its first null, so
    // that set can't contain one.
    if (name.find('\0') != std::string::npos) return false;
    return name.find_first_of(kRefusedCharacters) == std::string::npos;
}

// Builds the views in code and leaves both buttons untitled until viewDidLoad calls setUpToolbar.
// Only one pair of buttons is made, plain buttons from system 7 and bar button items before it, so
// setUpToolbar must branch on the same test or it would use a null pointer.
void MDSelectFolderController::loadView() {
    auto frame = ui::Screen::mainScreen()->applicationFrame();
    auto root = ns::make<ui::View>(frame);
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    ui::Float w = frame.width(), h = frame.height();
    // The table takes what the toolbar leaves: with a height of 460 it covers 0 to 416 and the
    // toolbar starts at 416. The masks keep that split on resize, the table stretching and the
    // toolbar staying at the bottom.
    tableView_ = ns::make<ui::TableView>(ui::Rect(0, 0, w, h - kToolbarHeight), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    toolbar_ = ns::make<ui::Toolbar>(ui::Rect(0, h - kToolbarHeight, w, kToolbarHeight));
    toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    root->addSubview(tableView_);
    root->addSubview(toolbar_);
    setView(root);

    // The controller holds the buttons and the buttons hold these handlers, so a strong capture
    // would form a cycle and keep the screen alive for good.
    auto weak = weakSelf<MDSelectFolderController>();
    auto onNew = [weak](ns::Object*) {
        if (auto s = weak.lock()) s->onNewFolder();
    };
    auto onMove = [weak](ns::Object*) {
        if (auto s = weak.lock()) s->movePressed();
    };
    if (BPUtils::isIOS7AndLater()) {
        buttonNewFolder_ = ui::Button::buttonWithType(ui::ButtonType::System);
        buttonNewFolder_->setFrame(ui::Rect(0, 0, 120, 30));
        buttonNewFolder_->addTarget(nullptr, onNew, ui::ControlEventTouchUpInside, "onNewFolder:");
        buttonMove_ = ui::Button::buttonWithType(ui::ButtonType::System);
        buttonMove_->setFrame(ui::Rect(0, 0, 120, 30));
        buttonMove_->addTarget(nullptr, onMove, ui::ControlEventTouchUpInside, "movePressed:");
    } else {
        btnNewFolder_ = ui::BarButtonItem::withTitle("", ui::BarButtonItemStyle::Bordered, nullptr, onNew);
        btnMove_ = ui::BarButtonItem::withTitle("", ui::BarButtonItemStyle::Bordered, nullptr, onMove);
    }
}

void MDSelectFolderController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Without a folder set by the caller the chooser starts at the root.
    if (!currentFolder_) currentFolder_ = ZeltoMediaFolder::rootFolder();
    tableView_->setDataSource(weakSelf<MDSelectFolderController>());
    tableView_->setDelegate(weakSelf<MDSelectFolderController>());

    auto weak = weakSelf<MDSelectFolderController>();
    btnCancel_ = ui::BarButtonItem::withTitle(text("Cancel"), ui::BarButtonItemStyle::Bordered, nullptr,
                                              [weak](ns::Object*) {
                                                  if (auto s = weak.lock()) s->cancelPressed();
                                              });
    navigationItem()->setRightBarButtonItem(btnCancel_);
    // The documents folder is titled "Home folder" and any other by its last path component, so a
    // path ending in "Music/Live" shows "Live".
    std::string path = currentFolder_ ? currentFolder_->fullPath() : BPUtils::documentsFolder();
    setTitle(path == BPUtils::documentsFolder() ? text("Home folder") : ns::strings::lastPathComponent(path));
    setUpToolbar();
}

void MDSelectFolderController::setUpToolbar() {
    auto flexible = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FlexibleSpace);
    if (BPUtils::isIOS7AndLater()) {
        buttonNewFolder_->setTitle(text("New folder"), ui::ControlStateNormal);
        buttonMove_->setTitle(text("Move here"), ui::ControlStateNormal);
        // Pulls the two buttons out to the toolbar's edges.
        auto edge = [] {
            // A fresh spacer on each call, as one is needed at either end of the toolbar.
            auto space = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FixedSpace);
            space->setWidth(-8);
            return space;
        };
        toolbar_->setItems({edge(), ui::BarButtonItem::withCustomView(buttonNewFolder_), flexible,
                            ui::BarButtonItem::withCustomView(buttonMove_), edge()});
    } else {
        btnNewFolder_->setTitle(text("New folder"));
        btnMove_->setTitle(text("Move here"));
        toolbar_->setItems({btnNewFolder_, flexible, btnMove_});
    }
}

// Reloads first, so the list reflects changes made while a deeper screen was on top. The row
// tapped earlier is then highlighted briefly to show where the user came back from; its index path
// is cleared at once so that this happens a single time per visit.
void MDSelectFolderController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    reloadItems();
    auto last = lastSelectedIndexPath_;
    lastSelectedIndexPath_.reset();
    if (last && tableView_) {
        auto visible = tableView_->indexPathsForVisibleRows();
        if (std::find(visible.begin(), visible.end(), *last) != visible.end()) {
            tableView_->selectRowAtIndexPath(*last, true, ui::TableViewScrollPosition::None);
            auto weak = weakSelf<MDSelectFolderController>();
            ns::IndexPath ip = *last;
            // The table may have scrolled, reloaded or gone away within the 0.2 seconds, so the
            // screen, the table and the row's visibility are checked again.
            ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weak, ip] {
                auto s = weak.lock();
                if (!s || !s->tableView_) return;
                auto rows = s->tableView_->indexPathsForVisibleRows();
                if (std::find(rows.begin(), rows.end(), ip) != rows.end()) s->tableView_->deselectRowAtIndexPath(ip, true);
            });
        }
    }
    if (BPUtils::isIOS7AndLater() && !items_.empty() && tableView_)
        tableView_->setSeparatorInset(ui::EdgeInsets{0, 76, 0, 0});
}

// Drops the views and rows but keeps the folder, skip list and delegate, from which loadView,
// viewDidLoad and viewWillAppear can build the screen again.
void MDSelectFolderController::viewDidUnload() {
    ui::ViewController::viewDidUnload();
    items_.clear();
    tableView_.reset();
    toolbar_.reset();
    btnNewFolder_.reset();
    btnMove_.reset();
    buttonNewFolder_.reset();
    buttonMove_.reset();
}

// Rows follow the order in which the folder returns its children. A skipped folder gets no row, so
// nothing beneath it can be reached by tapping either.
void MDSelectFolderController::reloadItems() {
    items_.clear();
    if (currentFolder_)
        for (auto& child : currentFolder_->folders())
            if (std::find(foldersToSkip_.begin(), foldersToSkip_.end(), child) == foldersToSkip_.end())
                items_.push_back(child);
    if (tableView_) tableView_->reloadData();
}

int MDSelectFolderController::numberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(items_.size()); }

ns::Ref<ui::TableViewCell> MDSelectFolderController::cellForRowAtIndexPath(ui::TableView& table,
                                                                           const ns::IndexPath& ip) {
    static const std::string kIdentifier = "Cell";
    auto cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
    if (!cell) {
        // The font, icon and arrow are the same for every row, so they are set once here; a reused
        // cell only needs its text replaced.
        cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, kIdentifier);
        cell->textLabel()->setFont(ui::Font::systemFontOfSize(18));
        cell->imageView()->setImage(ui::Image::imageNamed("files/folder"));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    auto row = static_cast<std::size_t>(ip.row());
    cell->textLabel()->setText(row < items_.size() ? items_[row]->name() : "");
    return cell;
}

// The new screen is fully configured before the push, since its view reads those settings as it
// loads. The index path is kept for the highlight in viewWillAppear.
void MDSelectFolderController::didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    auto row = static_cast<std::size_t>(ip.row());
    if (row >= items_.size()) return;
    lastSelectedIndexPath_ = ip;
    auto next = ns::make<MDSelectFolderController>(nibName());
    next->setCurrentFolder(items_[row]);
    next->setFolderDelegate(folderDelegate_);
    next->setFoldersToSkip(foldersToSkip_);
    if (auto nav = navigationControllerRef()) nav->pushViewController(next, true);
}

// Dismissing through the navigation controller closes the whole stack, however many folders deep
// the user is.
void MDSelectFolderController::closeChooser() {
    if (auto nav = navigationControllerRef()) nav->dismissViewControllerAnimated(true);
    else dismissViewControllerAnimated(true);
}

void MDSelectFolderController::cancelPressed() { closeChooser(); }

void MDSelectFolderController::movePressed() {
    // Holds a reference of its own so that the screen outlives the delegate call, which could
    // otherwise release it before closeChooser runs.
    auto keep = self<MDSelectFolderController>();
    if (auto d = folderDelegate()) d->folderSelected(currentFolder_);
    closeChooser();
}

void MDSelectFolderController::onNewFolder() {
    auto alert = ns::make<ui::AlertView>(text("Folder name"), "", weakSelf<MDSelectFolderController>(),
                                         text("Cancel"), std::vector<std::string>{text("OK")});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->setTag(kNameAlertTag);
    if (auto field = alert->textFieldAtIndex(0)) {
        field->setPlaceholder(text("Folder name"));
        field->setKeyboardType(ui::KeyboardType::Default);
        field->setKeyboardAppearance(ui::KeyboardAppearance::Alert);
        field->setAutocorrectionType(ui::TextAutocorrectionType::No);
        int cap = MDSettings::instance()->capitalizationType();
        // Keeps the stored setting within 0 to 3 before the cast to the enum; -1 or 7 becomes 1.
        if (cap < 0 || cap > 3) cap = 1;
        field->setAutocapitalizationType(static_cast<ui::TextAutocapitalizationType>(cap));
        field->setDelegate(weakSelf<MDSelectFolderController>());
        field->setTag(kNameFieldTag);
    }
    alert->show();
}

// Judges just the inserted text: pasting "a/b" is refused whole, and a deletion, which inserts
// nothing, goes through. Names such as ".." can still be typed, so createFolderNamed validates the
// finished name.
bool MDSelectFolderController::shouldChangeCharactersInRange(ui::TextField& field, ns::Range, const std::string& text) {
    if (field.tag() != kNameFieldTag) return true;
    return text.find_first_of(kRefusedCharacters) == std::string::npos;
}

// A missing text field counts as an empty name, which createFolderNamed answers with the "Invalid
// name" message.
void MDSelectFolderController::didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
    if (alert.tag() != kNameAlertTag || buttonIndex == alert.cancelButtonIndex()) return;
    auto field = alert.textFieldAtIndex(0);
    createFolderNamed(field ? field->text() : "");
}

// Trims before validating, so " Trips " becomes "Trips" and a name of spaces alone is refused as
// empty.
void MDSelectFolderController::createFolderNamed(const std::string& typed) {
    std::string name = ns::strings::trimmingWhitespaceAndNewlines(typed);
    if (!isValidFolderName(name)) {
        showMessage("", text("Invalid name"));
        return;
    }
    if (!currentFolder_) return;
    // Looked up before creating so that a duplicate gets its own message; a failure of
    // createWithName is reported as an invalid name.
    if (currentFolder_->folderWithName(name)) {
        showMessage(text("Error"), text("A folder with this name already exists"));
        return;
    }
    ns::Error error;
    auto folder = currentFolder_->createWithName(name, &error);
    if (!folder) {
        showMessage("", text("Invalid name"));
        return;
    }
    // Observers receive the new folder under this key, with this screen as the sender. The
    // screen's own list is refreshed directly afterwards.
    ns::NotificationCenter::defaultCenter().post(FILEMANAGER_FOLDER_ADDED_OUTSIDE, ns::Value(self<MDSelectFolderController>()),
                                                 ns::Value::dict({{"ZeltoMediaFolder", ns::Value(folder)}}));
    reloadItems();
}
