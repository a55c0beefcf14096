#pragma once
// The progress display: a rounded box in the middle of a view with an indicator,
// a main label, a details label and optionally a Cancel button. It covers its
// whole superview, so the views below get no touches while it is up. The media
// library's long work uses the global display, which lives on the key window
// and follows it.
//
// Main thread, except the property setters: a change made on another thread is
// stored at once and its reaction (labels, indicator, button, layout) is handed
// to the main thread.
#include <atomic>
#include <mutex>
#include <string>

#include "foundation/Object.h"
#include "foundation/Timer.h"
#include "uikit/BezierPath.h"
#include "uikit/Button.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/Label.h"
#include "uikit/View.h"

class ZeltoMediaHud;
namespace ui {
class GraphicsContext;
}

// Posted (queued, when idle, coalesced on name and sender) when Cancel is tapped;
// the object is the display.
inline constexpr const char* ZeltoMediaHudDidClickedCancelNotification = "ZeltoMediaHudDidClickedCancelNotification";

class ZeltoMediaHudDelegate {
public:
    virtual ~ZeltoMediaHudDelegate() = default;
    virtual void zeltoMediaHudWasHidden(ZeltoMediaHud&) {}
};

// The bar indicator: track, filled part, moving stripes and a percentage label.
class ZeltoMediaHudProgressBar : public ui::View {
public:
    explicit ZeltoMediaHudProgressBar(const ui::Rect& frame);
    ~ZeltoMediaHudProgressBar() override;
    static ns::Ref<ZeltoMediaHudProgressBar> barWithFrame(const ui::Rect& frame);

    float progress() const { return progress_; }
    void setProgress(float p);
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool on);
    bool isNewStyle() const { return isNewStyle_; }
    void setIsNewStyle(bool on);
    bool isAnimated() const { return animated_; }
    void setAnimated(bool on);
    double progressOffset() const { return progressOffset_; }
    ns::Ref<ui::Color> progressTintColor();
    void setProgressTintColor(const ns::Ref<ui::Color>& c) { tint_ = c; }
    void setProgressBackColor(const ns::Ref<ui::Color>& c) { back_ = c; }
    const ns::Ref<ui::Label>& percentageLabel() const { return label_; }

    void drawRect(const ui::Rect& rect) override;
    void didMoveToSuperview() override;

    // The drawing steps of drawRect.
    void drawBackgroundWithRect(const ui::Rect& rect);
    void drawProgressBarWithRect(const ui::Rect& rect);
    void drawStripesWithRect(const ui::Rect& rect);
    void drawGlossWithRect(const ui::Rect& rect);
    // One stripe: a parallelogram leaning left, its top edge from origin 7 wide.
    static ns::Ref<ui::BezierPath> stripeWithOrigin(ui::Point origin, const ui::Rect& bounds);

private:
    void setUp();
    void updateLabel();
    ui::Float cornerRadius_ = 0;
    float progress_ = 1;
    bool indeterminate_ = false, isNewStyle_ = false, animated_ = false;
    double progressOffset_ = 0;
    ns::Ref<ui::Color> tint_, back_;
    ns::Ref<ui::Label> label_;
    ns::Ref<ns::Timer> animationTimer_;
};

class ZeltoMediaHud : public ui::View {
public:
    enum Mode { Indeterminate = 0, Determinate = 1, DeterminateHorizontalBar = 2, CustomView = 3, Text = 4 };
    enum AnimationType { Fade = 0, Zoom = 1 };

    // Use the factories: the display builds its subviews after it is owned.
    explicit ZeltoMediaHud(const ui::Rect& frame);
    ~ZeltoMediaHud() override;

    static ns::Ref<ZeltoMediaHud> initWithFrame(const ui::Rect& frame);
    // The view's bounds; for a window it takes the current rotation.
    static ns::Ref<ZeltoMediaHud> initWithView(const ns::Ref<ui::View>& view);
    static ns::Ref<ZeltoMediaHud> initWithWindow(const ns::Ref<ui::View>& window) { return initWithView(window); }

    static ns::Ref<ZeltoMediaHud> showHUDAddedTo(const ns::Ref<ui::View>& view, bool animated);
    static bool hideHUDForView(const ns::Ref<ui::View>& view, bool animated);
    static int hideAllHUDsForView(const ns::Ref<ui::View>& view, bool animated);
    static ns::Ref<ZeltoMediaHud> HUDForView(const ns::Ref<ui::View>& view);
    static std::vector<ns::Ref<ZeltoMediaHud>> allHUDsForView(const ns::Ref<ui::View>& view);
    // The shared display on the key window; null without a key window.
    static ns::Ref<ZeltoMediaHud> globalHUD();
    // The global display when one lives; never makes one.
    static ns::Ref<ZeltoMediaHud> existingGlobalHUD();
    // The view's frontmost display brought to the front, or a new dimmed one
    // added to it, not yet shown (UIView's mediaHud).
    static ns::Ref<ZeltoMediaHud> mediaHud(const ns::Ref<ui::View>& view);

