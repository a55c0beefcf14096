/*
 * Draws a progress display over a view: a striped bar or custom view, two labels and an optional
 * cancel button on a rounded box. Setters such as setLabelText() store a value, then update the
 * views on the main thread and ask for layout and redraw. layoutSubviews() leaves the box size in
 * size_, which drawRect() paints. show() and hide() lead to appear() and disappear(), directly or
 * after a timer, and finish() tells the delegate and may remove the view. One shared display is
 * tracked under a mutex, and a timer keeps it in front in the key window.
 */
#include "core/widgets/ZeltoMediaHud.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include "core/BPUtils.h"
#include "foundation/Assert.h"
#include "foundation/Date.h"
#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "foundation/Perform.h"
#include "foundation/Singletons.h"
#include "uikit/Application.h"
#include "uikit/BezierPath.h"
#include "uikit/Device.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Window.h"

namespace {

constexpr ui::Float kPadding = 4;

// The global display: neither reference keeps anything alive (the window owns the
// display, the run loop the timer).
struct Global {
    std::mutex mutex;
    ns::Weak<ZeltoMediaHud> hud;
    // Identifies the display inside its own destructor, when the weak reference can no longer be
    // locked.
    const ZeltoMediaHud* raw = nullptr;
    ns::Weak<ns::Timer> timer;
};
// The first call registers a reset handler. The handler calls global() itself, so it must run
// later than the call_once that registers it.
Global& global() {
    static Global g;
    static std::once_flag once;
    std::call_once(once, [] {
        ns::Singletons::registerReset([] {
            // The timer is taken out under the lock but invalidated after it, so no timer code
            // runs while the non-recursive mutex is held.
            ns::Ref<ns::Timer> t;
            {
                std::lock_guard l(global().mutex);
                t = global().timer.lock();
                global().hud.reset();
                global().raw = nullptr;
                global().timer.reset();
            }
            if (t) t->invalidate();
        });
    });
    return g;
}

double now() { return ns::Date::now().timeIntervalSinceReferenceDate(); }

// Null when there is no application object as well as when no window is key.
ns::Ref<ui::Window> keyWindow() {
    auto app = ui::Application::sharedApplication();
    return app ? app->keyWindow() : nullptr;
}

} // namespace

// --- ZeltoMediaHudProgressBar ---

ZeltoMediaHudProgressBar::ZeltoMediaHudProgressBar(const ui::Rect& frame) : ui::View(frame) {}

ZeltoMediaHudProgressBar::~ZeltoMediaHudProgressBar() {
    // The run loop also holds the timer, which would otherwise stay scheduled until its next tick
    // finds the bar gone.
    if (animationTimer_) animationTimer_->invalidate();
}

ns::Ref<ZeltoMediaHudProgressBar> ZeltoMediaHudProgressBar::barWithFrame(const ui::Rect& frame) {
    auto bar = ns::make<ZeltoMediaHudProgressBar>(frame);
    // setUp() starts a timer that needs a weak reference from self(), so it runs on the finished
    // object and not in the constructor.
    bar->setUp();
    return bar;
}

void ZeltoMediaHudProgressBar::setUp() {
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
    label_ = ns::make<ui::Label>(ui::Rect(0, 0, 60, 30));
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setBackgroundColor(ui::Color::clearColor());
    label_->setTextColor(ui::Color::whiteColor());
    label_->setFont(ui::Font::boldSystemFontOfSize(12));
    // Puts the label above the bar: 30 high and centred at -12, it reaches from -27 to 3 in the
    // bar's coordinates.
    label_->setCenter({frame().size.width / 2, -12});
    addSubview(label_);
    setAnimated(true);
}

void ZeltoMediaHudProgressBar::updateLabel() {
    // The cast cuts off the fraction, so 0.999 reads "99 %". Nothing clamps the value, and 1.5
    // would read "150 %".
    if (label_) label_->setText(std::to_string(static_cast<int>(progress_ * 100)) + " %");
}

void ZeltoMediaHudProgressBar::setProgress(float p) {
    progress_ = p;
    updateLabel();
    setNeedsDisplay();
}

void ZeltoMediaHudProgressBar::setIndeterminate(bool on) {
    // Repeating the current state changes neither the label nor the timer.
    if (on == indeterminate_) return;
    indeterminate_ = on;
    if (on) {
        if (label_) label_->setHidden(true);
        setAnimated(true);
    } else {
        // The text is written before the label is shown, because setUp() gives it none.
        updateLabel();
        if (label_) label_->setHidden(false);
    }
}

// Leaves the colours cached by progressTintColor() alone, so the style has to be chosen before the
// first draw. Turning it off again does not bring back the old label colour and font.
void ZeltoMediaHudProgressBar::setIsNewStyle(bool on) {
    isNewStyle_ = on;
    if (on && label_) {
        label_->setTextColor(ui::Color::blackColor());
        label_->setFont(ui::Font::fontWithName("HelveticaNeue-Medium", 13));
    }
}

void ZeltoMediaHudProgressBar::setAnimated(bool on) {
    animated_ = on;
    if (on) {
        // A running timer is kept, so repeated calls do not stack up redraws.
        if (animationTimer_ && animationTimer_->isValid()) return;
        // The timer holds the bar weakly: it must not keep a removed bar alive.
        ns::Weak<ZeltoMediaHudProgressBar> weak = self<ZeltoMediaHudProgressBar>();
        animationTimer_ = ns::Timer::scheduledTimer(1.0 / 30, true, [weak](ns::Timer& t) {
            auto bar = weak.lock();
            if (!bar) return t.invalidate();
            bar->setNeedsDisplay();
        });
    } else if (animationTimer_) {
        animationTimer_->invalidate();
        animationTimer_ = nullptr;
    }
}

