#include "bookmarks/FavoritesItemView.h"

#include "bookmarks/Bookmark.h"
#include "bookmarks/FavoritesBookmarkView.h"
#include "bookmarks/FavoritesFolderView.h"
#include "core/BPUtils.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/LongPressGestureRecognizer.h"
#include "uikit/Screen.h"
#include "uikit/TapGestureRecognizer.h"

namespace {
// Where the finger held the tile, from its centre: one drag at a time.
ui::Point grabOffset;

ui::Rect iconFrame() { return BPUtils::isIPad() ? ui::Rect(12, 0, 76, 76) : ui::Rect(5, 0, 60, 60); }
ui::Float labelY() { return BPUtils::isIPad() ? 83 : 67; }
ui::Float maxLabelHeight() { return BPUtils::isIPad() ? 37 : 33; }
} // namespace

ui::Size FavoritesItemView::tileSize() { return BPUtils::isIPad() ? ui::Size{100, 120} : ui::Size{70, 100}; }

FavoritesItemView::FavoritesItemView() : ui::View(ui::Rect(0, 0, tileSize().width, tileSize().height)) {
    setBackgroundColor(ui::Color::clearColor());
    faviconView_ = ns::make<ui::ImageView>(iconFrame());
    faviconView_->setBackgroundColor(ui::Color::clearColor());
    addSubview(faviconView_);
    nameLabel_ = ns::make<ui::Label>(ui::Rect(0, labelY(), tileSize().width, maxLabelHeight()));
    nameLabel_->setFont(ui::Font::systemFontOfSize(11));
    nameLabel_->setTextColor(ui::Color::grayColor());
    nameLabel_->setTextAlignment(ui::TextAlignment::Center);
    nameLabel_->setBackgroundColor(ui::Color::clearColor());
    nameLabel_->setNumberOfLines(2);
    nameLabel_->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    addSubview(nameLabel_);
    darkView_ = ns::make<ui::View>(faviconView_->bounds());
    darkView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    darkView_->setBackgroundColor(ui::Color::colorWithWhite(0, 0.25));
    darkView_->setAlpha(0);
    darkView_->setUserInteractionEnabled(false);
    darkView_->layer()->setCornerRadius(3);
    darkView_->setClipsToBounds(true);
    faviconView_->addSubview(darkView_);
}

void FavoritesItemView::didMoveToSuperview() {
    // The recognizers need the tile's own reference, which exists only now.
    if (recognizers_ || !superview()) return;
    recognizers_ = true;
    auto me = self<FavoritesItemView>();
    ns::Weak<FavoritesItemView> weak = me;
    auto tap = ns::make<ui::TapGestureRecognizer>(me, [weak](ns::Object*) {
        if (auto v = weak.lock()) v->tapAction();
    });
    tap->setCancelsTouchesInView(false);
    addGestureRecognizer(tap);
    auto press = ns::make<ui::LongPressGestureRecognizer>();
    ns::Weak<ui::GestureRecognizer> weakPress = press;
    press->addTarget(me, [weak, weakPress](ns::Object*) {
        auto v = weak.lock();
        auto p = weakPress.lock();
        if (v && p) v->longPressAction(*p);
    });
    addGestureRecognizer(press);
}

void FavoritesItemView::setFavicon(const ns::Ref<ui::Image>& image) {
    if (!image) {
        setDefaultFavicon();
        return;
    }
    faviconView_->setImage(roundedImage(image));
}

void FavoritesItemView::setName(const std::string& name) {
    nameLabel_->setText(name);
    nameLabel_->setFrame(ui::Rect(0, labelY(), tileSize().width, maxLabelHeight()));
    nameLabel_->sizeToFit();
    nameLabel_->setFrame(
        ui::Rect(0, labelY(), tileSize().width, std::min(nameLabel_->frame().size.height, maxLabelHeight())));
}

ns::Ref<ui::Image> FavoritesItemView::roundedImage(const ns::Ref<ui::Image>& image) {
    const ui::Size size = faviconView_->bounds().size;
    auto ctx = ui::GraphicsContext::imageContext(size, false, ui::Screen::mainScreen()->scale());
    if (!ctx || !image) return image;
    const ui::Float radius = size.width * 3 / faviconView_->bounds().size.width;
    ctx->addRoundedRect(ui::Rect(0, 0, size.width, size.height), radius);
    ctx->clip();
    image->drawIn(*ctx, ui::Rect(0, 0, size.width, size.height));
    return ctx->makeUIImage();
}

void FavoritesItemView::longPressAction(ui::GestureRecognizer& recognizer) {
    auto* parent = superview().get();
    const ui::Point location = recognizer.locationInView(parent);
    switch (recognizer.state()) {
    case ui::GestureRecognizerState::Began: {
        const ui::Point c = center();
        grabOffset = ui::Point{c.x - location.x, c.y - location.y};
        if (delegate_) delegate_->didBeginMoveFavoritesView(*this, ui::Point{location.x + grabOffset.x, location.y + grabOffset.y});
        ui::View::animateWithDuration(0.25, [this] {
            faviconView_->setTransform(ui::AffineTransform::scale(1.25, 1.25));
            setAlpha(0.5);
            nameLabel_->setAlpha(0);
        });
        break;
    }
    case ui::GestureRecognizerState::Ended:
        if (delegate_) delegate_->didEndMoveFavoritesView(*this, ui::Point{location.x + grabOffset.x, location.y + grabOffset.y});
        ui::View::animateWithDuration(0.25, [this] {
            faviconView_->setTransform(ui::AffineTransform());
            setAlpha(1);
            nameLabel_->setAlpha(1);
        });
        break;
    default:
        // A press the platform cancels counts as a further move, as it always has.
        if (delegate_) delegate_->didMoveFavoritesView(*this, ui::Point{location.x + grabOffset.x, location.y + grabOffset.y});
        break;
    }
}

void FavoritesBookmarkView::setDefaultFavicon() {
    faviconView_->setImage(ui::Image::imageNamed(BPUtils::isIPad() ? "browser/bookmarks/favicon-iPad" : "browser/bookmarks/favicon"));
}

void FavoritesBookmarkView::tapAction() {
    if (auto d = dynamic_cast<FavoritesBookmarkViewDelegate*>(delegate_)) d->didSelectFavoritesWithUrl(url_);
}

void FavoritesFolderView::setDefaultFavicon() {
    faviconView_->setImage(ui::Image::imageNamed(BPUtils::isIPad() ? "browser/bookmarks/favorites-iPad" : "browser/bookmarks/favorites"));
}

void FavoritesFolderView::setFolder(const ns::Ref<Folder>& f) {
    folder_ = f;
    setName(f ? f->name() : "");
}

void FavoritesFolderView::tapAction() {
    if (auto d = dynamic_cast<FavoritesFolderViewDelegate*>(delegate_)) d->didSelectFolder(folder_);
}
