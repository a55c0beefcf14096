#pragma once
// A rectangle on the screen with subviews: geometry (center, bounds, transform),
// the platform's autoresizing, lazy layout, drawing into a graphics context, hit
// testing and coordinate conversion, and the block and begin/commit animations.
//
// Animations end at once: the new values are set when the animation block runs and
// the completion (or did-stop selector) runs on the next run-loop turn.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "uikit/Geometry.h"
#include "uikit/Responder.h"

namespace ui {

class Color;
class Image;
class Layer;
class Window;
class ViewController;
class GestureRecognizer;
class GraphicsContext;

enum ViewAutoresizing : unsigned {
    ViewAutoresizingNone = 0,
    ViewAutoresizingFlexibleLeftMargin = 1 << 0,
    ViewAutoresizingFlexibleWidth = 1 << 1,
    ViewAutoresizingFlexibleRightMargin = 1 << 2,
    ViewAutoresizingFlexibleTopMargin = 1 << 3,
    ViewAutoresizingFlexibleHeight = 1 << 4,
    ViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class ViewContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

enum ViewAnimationOptions : unsigned {
    ViewAnimationOptionNone = 0,
    ViewAnimationOptionLayoutSubviews = 1 << 0,
    ViewAnimationOptionAllowUserInteraction = 1 << 1,
    ViewAnimationOptionBeginFromCurrentState = 1 << 2,
    ViewAnimationOptionRepeat = 1 << 3,
    ViewAnimationOptionAutoreverse = 1 << 4,
    ViewAnimationOptionOverrideInheritedDuration = 1 << 5,
    ViewAnimationOptionOverrideInheritedCurve = 1 << 6,
    ViewAnimationOptionAllowAnimatedContent = 1 << 7,
    ViewAnimationOptionShowHideTransitionViews = 1 << 8,
    ViewAnimationOptionCurveEaseInOut = 0 << 16,
    ViewAnimationOptionCurveEaseIn = 1 << 16,
    ViewAnimationOptionCurveEaseOut = 2 << 16,
    ViewAnimationOptionCurveLinear = 3 << 16,
    ViewAnimationOptionTransitionNone = 0 << 20,
    ViewAnimationOptionTransitionFlipFromLeft = 1 << 20,
    ViewAnimationOptionTransitionFlipFromRight = 2 << 20,
    ViewAnimationOptionTransitionCurlUp = 3 << 20,
    ViewAnimationOptionTransitionCurlDown = 4 << 20,
    ViewAnimationOptionTransitionCrossDissolve = 5 << 20,
    ViewAnimationOptionTransitionFlipFromTop = 6 << 20,
    ViewAnimationOptionTransitionFlipFromBottom = 7 << 20,
};
inline ViewAnimationOptions operator|(ViewAnimationOptions a, ViewAnimationOptions b) {
    return ViewAnimationOptions(unsigned(a) | unsigned(b));
}

enum class ViewAnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };
enum class ViewAnimationTransition { None, FlipFromLeft, FlipFromRight, CurlUp, CurlDown };

class View : public Responder {
public:
    explicit View(const Rect& frame = Rect());
    ~View() override;