void ZeltoMediaHudProgressBar::didMoveToSuperview() {
    // A bar without a superview has nothing to animate, so the redraws stop; animated_ keeps its
    // value.
    if (!superview() && animationTimer_) {
        animationTimer_->invalidate();
        animationTimer_ = nullptr;
    }
}

ns::Ref<ui::Color> ZeltoMediaHudProgressBar::progressTintColor() {
    // The tint and the track colour are chosen together on first use and then kept, whatever
    // happens to isNewStyle_ later.
    if (!tint_) {
        if (isNewStyle_) {
            tint_ = ui::Color::colorWithRed(3.0 / 255, 122.0 / 255, 1, 1);
            back_ = ui::Color::lightGrayColor();
        } else {
            tint_ = ui::Color::whiteColor();
            back_ = ui::Color::colorWithRed(0.098, 0.1137, 0.1294, 1);
        }
    }
    return tint_;
}

void ZeltoMediaHudProgressBar::drawRect(const ui::Rect&) {
    // The drawing helpers below use the current context without testing it, so this check guards
    // them too.
    if (!ui::currentContext()) return;
    // Half the height gives the old style round ends, 4.5 for a bar 9 high; the new style is
    // nearly square.
    cornerRadius_ = isNewStyle_ ? 1 : bounds().size.height / 2;
    // Each draw moves the stripes one point to the right. The offset counts from 0 to 14, the
    // distance between stripes, and starts again. Redraws caused by setProgress() advance it as
    // well as timer ticks.
    progressOffset_ = progressOffset_ > 13 ? 0 : progressOffset_ + 1;
    progressTintColor(); // the style's colours, when none is set
    drawBackgroundWithRect(bounds());
    if (progress_ <= 0) return;
    ui::Float w = bounds().size.width, h = bounds().size.height;
    // The old style stays one point inside the outline: a 200 x 9 bar at 0.5 gets a fill at (1, 1)
    // of 98 x 7. The new style fills the whole height.
    ui::Rect f = isNewStyle_ ? ui::Rect(0, 0, w * progress_, h) : ui::Rect(1, 1, w * progress_ - 2, h - 2);
    drawProgressBarWithRect(f);
    drawStripesWithRect(f);
    if (!isNewStyle_) drawGlossWithRect(f);
}

void ZeltoMediaHudProgressBar::drawBackgroundWithRect(const ui::Rect& rect) {
    auto ctx = ui::currentContext();
    ui::Float w = rect.size.width, h = rect.size.height;
    if (isNewStyle_) {
        ctx->setFillColor(back_);
        ui::BezierPath::bezierPathWithRoundedRect(ui::Rect(0, 0, w, h), cornerRadius_)->fill();
        return;
    }
    // Outline, track, and a dark line along the top edge.
    ctx->setStrokeColor(1, 1, 1, 0.2);
    // A one-point stroke is centred on its path, so the half-point inset keeps both side lines
    // between 0 and w.
    ui::BezierPath::bezierPathWithRoundedRect(ui::Rect(0.5, 0, w - 1, h - 1), cornerRadius_)->stroke();
    ctx->setFillColor(back_);
    ui::BezierPath::bezierPathWithRoundedRect(ui::Rect(0, 0, w, h - 1), cornerRadius_)->fill();
    ctx->setStrokeColor(0.0666, 0.0784, 0.0901, 1);
    auto line = ui::BezierPath::bezierPath();
    line->moveToPoint({cornerRadius_, 0});
    line->addLineToPoint({w - cornerRadius_, 0});
    line->stroke();
}

void ZeltoMediaHudProgressBar::drawProgressBarWithRect(const ui::Rect& f) {
    auto ctx = ui::currentContext();
    // A dark variant and the tint, both stops at the start and drawn beyond both
    // ends: the filled part shows the tint.
    ui::Float r = 0, g = 0, b = 0, a = 1;
    tint_->getRed(&r, &g, &b, &a);
    auto gradient = ui::Gradient::gradientWithColorComponents({r * 0.25, g * 0.25, b * 0.25, a, r, g, b, a}, {0, 0});
    // The clip lasts until restoreGState(); without the pair it would carry over into whatever is
    // drawn next.
    ctx->saveGState();
    ui::BezierPath::bezierPathWithRoundedRect(f, cornerRadius_)->addClip();
    ctx->drawLinearGradient(*gradient, {f.origin.x, 0}, {f.origin.x + f.size.width, 0},
                            ui::GradientDrawsBeforeStartLocation | ui::GradientDrawsAfterEndLocation);
    ctx->restoreGState();
}

// Builds a slanted band 7 wide whose lower edge is shifted 8 to the left. From origin (14, 0) with
// height 4 the corners are (14, 0), (21, 0), (13, 4) and (6, 4).
ns::Ref<ui::BezierPath> ZeltoMediaHudProgressBar::stripeWithOrigin(ui::Point origin, const ui::Rect& bounds) {
    auto stripe = ui::BezierPath::bezierPath();
    ui::Float bottom = origin.y + bounds.size.height;
    stripe->moveToPoint(origin);
    stripe->addLineToPoint({origin.x + 7, origin.y});
    stripe->addLineToPoint({origin.x - 1, bottom});
    stripe->addLineToPoint({origin.x - 8, bottom});
    stripe->closePath();
    return stripe;
}

