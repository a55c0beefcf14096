/*
 * Keeps the process-wide record of visible windows and of the key window, lays controller views
 * out for the current orientation and delivers touches. Showing and hiding run through setHidden,
 * which updates the shared list, drives the root controller's appearance callbacks and posts the
 * notifications. Rotation asks the topmost presented controller first, then changes the
 * orientation, refits the views and reports each step to the controllers. A touch event is
 * hit-tested once when the touch begins; later phases follow the recorded view and recognizers
 * until the touch ends or is cancelled. Many paths take a shared reference to the window itself,
 * so a window has to be owned by a shared pointer before it is shown, made key or sent events.
 */
#include "uikit/Window.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "uikit/Application.h"
#include "uikit/Control.h"
#include "uikit/ScreenEdgePanGestureRecognizer.h"
#include "uikit/Device.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/Screen.h"
#include "uikit/TapGestureRecognizer.h"
#include "uikit/ViewController.h"

namespace ui {

namespace {
// Both references are weak, so the record never keeps a window alive and readers must cope with
// expired entries. The counter only grows and supplies the shownOrder_ stamps.
struct WindowList {
    std::vector<ns::Weak<Window>> visible;
    ns::Weak<Window> key;
    unsigned long counter = 0;
};
WindowList& windows() { return *ns::Singleton<WindowList>::get(); }

struct HookSlot : ns::Object {
    std::shared_ptr<Window::Hooks> hooks;
};
// A copy, so that a hook may replace the hooks while it runs.
std::shared_ptr<Window::Hooks> hooks() {
    auto slot = ns::Singleton<HookSlot>::peek();
    return slot ? slot->hooks : nullptr;
}

// Hands the notification an owning reference made with shared_from_this, so it can't be called
// while the window is being constructed or destroyed.
void postWindow(const char* name, Window* w) {
    ns::NotificationCenter::defaultCenter().post(name, ns::Value(std::static_pointer_cast<Window>(w->shared_from_this())));
}

// The controllers laid out directly in the window: the root and what is presented above it.
std::vector<ns::Ref<ViewController>> topLevelControllers(const ns::Ref<ViewController>& root) {
    std::vector<ns::Ref<ViewController>> out;
    for (auto c = root; c; c = c->presentedViewController()) {
        // If the chain of presented controllers leads back to one already collected, the walk ends
        // here instead of running forever.
        if (std::find(out.begin(), out.end(), c) != out.end()) break;
        out.push_back(c);
    }
    return out;
}

enum class RotationStep { Will, WillAnimate, Did };
// A parent hears each step before its children, and the recursion finishes one step for the whole
// subtree before the caller starts the next. Only Did uses the old orientation; the other two
// steps use the new one and the duration.
void tellRotation(ViewController& vc, RotationStep step, InterfaceOrientation o, InterfaceOrientation old,
                  double duration) {
    switch (step) {
    case RotationStep::Will: vc.willRotateToInterfaceOrientation(o, duration); break;
    case RotationStep::WillAnimate: vc.willAnimateRotationToInterfaceOrientation(o, duration); break;
    case RotationStep::Did: vc.didRotateFromInterfaceOrientation(old); break;
    }
    for (auto& c : vc.childViewControllersForRotation()) tellRotation(*c, step, o, old, duration);
}
} // namespace

// The record of one touch in progress: made when the touch begins, dropped after its ended or
// cancelled phase has been delivered.
struct Window::TouchState {
    ns::Ref<Touch> touch;
    // The view hit at the start. It keeps receiving the touch wherever the finger goes, and the
    // strong reference holds it even if it leaves the view tree meanwhile.
    ns::Ref<View> view;
    bool viewBegan = false;
    // Once set, the view hears nothing more of this touch, so it gets at most one cancellation
    // from a recognizer taking over.
    bool viewCancelled = false;
};

Window::Window(const Rect& frame) : View(frame) {
    // Calls the base version on purpose: the override would need shared_from_this, which does not
    // work during construction, whenever it had a change to make.
    View::setHidden(true);
}

Window::~Window() {
    // When the last owner lets go, weak references expire before the destructor runs, so sweeping
    // out expired entries removes this window's own entry as well.
    if (auto w = ns::Singleton<WindowList>::peek())
        std::erase_if(w->visible, [&](const ns::Weak<Window>& x) { return x.expired() || x.lock().get() == this; });
}

std::vector<ns::Ref<Window>> Window::visibleWindows() {
    std::vector<ns::Ref<Window>> out;
    auto& l = windows().visible;
    std::erase_if(l, [](const ns::Weak<Window>& w) { return w.expired(); });
    for (auto& w : l)
        if (auto r = w.lock()) out.push_back(r);
    // Level decides first, and the show order only breaks ties: a window of level 0 shown third
    // still comes before one of level 2000 shown first. The result holds strong references, so
    // callers can hide windows while they walk it.
    std::stable_sort(out.begin(), out.end(), [](const ns::Ref<Window>& a, const ns::Ref<Window>& b) {
        if (a->level_ != b->level_) return a->level_ < b->level_;
        return a->shownOrder_ < b->shownOrder_;
    });
    return out;
}

ns::Ref<Window> Window::keyWindow() {
    auto k = windows().key.lock();
    // Hiding a window does not clear its key role. It is masked here while hidden and is reported
    // again once it is shown.
    if (k && k->isHidden()) return nullptr;
    return k;
}

// Unlike keyWindow(), this is also true for a hidden window that holds the role.
bool Window::isKeyWindow() const { return windows().key.lock().get() == this; }

void Window::makeKeyWindow() {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    auto old = windows().key.lock();
    if (old == self) return;
    // The old window resigns while the list still names it as key; only then does the record
    // change and the new window hear of it. The hooks are fetched anew for each call, since a
    // callback may have replaced them.
    if (old) {
        old->resignKeyWindow();
        if (auto h = hooks(); h && h->didResignKey) h->didResignKey(*old);
        postWindow(WindowDidResignKeyNotification, old.get());
    }
    windows().key = self;
    becomeKeyWindow();
    if (auto h = hooks(); h && h->didBecomeKey) h->didBecomeKey(*this);
    postWindow(WindowDidBecomeKeyNotification, this);
}

void Window::setHooks(Hooks h) {
    ns::Singleton<HookSlot>::get()->hooks = std::make_shared<Hooks>(std::move(h));
}

void Window::remoteControlReceivedWithEvent(Event* event) {
    if (auto h = hooks(); h && h->remoteControl) h->remoteControl(*this, event);
    else View::remoteControlReceivedWithEvent(event);
}

void Window::makeKeyAndVisible() {
    // The role is taken before the window is shown, so observers of the visible notification
    // already find it key. During the became-key callbacks a window still hidden is not yet
    // returned by keyWindow().
    makeKeyWindow();
    setHidden(false);
}

void Window::setHidden(bool hidden) {
    // Without this return, a repeated call would list the window twice or send the root controller
    // a second, unmatched round of appearance callbacks.
    if (hidden == isHidden()) return;
    View::setHidden(hidden);
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    if (!hidden) {
        // Showing a window again gives it a fresh, higher number, which moves it behind the
        // earlier ones in its level's sort order. It is listed before show(), so appearance
        // callbacks already find it in visibleWindows().
        shownOrder_ = ++windows().counter;
        windows().visible.push_back(self);
        show();
        postWindow(WindowDidBecomeVisibleNotification, this);
    } else {
        std::erase_if(windows().visible, [&](const ns::Weak<Window>& w) { return w.lock() == self; });
        if (root_) {
            // Only the disappearance is reported. The root's view stays a subview, so the next
            // show() finds it in place and skips the insertion.
            root_->beginAppearanceTransition(false, false);
            root_->endAppearanceTransition();
        }
        postWindow(WindowDidBecomeHiddenNotification, this);
    }
}

void Window::show() {
    if (root_) {
        const ns::Ref<View>& v = root_->view();
        if (v->superviewPtr() != this) {
            // The controller learns the orientation before its view is fitted and inserted. Index
            // 0 puts the view beneath the window's other subviews, such as those of presented
            // controllers.
            root_->setInterfaceOrientationRecursive(orientation_);
            fitViewToInterfaceOrientation(v.get());
            insertSubviewAtIndex(v, 0);
        }
        // Layout runs between the two calls, so the view has its new frames by the time the
        // appearance is completed.
        root_->beginAppearanceTransition(true, false);
        layoutIfNeeded();
        root_->endAppearanceTransition();
    }
    layoutIfNeeded();
}

void Window::setRootViewController(const ns::Ref<ViewController>& vc) {
    if (vc == root_) return;
    // Transitions still running are completed first, so that the swap starts from a settled view
    // tree.
    ViewController::finishPendingTransitions();
    bool visible = !isHidden();
    if (root_) {
        if (visible) root_->beginAppearanceTransition(false, false);
        // Asking isViewLoaded first avoids loading a view merely to remove it, and the superview
        // check leaves alone a view that has since moved elsewhere.
        if (root_->isViewLoaded() && root_->viewPtrOrNull()->superviewPtr() == this) root_->view()->removeFromSuperview();
        if (visible) root_->endAppearanceTransition();
    }
    root_ = vc;
    if (!root_) return;
    root_->setInterfaceOrientationRecursive(orientation_);
    if (visible) {
        show();
    } else {
        // In a hidden window the view is placed without appearance callbacks; show() sends them
        // later.
        const ns::Ref<View>& v = root_->view();
        fitViewToInterfaceOrientation(v.get());
        insertSubviewAtIndex(v, 0);
    }
}

Responder* Window::nextResponder() const { return Application::sharedApplication().get(); }

Rect Window::contentFrame() const {
    Rect b = bounds();
    if (Device::currentDevice()->systemVersionNumber() >= 7.0) return b;
    auto app = Application::sharedApplication();
    if (app->systemIsStatusBarHidden()) return b;
    // The status bar covers one edge of the screen; the window is usually the screen.
    Rect s = convertRectFromView(app->statusBarFrame(), nullptr);
    Rect r = b;
    // A bar as wide as the window lies along the top or bottom, otherwise along a side, and its
    // midpoint tells which. In a 320 by 480 window, a 320 by 20 bar at the top leaves (0, 20, 320,
    // 460); a 20 by 480 bar at x 300 leaves (0, 0, 300, 480).
    if (s.size.width >= b.size.width) {
        if (s.midY() < b.midY()) r = Rect(b.minX(), s.maxY(), b.size.width, b.maxY() - s.maxY());
        else r = Rect(b.minX(), b.minY(), b.size.width, s.minY() - b.minY());
    } else {
        if (s.midX() < b.midX()) r = Rect(s.maxX(), b.minY(), b.maxX() - s.maxX(), b.size.height);
        else r = Rect(b.minX(), b.minY(), s.minX() - b.minX(), b.size.height);
    }
    return r;
}

void Window::fitViewToInterfaceOrientation(View* v) const {
    if (!v) return;
    Rect c = contentFrame();
    constexpr Float halfPi = 1.57079632679489661923;
    AffineTransform t;
    Size s = c.size;
    // A landscape view swaps width and height before it is turned: for a content area of 320 by
    // 460 its bounds become 460 by 320, and the quarter turn makes it cover the 320 by 460 again.
    switch (orientation_) {
    case InterfaceOrientation::Portrait: break;
    case InterfaceOrientation::PortraitUpsideDown: t = AffineTransform::rotation(2 * halfPi); break;
    case InterfaceOrientation::LandscapeLeft:
        t = AffineTransform::rotation(-halfPi);
        s = {c.size.height, c.size.width};
        break;
    case InterfaceOrientation::LandscapeRight:
        t = AffineTransform::rotation(halfPi);
        s = {c.size.height, c.size.width};
        break;
    }
    // Exact quarter turns, so that frames stay whole numbers.
    auto round = [](Float x) { return std::fabs(x) < 1e-12 ? 0.0 : std::round(x); };
    // The cosine of a quarter turn comes out as a tiny nonzero number in floating point; it
    // becomes 0 here, and the sine becomes exactly 1 or -1.
    t.a = round(t.a), t.b = round(t.b), t.c = round(t.c), t.d = round(t.d);
    // Centre and bounds are set rather than the frame, because the frame of a turned view is
    // derived from them and the transform.
    v->setTransform(t);
    v->setCenter({c.midX(), c.midY()});
    v->setBounds(Rect(0, 0, s.width, s.height));
}

bool Window::rotateWindowsToInterfaceOrientation(InterfaceOrientation o) {
    Device::currentDevice()->setOrientation(deviceOrientationFor(o));
    bool turned = false;
    // The key window turns first and alone decides the result; the others follow on their own
    // terms. The device orientation is already recorded by then, even if no window turns.
    auto key = keyWindow();
    if (key) turned = key->rotateToInterfaceOrientation(o);
    for (auto& w : visibleWindows())
        if (w != key && w->rootViewController()) w->rotateToInterfaceOrientation(o);
    return turned;
}

bool Window::rotateToInterfaceOrientation(InterfaceOrientation o, double duration) {
    if (o == orientation_ || !root_) return false;
    ViewController::finishPendingTransitions();
    auto app = Application::sharedApplication();
    auto chain = topLevelControllers(root_);
    // The last controller in the chain decides: with a root presenting A and A presenting B, only
    // B is asked. The chain holds at least the root, as a null root has returned above.
    ns::Ref<ViewController> decider = chain.back();
    if (!decider->allowsRotationTo(o)) return false;
    // From system 6 the application delegate must allow the orientation too. Both refusals come
    // before any callback or change of orientation.
    if (Device::currentDevice()->systemVersionNumber() >= 6.0 && app->delegate() &&
        !(app->delegate()->supportedInterfaceOrientationsForWindow(*app, this) & maskOf(o)))
        return false;
    // A rotation callback may drop the last outside reference to this window, so one is held to
    // the end.
    ns::Ref<Window> keep = std::static_pointer_cast<Window>(shared_from_this());
    InterfaceOrientation old = orientation_;
    // Collected once before the callbacks, so the same controllers hear all three steps even if a
    // callback changes what is on screen.
    std::vector<ns::Ref<ViewController>> shown;
    for (auto& c : chain)
        if (c->isViewLoaded() && c->viewPtrOrNull()->windowPtr() == this) shown.push_back(c);
    app->postWillChangeStatusBarOrientation(o, duration);
    for (auto& c : shown) tellRotation(*c, RotationStep::Will, o, old, duration);
    orientation_ = o;
    app->statusBarOrientation_ = o; // the frames below depend on it
    root_->setInterfaceOrientationRecursive(o);
    for (auto& c : chain) {
        if (!c->isViewLoaded()) continue;
        View* v = c->viewPtrOrNull();
        if (v->superviewPtr() != this) continue;
        // Remembered because fitting gives the view the whole content area, while a sheet on a pad
        // keeps its own size, cut to what fits. A sheet of 768 by 1004 turned into a space of 1024
        // by 748 becomes 768 by 748.
        Rect before = v->bounds();
        fitViewToInterfaceOrientation(v);
        bool sheet = c != root_ && Device::currentDevice()->isPad() &&
                     (c->modalPresentationStyle() == ModalPresentationStyle::FormSheet ||
                      c->modalPresentationStyle() == ModalPresentationStyle::PageSheet);
        if (sheet) v->setBounds(Rect(0, 0, std::min<Float>(before.size.width, v->bounds().size.width),
                                     std::min<Float>(before.size.height, v->bounds().size.height)));
    }
    layoutIfNeeded();
    for (auto& c : shown) tellRotation(*c, RotationStep::WillAnimate, o, old, duration);
    // The old value is put back so that changeStatusBarOrientation makes the change from old to
    // new itself; the early assignment served only the layout.
    app->statusBarOrientation_ = old;
    app->changeStatusBarOrientation(o);
    for (auto& c : shown) tellRotation(*c, RotationStep::Did, o, old, duration);
    return true;
}

// --- touches ---

void Window::sendEvent(Event* event) {
    if (!event || event->type() != EventType::Touches) return;
    dispatchTouches(event);
}

void Window::dispatchTouches(Event* event) {
    ns::Ref<Window> keep = std::static_pointer_cast<Window>(shared_from_this());
    // Sorting by phase first lets each group be delivered as a whole. Stationary touches cause no
    // delivery.
    std::vector<ns::Ref<Touch>> began, moved, ended, cancelled;
    for (auto& t : event->allTouches()) {
        switch (t->phase()) {
        case TouchPhase::Began: began.push_back(t); break;
        case TouchPhase::Moved: moved.push_back(t); break;
        case TouchPhase::Ended: ended.push_back(t); break;
        case TouchPhase::Cancelled: cancelled.push_back(t); break;
        case TouchPhase::Stationary: break;
        }
    }
    for (auto& t : began) {
        // The hit may be null. The touch still gets a record, but then has no view to serve and no
        // recognizers to collect.
        auto hit = hitTest(convertPointFromView(t->windowLocation(), nullptr), event);
        t->setView(hit);
        t->setWindow(keep);
        auto st = std::make_shared<TouchState>();
        st->touch = t;
        st->view = hit;
        touchStates_.push_back(st);
        t->mutableGestureRecognizers().clear();
        // Climbs from the hit view to the window, so recognizers nearest the finger are listed,
        // and later served, first. One that is disabled or refused at this point is not listed and
        // hears nothing of this touch later.
        for (View* v = hit.get(); v; v = v->superviewPtr()) {
            for (auto& g : v->gestureRecognizers()) {
                if (!g->isEnabled()) continue;
                // Since system 6 a control's own single tap wins over a tap recognizer above it.
                if (auto tap = dynamic_cast<TapGestureRecognizer*>(g.get());
                    tap && v != hit.get() && dynamic_cast<Control*>(hit.get()) && tap->numberOfTapsRequired() == 1 &&
                    tap->numberOfTouchesRequired() == 1)
                    continue;
                if (auto d = g->delegate(); d && !d->shouldReceiveTouch(*g, *t)) continue;
                g->beginTracking(t);
                t->mutableGestureRecognizers().push_back(g);
            }
        }
        // The screen's edge gestures have the first say, as the platform's own do.
        auto& rs = t->mutableGestureRecognizers();
        // The partition is stable, so the nearest-first order survives within both groups: tap,
        // edge, pan becomes edge, tap, pan.
        std::stable_partition(rs.begin(), rs.end(), [](const auto& w) {
            return dynamic_cast<ScreenEdgePanGestureRecognizer*>(w.lock().get()) != nullptr;
        });
    }
    // Null for a touch whose beginning this window did not see; the views are then passed over for
    // it.
    auto stateOf = [&](const ns::Ref<Touch>& t) -> std::shared_ptr<TouchState> {
        for (auto& s : touchStates_)
            if (s->touch == t) return s;
        return nullptr;
    };
    // The second argument selects the callback: 0 began, 1 moved, 2 ended, 3 cancelled. From 2
    // upwards the touch is over and its record is cleared away.
    auto phase = [&](const std::vector<ns::Ref<Touch>>& touches, int which) {
        if (touches.empty()) return;
        // Recognizers first, each with the touches it tracks.
        std::vector<ns::Ref<GestureRecognizer>> rs;
        for (auto& t : touches)
            for (auto& w : t->gestureRecognizers())
                if (auto g = w.lock(); g && std::find(rs.begin(), rs.end(), g) == rs.end()) rs.push_back(g);
        for (auto& g : rs) {
            // The state is read just before each delivery, because a recognizer served earlier in
            // this loop may have disabled this one or made it fail.
            if (!g->isEnabled()) continue;
            if (g->state() == GestureRecognizerState::Failed || g->state() == GestureRecognizerState::Cancelled)
                continue;
            TouchSet mine;
            for (auto& t : touches)
                for (auto& w : t->gestureRecognizers())
                    if (w.lock() == g) mine.push_back(t);
            switch (which) {
            case 0: g->touchesBegan(mine, event); break;
            case 1: g->touchesMoved(mine, event); break;
            case 2: g->touchesEnded(mine, event); break;
            default: g->touchesCancelled(mine, event); break;
            }
        }
        // Then the views, unless a recognizer that cancels touches has taken them.
        for (auto& t : touches) {
            auto st = stateOf(t);
            if (!st || !st->view) continue;
            bool taken = false;
            for (auto& w : t->gestureRecognizers())
                if (auto g = w.lock(); g && g->hasRecognized() && g->cancelsTouchesInView()) taken = true;
            TouchSet one{t};
            // The view is told of a cancellation only if it had been told of the beginning. When a
            // recognizer succeeds on the very first phase, the view never hears of the touch.
            if (taken) {
                if (st->viewBegan && !st->viewCancelled) st->view->touchesCancelled(one, event);
                st->viewCancelled = true;
                continue;
            }
            if (st->viewCancelled) continue;
            switch (which) {
            case 0:
                st->viewBegan = true;
                st->view->touchesBegan(one, event);
                break;
            case 1: st->view->touchesMoved(one, event); break;
            case 2: st->view->touchesEnded(one, event); break;
            default: st->view->touchesCancelled(one, event); break;
            }
        }
        // Tracking ends only after the views are served, since the check above still reads the
        // touch's recognizers and their state.
        if (which >= 2) {
            for (auto& t : touches) {
                for (auto& w : t->gestureRecognizers())
                    if (auto g = w.lock()) {
                        g->stopTracking(t.get());
                        g->finishIfDone();
                    }
                std::erase_if(touchStates_, [&](const auto& s) { return s->touch == t; });
            }
        }
    };
    phase(began, 0);
    phase(moved, 1);
    phase(ended, 2);
    phase(cancelled, 3);
}

} // namespace ui