    // --- geometry ---
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point center);
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& t);
    Float contentScaleFactor() const;
    void setContentScaleFactor(Float s) { contentScale_ = s; }

    // --- appearance ---
    Float alpha() const { return alpha_; }
    void setAlpha(Float a);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    const ns::Ref<Color>& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(const ns::Ref<Color>& color);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    ViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(ViewContentMode m) { contentMode_ = m; }
    const ns::Ref<Color>& tintColor() const;
    void setTintColor(const ns::Ref<Color>& c);
    // The layer's plain fields (corner radius, border, shadow, masksToBounds).
    Layer* layer() const { return layer_.get(); }
    const ns::Ref<Layer>& layerRef() const { return layer_; }

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool on) { userInteraction_ = on; }
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool on) { multipleTouch_ = on; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool on) { exclusiveTouch_ = on; }

    // --- autoresizing and layout ---
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    // The platform's arithmetic: along each axis the change of the superview's size
    // is shared by the flexible parts (margins, size) in proportion to their sizes.
    void resizeWithOldSuperviewSize(Size oldSize);
    void resizeSubviewsWithOldSize(Size oldSize);
    virtual void layoutSubviews() {}
    // Marks the view; the layout runs on the next run-loop turn or at layoutIfNeeded.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // --- drawing ---
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const Rect& r);
    bool needsDisplay() const { return needsDisplay_; }
    // Draws the view's own content in its bounds into the current context.
    virtual void drawRect(const Rect& rect);
    // Renders the view and its visible subviews into ctx at the context's origin.
    void renderInContext(GraphicsContext& ctx);
    // The view as an image of its bounds at the given scale (0: the screen's).
    ns::Ref<Image> snapshot(Float scale = 0);

    // --- hierarchy ---
    ns::Ref<View> superview() const {
        if (auto s = superview_.lock()) return s;
        return superviewRaw_ ? std::static_pointer_cast<View>(superviewRaw_->weak_from_this().lock()) : nullptr;
    }
    View* superviewPtr() const { return superviewRaw_; }
    const std::vector<ns::Ref<View>>& subviews() const { return subviews_; }
    // The window at the root of the view's tree, or null.
    Window* windowPtr() const;
    ns::Ref<Window> window() const;

    void addSubview(const ns::Ref<View>& view);
    void insertSubviewAtIndex(const ns::Ref<View>& view, int index);
    void insertSubviewAboveSubview(const ns::Ref<View>& view, const ns::Ref<View>& sibling);
    void insertSubviewBelowSubview(const ns::Ref<View>& view, const ns::Ref<View>& sibling);
    void bringSubviewToFront(const ns::Ref<View>& view);
    void sendSubviewToBack(const ns::Ref<View>& view);
    void exchangeSubviewAtIndex(int index1, int index2);
    void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    // Depth first, the view itself included.
    ns::Ref<View> viewWithTag(int tag);

    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) { (void)subview; }
    virtual void willRemoveSubview(View* subview) { (void)subview; }

    // --- events ---
    // The deepest visible, interactive descendant containing the point (in this view's coordinates).
    virtual ns::Ref<View> hitTest(Point point, Event* event);
    virtual bool pointInside(Point point, Event* event) const;
    Responder* nextResponder() const override;
    // Resigns the first responder inside this view; true when none is left.
    bool endEditing(bool force);

    // --- coordinates (a null view means the window, or the root of the tree) ---
    Point convertPointToView(Point p, const View* view) const;
    Point convertPointFromView(Point p, const View* view) const;
    Rect convertRectToView(const Rect& r, const View* view) const;
    Rect convertRectFromView(const Rect& r, const View* view) const;
    Point convertPoint(Point p, const ns::Ref<View>& toView) const { return convertPointToView(p, toView.get()); }
    Rect convertRect(const Rect& r, const ns::Ref<View>& toView) const { return convertRectToView(r, toView.get()); }

    // --- gesture recognizers ---
    void addGestureRecognizer(const ns::Ref<GestureRecognizer>& g);
    void removeGestureRecognizer(const ns::Ref<GestureRecognizer>& g);
    const std::vector<ns::Ref<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // --- accessibility ---
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string s) { accessibilityLabel_ = std::move(s); }
    const std::string& accessibilityHint() const { return accessibilityHint_; }
    void setAccessibilityHint(std::string s) { accessibilityHint_ = std::move(s); }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string s) { accessibilityIdentifier_ = std::move(s); }
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool on) { accessibilityElement_ = on; }

    // The controller whose view this is (set by the controller).
    ViewController* viewController() const;
    void setViewController(const ns::Weak<ViewController>& vc) { controller_ = vc; }

    // "<ui::Label: 0x...; frame = (0 0; 320 44); text = 'x'>"
    std::string description() const override;

    // --- animations ---
    static void animateWithDuration(double duration, std::function<void()> animations,
                                    std::function<void(bool)> completion = nullptr);
    static void animateWithDuration(double duration, double delay, unsigned options,
                                    std::function<void()> animations,
                                    std::function<void(bool)> completion = nullptr);
    static void transitionWithView(const ns::Ref<View>& view, double duration, unsigned options,
                                   std::function<void()> animations, std::function<void(bool)> completion = nullptr);
    // Replaces fromView by toView in fromView's superview (or, with
    // ViewAnimationOptionShowHideTransitionViews, hides one and shows the other).
    static void transitionFromView(const ns::Ref<View>& fromView, const ns::Ref<View>& toView, double duration,
                                   unsigned options, std::function<void(bool)> completion = nullptr);
    static void beginAnimations(const std::string& animationID = "", ns::Value context = ns::Value());
    static void commitAnimations();
    static void setAnimationDuration(double d);
    static void setAnimationDelay(double d);
    static void setAnimationCurve(ViewAnimationCurve c);
    static void setAnimationRepeatCount(float n);
    static void setAnimationRepeatAutoreverses(bool on);
    static void setAnimationBeginsFromCurrentState(bool on);
    static void setAnimationTransition(ViewAnimationTransition t, const ns::Ref<View>& view, bool cache);
    // The did-stop selector is performed on the delegate (ns::Selectors) with
    // (animationID, finished, context); the will-start one with (animationID, context).
    static void setAnimationDelegate(const ns::Ref<ns::Object>& delegate);
    static void setAnimationDidStopSelector(const std::string& selector);
    static void setAnimationWillStartSelector(const std::string& selector);
    // Block form of the did-stop selector: (animationID, finished, context).
    static void setAnimationDidStopBlock(std::function<void(const std::string&, bool, const ns::Value&)> block);
    static void setAnimationsEnabled(bool on);
    static bool areAnimationsEnabled();
    static void performWithoutAnimation(const std::function<void()>& actions);

    // What the last animation asked for (tests check durations and options).
    struct AnimationRecord {
        double duration = 0;
        double delay = 0;
        unsigned options = 0;
        std::string animationID;
        int count = 0; // animations begun since the last reset
    };
    static const AnimationRecord& lastAnimation();

    // Lays out every window's views that need it (run by the scheduled layout pass).
    static void layoutPendingViews();