void ZeltoMediaHudProgressBar::drawStripesWithRect(const ui::Rect& f) {
    auto ctx = ui::currentContext();
    ctx->saveGState();
    ui::BezierPath::bezierPathWithRoundedRect(f, cornerRadius_)->addClip();
    ui::Float y0 = isNewStyle_ ? 0 : 1;
    auto stripes = ui::BezierPath::bezierPath();
    // Bands 7 wide stand 14 apart, leaving gaps of equal width. The count runs past the right end,
    // and the clip cuts off the surplus: for a width of 100, i goes up to 21 and the last band
    // starts at 294 plus the offset.
    for (int i = 0; i <= f.size.width / 14 + 14; ++i)
        stripes->appendPath(*stripeWithOrigin({14 * i + progressOffset_, y0}, f));
    ctx->setFillColor(0, 0, 0, 0.28);
    stripes->fill();
    ctx->restoreGState();
}

void ZeltoMediaHudProgressBar::drawGlossWithRect(const ui::Rect& f) {
    auto ctx = ui::currentContext();
    ui::Float half = std::floor(f.size.height) / 2;
    // A light sheen over the lower half.
    ctx->saveGState();
    ctx->setBlendMode(ui::BlendMode::Overlay);
    ctx->clipToRect(ui::Rect(f.origin.x, f.origin.y + half, f.size.width, half));
    auto sheen = ui::Gradient::gradientWithColorComponents({0, 0, 0, 0, 1, 1, 1, 0.47}, {0, 1});
    ctx->drawLinearGradient(*sheen, {0, 0}, {0, f.size.width}, 0);
    ctx->restoreGState();
    // The lower half casts a soft shadow upwards; the half itself stays unpainted,
    // so only its shadow shows.
    ui::Rect lower(f.origin.x, f.origin.y + std::floor(f.size.height / 2), f.size.width, std::floor(f.size.height / 2));
    ctx->saveGState();
    ctx->setBlendMode(ui::BlendMode::SoftLight);
    // Both rectangles go into one path. Points in the lower half are enclosed twice, so the
    // even-odd rule leaves them out and the clip covers the rest of f.
    ctx->addRect(f);
    ctx->addRect(lower);
    ctx->eoClip();
    ctx->setShadowWithColor({0, -1}, 4, ui::Color::colorWithWhite(0, 0.56));
    ctx->setFillColor(0, 0, 0, 1);
    ctx->fillRect(lower);
    ctx->restoreGState();
    // A faint outline.
    ctx->saveGState();
    ctx->setBlendMode(ui::BlendMode::Overlay);
    ctx->setStrokeColor(1, 1, 1, 0.12);
    auto outline = ui::BezierPath::bezierPathWithRoundedRect(f, cornerRadius_);
    outline->setLineWidth(2);
    outline->stroke();
    ctx->restoreGState();
}

// --- ZeltoMediaHud ---

ZeltoMediaHud::ZeltoMediaHud(const ui::Rect& frame) : ui::View(frame) {}

ZeltoMediaHud::~ZeltoMediaHud() {
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    // The flag pairs this with the begin call in setUp(), so a display that was never set up does
    // not end someone else's request.
    if (generatingOrientation_) ui::Device::currentDevice()->endGeneratingDeviceOrientationNotifications();
    if (graceTimer_) graceTimer_->invalidate();
    if (minShowTimer_) minShowTimer_->invalidate();
    ns::Ref<ns::Timer> timer;
    {
        std::lock_guard l(global().mutex);
        // Other displays are destroyed too, and they must leave the shared entry and its timer
        // alone.
        if (global().raw == this) {
            timer = global().timer.lock();
            global().raw = nullptr;
            global().hud.reset();
            global().timer.reset();
        }
    }
    if (timer) timer->invalidate();
}

ns::Ref<ZeltoMediaHud> ZeltoMediaHud::initWithFrame(const ui::Rect& frame) {
    auto hud = ns::make<ZeltoMediaHud>(frame);
    // Kept out of the constructor because it registers an observer through self().
    hud->setUp();
    return hud;
}

ns::Ref<ZeltoMediaHud> ZeltoMediaHud::initWithView(const ns::Ref<ui::View>& view) {
    auto hud = initWithFrame(view ? view->bounds() : ui::Rect());
    // There is no superview yet, so this resets the transform; the orientation is applied when the
    // display is added to the window.
    if (view && ns::isKindOf<ui::Window>(view)) hud->rotate();
    return hud;
}

