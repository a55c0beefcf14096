#include "bookmarks/ChangeBookmarkViewController.h"

#include "bookmarks/Bookmark.h"
#include "bookmarks/BookmarkEditorRows.h"
#include "bookmarks/ChangeParentFolderViewController.h"
#include "bookmarks/ChangeTitleViewController.h"
#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"

namespace be = bookmark_editor;

ChangeBookmarkViewController::ChangeBookmarkViewController(const ns::Ref<Bookmark>& bookmark,
                                                           const ns::Ref<Folder>& parent)
    : ui::TableViewController(ui::TableViewStyle::Grouped), bookmark_(bookmark), parentFolder_(parent) {
    setTitle(ns::localized("Edit Bookmark", "BPBrowser"));
}

void ChangeBookmarkViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    if (BPUtils::isIOS7AndLater()) {
        faviconImage_ = be::makeFaviconView();
        tableView()->addSubview(faviconImage_);
        be::showFavicon(faviconImage_, bookmark_, weakSelf<ns::Object>());
    }
    makeCells();
}

void ChangeBookmarkViewController::makeCells() {
    auto me = weakSelf<ChangeBookmarkViewController>();
    nameCell_ = ns::make<TextCell>(ui::TableViewCellStyle::Default, "TextCell");
    nameCell_->textField()->setText(bookmark_->name());
    nameCell_->textField()->setDelegate(me);
    urlCell_ = ns::make<TextCell>(ui::TableViewCellStyle::Default, "TextCell");
    urlCell_->textField()->setText(bookmark_->url());
    urlCell_->textField()->setDelegate(me);
    urlCell_->textField()->setKeyboardType(ui::KeyboardType::URL);
    urlCell_->textField()->setPlaceholder(ns::localized("Address", "BPBrowser"));
    if (BPUtils::isIOS7AndLater()) {
        be::shiftBesideIcon(*nameCell_);
        be::shiftBesideIcon(*urlCell_);
    }
    folderCell_ = be::makePlaceCell(parentFolder_->name());
    toInterfaceOrientation_ = be::statusBarOrientation();
    applyRule();
}

void ChangeBookmarkViewController::applyRule() {
    be::applyOrientationRule(*nameCell_, toInterfaceOrientation_, true);
    be::applyOrientationRule(*urlCell_, toInterfaceOrientation_, false);
}

ns::Ref<ui::TableViewCell> ChangeBookmarkViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                const ns::IndexPath& ip) {
    if (!nameCell_) makeCells();
    if (ip.section() == 1) return folderCell_;
    return ip.row() == 0 ? nameCell_ : urlCell_;
}

void ChangeBookmarkViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    toInterfaceOrientation_ = be::statusBarOrientation();
    applyRule();
}

void ChangeBookmarkViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    // The field is in the window only now.
    if (!ui::isLandscape(toInterfaceOrientation_)) nameCell_->textField()->becomeFirstResponder();
    if (auto nav = navigationControllerRef()) nav->setToolbarHidden(true, true);
    shouldReturn_ = true;
}

void ChangeBookmarkViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) {
    ui::TableViewController::willRotateToInterfaceOrientation(o, duration);
    toInterfaceOrientation_ = o;
}

void ChangeBookmarkViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::TableViewController::didRotateFromInterfaceOrientation(from);
    if (!BPUtils::isIPad() && nameCell_) applyRule();
}

void ChangeBookmarkViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    auto nav = navigationControllerRef();
    if (!nav) return;
    if (ip.section() == 1) {
        table.deselectRowAtIndexPath(ip, true);
        auto chooser = ns::make<ChangeParentFolderViewController>(nullptr, parentFolder_);
        chooser->setDelegate(weakSelf<ChangeBookmarkViewController>());
        nav->pushViewController(chooser, true);
    } else if (ui::isLandscape(toInterfaceOrientation_)) {
        table.deselectRowAtIndexPath(ip, true);
        auto editor = ip.row() == 0 ? ChangeTitleViewController::initWithName(nameCell_->textField()->text())
                                    : ChangeTitleViewController::initWithUrl(urlCell_->textField()->text());
        editor->setDelegate(weakSelf<ChangeBookmarkViewController>());
        nav->pushViewController(editor, true);
    }
}

bool ChangeBookmarkViewController::textFieldShouldReturn(ui::TextField&) {
    if (!shouldReturn_) return false;
    if (auto nav = navigationControllerRef()) nav->popViewControllerAnimated(true);
    return true;
}

void ChangeBookmarkViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    shouldReturn_ = false;
    const std::string name = ns::strings::trimmingWhitespaceAndNewlines(nameCell_->textField()->text());
    const std::string url = ns::strings::trimmingWhitespaceAndNewlines(urlCell_->textField()->text());
    if (!name.empty()) bookmark_->setName(name);
    if (!url.empty()) bookmark_->setUrl(url);
}

void ChangeBookmarkViewController::newName(const std::string& name) { nameCell_->textField()->setText(name); }
void ChangeBookmarkViewController::newUrl(const std::string& url) { urlCell_->textField()->setText(url); }

void ChangeBookmarkViewController::newParentFolder(const ns::Ref<Folder>& folder) {
    if (!folder) return;
    if (parentFolder_->indexOfObject(bookmark_) != ns::NotFound) {
        parentFolder_->removeObject(bookmark_);
        folder->addObject(bookmark_);
    }
    parentFolder_ = folder;
    folderCell_->detailTextLabel()->setText(folder->name());
}
