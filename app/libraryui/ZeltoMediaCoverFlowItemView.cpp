#include "libraryui/ZeltoMediaCoverFlowItemView.h"

#include "core/BPUtils.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/TapGestureRecognizer.h"

ZeltoMediaCoverFlowItemView::ZeltoMediaCoverFlowItemView(const ui::Rect& frame) : ui::View(frame) {
    ui::Float W = frame.width(), H = frame.height();
    viewForReturnRecognizer_ = ns::make<ui::View>(ui::Rect(0, 0, W, 44));
    viewForReturnRecognizer_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleBottomMargin);
    viewForReturnRecognizer_->setAccessibilityLabel("Album header");
    // The item view outlives no touch: its recognizer calls back through a plain pointer.
    tap_ = ns::make<ui::TapGestureRecognizer>(nullptr, [this](ns::Object*) { returnRecognizerTap(); });
    viewForReturnRecognizer_->addGestureRecognizer(tap_);
    auto headerBackground = ns::make<ui::ImageView>(viewForReturnRecognizer_->bounds());
    headerBackground->setImage(ui::Image::imageNamed("zeltomedia/player/coverflow/navigation-background.png"));
    headerBackground->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleBottomMargin);
    viewForReturnRecognizer_->addSubview(headerBackground);
    albumImageView_ = ns::make<ui::ImageView>(ui::Rect(W - 43, 1, 42, 42));
    albumImageView_->setBackgroundColor(ui::Color::clearColor());
    albumImageView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    viewForReturnRecognizer_->addSubview(albumImageView_);
    initArtistLabel();
    initAlbumLabel();

    soundList_ = ns::make<ui::TableView>(ui::Rect(0, 44, W, H - 44), ui::TableViewStyle::Plain);
    soundList_->setBackgroundColor(ui::Color::clearColor());
    soundList_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    soundList_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);

    backgroundImageView_ = ns::make<ui::ImageView>(bounds());
    backgroundImageView_->setImage(ui::Image::imageNamed("zeltomedia/player/coverflow/playlist-background"));
    backgroundImageView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);

    bool seven = BPUtils::isIOS7AndLater();
    layer()->setBorderWidth(0.5f);
    layer()->setBorderColor(seven ? ui::Color::colorWithWhite(0.7f, 1) : ui::Color::whiteColor());
    setBackgroundColor(ui::Color::clearColor());
    setAutoresizesSubviews(true);
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    addSubview(backgroundImageView_);
    addSubview(viewForReturnRecognizer_);
    addSubview(soundList_);
}

void ZeltoMediaCoverFlowItemView::initArtistLabel() {
    bool seven = BPUtils::isIOS7AndLater();
    artist_ = ns::make<ui::Label>(ui::Rect(5, 2, frame().width() - 45, 14));
    artist_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    artist_->setBackgroundColor(ui::Color::clearColor());
    artist_->setTextAlignment(ui::TextAlignment::Left);
    artist_->setFont(seven ? ui::Font::systemFontOfSize(14) : ui::Font::boldSystemFontOfSize(14));
    artist_->setTextColor(seven ? ui::Color::blackColor() : ui::Color::whiteColor());
    viewForReturnRecognizer_->addSubview(artist_);
}

void ZeltoMediaCoverFlowItemView::initAlbumLabel() {
    bool seven = BPUtils::isIOS7AndLater();
    album_ = ns::make<ui::Label>(ui::Rect(5, 17, frame().width() - 45, 26));
    album_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    album_->setBackgroundColor(ui::Color::clearColor());
    album_->setTextAlignment(ui::TextAlignment::Left);
    album_->setFont(ui::Font::boldSystemFontOfSize(seven ? 19 : 23));
    album_->setTextColor(seven ? ui::Color::blackColor() : ui::Color::whiteColor());
    viewForReturnRecognizer_->addSubview(album_);
}

void ZeltoMediaCoverFlowItemView::setDelegate(const ns::Weak<ZeltoMediaCoverFlowItemViewDelegate>& d) {
    delegate_ = d;
    soundList_->setDelegate(ns::Weak<ui::TableViewDelegate>(d.lock()));
}

void ZeltoMediaCoverFlowItemView::returnRecognizerTap() {
    if (auto d = delegate()) d->didCloseItem(*this);
}

ns::Ref<ui::View> ZeltoMediaCoverFlowItemView::hitTest(ui::Point point, ui::Event* event) {
    if (viewForReturnRecognizer_->frame().contains(point)) return viewForReturnRecognizer_;
    if (soundList_->frame().contains(point)) {
        auto hit = soundList_->hitTest(soundList_->convertPointFromView(point, this), event);
        return hit ? hit : soundList_;
    }
    return ui::View::hitTest(point, event);
}