void ZeltoMediaHud::setUp() {
    isNewStyle_ = BPUtils::isIOS7AndLater();
    hudColor_ = ui::Color::colorWithWhite(0.9, 0.9);
    labelFont_ = ui::Font::boldSystemFontOfSize(16);
    detailsLabelFont_ = ui::Font::boldSystemFontOfSize(12);
    setAutoresizingMask(ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin |
                        ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin);
    setOpaque(false);
    setBackgroundColor(ui::Color::clearColor());
    // Invisible until appear() raises it, so adding the display to a view does not show it yet.
    setAlpha(0);
    auto makeLabel = [&](const ns::Ref<ui::Font>& font) {
        auto l = ns::make<ui::Label>(bounds());
        l->setAdjustsFontSizeToFitWidth(true);
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setOpaque(false);
        l->setBackgroundColor(ui::Color::clearColor());
        l->setTextColor(isNewStyle_ ? ui::Color::blackColor() : ui::Color::whiteColor());
        l->setFont(font);
        return l;
    };
    // The new style starts with its own fonts; labelFont_ and detailsLabelFont_ reach the labels
    // there once their setters are called.
    label_ = makeLabel(isNewStyle_ ? ui::Font::fontWithName("HelveticaNeue-Light", 15) : labelFont_);
    detailsLabel_ = makeLabel(isNewStyle_ ? ui::Font::fontWithName("HelveticaNeue-Light", 13) : detailsLabelFont_);
    // Zero means no limit on lines, so long details wrap within the size computed in
    // layoutSubviews().
    detailsLabel_->setNumberOfLines(0);
    addSubview(label_);
    addSubview(detailsLabel_);
    updateIndicators();
    ui::Device::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    generatingOrientation_ = true;
    ns::Weak<ZeltoMediaHud> weak = self<ZeltoMediaHud>();
    ns::NotificationCenter::defaultCenter().addObserver(ns::Weak<ns::Object>(self()),
                                                        ui::DeviceOrientationDidChangeNotification, ns::Value(),
                                                        [weak](const ns::Notification&) {
                                                            if (auto hud = weak.lock()) hud->deviceOrientationDidChange();
                                                        });
}

// Runs the reaction at once on the main thread and posts it from any other. Callers capture a bare
// this, so a posted reaction is dropped if the display is gone by then. Reactions read the stored
// fields and not the setter's argument, so of several quick calls the later ones find the newest
// value.
void ZeltoMediaHud::onMain(std::function<void()> reaction) {
    if (ns::isMainThread()) return reaction();
    ns::Weak<ZeltoMediaHud> weak = self<ZeltoMediaHud>();
    ns::performOnMainThread(
        [weak, reaction = std::move(reaction)] {
            if (weak.lock()) reaction();
        },
        false);
}

// Both are needed: layout recomputes size_, and the redraw paints the box from it.
void ZeltoMediaHud::changed() {
    setNeedsLayout();
    setNeedsDisplay();
}

// Brings the indicator view in line with mode_. It changes the view tree, so setMode() and
// setCustomView() call it through onMain().
void ZeltoMediaHud::updateIndicators() {
    // Null when the indicator is a custom view or missing.
    auto bar = ns::cast<ZeltoMediaHudProgressBar>(indicator_);
    // Four fifths of the display: 256 for a width of 320.
    ui::Float width = bounds().size.width * 0.8;
    switch (mode_.load()) {
    case Indeterminate: {
        if (indicator_) indicator_->removeFromSuperview();
        // Built anew even if a bar is already there, so setting this mode again replaces the bar
        // and restarts its stripes.
        auto b = ZeltoMediaHudProgressBar::barWithFrame(ui::Rect(0, 0, width, isNewStyle_ ? 4 : 9));
        b->setIndeterminate(true);
        b->setIsNewStyle(isNewStyle_);
        indicator_ = b;
        addSubview(b);
        break;
    }
    case Determinate:
    case DeterminateHorizontalBar:
        // A bar left from the indeterminate mode is reused with its frame, so in the new style it
        // stays 4 high where a new one gets 9.
        if (!bar) {
            if (indicator_) indicator_->removeFromSuperview();
            bar = ZeltoMediaHudProgressBar::barWithFrame(ui::Rect(0, 0, width, 9));
            bar->setIsNewStyle(isNewStyle_);
            indicator_ = bar;
            addSubview(bar);
        }
        bar->setIndeterminate(false);
        break;
    case CustomView:
        // Setting the same view again leaves it in place. With a null customView_ the old
        // indicator goes and none takes its place.
        if (indicator_ != customView_) {
            if (indicator_) indicator_->removeFromSuperview();
            indicator_ = customView_;
            if (indicator_) addSubview(indicator_);
        }
        break;
    case Text:
        if (indicator_) indicator_->removeFromSuperview();
        indicator_ = nullptr;
        break;
    // The mode is a plain int; an unknown value keeps the current indicator.
    default:
        break;
    }
}

void ZeltoMediaHud::setMode(int mode) {
    mode_ = mode;
    onMain([this] {
        updateIndicators();
        changed();
    });
}

void ZeltoMediaHud::setCustomView(const ns::Ref<ui::View>& v) {
    customView_ = v;
    onMain([this] {
        updateIndicators();
        changed();
    });
}

std::string ZeltoMediaHud::labelText() const {
    // The text is copied under the lock, since another thread may be setting it.
    std::lock_guard l(textMutex_);
    return labelText_;
}

void ZeltoMediaHud::setLabelText(const std::string& t) {
    {
        // The inner scope must end before onMain(): on the main thread the reaction runs at once
        // and calls labelText(), which locks the same mutex and would deadlock.
        std::lock_guard l(textMutex_);
        labelText_ = t;
    }
    onMain([this] {
        label_->setText(labelText());
        changed();
    });
}

std::string ZeltoMediaHud::detailsLabelText() const {
    std::lock_guard l(textMutex_);
    return detailsLabelText_;
}

