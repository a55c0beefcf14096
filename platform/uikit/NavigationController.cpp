#include "uikit/NavigationController.h"

#include <algorithm>

#include "foundation/Log.h"
#include "foundation/Singletons.h"
#include "uikit/Application.h"
#include "uikit/ContainerView.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"
#include "uikit/ScreenEdgePanGestureRecognizer.h"
#include "uikit/ScrollView.h"
#include "uikit/TabBarController.h"
#include "uikit/Window.h"

namespace ui {
namespace {
struct NavHooksHolder {
    NavigationHooks hooks;
};
} // namespace

void NavigationController::setHooks(NavigationHooks h) { ns::Singleton<NavHooksHolder>::get()->hooks = std::move(h); }
const NavigationHooks& NavigationController::hooks() { return ns::Singleton<NavHooksHolder>::get()->hooks; }

NavigationController::NavigationController() {
    bar_ = ns::make<NavigationBar>(Rect(0, 0, Screen::mainScreen()->bounds().size.width, 44));
    toolbar_ = ns::make<Toolbar>(Rect(0, 0, Screen::mainScreen()->bounds().size.width, 44));
    toolbar_->setHidden(true);
}

NavigationController::NavigationController(const ns::Ref<ViewController>& root) : NavigationController() {
    if (root) {
        stack_.push_back(root);
        children_.push_back(root);
        root->setParent(this);
        bar_->setItems({root->navigationItem()});
    }
}

NavigationController::~NavigationController() {
    for (auto& c : stack_) c->setParent(nullptr);
}

void NavigationController::loadView() {
    auto v = ns::make<ContainerView>(Screen::mainScreen()->applicationFrame());
    v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    ns::Weak<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
    v->setLayoutHandler([weak] {
        if (auto s = weak.lock()) s->layoutContainer();
    });
    bar_->setDelegate(std::static_pointer_cast<NavigationController>(shared_from_this()));
    v->addSubview(bar_);
    v->addSubview(toolbar_);
    setView(v);
    installTopView();
    syncBars();
    installPopRecognizer();
}

namespace {
// The back swipe starts only over a stack it can pop, with nothing presented above it.
class PopRecognizerDelegate : public GestureRecognizerDelegate {
public:
    explicit PopRecognizerDelegate(ns::Weak<NavigationController> nav) : nav_(std::move(nav)) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
        auto nav = nav_.lock();
        return nav && nav->viewControllers().size() >= 2 && !nav->presentedViewController();
    }

private:
    ns::Weak<NavigationController> nav_;
};
} // namespace

void NavigationController::installPopRecognizer() {
    if (popRecognizer_ || Device::currentDevice()->systemVersionNumber() < 7) return;
    ns::Weak<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
    auto pan = ns::make<ScreenEdgePanGestureRecognizer>();
    pan->setEdges(RectEdgeLeft);
    pan->addTarget(shared_from_this(), [weak](ns::Object* sender) {
        auto self = weak.lock();
        if (auto g = dynamic_cast<GestureRecognizer*>(sender); self && g) self->edgePanned(*g);
    });
    popRecognizerDelegate_ = std::make_shared<PopRecognizerDelegate>(weak);
    pan->setDelegate(popRecognizerDelegate_);
    popRecognizer_ = pan;
    view()->addGestureRecognizer(pan);
}

void NavigationController::edgePanned(GestureRecognizer& recognizer) {
    if (recognizer.state() != GestureRecognizerState::Ended || stack_.size() < 2) return;
    auto& pan = static_cast<ScreenEdgePanGestureRecognizer&>(recognizer);
    // Past a third of the width, or thrown.
    Float moved = pan.translationInView(view().get()).x;
    Float speed = pan.velocityInView(view().get()).x;
    if (moved >= view()->bounds().size.width / 3 || (moved > 0 && speed >= 500)) popViewControllerAnimated(true);
}

bool NavigationController::isShowing() const {
    return isViewLoaded() &&
           (appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing);
}

ns::Ref<ViewController> NavigationController::visibleViewController() const {
    if (auto p = presentedViewController()) return p;
    return topViewController();
}

std::vector<ns::Ref<ViewController>> NavigationController::childViewControllersForAppearance() const {
    if (auto t = topViewController(); t && isViewLoaded()) return {t};
    return {};
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    if (auto t = topViewController()) return t->shouldAutorotateToInterfaceOrientation(o);
    return ViewController::shouldAutorotateToInterfaceOrientation(o);
}

bool NavigationController::hidesBottomBar() const {
    for (std::size_t i = 1; i < stack_.size(); ++i)
        if (stack_[i]->hidesBottomBarWhenPushed()) return true;
    return false;
}

void NavigationController::viewWillAppear(bool animated) {
    if (auto& h = hooks().willAppear) h(*this, animated);
    ViewController::viewWillAppear(animated);
}

void NavigationController::viewDidAppear(bool animated) {
    if (auto& h = hooks().didAppear) h(*this, animated);
    ViewController::viewDidAppear(animated);
}