protected:
    // Subclasses that draw text or images ask for a redraw when their content changes.
    void contentChanged() { setNeedsDisplay(); }

private:
    friend class Window;
    void insertSubviewInternal(const ns::Ref<View>& view, std::size_t index);
    void detachFromSuperview(bool notify);
    void propagateWillMoveToWindow(Window* w);
    void propagateDidMoveToWindow(Window* w);
    void boundsSizeChanged(Size oldSize);
    void notifyBoundsObservers();
    // Superview coordinates of a point in this view's bounds, and back.
    Point toSuperview(Point p) const;
    Point fromSuperview(Point p) const;

    Point center_;
    Rect bounds_;
    AffineTransform transform_;
    Float alpha_ = 1;
    Float contentScale_ = 0;
    bool hidden_ = false;
    bool opaque_ = true;
    bool userInteraction_ = true;
    bool multipleTouch_ = false;
    bool exclusiveTouch_ = false;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    bool needsDisplay_ = true;
    bool accessibilityElement_ = false;
    bool inLayout_ = false;
    unsigned autoresizingMask_ = ViewAutoresizingNone;
    int tag_ = 0;
    ViewContentMode contentMode_ = ViewContentMode::ScaleToFill;
    ns::Ref<Color> backgroundColor_;
    ns::Ref<Color> tintColor_;
    ns::Ref<Layer> layer_;
    ns::Weak<View> superview_;
    View* superviewRaw_ = nullptr;
    std::vector<ns::Ref<View>> subviews_;
    std::vector<ns::Ref<GestureRecognizer>> gestures_;
    ns::Weak<ViewController> controller_;
    std::string accessibilityLabel_, accessibilityHint_, accessibilityIdentifier_;
};

} // namespace ui