void ZeltoMediaHud::setDetailsLabelText(const std::string& t) {
    {
        // Unlocked before onMain() for the same reason as in setLabelText().
        std::lock_guard l(textMutex_);
        detailsLabelText_ = t;
    }
    onMain([this] {
        detailsLabel_->setText(detailsLabelText());
        changed();
    });
}

void ZeltoMediaHud::setLabelFont(const ns::Ref<ui::Font>& f) {
    labelFont_ = f;
    onMain([this] {
        label_->setFont(labelFont_);
        changed();
    });
}

void ZeltoMediaHud::setDetailsLabelFont(const ns::Ref<ui::Font>& f) {
    detailsLabelFont_ = f;
    onMain([this] {
        detailsLabel_->setFont(detailsLabelFont_);
        changed();
    });
}

void ZeltoMediaHud::setProgress(float p) {
    progress_ = p;
    // Only the indicator hears of it: no layout, no redraw of the display.
    onMain([this] {
        // In the text and custom view modes the cast gives null and the value is just stored.
        if (auto bar = ns::cast<ZeltoMediaHudProgressBar>(indicator_)) bar->setProgress(progress_);
    });
}

void ZeltoMediaHud::setDimBackground(bool on) {
    dimBackground_ = on;
    // The new style dims by its background colour. In the old style drawRect() paints the
    // gradient, so the redraw from changed() brings the change.
    if (isNewStyle_) setBackgroundColor(on ? ui::Color::colorWithWhite(0, 0.5) : ui::Color::clearColor());
    changed();
}

void ZeltoMediaHud::setShowCancel(bool on) {
    showCancel_ = on;
    onMain([this] {
        // An existing button is kept, along with its disabled state if it was tapped.
        if (showCancel_ && !cancelButton_) {
            auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
            b->setTitle(ns::localized("Cancel", "ZeltoMedia"));
            b->setTitleColor(ui::Color::whiteColor());
            b->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(16));
            auto image = ui::Image::imageNamed("zeltomedia/cancel-button-post-background");
            // Without the image the button is 100 x 36 with no background; otherwise it takes the
            // image's own size.
            ui::Size size{100, 36};
            if (image) {
                b->setBackgroundImage(image->stretchableImageWithLeftCapWidth(10, 0));
                size = image->size();
            }
            b->setBounds(ui::Rect(0, 0, size.width, size.height));
            if (isNewStyle_) {
                b->setTitleColor(ui::Color::colorWithRed(3.0 / 255, 122.0 / 255, 1, 1));
                b->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
            }
            // The display owns the button and the button owns this handler, so a strong capture
            // would be a cycle.
            ns::Weak<ZeltoMediaHud> weak = self<ZeltoMediaHud>();
            b->addTarget(
                self(),
                [weak](ns::Object*) {
                    if (auto hud = weak.lock()) hud->cancelTapped();
                },
                ui::ControlEventTouchUpInside, "cancelClicked:");
            cancelButton_ = b;
            addSubview(b);
        } else if (!showCancel_ && cancelButton_) {
            cancelButton_->removeFromSuperview();
            cancelButton_ = nullptr;
        }
        changed();
    });
}

void ZeltoMediaHud::cancelTapped() {
    // A tap may arrive when the button has already been taken away.
    if (!cancelButton_) return;
    // One tap is enough. The button stays disabled until setShowCancel() removes it and a later
    // call builds a new one.
    cancelButton_->setEnabled(false);
    // Posted once the run loop is idle, with notifications of the same name and sender merged.
    // Observers get the display as the sender and therefore run after the tap has been handled.
    ns::NotificationQueue::defaultQueue().enqueue(
        ns::Notification{ZeltoMediaHudDidClickedCancelNotification, ns::Value(self<ZeltoMediaHud>()), ns::Value()},
        ns::NotificationQueue::PostWhenIdle,
        ns::NotificationQueue::CoalescingOnName | ns::NotificationQueue::CoalescingOnSender);
}

// --- class operations ---

ns::Ref<ZeltoMediaHud> ZeltoMediaHud::showHUDAddedTo(const ns::Ref<ui::View>& view, bool animated) {
    // A null view gives a display with an empty frame that is in no view, held just by the
    // returned reference.
    auto hud = initWithView(view);
    if (view) view->addSubview(hud);
    hud->show(animated);
    return hud;
}

// Acts on the frontmost display of the view. True means one was found, not that it has already
// gone: a fade or the minimum show time may still be running.
bool ZeltoMediaHud::hideHUDForView(const ns::Ref<ui::View>& view, bool animated) {
    auto hud = HUDForView(view);
    if (!hud) return false;
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
    return true;
}

int ZeltoMediaHud::hideAllHUDsForView(const ns::Ref<ui::View>& view, bool animated) {
    // Works on a copy of the list: hiding without animation can remove a display at once, which
    // would change the subviews during the loop.
    auto all = allHUDsForView(view);
    for (auto& hud : all) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(animated);
    }
    return static_cast<int>(all.size());
}

ns::Ref<ZeltoMediaHud> ZeltoMediaHud::HUDForView(const ns::Ref<ui::View>& view) {
    if (!view) return nullptr;
    const auto& subs = view->subviews();
    // Later subviews lie in front, so searching from the end finds the topmost display.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto hud = ns::cast<ZeltoMediaHud>(*it)) return hud;
    return nullptr;
}