void NavigationController::presentViewController(const ns::Ref<ViewController>& vc, bool animated,
                                                 std::function<void()> completion) {
    if (!vc) return;
    if (auto& h = hooks().shouldPresent; h && !h(*this, *vc, animated)) return;
    ViewController::presentViewController(vc, animated, std::move(completion));
}

void NavigationController::setNavigationBar(const ns::Ref<NavigationBar>& bar) {
    if (!bar || bar == bar_) return;
    auto old = bar_;
    bar_ = bar;
    bar_->setHidden(barHidden_);
    if (isViewLoaded()) {
        old->removeFromSuperview();
        old->setDelegate({});
        bar_->setDelegate(std::static_pointer_cast<NavigationController>(shared_from_this()));
        view()->addSubview(bar_);
    }
    syncBars();
    if (isViewLoaded()) layoutContainer();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    bar_->setHidden(hidden);
    if (isViewLoaded()) layoutContainer();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    toolbar_->setHidden(hidden);
    if (isViewLoaded()) layoutContainer();
}

void NavigationController::syncBars() {
    std::vector<ns::Ref<NavigationItem>> items;
    for (auto& vc : stack_) items.push_back(vc->navigationItem());
    bar_->setItems(std::move(items));
    if (auto t = topViewController()) toolbar_->setItems(t->toolbarItems());
    else toolbar_->setItems({});
}

void NavigationController::installTopView() {
    if (!isViewLoaded()) return;
    auto top = topViewController();
    if (!top) return;
    const ns::Ref<View>& v = top->view();
    if (v->superviewPtr() != viewPtrOrNull()) view()->insertSubviewAtIndex(v, 0);
    layoutContainer();
}

void NavigationController::layoutContainer() {
    if (!isViewLoaded()) return;
    View* v = view().get();
    Rect b = v->bounds();
    bool ios7 = Device::currentDevice()->systemVersionNumber() >= 7.0;
    Float top = 0;
    if (ios7 && v->windowPtr() && !Application::sharedApplication()->systemIsStatusBarHidden()) {
        Rect inWindow = v->convertRectToView(b, nullptr);
        if (inWindow.intersects(Application::sharedApplication()->statusBarFrame())) top = 20;
    }
    bool compact = !Device::currentDevice()->isPad() && isLandscape(interfaceOrientation());
    Float barH = compact ? 32 : 44;
    // A taller bar than the standard one (a second title line) keeps its height.
    Float fit = bar_->sizeThatFits(Size(b.size.width, 0)).height;
    Float navH = fit > 44 ? fit : barH;
    bar_->setFrame(Rect(0, top, b.size.width, navH));
    bar_->setHidden(barHidden_);
    toolbar_->setFrame(Rect(0, b.size.height - barH, b.size.width, barH));
    toolbar_->setHidden(toolbarHidden_);
    auto t = topViewController();
    if (!t || !t->isViewLoaded() || t->view()->superviewPtr() != v) return;
    Float y0 = barHidden_ ? (ios7 ? 0 : top) : top + navH;
    if (ios7 && bar_->isTranslucent() && (t->edgesForExtendedLayout() & RectEdgeTop)) y0 = 0;
    Float y1 = toolbarHidden_ ? b.size.height : b.size.height - barH;
    t->view()->setFrame(Rect(0, y0, b.size.width, std::max<Float>(0, y1 - y0)));
    // Content that runs under the bars starts below them: the scroll view's top
    // inset covers the status and navigation bars, and a scroll view still at its
    // top stays at the new top.
    if (ios7 && t->automaticallyAdjustsScrollViewInsets()) {
        View* tv = t->view().get();
        auto* sv = dynamic_cast<ScrollView*>(tv);
        if (!sv && !tv->subviews().empty()) sv = dynamic_cast<ScrollView*>(tv->subviews().front().get());
        if (sv) {
            Float covered = std::max<Float>(0, (barHidden_ ? top : top + navH) - y0);
            EdgeInsets in = sv->contentInset();
            if (in.top != covered) {
                bool atTop = sv->contentOffset().y == -in.top;
                in.top = covered;
                sv->setContentInset(in);
                EdgeInsets ind = sv->scrollIndicatorInsets();
                ind.top = covered;
                sv->setScrollIndicatorInsets(ind);
                if (atTop) sv->setContentOffset({sv->contentOffset().x, -covered});
            }
        }
    }
}

