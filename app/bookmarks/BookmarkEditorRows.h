#pragma once
// What the bookmark and folder editors share: the orientation rule of their
// text rows, the "Place" row and the page-icon view.
#include <string>

#include "bookmarks/TextCell.h"
#include "uikit/ImageView.h"
#include "uikit/Orientation.h"

class Bookmark;

namespace bookmark_editor {

ui::InterfaceOrientation statusBarOrientation();
// Portrait: the field is edited in place (the name field takes the focus);
// landscape: the row opens the title editor.
void applyOrientationRule(TextCell& cell, ui::InterfaceOrientation o, bool takesFocus);

// "Place" with the folder's name and a disclosure indicator.
ns::Ref<ui::TableViewCell> makePlaceCell(const std::string& folderName);

// The icon view at x 14, y 49, 60 by 60 points, and how far the rows beside it
// move right.
constexpr ui::Float kIconSide = 60;
constexpr ui::Float kIconShift = kIconSide + 14;
ns::Ref<ui::ImageView> makeFaviconView();
// Shows the bookmark's icon, or the placeholder while its icon is fetched. A
// fetch that ends after the screen went deletes the new icon file again.
void showFavicon(const ns::Ref<ui::ImageView>& view, const ns::Ref<Bookmark>& bookmark,
                 const ns::Weak<ns::Object>& screen);
// Moves the cell's field right and narrows it by the icon view's width plus 14.
void shiftBesideIcon(TextCell& cell);

} // namespace bookmark_editor