std::vector<ns::Ref<ZeltoMediaHud>> ZeltoMediaHud::allHUDsForView(const ns::Ref<ui::View>& view) {
    std::vector<ns::Ref<ZeltoMediaHud>> out;
    if (!view) return out;
    for (auto& v : view->subviews())
        if (auto hud = ns::cast<ZeltoMediaHud>(v)) out.push_back(hud);
    return out;
}

ns::Ref<ZeltoMediaHud> ZeltoMediaHud::mediaHud(const ns::Ref<ui::View>& view) {
    if (!view) return nullptr;
    if (auto hud = HUDForView(view)) {
        view->bringSubviewToFront(hud);
        return hud;
    }
    // A new display still has alpha 0 from setUp(), so the caller has to call show() to make it
    // visible.
    auto hud = initWithView(view);
    hud->setDimBackground(true);
    hud->setHidden(false);
    view->addSubview(hud);
    return hud;
}

ns::Ref<ZeltoMediaHud> ZeltoMediaHud::globalHUD() {
    ns::assertMainThread();
    ns::Ref<ZeltoMediaHud> hud;
    {
        std::lock_guard l(global().mutex);
        // Locked just for the lookup. Destroying a display takes the same mutex, so no view work
        // is done while holding it.
        hud = global().hud.lock();
    }
    if (hud) {
        hud->moveForward();
        return hud;
    }
    auto window = keyWindow();
    // Callers have to expect null here, for example before any window is key.
    if (!window) return nullptr;
    // May return a display already present in the window, which then becomes the global one.
    hud = mediaHud(window);
    ns::Weak<ZeltoMediaHud> weak = hud;
    // Views added later would cover the display, so it is brought forward five times a second. The
    // weak capture lets it be destroyed, and the next tick then stops the timer.
    auto timer = ns::Timer::scheduledTimer(0.2, true, [weak](ns::Timer& t) {
        auto h = weak.lock();
        if (!h) return t.invalidate();
        h->moveForward();
    });
    // Two locks with a gap between them suffice, since the main-thread check at the top keeps two
    // calls from both creating a display.
    std::lock_guard l(global().mutex);
    global().hud = hud;
    global().raw = hud.get();
    global().timer = timer;
    return hud;
}

// Looks up without creating or moving anything, and needs just the mutex, not the main thread.
ns::Ref<ZeltoMediaHud> ZeltoMediaHud::existingGlobalHUD() {
    std::lock_guard l(global().mutex);
    return global().hud.lock();
}

void ZeltoMediaHud::moveForward() {
    // The superview may hold the last reference, and removeFromSuperview() drops it before the
    // display is added again.
    auto keep = self<ZeltoMediaHud>();
    auto window = keyWindow();
    // Follows a change of key window. With no key window the display stays where it is and is just
    // raised there.
    if (window && superview() != window) {
        removeFromSuperview();
        window->addSubview(keep);
    }
    if (auto parent = superview()) parent->bringSubviewToFront(keep);
}

// --- showing and hiding ---

void ZeltoMediaHud::show(bool animated) {
    ns::assertMainThread();
    useAnimation_ = animated;
    // With a grace time nothing appears until the timer fires, and then just if taskInProgress_ is
    // still set. With a grace of 0.5 s, a task that ends after 0.3 s shows nothing at all.
    if (graceTime_ > 0) {
        // A repeated show() starts the grace time over instead of leaving two timers.
        if (graceTimer_) graceTimer_->invalidate();
        ns::Weak<ZeltoMediaHud> weak = self<ZeltoMediaHud>();
        graceTimer_ = ns::Timer::scheduledTimer(graceTime_, false, [weak](ns::Timer&) {
            auto hud = weak.lock();
            if (hud && hud->taskInProgress_) hud->appear(hud->useAnimation_);
        });
        return;
    }
    setNeedsDisplay();
    appear(animated);
}

// Starts from alpha 0 even if the display is already visible, and notes the time from which hide()
// measures the minimum show time.
void ZeltoMediaHud::appear(bool animated) {
    finished_ = false;
    setAlpha(0);
    showStarted_ = true;
    showStartedAt_ = now();
    if (animated) {
        // The scale is combined with the rotation, so a display turned for landscape stays turned
        // while it shrinks from 1.5 to its normal size.
        if (animationType_ == Zoom) setTransform(rotationTransform_.concat(ui::AffineTransform::scale(1.5, 1.5)));
        ui::View::animateWithDuration(0.3, [this] {
            setAlpha(1);
            if (animationType_ == Zoom) setTransform(rotationTransform_);
        });
    } else {
        setAlpha(1);
    }
}

void ZeltoMediaHud::hide(bool animated) {
    ns::assertMainThread();
    // The cancel button goes at once, even if hiding is put off, so it has to be asked for again
    // before the next show.
    setShowCancel(false);
    useAnimation_ = animated;
    if (minShowTime_ > 0 && showStarted_) {
        // Waits for the rest of the minimum: with minShowTime_ 1.0 and 0.4 s shown, the timer runs
        // for 0.6 s. A display still in its grace time has showStarted_ false and skips the wait.
        double shown = now() - showStartedAt_;
        if (shown < minShowTime_) {
            if (minShowTimer_) minShowTimer_->invalidate();
            ns::Weak<ZeltoMediaHud> weak = self<ZeltoMediaHud>();
            minShowTimer_ = ns::Timer::scheduledTimer(minShowTime_ - shown, false, [weak](ns::Timer&) {
                if (auto hud = weak.lock()) hud->disappear(hud->useAnimation_);
            });
            return;
        }
    }
    disappear(animated);
}