void NavigationController::transition(const ns::Ref<ViewController>& from, const ns::Ref<ViewController>& to,
                                      std::vector<ns::Ref<ViewController>> removed, bool animated) {
    ns::Ref<NavigationController> self = std::static_pointer_cast<NavigationController>(shared_from_this());
    bool showing = isShowing();
    bool animate = animated && showing;
    bool changed = from != to;
    bool toIsNew = to && std::find(removed.begin(), removed.end(), to) == removed.end() && to->movingTo_;
    for (auto& r : removed) {
        r->movingFrom_ = true;
        r->willMoveToParentViewController(nullptr);
    }
    // The incoming view loads before anyone hears of the change.
    if (changed && showing && to) to->view();
    if (changed && showing && to)
        if (auto d = delegate_.lock()) d->willShowViewController(*this, *to, animate);
    if (changed && showing) {
        if (from) from->beginAppearanceTransition(false, animate);
        if (to) to->beginAppearanceTransition(true, animate);
    }
    if (to && isViewLoaded()) to->setInterfaceOrientationRecursive(interfaceOrientation());
    installTopView();
    syncBars();
    if (auto tab = tabBarController()) tab->layoutContainer();
    runTransitionEnd(animate, [self, from, to, removed, changed, showing, animate, toIsNew] {
        auto top = self->topViewController();
        for (auto& c : self->children_)
            if (c != top && c->isViewLoaded() && c->view()->superviewPtr() == self->viewPtrOrNull())
                c->view()->removeFromSuperview();
        for (auto& r : removed)
            if (r->isViewLoaded() && r->view()->superviewPtr() == self->viewPtrOrNull()) r->view()->removeFromSuperview();
        if (changed && showing) {
            if (from) from->endAppearanceTransition();
            if (to) to->endAppearanceTransition();
        }
        for (auto& r : removed) {
            std::erase(self->children_, r);
            r->setParent(nullptr);
            r->movingFrom_ = false;
            r->didMoveToParentViewController(nullptr);
            self->didRemoveChild(r);
        }
        if (to && toIsNew) {
            to->movingTo_ = false;
            to->didMoveToParentViewController(self.get());
        }
        if (changed && showing && to)
            if (auto d = self->delegate_.lock()) d->didShowViewController(*self, *to, animate);
    });
}

void NavigationController::pushViewController(const ns::Ref<ViewController>& vc, bool animated) {
    if (!vc) return;
    if (auto& h = hooks().shouldPush; h && !h(*this, *vc, animated)) return;
    if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) {
        ns::log("Pushing the same view controller instance more than once is not supported ({})", vc->className());
        return;
    }
    if (dynamic_cast<NavigationController*>(vc.get())) {
        ns::log("Pushing a navigation controller is not supported");
        return;
    }
    finishPendingTransitions();
    ns::Ref<ViewController> from = topViewController();
    if (vc->parentViewController() && vc->parentViewController() != this) vc->removeFromParentViewController();
    vc->willMoveToParentViewController(this);
    stack_.push_back(vc);
    children_.push_back(vc);
    vc->setParent(this);
    vc->movingTo_ = true;
    transition(from, vc, {}, animated);
}

ns::Ref<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    finishPendingTransitions();
    if (stack_.size() < 2) return nullptr;
    ns::Ref<ViewController> from = stack_.back();
    stack_.pop_back();
    transition(from, stack_.back(), {from}, animated);
    return from;
}

std::vector<ns::Ref<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (auto& h = hooks().shouldPopToRoot; h && !h(*this, animated)) return {};
    finishPendingTransitions();
    if (stack_.size() < 2) return {};
    return popToViewController(stack_.front(), animated);
}

std::vector<ns::Ref<ViewController>> NavigationController::popToViewController(const ns::Ref<ViewController>& vc,
                                                                               bool animated) {
    finishPendingTransitions();
    auto it = std::find(stack_.begin(), stack_.end(), vc);
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<ns::Ref<ViewController>> popped(it + 1, stack_.end());
    ns::Ref<ViewController> from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    transition(from, vc, popped, animated);
    return popped;
}

void NavigationController::setViewControllers(std::vector<ns::Ref<ViewController>> vcs, bool animated) {
    finishPendingTransitions();
    ns::Ref<ViewController> from = topViewController();
    std::vector<ns::Ref<ViewController>> removed;
    for (auto& old : stack_)
        if (std::find(vcs.begin(), vcs.end(), old) == vcs.end()) removed.push_back(old);
    for (auto& vc : vcs) {
        if (vc->parentViewController() == this) continue;
        if (vc->parentViewController()) vc->removeFromParentViewController();
        vc->willMoveToParentViewController(this);
        children_.push_back(vc);
        vc->setParent(this);
        vc->movingTo_ = true;
    }
    stack_ = std::move(vcs);
    // Children keep the stack's order.
    std::vector<ns::Ref<ViewController>> ordered = stack_;
    for (auto& c : children_)
        if (std::find(ordered.begin(), ordered.end(), c) == ordered.end()) ordered.push_back(c);
    children_ = ordered;
    ns::Ref<ViewController> to = topViewController();
    transition(from, to, removed, animated);
    for (auto& vc : stack_)
        if (vc != to && vc->movingTo_) {
            vc->movingTo_ = false;
            vc->didMoveToParentViewController(this);
        }
}

bool NavigationController::shouldPopItem(NavigationBar&, NavigationItem&) {
    // A tap on the back button: the controller pops and sets the bar's items itself.
    popViewControllerAnimated(true);
    return false;
}

} // namespace ui
