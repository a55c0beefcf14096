#include "transfer/dropbox/DropboxAccessoryView.h"

#include "transfer/dropbox/DropboxCell.h"
#include "uikit/Color.h"
#include "uikit/Image.h"

namespace {

constexpr ui::Float kHeight = 44;

ns::Ref<ui::ImageView> picture(const std::string& name, ui::Float x) {
    auto image = ui::Image::imageNamed(name);
    ui::Size size = image ? image->size() : ui::Size(22, 22);
    auto view = ns::make<ui::ImageView>(image);
    view->setFrame(ui::Rect(x, (kHeight - size.height) / 2, size.width, size.height));
    view->setUserInteractionEnabled(false);
    return view;
}

} // namespace

DropboxAccessoryView::DropboxAccessoryView() : ui::Button(ui::Rect(0, 0, 44, kHeight)) {}

void DropboxAccessoryView::build(const char* leftImage, bool folder) {
    isFolder_ = folder;
    const bool newStyle = DropboxCell::isNewStyle();
    const ui::Float kMargin = newStyle ? 10 : 8;
    ui::Float x = kMargin;
    if (folder) {
        auto arrow = picture("settings/dropbox/accessory-indicator.png", x);
        addSubview(arrow);
        x = arrow->frame().origin.x + arrow->frame().size.width + kMargin;
        auto line = ns::make<ui::View>(ui::Rect(x, 0, 1, kHeight));
        line->setBackgroundColor(newStyle ? ui::Color::colorWithRed(211 / 255.0, 210 / 255.0, 214 / 255.0)
                                          : ui::Color::colorWithWhite(224 / 255.0));
        line->setUserInteractionEnabled(false);
        addSubview(line);
        x += 1 + kMargin;
    }
    auto box = picture(leftImage, x);
    addSubview(box);
    imageView_ = box;
    setFrame(ui::Rect(0, 0, box->frame().origin.x + box->frame().size.width + (newStyle ? 0 : 8), kHeight));
}

ns::Ref<DropboxAccessoryView> DropboxAccessoryView::fileAccessory() {
    auto v = ns::make<DropboxAccessoryView>();
    v->build("files/unselected.png", false);
    return v;
}

ns::Ref<DropboxAccessoryView> DropboxAccessoryView::folderAccessory() {
    auto v = ns::make<DropboxAccessoryView>();
    v->build("files/unselected.png", true);
    return v;
}

ns::Ref<DropboxAccessoryView> DropboxAccessoryView::selectAllAccessory() {
    auto v = ns::make<DropboxAccessoryView>();
    v->isSelectAll_ = true;
    v->build("settings/dropbox/accessory-plus.png", false);
    return v;
}

std::string DropboxAccessoryView::pictureFor(bool selected) const {
    if (isSelectAll_) return selected ? "settings/dropbox/accessory-minus.png" : "settings/dropbox/accessory-plus.png";
    return selected ? "files/selected.png" : "files/unselected.png";
}

void DropboxAccessoryView::setSelectedState(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    if (auto view = imageView_.lock()) view->setImage(ui::Image::imageNamed(pictureFor(selected)));
}

bool DropboxAccessoryView::pointInside(ui::Point point, ui::Event*) const {
    ui::Rect b = bounds();
    return point.x >= b.origin.x && point.x < b.origin.x + b.size.width + 20 && point.y >= b.origin.y &&
           point.y < b.origin.y + b.size.height;
}