void ZeltoMediaHud::hideAfterDelay(bool animated, double delay) {
    // The weak reference lets the display be destroyed before the delay is over; the call then
    // does nothing.
    ns::Weak<ZeltoMediaHud> weak = self<ZeltoMediaHud>();
    ns::performSelector(this, "hide:", delay, [weak, animated] {
        if (auto hud = weak.lock()) hud->hide(animated);
    });
}

void ZeltoMediaHud::showWhileExecuting(std::function<void()> task, bool animated) {
    ns::assertMainThread();
    useAnimation_ = animated;
    // Set before show(), because the grace timer's block tests it when it fires.
    taskInProgress_ = true;
    // The thread keeps the display (and what the task holds) until the main
    // thread has cleaned up.
    auto keep = self<ZeltoMediaHud>();
    std::thread([keep = std::move(keep), task = std::move(task)]() mutable {
        if (task) task();
        // What the task captured is released here, on the worker thread, before the clean-up is
        // queued.
        task = nullptr;
        // The last reference may go with the clean-up: on the main thread, never here.
        ns::performOnMainThread([keep = std::move(keep)] { keep->taskDidEnd(); }, false);
    }).detach();
    // Even a task that ends at once cannot be cleaned up before this: taskDidEnd() is queued for
    // the main thread, which is still busy here.
    show(animated);
}

void ZeltoMediaHud::taskDidEnd() {
    taskInProgress_ = false;
    hide(useAnimation_);
}

void ZeltoMediaHud::disappear(bool animated) {
    // finish() may remove the display from the view that holds its last reference, and
    // showStarted_ is still written after that.
    auto keep = self<ZeltoMediaHud>();
    // Without this a pending grace timer could make the display appear after it was hidden.
    if (graceTimer_) {
        graceTimer_->invalidate();
        graceTimer_ = nullptr;
    }
    // A display that never appeared has nothing to fade and finishes at once.
    if (animated && showStarted_) {
        ns::Weak<ZeltoMediaHud> weak = keep;
        ui::View::animateWithDuration(
            0.3,
            [this] {
                if (animationType_ == Zoom) setTransform(rotationTransform_.concat(ui::AffineTransform::scale(0.5, 0.5)));
                // Stops just above zero; finish() sets the final 0 when the animation ends.
                setAlpha(0.02f);
            },
            [weak](bool) {
                if (auto hud = weak.lock()) hud->finish();
            });
    } else {
        setAlpha(0);
        finish();
    }
    // Cleared while the fade may still be running, so hide() called meanwhile neither waits for
    // the minimum time nor animates.
    showStarted_ = false;
}

void ZeltoMediaHud::finish() {
    auto keep = self<ZeltoMediaHud>();
    finished_ = true;
    setAlpha(0);
    // The delegate hears of it while the display is still in its superview. It may release the
    // display, hence the reference held above.
    if (auto d = delegate_.lock()) d->zeltoMediaHudWasHidden(*this);
    if (removeOnHide_) removeFromSuperview();
}

// --- layout, drawing, rotation ---

void ZeltoMediaHud::layoutSubviews() {
    // The display covers its whole superview; the visible box is just a part of it, centred by the
    // sums below.
    if (auto parent = superview()) setFrame(parent->bounds());
    ui::Float W = bounds().size.width, H = bounds().size.height;
    // Leaves two margins on each side, one outside the box and one inside: 240 for a width of 320
    // and a margin of 20.
    ui::Float maxWidth = W - 4 * margin_;
    ui::Rect ind = indicator_ ? indicator_->bounds() : ui::Rect();
    ind.size.width = std::min(ind.size.width, maxWidth);
    ui::Float totalW = ind.size.width, totalH = ind.size.height;

    // An empty text counts as size zero, so it takes no line and no padding.
    ui::Size labelSize = labelText().empty() ? ui::Size{0, 0} : ui::sizeWithFont(labelText(), label_->font());
    labelSize.width = std::min(labelSize.width, maxWidth);
    totalW = std::max(totalW, labelSize.width);
    totalH += labelSize.height;
    if (labelSize.height > 0 && ind.size.height > 0) totalH += kPadding;

    // The details get the height left over by the other parts; the max() below keeps it from going
    // negative on a small view.
    ui::Float remaining = H - totalH - kPadding - 4 * margin_;
    ui::Size detailsSize = detailsLabelText().empty()
                               ? ui::Size{0, 0}
                               : ui::sizeWithFont(detailsLabelText(), detailsLabel_->font(),
                                                  ui::Size{maxWidth, std::max<ui::Float>(remaining, 0)},
                                                  detailsLabel_->lineBreakMode());
    totalW = std::max(totalW, detailsSize.width);
    totalH += detailsSize.height;
    if (detailsSize.height > 0 && (ind.size.height > 0 || labelSize.height > 0)) totalH += kPadding;
    totalW += 2 * margin_;
    totalH += 2 * margin_;

    // The top of the content, one margin below the top of the centred box. With H 480, totalH 100
    // and margin_ 20 it is 190 + 20 = 210, plus yOffset_.
    ui::Float y = std::round((H - totalH) / 2) + margin_ + yOffset_;
    if (indicator_) {
        indicator_->setFrame(ui::Rect(std::round((W - ind.size.width) / 2) + xOffset_, y, ind.size.width,
                                      ind.size.height));
    }
    y += ind.size.height;
    // The padding conditions here and below must match those used for totalH, or the content would
    // no longer fill the box evenly.
    if (labelSize.height > 0 && ind.size.height > 0) y += kPadding;
    label_->setFrame(ui::Rect(std::round((W - labelSize.width) / 2) + xOffset_, y, labelSize.width, labelSize.height));
    y += labelSize.height;
    if (detailsSize.height > 0 && (ind.size.height > 0 || labelSize.height > 0)) y += kPadding;
    detailsLabel_->setFrame(
        ui::Rect(std::round((W - detailsSize.width) / 2) + xOffset_, y, detailsSize.width, detailsSize.height));

    if (square_) {
        // Each side grows to the longer one where that fits: 200 x 100 becomes 200 x 200 in a view
        // of 320 x 480 with margin 20.
        ui::Float m = std::max(totalW, totalH);
        if (m <= W - 2 * margin_) totalW = m;
        if (m <= H - 2 * margin_) totalH = m;
    }
    // The minimum is applied after the parts are placed. The box grows around the same centre, so
    // their positions still hold.
    totalW = std::max(totalW, minSize_.width);
    totalH = std::max(totalH, minSize_.height);
    size_ = {totalW, totalH};
    if (cancelButton_) {
        ui::Float bh = cancelButton_->bounds().size.height;
        // The button's top edge touches the bottom of the size_ area: with H 480, a height of 100
        // and a button 36 high, its centre is at 308 and it spans 290 to 326.
        cancelButton_->setCenter({W / 2, H / 2 + size_.height / 2 + bh / 2 + yOffset_});
    }
}

