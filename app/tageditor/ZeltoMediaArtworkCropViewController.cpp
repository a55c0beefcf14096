/*
 * Shows a picture with a square frame over it and hands back the part inside the frame. One
 * number, offset_, holds the square's place along the picture's longer side; cropRect turns it
 * into picture points and placeFrame turns those into screen points. A drag goes through
 * moveFrameBy, which changes offset_ and places the frame again. choose or cancel ends the step,
 * and done_ lets just the first of them call back.
 */
#include "tageditor/ZeltoMediaArtworkCropViewController.h"

#include <algorithm>
#include <cmath>

#include "foundation/Localized.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/PanGestureRecognizer.h"

namespace {
constexpr ui::Float kToolbarHeight = 44;
std::string text(const char* s) { return ns::localized(s, "ZeltoMedia"); }
} // namespace

ZeltoMediaArtworkCropViewController::ZeltoMediaArtworkCropViewController(ns::Ref<ui::Image> image, Chosen chosen,
                                                                         std::function<void()> cancelled)
    : image_(std::move(image)), chosen_(std::move(chosen)), cancelled_(std::move(cancelled)) {
    setTitle(text("Move and Scale"));
    // In a popover: room for the picture and the toolbar, whatever the grid before it took.
    setContentSizeForViewInPopover(ui::Size{320, 480});
}

void ZeltoMediaArtworkCropViewController::loadView() {
    auto v = ns::make<ui::View>(ui::Rect(0, 0, 320, 480));
    v->setBackgroundColor(ui::Color::blackColor());
    v->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    imageView_ = ns::make<ui::ImageView>(v->bounds());
    imageView_->setImage(image_);
    imageView_->setContentMode(ui::ViewContentMode::ScaleAspectFit);
    v->addSubview(imageView_);
    frame_ = ns::make<ui::View>(ui::Rect());
    frame_->setBackgroundColor(ui::Color::clearColor());
    frame_->layer()->setBorderColor(ui::Color::whiteColor());
    frame_->layer()->setBorderWidth(2);
    frame_->setAccessibilityLabel(text("Crop area"));
    auto weak = weakSelf<ZeltoMediaArtworkCropViewController>();
    auto pan = ns::make<ui::PanGestureRecognizer>(nullptr, [weak](ns::Object* sender) {
        auto c = weak.lock();
        auto* g = dynamic_cast<ui::PanGestureRecognizer*>(sender);
        if (!c || !g) return;
        // The translation is set back to zero below, so t is the distance since the last callback;
        // otherwise earlier movement would be added again each time.
        ui::Point t = g->translationInView(c->view().get());
        c->moveFrameBy(t);
        g->setTranslation(ui::Point{0, 0}, c->view().get());
    });
    v->addGestureRecognizer(pan);
    v->addSubview(frame_);
    toolbar_ = ns::make<ui::Toolbar>(ui::Rect(0, v->bounds().height() - kToolbarHeight, v->bounds().width(), kToolbarHeight));
    toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    toolbar_->setItems({ui::BarButtonItem::withTitle(text("Cancel"), ui::BarButtonItemStyle::Bordered, nullptr,
                                                     [weak](ns::Object*) {
                                                         if (auto c = weak.lock()) c->cancel();
                                                     }),
                        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FlexibleSpace),
                        ui::BarButtonItem::withTitle(text("Choose"), ui::BarButtonItemStyle::Done, nullptr,
                                                     [weak](ns::Object*) {
                                                         if (auto c = weak.lock()) c->choose();
                                                     })});
    v->addSubview(toolbar_);
    setView(v);
}

void ZeltoMediaArtworkCropViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    ui::Rect b = view()->bounds();
    // The image view's frame has to be set before placeFrame, which measures the picture from it.
    imageView_->setFrame(ui::Rect(0, 0, b.width(), b.height() - kToolbarHeight));
    toolbar_->setFrame(ui::Rect(0, b.height() - kToolbarHeight, b.width(), kToolbarHeight));
    placeFrame();
}

// Repeats the aspect-fit sum of the image view, so the frame lines up with what is drawn. A 1200
// by 800 picture in a 320 by 436 area has f = 0.267 and lies at (0, 111.3), 320 by 213.3. Empty
// sizes give an empty rectangle, which callers take as nothing shown.
ui::Rect ZeltoMediaArtworkCropViewController::shownPicture() const {
    ui::Size s = image_ ? image_->size() : ui::Size();
    ui::Rect area = imageView_ ? imageView_->frame() : ui::Rect();
    if (s.width <= 0 || s.height <= 0 || area.width() <= 0 || area.height() <= 0) return ui::Rect();
    ui::Float f = std::min(area.width() / s.width, area.height() / s.height);
    ui::Float w = s.width * f, h = s.height * f;
    return ui::Rect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}

// The side is the shorter edge, and room is what the longer edge has left. For 1200 by 800 that is
// side 800 and room 400, so an unmoved square starts at x = 200.
ui::Rect ZeltoMediaArtworkCropViewController::cropRect() const {
    ui::Size s = image_ ? image_->size() : ui::Size();
    ui::Float side = std::min(s.width, s.height);
    ui::Float room = std::max(s.width, s.height) - side;
    // Centred until moved.
    ui::Float at = offset_ < 0 ? room / 2 : std::clamp(offset_, ui::Float(0), room);
    return s.width >= s.height ? ui::Rect(at, 0, side, side) : ui::Rect(0, at, side, side);
}

// Screen points become picture points before they are added: with 1200 picture points over 320 on
// the screen, a drag of 30 adds 112.5 and the start moves from 200 to 312.5. Movement across the
// longer side is ignored. The sum is clamped at once, so a drag beyond the edge stores nothing up.
void ZeltoMediaArtworkCropViewController::moveFrameBy(ui::Point delta) {
    ui::Size s = image_ ? image_->size() : ui::Size();
    ui::Rect shown = shownPicture();
    if (shown.width() <= 0 || s.width <= 0) return;
    ui::Float perPoint = s.width / shown.width();
    ui::Float along = s.width >= s.height ? delta.x : delta.y;
    ui::Float room = std::max(s.width, s.height) - std::min(s.width, s.height);
    ui::Float current = cropRect().origin.x + cropRect().origin.y; // one of them is 0
    offset_ = std::clamp(current + along * perPoint, ui::Float(0), room);
    placeFrame();
}

void ZeltoMediaArtworkCropViewController::placeFrame() {
    if (!frame_) return;
    ui::Rect shown = shownPicture();
    ui::Size s = image_ ? image_->size() : ui::Size();
    if (shown.width() <= 0 || s.width <= 0) {
        frame_->setHidden(true);
        return;
    }
    ui::Float f = shown.width() / s.width;
    ui::Rect c = cropRect();
    frame_->setHidden(false);
    frame_->setFrame(ui::Rect(shown.x() + c.x() * f, shown.y() + c.y() * f, c.width() * f, c.height() * f));
}

void ZeltoMediaArtworkCropViewController::choose() {
    if (done_) return;
    // Set before the callback, so a second tap or a cancel during it does nothing.
    done_ = true;
    ui::Rect c = cropRect();
    auto edited = image_ ? image_->imageCroppedToRect(c) : nullptr;
    // If the crop gives no image, the uncropped picture goes out with the same rectangle.
    if (chosen_) chosen_(edited ? edited : image_, c);
}

void ZeltoMediaArtworkCropViewController::cancel() {
    if (done_) return;
    done_ = true;
    if (cancelled_) cancelled_();
}
