#include "uikit/View.h"

#include <algorithm>
#include <cmath>

#include "foundation/Assert.h"
#include "foundation/KeyValueObserving.h"
#include "foundation/Properties.h"
#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "uikit/Color.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/GradientLayer.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/Screen.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"

namespace ui {
namespace {

struct PendingAnimation {
    std::string animationID;
    ns::Value context;
    double duration = 0.2;
    double delay = 0;
    ns::Weak<ns::Object> delegate;
    bool hasDelegate = false;
    std::string didStop, willStart;
    std::function<void(const std::string&, bool, const ns::Value&)> didStopBlock;
};

// Process state of views, dropped with the other singletons between tests.
// Read by the screen on every run-loop turn: a plain counter, not a singleton.
std::uint64_t gDisplayGeneration = 0;

struct ViewGlobals {
    bool layoutScheduled = false;
    bool animationsEnabled = true;
    std::vector<PendingAnimation> stack;
    View::AnimationRecord last;
    static ViewGlobals& get() { return *ns::Singleton<ViewGlobals>::get(); }
};

void scheduleLayoutPass() {
    auto& g = ViewGlobals::get();
    if (g.layoutScheduled) return;
    g.layoutScheduled = true;
    ns::RunLoop::main().performBlock([] {
        if (auto s = ns::Singleton<ViewGlobals>::peek()) s->layoutScheduled = false;
        View::layoutPendingViews();
    });
}

void onNextTurn(std::function<void()> block) { ns::RunLoop::main().performBlock(std::move(block)); }

void record(double duration, double delay, unsigned options, const std::string& id) {
    auto& g = ViewGlobals::get();
    g.last.duration = duration;
    g.last.delay = delay;
    g.last.options = options;
    g.last.animationID = id;
    g.last.count++;
}

// One axis of the autoresizing arithmetic.
void resizeAxis(bool flexA, bool flexS, bool flexB, Float oldTotal, Float newTotal, Float& pos, Float& size) {
    Float delta = newTotal - oldTotal;
    if (delta == 0) return;
    int n = int(flexA) + int(flexS) + int(flexB);
    if (n == 0) return;
    Float a = pos, s = size, b = oldTotal - pos - size;
    Float sum = (flexA ? a : 0) + (flexS ? s : 0) + (flexB ? b : 0);
    Float da, ds;
    if (sum > 0 && a >= 0 && s >= 0 && b >= 0) {
        da = flexA ? delta * a / sum : 0;
        ds = flexS ? delta * s / sum : 0;
    } else {
        da = flexA ? delta / n : 0;
        ds = flexS ? delta / n : 0;
    }
    pos += da;
    size += ds;
}

} // namespace

View::View(const Rect& frame) : layer_(ns::make<Layer>()) {
    layer_->view_ = this;
    bounds_ = Rect(0, 0, frame.size.width, frame.size.height);
    center_ = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

View::~View() {
    if (layer_) layer_->view_ = nullptr;
    for (auto& s : subviews_) {
        s->superviewRaw_ = nullptr;
        s->superview_.reset();
    }
    for (auto& g : gestures_) g->setView(nullptr);
}

// --- geometry ---

Rect View::frame() const {
    Rect local(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width, bounds_.size.height);
    if (transform_.isIdentity()) return local.offsetBy(center_.x, center_.y);
    AffineTransform t = transform_;
    t.tx = t.ty = 0;
    return t.apply(local).offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& f) {
    Size oldSize = bounds_.size;
    center_ = {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    if (transform_.isIdentity()) {
        bounds_.size = f.size;
    } else if (transform_.b == 0 && transform_.c == 0 && transform_.a != 0 && transform_.d != 0) {
        bounds_.size = {f.size.width / std::fabs(transform_.a), f.size.height / std::fabs(transform_.d)};
    }
    if (!(oldSize == bounds_.size)) {
        boundsSizeChanged(oldSize);
        notifyBoundsObservers();
    }
}

void View::setBounds(const Rect& b) {
    Size oldSize = bounds_.size;
    Point oldOrigin = bounds_.origin;
    bounds_ = b;
    if (!(oldSize == b.size)) boundsSizeChanged(oldSize);
    else if (!(oldOrigin == b.origin)) setNeedsLayout();
    if (!(oldSize == b.size) || !(oldOrigin == b.origin)) notifyBoundsObservers();
}

void View::notifyBoundsObservers() {
    // Observers of "bounds" hear that it changed; they read the new value themselves.
    if (ns::KVO::hasObservers(this, "bounds")) ns::KVO::notify(this, "bounds", ns::Value(), ns::Value());
}

void View::setCenter(Point c) {
    center_ = c;
    screenChanged();
}

void View::setTransform(const AffineTransform& t) {
    transform_ = t;
    screenChanged();
}

std::uint64_t View::displayGeneration() { return gDisplayGeneration; }
void View::screenChanged() { ++gDisplayGeneration; }

Float View::contentScaleFactor() const { return contentScale_ > 0 ? contentScale_ : Screen::mainScreen()->scale(); }

void View::boundsSizeChanged(Size oldSize) {
    if (autoresizesSubviews_) resizeSubviewsWithOldSize(oldSize);
    setNeedsLayout();
    if (contentMode_ == ViewContentMode::Redraw) setNeedsDisplay();
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
    auto subs = subviews_;
    for (auto& s : subs) s->resizeWithOldSuperviewSize(oldSize);
}

void View::resizeWithOldSuperviewSize(Size oldSize) {
    View* sup = superviewRaw_;
    if (!sup || autoresizingMask_ == ViewAutoresizingNone) return;
    Size newSize = sup->bounds_.size;
    Rect f = frame();
    unsigned m = autoresizingMask_;
    resizeAxis(m & ViewAutoresizingFlexibleLeftMargin, m & ViewAutoresizingFlexibleWidth,
               m & ViewAutoresizingFlexibleRightMargin, oldSize.width, newSize.width, f.origin.x, f.size.width);
    resizeAxis(m & ViewAutoresizingFlexibleTopMargin, m & ViewAutoresizingFlexibleHeight,
               m & ViewAutoresizingFlexibleBottomMargin, oldSize.height, newSize.height, f.origin.y,
               f.size.height);
    setFrame(f);
}

// --- appearance ---

void View::setAlpha(Float a) {
    alpha_ = std::clamp<Float>(a, 0, 1);
    screenChanged();
}

void View::setHidden(bool h) {
    if (hidden_ == h) return;
    hidden_ = h;
    screenChanged();
    if (h && superviewRaw_) {
        // A hidden view gives up the keyboard focus.
        if (auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder()))
            if (fr.get() == this || fr->isDescendantOfView(this)) fr->resignFirstResponder();
    }
}

void View::setBackgroundColor(const ns::Ref<Color>& c) {
    backgroundColor_ = c;
    setNeedsDisplay();
}

bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }

const ns::Ref<Color>& View::tintColor() const {
    for (const View* v = this; v; v = v->superviewRaw_)
        if (v->tintColor_) return v->tintColor_;
    return tintColor_;
}
void View::setTintColor(const ns::Ref<Color>& c) { tintColor_ = c; }

// --- layout ---

void View::setNeedsLayout() {
    needsLayout_ = true;
    screenChanged();
    if (windowPtr()) scheduleLayoutPass();
}

void View::layoutIfNeeded() {
    if (needsLayout_ && !inLayout_) {
        inLayout_ = true;
        needsLayout_ = false;
        ns::Ref<ViewController> vc = controller_.lock();
        if (vc) vc->viewWillLayoutSubviews();
        layoutSubviews();
        if (vc) vc->viewDidLayoutSubviews();
        inLayout_ = false;
    }
    auto subs = subviews_;
    for (auto& s : subs) s->layoutIfNeeded();
}

void View::layoutPendingViews() {
    for (auto& w : Window::visibleWindows()) w->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
    Size s = sizeThatFits(bounds_.size);
    Rect f = frame();
    f.size = s;
    setFrame(f);
}

// --- drawing ---

void View::setNeedsDisplay() {
    needsDisplay_ = true;
    // Out of every window (a screen behind another, a page view of a tab not shown) it
    // changes nothing on the screen: it is drawn when it comes back, which is a change itself.
    if (windowPtr()) screenChanged();
}
void View::setNeedsDisplayInRect(const Rect&) { setNeedsDisplay(); }
void View::drawRect(const Rect&) {}

namespace {
// Where a view paints opaquely, in its superview's bounds space: its frame when its
// background is an opaque square fill, else what its subviews cover (a few levels
// down). A covered sibling below need not paint there.
void opaqueRects(const View& v, int depth, std::vector<Rect>& out) {
    if (v.isHidden() || v.alpha() < 1 || !v.transform().isIdentity()) return;
    Rect f = v.frame();
    const auto& bg = v.backgroundColor();
    if (bg && bg->a() >= 1 && v.layer()->cornerRadius() <= 0) {
        out.push_back(f);
        return;
    }
    if (depth == 0 || (v.clipsToBounds() && v.layer()->cornerRadius() > 0)) return;
    std::size_t start = out.size();
    for (const auto& s : v.subviews()) opaqueRects(*s, depth - 1, out);
    Rect b = v.bounds();
    for (std::size_t i = start; i < out.size(); ++i) {
        out[i] = out[i].offsetBy(f.minX() - b.minX(), f.minY() - b.minY());
        if (v.clipsToBounds()) out[i] = out[i].intersection(f);
    }
}

// The parts of area outside every rect of cut; false when they grow too many to be worth it.
bool subtractRects(const Rect& area, const std::vector<Rect>& cut, std::size_t from, std::vector<Rect>& out) {
    std::vector<Rect> pieces{area};
    for (std::size_t k = from; k < cut.size(); ++k) {
        const Rect& c = cut[k];
        if (c.isEmpty()) continue;
        std::vector<Rect> next;
        for (const Rect& p : pieces) {
            if (!p.intersects(c)) {
                next.push_back(p);
                continue;
            }
            Rect i = p.intersection(c);
            if (i.minY() > p.minY()) next.emplace_back(p.minX(), p.minY(), p.size.width, i.minY() - p.minY());
            if (i.maxY() < p.maxY()) next.emplace_back(p.minX(), i.maxY(), p.size.width, p.maxY() - i.maxY());
            if (i.minX() > p.minX()) next.emplace_back(p.minX(), i.minY(), i.minX() - p.minX(), i.size.height);
            if (i.maxX() < p.maxX()) next.emplace_back(i.maxX(), i.minY(), p.maxX() - i.maxX(), i.size.height);
        }
        pieces = std::move(next);
        if (pieces.size() > 24) return false;
        if (pieces.empty()) break;
    }
    out = std::move(pieces);
    return true;
}
} // namespace

void View::renderInContext(GraphicsContext& ctx) {
    if (hidden_ || alpha_ <= 0.01) return;
    layoutIfNeeded();
    ctx.saveGState();
    if (alpha_ < 1) ctx.setAlpha(ctx.alpha() * alpha_);
    if (clipsToBounds() && layer_->cornerRadius() > 0) {
        // A masking layer with rounded corners clips its content to them.
        ctx.beginPath();
        ctx.addRoundedRect(bounds_, layer_->cornerRadius());
        ctx.clip();
    } else if (clipsToBounds()) {
        ctx.clipToRect(bounds_);
    }
    layer_->clipToMask(ctx);
    if (backgroundColor_) {
        // The layer's shadow falls from the view's shape (its background).
        bool shadow = layer_->shadowOpacity() > 0;
        if (shadow) {
            ctx.saveGState();
            auto c = layer_->shadowColor() ? layer_->shadowColor() : Color::blackColor();
            ctx.setShadowWithColor(layer_->shadowOffset(), layer_->shadowRadius(),
                                   c->colorWithAlphaComponent(c->a() * layer_->shadowOpacity()));
        }
        ctx.setFillColor(backgroundColor_);
        if (layer_->cornerRadius() > 0) {
            ctx.beginPath();
            ctx.addRoundedRect(bounds_, layer_->cornerRadius());
            ctx.fillPath();
        } else {
            ctx.fillRect(bounds_);
        }
        if (shadow) ctx.restoreGState();
    }
    // A picture set as the layer's contents (a video frame) is placed as the view's
    // content mode says: filling the bounds, or kept at its aspect within or over them.
    if (auto picture = ns::cast<Image>(layer_->contents())) {
        Size s = picture->size();
        Rect r = bounds_;
        bool fit = contentMode_ == ViewContentMode::ScaleAspectFit, fill = contentMode_ == ViewContentMode::ScaleAspectFill;
        if ((fit || fill) && s.width > 0 && s.height > 0 && bounds_.size.width > 0 && bounds_.size.height > 0) {
            Float k = fit ? std::min(bounds_.size.width / s.width, bounds_.size.height / s.height)
                          : std::max(bounds_.size.width / s.width, bounds_.size.height / s.height);
            Size d{s.width * k, s.height * k};
            r = Rect(bounds_.midX() - d.width / 2, bounds_.midY() - d.height / 2, d.width, d.height);
        }
        if (fill) {
            ctx.saveGState();
            ctx.clipToRect(bounds_);
        }
        picture->drawIn(ctx, r);
        if (fill) ctx.restoreGState();
    }
    auto self = std::static_pointer_cast<GraphicsContext>(ctx.shared_from_this());
    pushContext(self);
    drawRect(bounds_);
    popContext();
    needsDisplay_ = false;
    if (layer_->borderWidth() > 0) {
        ctx.setStrokeColor(layer_->borderColor() ? layer_->borderColor() : Color::blackColor());
        Float w = layer_->borderWidth();
        Rect r = bounds_.insetBy(w / 2, w / 2);
        if (layer_->cornerRadius() > 0) {
            // The border follows the rounded corners.
            ctx.saveGState();
            ctx.setLineWidth(w);
            ctx.beginPath();
            ctx.addRoundedRect(r, std::max<Float>(0, layer_->cornerRadius() - w / 2));
            ctx.strokePath();
            ctx.restoreGState();
        } else {
            ctx.strokeRectWithWidth(r, w);
        }
    }
    auto subs = subviews_;
    // What the later subviews paint opaquely, each with where its own part starts, so
    // that a subview under them paints only the rest (the stand-in draws every view
    // every frame; the platform composites and never draws what is covered).
    std::vector<Rect> cover;
    std::vector<std::size_t> coverFrom(subs.size(), 0);
    bool cull = ctx.alpha() >= 1 && subs.size() > 1;
    if (cull) {
        // cover: the rects of subviews 1, 2, ... in order; subview i reads from where
        // those of subview i + 1 start.
        for (std::size_t i = 0; i < subs.size(); ++i) {
            if (i > 0) opaqueRects(*subs[i], 6, cover);
            coverFrom[i] = cover.size();
        }
    }
    Rect clipBox = cull ? ctx.clipBoundingBox() : Rect();
    for (std::size_t n = 0; n < subs.size(); ++n) {
        auto& s = subs[n];
        std::vector<Rect> open;
        bool clipped = false;
        if (cull && coverFrom[n] < cover.size() && !s->isHidden()) {
            if (!subtractRects(clipBox, cover, coverFrom[n], open)) open.clear();
            else if (open.empty()) continue;
            else clipped = !(open.size() == 1 && open.front() == clipBox);
        }
        ctx.saveGState();
        if (clipped) {
            ctx.beginPath();
            for (const Rect& r : open) ctx.addRect(r);
            ctx.clip();
        }
        // Subview space -> this view's bounds space (the context is in it already:
        // the centre lies in it, so this view's bounds origin is not taken off again).
        Point c = s->center_;
        ctx.translateCTM(c.x, c.y);
        AffineTransform t = s->transform_;
        if (!t.isIdentity()) ctx.concatCTM(t);
        ctx.translateCTM(-s->bounds_.size.width / 2 - s->bounds_.origin.x,
                         -s->bounds_.size.height / 2 - s->bounds_.origin.y);
        s->renderInContext(ctx);
        ctx.restoreGState();
    }
    ctx.restoreGState();
}

ns::Ref<Image> View::snapshot(Float scale) {
    if (scale <= 0) scale = Screen::mainScreen()->scale();
    if (bounds_.size.width <= 0 || bounds_.size.height <= 0) return nullptr;
    auto ctx = GraphicsContext::imageContext(bounds_.size, false, scale);
    ctx->translateCTM(-bounds_.origin.x, -bounds_.origin.y);
    renderInContext(*ctx);
    return ctx->makeUIImage();
}

// --- hierarchy ---

Window* View::windowPtr() const {
    const View* v = this;
    while (v->superviewRaw_) v = v->superviewRaw_;
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

ns::Ref<Window> View::window() const {
    Window* w = windowPtr();
    return w ? std::static_pointer_cast<Window>(w->shared_from_this()) : nullptr;
}

bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->superviewRaw_)
        if (v == view) return true;
    return false;
}