void ZeltoMediaHud::drawRect(const ui::Rect&) {
    auto ctx = ui::currentContext();
    if (!ctx) return;
    ui::Float W = bounds().size.width, H = bounds().size.height;
    // Extends the box downwards to take in the button, with 20 left below it; the top edge does
    // not move.
    ui::Float boxH = size_.height + (cancelButton_ ? 20 + cancelButton_->bounds().size.height : 0);
    ui::Rect box(std::round((W - size_.width) / 2) + xOffset_, std::round((H - size_.height) / 2) + yOffset_,
                 size_.width, boxH);
    // The new style takes its fill from hudColor_ and ignores opacity_; its dimming is already in
    // the background colour.
    if (isNewStyle_) {
        ctx->setFillColor(hudColor_);
        ui::BezierPath::bezierPathWithRoundedRect(box, 1)->fill();
    } else {
        if (dimBackground_) ZeltoMediaDrawRadialDimming(*ctx, bounds());
        ctx->setFillColor(0, 0, 0, opacity_);
        ui::BezierPath::bezierPathWithRoundedRect(box, 10)->fill();
    }
}

// Darkens from clear at the centre to black at 0.75 at a distance equal to the shorter side, and
// stays at that beyond it. In 320 x 480 the middle of a long edge is 160 away, half the radius,
// and gets 0.375.
void ZeltoMediaDrawRadialDimming(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    auto gradient = ui::Gradient::gradientWithColorComponents({0, 0, 0, 0, 0, 0, 0, 0.75}, {0, 1});
    ui::Point center{rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2};
    ctx.drawRadialGradient(*gradient, center, 0, center, std::min(rect.size.width, rect.size.height),
                           ui::GradientDrawsAfterEndLocation);
}

void ZeltoMediaHud::didMoveToSuperview() { followSuperview(); }

void ZeltoMediaHud::deviceOrientationDidChange() { followSuperview(); }

// Inside an ordinary view it is enough to copy the bounds. Directly in a window the display has to
// turn itself to match the interface.
void ZeltoMediaHud::followSuperview() {
    auto parent = superview();
    if (!parent) return;
    if (ns::isKindOf<ui::Window>(parent)) return rotate();
    setBounds(parent->bounds());
    setNeedsDisplay();
}

void ZeltoMediaHud::rotate() {
    auto parent = superview();
    if (parent) {
        setBounds(parent->bounds());
        setNeedsDisplay();
    }
    // A window with a transform of its own already turns its content, and a second rotation here
    // would add to it. Without a superview there is nothing to match yet.
    if (!parent || !parent->transform().isIdentity()) {
        setTransform(ui::AffineTransform::identity());
        return;
    }
    auto app = ui::Application::sharedApplication();
    auto o = app ? app->statusBarOrientation() : ui::InterfaceOrientation::Portrait;
    ui::Float angle = 0;
    if (o == ui::InterfaceOrientation::LandscapeLeft || o == ui::InterfaceOrientation::LandscapeRight) {
        angle = o == ui::InterfaceOrientation::LandscapeLeft ? -std::numbers::pi / 2 : std::numbers::pi / 2;
        auto b = bounds();
        // Width and height are swapped so that the turned display still covers the window: bounds
        // of 320 x 480 become 480 x 320 before the quarter turn.
        setBounds(ui::Rect(b.origin, ui::Size{b.size.height, b.size.width}));
    } else if (o == ui::InterfaceOrientation::PortraitUpsideDown) {
        angle = std::numbers::pi;
    }
    // Stored as well as applied, because the zoom animations in appear() and disappear() combine
    // their scale with it.
    rotationTransform_ = ui::AffineTransform::rotation(angle);
    setTransform(rotationTransform_);
}