    void show(bool animated);
    void hide(bool animated);
    void hideAfterDelay(bool animated, double delay);
    // Shows the display and runs task on a thread of its own; once it returned,
    // the main thread hides the display with the same flag. The task must not
    // touch views: it may set the display's properties.
    void showWhileExecuting(std::function<void()> task, bool animated);
    // Keeps the display on the key window and in front of its siblings.
    void moveForward();

    int mode() const { return mode_; }
    void setMode(int mode);
    const ns::Ref<ui::View>& customView() const { return customView_; }
    void setCustomView(const ns::Ref<ui::View>& v);
    const ns::Ref<ui::View>& indicator() const { return indicator_; }
    std::string labelText() const;
    void setLabelText(const std::string& t);
    std::string detailsLabelText() const;
    void setDetailsLabelText(const std::string& t);
    const ns::Ref<ui::Font>& labelFont() const { return labelFont_; }
    void setLabelFont(const ns::Ref<ui::Font>& f);
    const ns::Ref<ui::Font>& detailsLabelFont() const { return detailsLabelFont_; }
    void setDetailsLabelFont(const ns::Ref<ui::Font>& f);
    float progress() const { return progress_; }
    void setProgress(float p);
    bool showCancel() const { return showCancel_; }
    void setShowCancel(bool on);
    const ns::Ref<ui::Button>& cancelButton() const { return cancelButton_; }
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool on) { removeOnHide_ = on; }
    bool dimBackground() const { return dimBackground_; }
    void setDimBackground(bool on);
    bool taskInProgress() const { return taskInProgress_; }
    void setTaskInProgress(bool on) { taskInProgress_ = on; }
    double graceTime() const { return graceTime_; }
    void setGraceTime(double t) { graceTime_ = t; }
    double minShowTime() const { return minShowTime_; }
    void setMinShowTime(double t) { minShowTime_ = t; }
    int animationType() const { return animationType_; }
    void setAnimationType(int t) { animationType_ = t; }
    float opacity() const { return opacity_; }
    void setOpacity(float o) { opacity_ = o; }
    ui::Float xOffset() const { return xOffset_; }
    void setXOffset(ui::Float v) { xOffset_ = v; }
    ui::Float yOffset() const { return yOffset_; }
    void setYOffset(ui::Float v) { yOffset_ = v; }
    ui::Float margin() const { return margin_; }
    void setMargin(ui::Float v) { margin_ = v; }
    ui::Size minSize() const { return minSize_; }
    void setMinSize(ui::Size s) { minSize_ = s; }
    bool isSquare() const { return square_; }
    void setSquare(bool on) { square_ = on; }
    ui::Size size() const { return size_; }
    bool isNewStyle() const { return isNewStyle_; }
    bool isShowing() const { return showStarted_; }
    ZeltoMediaHudDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<ZeltoMediaHudDelegate>& d) { delegate_ = d; }
    const ns::Ref<ui::Label>& label() const { return label_; }
    const ns::Ref<ui::Label>& detailsLabel() const { return detailsLabel_; }

    void layoutSubviews() override;
    void drawRect(const ui::Rect& rect) override;
    void didMoveToSuperview() override;
    // The device turned: a display on a window takes the new rotation, any other
    // one its superview's bounds.
    void deviceOrientationDidChange();

private:
    void setUp();
    void onMain(std::function<void()> reaction);
    void updateIndicators();
    void changed();
    void appear(bool animated);
    void disappear(bool animated);
    void finish();
    void cancelTapped();
    void rotate();
    void followSuperview();
    void taskDidEnd();

    std::atomic<int> mode_{0};
    ns::Ref<ui::View> customView_, indicator_;
    mutable std::mutex textMutex_;
    std::string labelText_, detailsLabelText_;
    ns::Ref<ui::Font> labelFont_, detailsLabelFont_;
    std::atomic<float> progress_{0};
    std::atomic<bool> showCancel_{false};
    ns::Ref<ui::Button> cancelButton_;
    bool removeOnHide_ = false, dimBackground_ = false, taskInProgress_ = false;
    double graceTime_ = 0, minShowTime_ = 0;
    int animationType_ = Fade;
    float opacity_ = 0.8f;
    ns::Ref<ui::Color> hudColor_;
    ui::Float xOffset_ = 0, yOffset_ = 0, margin_ = 20;
    ui::Size minSize_{0, 0}, size_{0, 0};
    bool square_ = false, isNewStyle_ = true, useAnimation_ = false, finished_ = false;
    bool showStarted_ = false;
    double showStartedAt_ = 0;
    ns::Ref<ns::Timer> graceTimer_, minShowTimer_;
    ui::AffineTransform rotationTransform_;
    ns::Weak<ZeltoMediaHudDelegate> delegate_;
    ns::Ref<ui::Label> label_, detailsLabel_;
    bool generatingOrientation_ = false;
};

// The old style's dimming: a radial gradient from clear in the centre to black at
// alpha 0.75 at the radius min(width, height) of rect, and beyond.
void ZeltoMediaDrawRadialDimming(ui::GraphicsContext& ctx, const ui::Rect& rect);
