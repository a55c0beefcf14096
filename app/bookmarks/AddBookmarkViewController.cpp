#include "bookmarks/AddBookmarkViewController.h"

#include "bookmarks/Bookmark.h"
#include "bookmarks/BookmarkEditorRows.h"
#include "bookmarks/ChangeParentFolderViewController.h"
#include "bookmarks/ChangeTitleViewController.h"
#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TableView.h"

namespace be = bookmark_editor;

namespace {
std::string text(const char* key) { return ns::localized(key, "BPBrowser"); }
std::string trimmed(const std::string& s) { return ns::strings::trimmingWhitespaceAndNewlines(s); }
} // namespace

ns::Ref<ui::Image> AddBookmarkViewController::roundedImage(const ns::Ref<ui::Image>& image) {
    if (!image) return nullptr;
    const ui::Rect rect(0, 0, be::kIconSide, be::kIconSide);
    auto ctx = ui::GraphicsContext::imageContext(rect.size, false, ui::Screen::mainScreen()->scale());
    ctx->addRoundedRect(rect, 3);
    ctx->clip();
    image->drawIn(*ctx, rect);
    return ctx->makeUIImage();
}

ns::Ref<ui::Image> AddBookmarkViewController::imageWithView(ui::View& view) {
    auto ctx = ui::GraphicsContext::imageContext(view.bounds().size, false, ui::Screen::mainScreen()->scale());
    view.renderInContext(*ctx);
    return ctx->makeUIImage();
}

AddBookmarkViewController::AddBookmarkViewController(const ns::Ref<Bookmark>& bookmark, const ns::Ref<Folder>& parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped), bookmark_(bookmark), parentFolder_(parent),
      lastRootFolder_(parent) {
    setTitle(text("Bookmark"));
}

void AddBookmarkViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto weak = weakSelf<AddBookmarkViewController>();
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withTitle(
        text("Cancel"), ui::BarButtonItemStyle::Bordered, nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->cancel();
        }));
    saveButton_ = ui::BarButtonItem::withTitle(text("Save"), ui::BarButtonItemStyle::Done, nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->save();
    });
    navigationItem()->setRightBarButtonItem(saveButton_);
    if (BPUtils::isIOS7AndLater()) {
        faviconImage_ = be::makeFaviconView();
        tableView()->addSubview(faviconImage_);
        be::showFavicon(faviconImage_, bookmark_, weakSelf<ns::Object>());
    }
    makeCells();
    if (auto nav = navigationControllerRef()) nav->setToolbarHidden(true, true);
}

void AddBookmarkViewController::makeCells() {
    nameCell_ = ns::make<TextCell>(ui::TableViewCellStyle::Default, "TextCell");
    auto& field = nameCell_->textField();
    field->setText(bookmark_->name());
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::Sentences);
    field->setDelegate(weakSelf<AddBookmarkViewController>());
    addressCell_ = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    addressCell_->textLabel()->setText(bookmark_->url());
    addressCell_->textLabel()->setTextColor(ui::Color::grayColor());
    addressCell_->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    addressCell_->setAccessoryType(ui::TableViewCellAccessoryType::None);
    if (BPUtils::isIOS7AndLater()) {
        be::shiftBesideIcon(*nameCell_);
        ui::EdgeInsets inset = addressCell_->separatorInset();
        inset.left += be::kIconShift;
        addressCell_->setSeparatorInset(inset);
    }
    folderCell_ = be::makePlaceCell(parentFolder_->name());
    be::applyOrientationRule(*nameCell_, be::statusBarOrientation(), true);
}

ns::Ref<ui::TableViewCell> AddBookmarkViewController::cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (!nameCell_) makeCells();
    if (ip.section() == 1) return folderCell_;
    return ip.row() == 0 ? ns::Ref<ui::TableViewCell>(nameCell_) : addressCell_;
}

void AddBookmarkViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    toInterfaceOrientation_ = be::statusBarOrientation();
    if (!BPUtils::isIPad()) be::applyOrientationRule(*nameCell_, toInterfaceOrientation_, true);
    isUnload_ = true;
}

void AddBookmarkViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    // The field is in the window only now.
    if (!ui::isLandscape(toInterfaceOrientation_)) nameCell_->textField()->becomeFirstResponder();
    updateSaveButton(nameCell_->textField()->text());
}

void AddBookmarkViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) {
    ui::TableViewController::willRotateToInterfaceOrientation(o, duration);
    toInterfaceOrientation_ = o;
}

void AddBookmarkViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::TableViewController::didRotateFromInterfaceOrientation(from);
    if (!BPUtils::isIPad() && nameCell_) be::applyOrientationRule(*nameCell_, toInterfaceOrientation_, true);
}

void AddBookmarkViewController::updateSaveButton(const std::string& name) {
    if (saveButton_) saveButton_->setEnabled(!trimmed(name).empty());
}

bool AddBookmarkViewController::shouldChangeCharactersInRange(ui::TextField& field, ns::Range range,
                                                              const std::string& replacement) {
    updateSaveButton(ns::strings::replacingCharactersInRange(field.text(), range, replacement));
    return true;
}

bool AddBookmarkViewController::textFieldShouldClear(ui::TextField&) {
    updateSaveButton("");
    return true;
}

bool AddBookmarkViewController::textFieldShouldReturn(ui::TextField&) {
    dismissNavigator();
    return true;
}

void AddBookmarkViewController::dismissNavigator() {
    if (auto nav = navigationControllerRef()) nav->dismissViewControllerAnimated(true);
}

void AddBookmarkViewController::save() { dismissNavigator(); }

void AddBookmarkViewController::cancel() {
    nameCell_->textField()->setText("");
    dismissNavigator();
}

void AddBookmarkViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    auto nav = navigationControllerRef();
    if (!nav) return;
    if (ip.section() == 1) {
        table.deselectRowAtIndexPath(ip, true);
        isUnload_ = false;
        auto chooser = ns::make<ChangeParentFolderViewController>(nullptr, parentFolder_);
        chooser->setDelegate(weakSelf<AddBookmarkViewController>());
        nav->pushViewController(chooser, true);
    } else if (ip.row() == 0 && ui::isLandscape(toInterfaceOrientation_)) {
        table.deselectRowAtIndexPath(ip, true);
        isUnload_ = false;
        auto editor = ChangeTitleViewController::initWithName(nameCell_->textField()->text());
        editor->setDelegate(weakSelf<AddBookmarkViewController>());
        nav->pushViewController(editor, true);
    }
}

void AddBookmarkViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    if (!isUnload_) return;
    isUnload_ = false;
    const std::string name = trimmed(nameCell_->textField()->text());
    if (name.empty()) {
        // Nothing is added: an icon fetched for it goes too.
        bookmark_->setFavicon(nullptr);
        return;
    }
    bookmark_->setName(name);
    parentFolder_->addObject(bookmark_);
    if (lastRootFolder_) lastRootFolder_->setIsLastRootFolderForAddBookmark(false);
    parentFolder_->setIsLastRootFolderForAddBookmark(true);
}

void AddBookmarkViewController::newName(const std::string& name) { nameCell_->textField()->setText(name); }

void AddBookmarkViewController::newParentFolder(const ns::Ref<Folder>& folder) {
    if (!folder) return;
    parentFolder_ = folder;
    folderCell_->detailTextLabel()->setText(folder->name());
}
