#include "bookmarks/BookmarkEditorRows.h"

#include "bookmarks/AddBookmarkViewController.h"
#include "bookmarks/Bookmark.h"
#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/Label.h"
#include "uikit/Layer.h"

namespace bookmark_editor {

ui::InterfaceOrientation statusBarOrientation() {
    return ui::Application::sharedApplication()->statusBarOrientation();
}

void applyOrientationRule(TextCell& cell, ui::InterfaceOrientation o, bool takesFocus) {
    auto& field = cell.textField();
    if (ui::isLandscape(o)) {
        // The row, not the field, takes the tap.
        field->setEnabled(false);
        field->setUserInteractionEnabled(false);
        cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        if (takesFocus) field->resignFirstResponder();
    } else {
        field->setEnabled(true);
        field->setUserInteractionEnabled(true);
        cell.setAccessoryType(ui::TableViewCellAccessoryType::None);
        cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        if (takesFocus) field->becomeFirstResponder();
    }
}

ns::Ref<ui::TableViewCell> makePlaceCell(const std::string& folderName) {
    auto cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "Folder");
    cell->textLabel()->setText(ns::localized("Place", "BPBrowser"));
    cell->detailTextLabel()->setText(folderName);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    return cell;
}

ns::Ref<ui::ImageView> makeFaviconView() {
    auto view = ns::make<ui::ImageView>(ui::Rect(14, 49, kIconSide, kIconSide));
    view->setBackgroundColor(ui::Color::clearColor());
    view->layer()->setCornerRadius(3);
    view->setClipsToBounds(true);
    return view;
}

void showFavicon(const ns::Ref<ui::ImageView>& view, const ns::Ref<Bookmark>& bookmark,
                 const ns::Weak<ns::Object>& screen) {
    if (auto icon = bookmark->favicon()) {
        view->setImage(AddBookmarkViewController::roundedImage(icon));
        return;
    }
    view->setImage(ui::Image::imageNamed("browser/bookmarks/favicon"));
    ns::Weak<ui::ImageView> weakView = view;
    bookmark->updateFaviconWithCompletion([weakView, screen, bookmark](bool ok) {
        if (!ok) return;
        auto v = weakView.lock();
        if (!screen.lock() || !v) {
            bookmark->setFavicon(nullptr);
            return;
        }
        v->setImage(AddBookmarkViewController::roundedImage(bookmark->favicon()));
    });
}

void shiftBesideIcon(TextCell& cell) {
    ui::Rect f = cell.textField()->frame();
    f.origin.x += kIconShift;
    f.size.width -= kIconShift;
    cell.textField()->setFrame(f);
    ui::EdgeInsets inset = cell.separatorInset();
    inset.left += kIconShift;
    cell.setSeparatorInset(inset);
}

} // namespace bookmark_editor