void View::propagateWillMoveToWindow(Window* w) {
    willMoveToWindow(w);
    auto subs = subviews_;
    for (auto& s : subs) s->propagateWillMoveToWindow(w);
}

void View::propagateDidMoveToWindow(Window* w) {
    if (!w && isFirstResponder()) resignFirstResponder();
    didMoveToWindow();
    auto subs = subviews_;
    for (auto& s : subs) s->propagateDidMoveToWindow(w);
}

void View::insertSubviewInternal(const ns::Ref<View>& view, std::size_t index) {
    if (!view || view.get() == this) return;
    NS_ASSERT(!isDescendantOfView(view.get()));
    ns::Ref<View> keep = view;
    if (view->superviewRaw_ == this) {
        // Reordering among siblings: no move callbacks.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        std::size_t old = std::size_t(it - subviews_.begin());
        subviews_.erase(it);
        if (index > old) --index;
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), view);
        return;
    }
    Window* oldWindow = view->windowPtr();
    Window* newWindow = windowPtr();
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) view->propagateWillMoveToWindow(newWindow);
    if (view->superviewRaw_) view->detachFromSuperview(true);
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), view);
    // Views add subviews in their constructors, before a Ref to them exists.
    view->superview_ = std::static_pointer_cast<View>(weak_from_this().lock());
    view->superviewRaw_ = this;
    if (oldWindow != newWindow) view->propagateDidMoveToWindow(newWindow);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    view->setNeedsLayout();
    setNeedsLayout();
}

