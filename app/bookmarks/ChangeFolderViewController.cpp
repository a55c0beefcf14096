#include "bookmarks/ChangeFolderViewController.h"

#include "bookmarks/BookmarkEditorRows.h"
#include "bookmarks/BookmarkTreeNavigator.h"
#include "bookmarks/Bookmarks.h"
#include "bookmarks/ChangeParentFolderViewController.h"
#include "bookmarks/ChangeTitleViewController.h"
#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"

namespace be = bookmark_editor;

ChangeFolderViewController::ChangeFolderViewController(const ns::Ref<Folder>& folder, const ns::Ref<Folder>& parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped), folder_(folder), parentFolder_(parent) {
    setTitle(ns::localized(folder ? "Edit Folder" : "New folder", "BPBrowser"));
    if (!folder_) folder_ = ns::make<Folder>();
}

ns::Ref<Bookmarks> ChangeFolderViewController::getRootFolder() const { return BookmarkTreeNavigator::rootOf(*this); }

void ChangeFolderViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    makeCells();
}

void ChangeFolderViewController::makeCells() {
    nameCell_ = ns::make<TextCell>(ui::TableViewCellStyle::Default, "TextCell");
    auto& field = nameCell_->textField();
    field->setText(folder_->name());
    field->setDelegate(weakSelf<ChangeFolderViewController>());
    if (BPUtils::isIOS7AndLater()) {
        ui::Rect f = field->frame();
        const ui::Float right = f.origin.x + f.size.width;
        f.origin.x = tableView()->separatorInset().left;
        f.size.width = right - f.origin.x;
        field->setFrame(f);
    }
    toInterfaceOrientation_ = be::statusBarOrientation();
    if (!ui::isLandscape(toInterfaceOrientation_))
        field->setAutocapitalizationType(ui::TextAutocapitalizationType::Words);
    be::applyOrientationRule(*nameCell_, toInterfaceOrientation_, true);
    folderCell_ = be::makePlaceCell(parentFolder_->name());
}

ns::Ref<ui::TableViewCell> ChangeFolderViewController::cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (!nameCell_) makeCells();
    return ip.section() == 1 ? folderCell_ : nameCell_;
}

void ChangeFolderViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    toInterfaceOrientation_ = be::statusBarOrientation();
    be::applyOrientationRule(*nameCell_, toInterfaceOrientation_, true);
}

void ChangeFolderViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    // The field is in the window only now.
    if (!ui::isLandscape(toInterfaceOrientation_)) nameCell_->textField()->becomeFirstResponder();
    if (auto nav = navigationControllerRef()) nav->setToolbarHidden(true, true);
    shouldReturn_ = true;
}

void ChangeFolderViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) {
    ui::TableViewController::willRotateToInterfaceOrientation(o, duration);
    toInterfaceOrientation_ = o;
}

void ChangeFolderViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::TableViewController::didRotateFromInterfaceOrientation(from);
    if (nameCell_) be::applyOrientationRule(*nameCell_, toInterfaceOrientation_, true);
}

void ChangeFolderViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    auto nav = navigationControllerRef();
    if (!nav) return;
    if (ip.section() == 1) {
        table.deselectRowAtIndexPath(ip, true);
        // The folder itself is no choice, so it cannot go into itself.
        auto chooser = ns::make<ChangeParentFolderViewController>(folder_, parentFolder_);
        chooser->setDelegate(weakSelf<ChangeFolderViewController>());
        nav->pushViewController(chooser, true);
    } else if (ui::isLandscape(toInterfaceOrientation_)) {
        table.deselectRowAtIndexPath(ip, true);
        auto editor = ChangeTitleViewController::initWithName(nameCell_->textField()->text());
        editor->setDelegate(weakSelf<ChangeFolderViewController>());
        nav->pushViewController(editor, true);
    }
}

bool ChangeFolderViewController::textFieldShouldReturn(ui::TextField&) {
    if (!shouldReturn_) return false;
    if (auto nav = navigationControllerRef()) nav->popViewControllerAnimated(true);
    return true;
}

void ChangeFolderViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    shouldReturn_ = false;
    const std::string name = ns::strings::trimmingWhitespaceAndNewlines(nameCell_->textField()->text());
    if (name.empty()) return;
    folder_->setName(name);
    if (parentFolder_->indexOfObject(folder_) == ns::NotFound) parentFolder_->addObject(folder_);
}

void ChangeFolderViewController::newName(const std::string& name) { nameCell_->textField()->setText(name); }

void ChangeFolderViewController::newParentFolder(const ns::Ref<Folder>& folder) {
    if (!folder) return;
    if (parentFolder_->indexOfObject(folder_) != ns::NotFound) {
        parentFolder_->removeObject(folder_);
        folder->addObject(folder_);
    }
    if (auto root = getRootFolder())
        if (auto marked = root->lastRootFolderForAddBookmark()) marked->setIsLastRootFolderForAddBookmark(false);
    folder->setIsLastRootFolderForAddBookmark(true);
    parentFolder_ = folder;
    folderCell_->detailTextLabel()->setText(folder->name());
}