void View::addSubview(const ns::Ref<View>& v) { insertSubviewInternal(v, subviews_.size()); }

void View::insertSubviewAtIndex(const ns::Ref<View>& v, int index) {
    insertSubviewInternal(v, std::size_t(std::max(index, 0)));
}

void View::insertSubviewAboveSubview(const ns::Ref<View>& v, const ns::Ref<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(v);
    insertSubviewInternal(v, std::size_t(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelowSubview(const ns::Ref<View>& v, const ns::Ref<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(v);
    insertSubviewInternal(v, std::size_t(it - subviews_.begin()));
}

void View::bringSubviewToFront(const ns::Ref<View>& v) {
    auto it = std::find(subviews_.begin(), subviews_.end(), v);
    if (it == subviews_.end()) return;
    std::rotate(it, it + 1, subviews_.end());
    screenChanged();
}

void View::sendSubviewToBack(const ns::Ref<View>& v) {
    auto it = std::find(subviews_.begin(), subviews_.end(), v);
    if (it == subviews_.end()) return;
    std::rotate(subviews_.begin(), it, it + 1);
    screenChanged();
}

void View::exchangeSubviewAtIndex(int i, int j) {
    if (i < 0 || j < 0 || std::size_t(i) >= subviews_.size() || std::size_t(j) >= subviews_.size()) return;
    std::swap(subviews_[std::size_t(i)], subviews_[std::size_t(j)]);
    screenChanged();
}

void View::detachFromSuperview(bool notify) {
    View* sup = superviewRaw_;
    if (!sup) return;
    if (notify) sup->willRemoveSubview(this);
    auto it = std::find_if(sup->subviews_.begin(), sup->subviews_.end(),
                           [&](const ns::Ref<View>& v) { return v.get() == this; });
    superviewRaw_ = nullptr;
    superview_.reset();
    if (it != sup->subviews_.end()) {
        ns::Ref<View> keep = *it; // the caller still holds us, but not necessarily
        sup->subviews_.erase(it);
        sup->setNeedsLayout();
    }
}

void View::removeFromSuperview() {
    View* sup = superviewRaw_;
    if (!sup) return;
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    Window* oldWindow = windowPtr();
    willMoveToSuperview(nullptr);
    if (oldWindow) propagateWillMoveToWindow(nullptr);
    detachFromSuperview(true);
    if (oldWindow) propagateDidMoveToWindow(nullptr);
    didMoveToSuperview();
}

ns::Ref<View> View::viewWithTag(int tag) {
    if (tag_ == tag) return std::static_pointer_cast<View>(shared_from_this());
    for (auto& s : subviews_)
        if (auto v = s->viewWithTag(tag)) return v;
    return nullptr;
}

// --- events ---

bool View::pointInside(Point p, Event*) const { return bounds_.contains(p); }

ns::Ref<View> View::hitTest(Point p, Event* e) {
    if (hidden_ || !userInteraction_ || alpha_ < 0.01) return nullptr;
    if (!pointInside(p, e)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        ns::Ref<View> s = *it;
        if (auto hit = s->hitTest(s->fromSuperview(p), e)) return hit;
    }
    return std::static_pointer_cast<View>(shared_from_this());
}

Responder* View::nextResponder() const {
    if (auto vc = controller_.lock()) return vc.get();
    return superviewRaw_;
}

bool View::endEditing(bool) {
    auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
    if (fr && fr->isDescendantOfView(this)) return fr->resignFirstResponder();
    return true;
}

ViewController* View::viewController() const { return controller_.lock().get(); }

// --- coordinates ---

Point View::toSuperview(Point p) const {
    Point d{p.x - (bounds_.origin.x + bounds_.size.width / 2), p.y - (bounds_.origin.y + bounds_.size.height / 2)};
    if (!transform_.isIdentity()) {
        AffineTransform t = transform_;
        Point r = t.apply(d);
        d = r;
    }
    return {center_.x + d.x, center_.y + d.y};
}

Point View::fromSuperview(Point p) const {
    Point d{p.x - center_.x, p.y - center_.y};
    if (!transform_.isIdentity()) {
        AffineTransform inv = transform_.inverted();
        d = inv.apply(d);
    }
    return {d.x + bounds_.origin.x + bounds_.size.width / 2, d.y + bounds_.origin.y + bounds_.size.height / 2};
}

Point View::convertPointToView(Point p, const View* view) const {
    // Up to the root, then down into the target.
    for (const View* v = this; v && v->superviewRaw_; v = v->superviewRaw_) {
        if (v == view) return p;
        p = v->toSuperview(p);
    }
    if (!view) return p;
    return view->convertPointFromView(p, nullptr);
}

Point View::convertPointFromView(Point p, const View* view) const {
    if (view == this) return p;
    if (view) p = view->convertPointToView(p, nullptr);
    std::vector<const View*> chain;
    for (const View* v = this; v && v->superviewRaw_; v = v->superviewRaw_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
    return p;
}

Rect View::convertRectToView(const Rect& r, const View* view) const {
    Point pts[4] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
    Float x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (auto& p : pts) {
        Point q = convertPointToView(p, view);
        x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
    Point pts[4] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
    Float x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (auto& p : pts) {
        Point q = convertPointFromView(p, view);
        x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// --- gesture recognizers ---

void View::addGestureRecognizer(const ns::Ref<GestureRecognizer>& g) {
    if (!g) return;
    if (auto old = g->view(); old && old.get() != this) old->removeGestureRecognizer(g);
    if (std::find(gestures_.begin(), gestures_.end(), g) == gestures_.end()) gestures_.push_back(g);
    g->setView(this);
}

void View::removeGestureRecognizer(const ns::Ref<GestureRecognizer>& recognizer) {
    // A copy: the caller may hand in an element of the list this erases.
    ns::Ref<GestureRecognizer> g = recognizer;
    auto it = std::find(gestures_.begin(), gestures_.end(), g);
    if (it == gestures_.end()) return;
    gestures_.erase(it);
    g->setView(nullptr);
}

std::string View::description() const {
    Rect f = frame();
    char buf[160];
    std::snprintf(buf, sizeof buf, "<%s: %p; frame = (%g %g; %g %g)", className().c_str(), (const void*)this,
                  f.origin.x, f.origin.y, f.size.width, f.size.height);
    std::string s = buf;
    if (tag_) s += "; tag = " + std::to_string(tag_);
    if (hidden_) s += "; hidden = YES";
    return s + ">";
}

// --- animations ---

void View::animateWithDuration(double duration, std::function<void()> animations,
                               std::function<void(bool)> completion) {
    animateWithDuration(duration, 0, 0, std::move(animations), std::move(completion));
}

void View::animateWithDuration(double duration, double delay, unsigned options, std::function<void()> animations,
                               std::function<void(bool)> completion) {
    record(duration, delay, options, "");
    if (animations) animations();
    if (options & ViewAnimationOptionLayoutSubviews) layoutPendingViews();
    if (completion) onNextTurn([completion] { completion(true); });
}

void View::transitionWithView(const ns::Ref<View>& view, double duration, unsigned options,
                              std::function<void()> animations, std::function<void(bool)> completion) {
    record(duration, 0, options, "");
    if (animations) animations();
    if (view) view->setNeedsDisplay();
    if (completion) onNextTurn([completion] { completion(true); });
}

void View::transitionFromView(const ns::Ref<View>& from, const ns::Ref<View>& to, double duration,
                              unsigned options, std::function<void(bool)> completion) {
    record(duration, 0, options, "");
    if (from && to) {
        if (options & ViewAnimationOptionShowHideTransitionViews) {
            from->setHidden(true);
            to->setHidden(false);
        } else if (auto sup = from->superview()) {
            sup->insertSubviewAboveSubview(to, from);
            from->removeFromSuperview();
        }
    }
    if (completion) onNextTurn([completion] { completion(true); });
}

void View::beginAnimations(const std::string& animationID, ns::Value context) {
    PendingAnimation a;
    a.animationID = animationID;
    a.context = std::move(context);
    ViewGlobals::get().stack.push_back(std::move(a));
}

void View::commitAnimations() {
    auto& g = ViewGlobals::get();
    if (g.stack.empty()) return;
    PendingAnimation a = std::move(g.stack.back());
    g.stack.pop_back();
    record(a.duration, a.delay, 0, a.animationID);
    bool wants = (a.hasDelegate && (!a.didStop.empty() || !a.willStart.empty())) || a.didStopBlock;
    if (!wants) return;
    onNextTurn([a] {
        ns::Ref<ns::Object> d = a.delegate.lock();
        if (d && !a.willStart.empty())
            ns::Selectors::perform(*d, a.willStart, {ns::Value(a.animationID), a.context});
        if (d && !a.didStop.empty())
            ns::Selectors::perform(*d, a.didStop, {ns::Value(a.animationID), ns::Value(true), a.context});
        if (a.didStopBlock) a.didStopBlock(a.animationID, true, a.context);
    });
}

namespace {
PendingAnimation* current() {
    auto& g = ViewGlobals::get();
    return g.stack.empty() ? nullptr : &g.stack.back();
}
} // namespace

void View::setAnimationDuration(double d) {
    if (auto a = current()) a->duration = d;
}
void View::setAnimationDelay(double d) {
    if (auto a = current()) a->delay = d;
}
void View::setAnimationCurve(ViewAnimationCurve) {}
void View::setAnimationRepeatCount(float) {}
void View::setAnimationRepeatAutoreverses(bool) {}
void View::setAnimationBeginsFromCurrentState(bool) {}
void View::setAnimationTransition(ViewAnimationTransition, const ns::Ref<View>& view, bool) {
    if (view) view->setNeedsDisplay();
}
void View::setAnimationDelegate(const ns::Ref<ns::Object>& d) {
    if (auto a = current()) {
        a->delegate = d;
        a->hasDelegate = d != nullptr;
    }
}
void View::setAnimationDidStopSelector(const std::string& s) {
    if (auto a = current()) a->didStop = s;
}
void View::setAnimationWillStartSelector(const std::string& s) {
    if (auto a = current()) a->willStart = s;
}
void View::setAnimationDidStopBlock(std::function<void(const std::string&, bool, const ns::Value&)> b) {
    if (auto a = current()) a->didStopBlock = std::move(b);
}
void View::setAnimationsEnabled(bool on) { ViewGlobals::get().animationsEnabled = on; }
bool View::areAnimationsEnabled() { return ViewGlobals::get().animationsEnabled; }
void View::performWithoutAnimation(const std::function<void()>& actions) {
    bool was = areAnimationsEnabled();
    setAnimationsEnabled(false);
    if (actions) actions();
    setAnimationsEnabled(was);
}
const View::AnimationRecord& View::lastAnimation() { return ViewGlobals::get().last; }

} // namespace ui
