/*
 * Drives a controller through view loading, appearance callbacks, containment and modal
 * presentation. Presenting and dismissing each run in two halves: the first changes links and
 * views and begins the appearance transitions, and the second, passed to runTransitionEnd, ends
 * them and calls the completion. An animated second half waits in a process-wide queue for a
 * run-loop turn, and finishPendingTransitions drains that queue before a new presentation or
 * dismissal looks at the links. Modal links are kept on the outermost parent, so a contained
 * controller reaches them by climbing its parents.
 */
#include "uikit/ViewController.h"

#include <algorithm>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TabBarController.h"
#include "uikit/TabBarItem.h"
#include "uikit/View.h"
#include "uikit/Window.h"

namespace ui {
namespace {

// The pointers in live do not own: the constructor adds one and the destructor erases it, so being
// listed never keeps a controller alive.
struct ControllerRegistry {
    std::vector<ViewController*> live;
    ViewController::Hooks hooks;
};

ControllerRegistry& registry() { return *ns::Singleton<ControllerRegistry>::get(); }

// Entries are shared pointers because std::function has no equality test; pointer identity lets
// the run-loop block and an early drain recognise the same entry.
struct PendingTransitions {
    std::vector<std::shared_ptr<std::function<void()>>> list;
};

// By value: the caller's reference may be the list's own entry, erased below.
bool runPending(std::shared_ptr<std::function<void()>> p) {
    auto s = ns::Singleton<PendingTransitions>::peek();
    if (!s) return false;
    auto it = std::find(s->list.begin(), s->list.end(), p);
    if (it == s->list.end()) return false;
    // Erasing before the call makes each block run at most once. If a dismissal drains the queue
    // early, the run-loop call for that entry later finds nothing and returns false; a block that
    // itself drains the queue cannot run itself again.
    s->list.erase(it);
    (*p)();
    return true;
}

} // namespace

// Replaces the whole set, so a hook left empty in h is switched off.
void ViewController::setHooks(Hooks h) { registry().hooks = std::move(h); }
const ViewController::Hooks& ViewController::hooks() { return registry().hooks; }

std::vector<ns::Ref<ViewController>> ViewController::allViewControllers() {
    std::vector<ns::Ref<ViewController>> out;
    // A controller still under construction or already in destruction has no Ref to lock, so it is
    // left out.
    for (ViewController* vc : registry().live)
        if (auto r = std::static_pointer_cast<ViewController>(vc->weak_from_this().lock())) out.push_back(r);
    return out;
}

// Without animation the block has finished before this returns, so a caller's completion runs
// inside the present or dismiss call itself.
void ViewController::runTransitionEnd(bool animated, std::function<void()> block) {
    if (!animated) {
        block();
        return;
    }
    auto p = std::make_shared<std::function<void()>>(std::move(block));
    ns::Singleton<PendingTransitions>::get()->list.push_back(p);
    ns::RunLoop::main().performBlock([p] { runPending(p); });
}

void ViewController::finishPendingTransitions() {
    // The front is fetched anew each time, as a block may queue further transitions; those are run
    // too, oldest first.
    for (;;) {
        auto s = ns::Singleton<PendingTransitions>::peek();
        if (!s || s->list.empty()) return;
        runPending(s->list.front());
    }
}

ViewController::ViewController() {
    registry().live.push_back(this);
    // The hook gets a controller whose derived constructors have not run yet: virtual calls reach
    // this class's versions and shared_from_this cannot be used.
    if (registry().hooks.created) registry().hooks.created(this);
}

// The created hook runs in the delegated constructor, before nibName_ is set.
ViewController::ViewController(std::string nibName) : ViewController() { nibName_ = std::move(nibName); }

ViewController::~ViewController() {
    if (auto r = ns::Singleton<ControllerRegistry>::peek()) {
        if (r->hooks.destroyed) r->hooks.destroyed(this);
        std::erase(r->live, this);
    }
    // Children can outlive their container through other Refs. Clearing the link matters because
    // parentLocked dereferences the raw parent pointer.
    for (auto& c : children_) c->setParent(nullptr);
}

// --- the view ---

const ns::Ref<View>& ViewController::view() {
    // Loads on first access. view_ is set before viewDidLoad, so calling view() from there returns
    // the view, while calling it from a loadView that has not yet set one would load again. A Ref
    // to the controller must already exist, which rules out calls from constructors.
    if (!view_) {
        loadView();
        if (!view_) view_ = ns::make<View>(Screen::mainScreen()->applicationFrame());
        // Needed for the fallback view above, which is assigned without going through setView.
        view_->setViewController(std::static_pointer_cast<ViewController>(shared_from_this()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(const ns::Ref<View>& v) {
    if (view_ == v) return;
    // The old view must stop naming this controller as its own. After setting null, the next
    // view() loads again and calls viewDidLoad again.
    if (view_) view_->setViewController({});
    view_ = v;
    if (view_) view_->setViewController(std::static_pointer_cast<ViewController>(shared_from_this()));
}

void ViewController::loadView() {
    auto v = ns::make<View>(Screen::mainScreen()->applicationFrame());
    // With the margins fixed, the size takes up the superview's whole change: if the superview
    // widens from 320 to 480, a view 320 wide becomes 480.
    v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    setView(v);
}

void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool animated) {
    // An override that does not call this base version also skips the hook.
    if (auto& h = hooks().beforeViewDidAppear) h(*this, animated);
}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}

// --- appearance ---

std::vector<ns::Ref<ViewController>> ViewController::childViewControllersForAppearance() const {
    std::vector<ns::Ref<ViewController>> out;
    // Reads view_ directly so that asking never loads a view. A child counts only while its view
    // sits inside this controller's view.
    if (!view_) return out;
    for (auto& c : children_)
        if (c->view_ && c->view_->isDescendantOfView(view_.get())) out.push_back(c);
    return out;
}

void ViewController::forwardAppearance(bool begin, bool appearing, bool animated) {
    if (!shouldAutomaticallyForwardAppearanceMethods()) return;
    // The list is a copy, so callbacks may add or remove children during the loop. Ending needs no
    // direction, since each child knows from its own state which transition is open.
    for (auto& c : childViewControllersForAppearance()) {
        if (begin) c->beginAppearanceTransition(appearing, animated);
        else c->endAppearanceTransition();
    }
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Holds the controller for the whole call, as a callback may drop the last other Ref to it.
    ns::Ref<ViewController> keep = std::static_pointer_cast<ViewController>(shared_from_this());
    if (appearing) {
        // A repeated begin in the same direction is ignored, but a reversal is accepted:
        // begin(true), begin(false), end gives viewWillAppear, viewWillDisappear, viewDidDisappear
        // and no viewDidAppear.
        if (appearance_ == AppearanceState::Appeared || appearance_ == AppearanceState::Appearing) return;
        // Loading comes first so that viewDidLoad precedes viewWillAppear.
        view();
        appearance_ = AppearanceState::Appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
        forwardAppearance(true, true, animated);
    } else {
        if (appearance_ == AppearanceState::Disappeared || appearance_ == AppearanceState::Disappearing) return;
        appearance_ = AppearanceState::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
        forwardAppearance(true, false, animated);
    }
}

void ViewController::endAppearanceTransition() {
    ns::Ref<ViewController> keep = std::static_pointer_cast<ViewController>(shared_from_this());
    // With no transition open, neither branch matches and the call does nothing, so callers may
    // end without checking whether a begin took effect. The state changes before the callback,
    // which can therefore begin a new transition.
    if (appearance_ == AppearanceState::Appearing) {
        appearance_ = AppearanceState::Appeared;
        viewDidAppear(appearanceAnimated_);
        forwardAppearance(false, true, appearanceAnimated_);
    } else if (appearance_ == AppearanceState::Disappearing) {
        appearance_ = AppearanceState::Disappeared;
        viewDidDisappear(appearanceAnimated_);
        forwardAppearance(false, false, appearanceAnimated_);
    }
}

// --- titles and items ---

void ViewController::setTitle(std::string t) {
    title_ = std::move(t);
    // Items not created yet are left alone; they take title_ when first asked for.
    if (navigationItem_) navigationItem_->setTitle(title_);
    if (tabBarItem_) tabBarItem_->setTitle(title_);
}

const ns::Ref<NavigationItem>& ViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = ns::make<NavigationItem>(title_);
    return navigationItem_;
}

const ns::Ref<TabBarItem>& ViewController::tabBarItem() {
    if (!tabBarItem_) tabBarItem_ = ns::make<TabBarItem>(title_, nullptr, 0);
    return tabBarItem_;
}

void ViewController::setTabBarItem(const ns::Ref<TabBarItem>& item) { tabBarItem_ = item; }

void ViewController::setToolbarItems(std::vector<ns::Ref<BarButtonItem>> items, bool animated) {
    toolbarItems_ = std::move(items);
    // Only the top controller's items go to the shared toolbar; for others they are just stored
    // here.
    if (auto nav = navigationController(); nav && nav->topViewController().get() == this)
        nav->toolbar()->setItems(toolbarItems_, animated);
}

const ns::Ref<BarButtonItem>& ViewController::editButtonItem() {
    if (!editButton_) {
        editButton_ = ns::make<BarButtonItem>(editing_ ? "Done" : "Edit",
                                              editing_ ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered);
        // The controller owns the button, so a strong capture in the action would form a cycle.
        ns::Weak<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
        editButton_->setTarget(shared_from_this());
        editButton_->setAction(
            [weak](ns::Object*) {
                if (auto self = weak.lock()) self->setEditing(!self->isEditing(), true);
            },
            "editButtonClicked:");
        editButton_->setPossibleTitles({"Edit", "Done"});
    }
    return editButton_;
}

void ViewController::setEditing(bool editing, bool) {
    editing_ = editing;
    // A button created later reads editing_ itself, so there is nothing to update before then.
    if (editButton_) {
        editButton_->setStyle(editing ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered);
        editButton_->setTitle(editing ? "Done" : "Edit");
    }
}

// --- containment ---

void ViewController::setParent(ViewController* parent) {
    // A container may adopt children in its constructor, before any Ref to it
    // exists: the weak link is then made on first use.
    parentRaw_ = parent;
    // weak_from_this gives an empty link where shared_from_this would throw, which is what permits
    // the constructor case.
    if (parent) parent_ = std::static_pointer_cast<ViewController>(parent->weak_from_this().lock());
    else parent_.reset();
}

ns::Ref<ViewController> ViewController::parentLocked() const {
    if (auto p = parent_.lock()) return p;
    if (!parentRaw_) return nullptr;
    // Makes the link that setParent could not make yet and caches it. The raw pointer may be read
    // because a dying parent clears it in its children.
    auto p = std::static_pointer_cast<ViewController>(parentRaw_->weak_from_this().lock());
    if (p) parent_ = p;
    else parentRaw_ = nullptr;
    return p;
}

void ViewController::addChildViewController(const ns::Ref<ViewController>& child) {
    if (!child || child.get() == this) return;
    if (child->parentViewController() == this) return;
    // The old parent is left first, so the child gets didMoveToParentViewController(nullptr)
    // before willMoveToParentViewController(this). The did-move call for the new parent is not
    // made here; in UIKit that is the container's job.
    if (child->parentViewController()) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->setParent(this);
}

void ViewController::removeFromParentViewController() {
    ns::Ref<ViewController> parent = parentLocked();
    if (!parent) return;
    // The parent's list may hold the last Ref, and this object is still used after the erase.
    ns::Ref<ViewController> keep = std::static_pointer_cast<ViewController>(shared_from_this());
    std::erase(parent->children_, keep);
    setParent(nullptr);
    didMoveToParentViewController(nullptr);
}

NavigationController* ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller asking for its own gets an
    // enclosing one or null, not itself.
    for (auto p = parentLocked(); p; p = p->parentLocked())
        if (auto nav = dynamic_cast<NavigationController*>(p.get())) return nav;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (auto p = parentLocked(); p; p = p->parentLocked())
        if (auto tab = dynamic_cast<TabBarController*>(p.get())) return tab;
    return nullptr;
}

ns::Ref<NavigationController> ViewController::navigationControllerRef() const {
    NavigationController* n = navigationController();
    return n ? std::static_pointer_cast<NavigationController>(n->shared_from_this()) : nullptr;
}

ns::Ref<TabBarController> ViewController::tabBarControllerRef() const {
    TabBarController* t = tabBarController();
    return t ? std::static_pointer_cast<TabBarController>(t->shared_from_this()) : nullptr;
}

Responder* ViewController::nextResponder() const {
    // Events climb from the view's superview if it has one, then to the parent controller, then to
    // the presenter.
    if (view_ && view_->superviewPtr()) return view_->superviewPtr();
    if (auto p = parentLocked()) return p.get();
    if (auto p = presenting_.lock()) return p.get();
    return nullptr;
}

// --- presentation ---

ns::Ref<ViewController> ViewController::presentationRoot() {
    ns::Ref<ViewController> r = std::static_pointer_cast<ViewController>(shared_from_this());
    while (auto p = r->parentLocked()) r = p;
    return r;
}

ns::Ref<ViewController> ViewController::presentedViewController() const {
    // Presentation links sit on the outermost parent, so a contained controller finds them by
    // asking upwards.
    if (presented_) return presented_;
    if (auto p = parentLocked()) return p->presentedViewController();
    return nullptr;
}

ns::Ref<ViewController> ViewController::presentingViewController() const {
    if (auto p = presenting_.lock()) return p;
    if (auto p = parentLocked()) return p->presentingViewController();
    return nullptr;
}

void ViewController::presentViewController(const ns::Ref<ViewController>& vc, bool animated,
                                           std::function<void()> completion) {
    if (!vc) return;
    // As with the refusals below, a veto returns without calling completion.
    if (auto& h = hooks().shouldPresent; h && !h(*this, *vc, animated)) return;
    // Must precede the presented_ test: an animated dismissal still queued has not cleared that
    // link, and a presentation straight after it would be refused.
    finishPendingTransitions();
    ns::Ref<ViewController> presenter = presentationRoot();
    if (presenter->presented_) {
        ns::log("Warning: Attempt to present {} on {} which is already presenting {}", vc->className(),
                presenter->className(), presenter->presented_->className());
        return;
    }
    Window* window = presenter->view_ ? presenter->view_->windowPtr() : nullptr;
    if (!window) {
        ns::log("Warning: Attempt to present {} on {} whose view is not in the window hierarchy!", vc->className(),
                presenter->className());
        return;
    }
    if (vc->presenting_.lock() || vc->parentViewController()) {
        ns::log("Application tried to present modally an active controller {}.", vc->className());
        return;
    }
    ns::Ref<Window> win = std::static_pointer_cast<Window>(window->shared_from_this());
    bool pad = Device::currentDevice()->isPad();
    ModalPresentationStyle style = vc->presentationStyle_;
    // Only form and page sheets on a pad leave the presenter's view in place; on other devices the
    // same styles cover it.
    bool covers = !(pad && (style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet));

    // Links and orientation are set before vc->view(), so a viewDidLoad run by that call already
    // sees them.
    presenter->presented_ = vc;
    vc->presenting_ = presenter;
    vc->beingPresented_ = true;
    vc->setInterfaceOrientationRecursive(win->interfaceOrientation());
    const ns::Ref<View>& v = vc->view();
    win->fitViewToInterfaceOrientation(v.get());
    if (!covers) {
        Rect b = v->bounds();
        Size s = style == ModalPresentationStyle::FormSheet ? Size{540, 620} : Size{768, b.size.height};
        // The sheet never exceeds the fitted bounds: in 1024 by 768 a form sheet is 540 by 620 and
        // a page sheet 768 by 768.
        v->setBounds(Rect(0, 0, std::min(s.width, b.size.width), std::min(s.height, b.size.height)));
    }
    if (covers) presenter->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    win->addSubview(v);
    v->layoutIfNeeded();

    // The captured Refs keep both controllers alive until the queued block has run.
    runTransitionEnd(animated, [presenter, vc, covers, completion] {
        if (covers && presenter->view_ && presenter->presented_ == vc) {
            presenter->view_->removeFromSuperview();
            // Tells dismissPresented that it has to put the view back.
            presenter->presenterViewRemoved_ = true;
        }
        // Does nothing for a presenter under a sheet, which began no transition.
        presenter->endAppearanceTransition();
        vc->endAppearanceTransition();
        vc->beingPresented_ = false;
        if (completion) completion();
    });
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    finishPendingTransitions();
    ns::Ref<ViewController> root = presentationRoot();
    // What the root presents goes first; otherwise the root itself is dismissed by its presenter.
    // If A presents B and B presents C, calling this on B or C removes C, and calling it on A
    // removes both. With neither link, completion is not called.
    if (root->presented_) return root->dismissPresented(animated, std::move(completion));
    if (auto p = root->presenting_.lock()) return p->dismissPresented(animated, std::move(completion));
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    ns::Ref<ViewController> self = std::static_pointer_cast<ViewController>(shared_from_this());
    std::vector<ns::Ref<ViewController>> chain;
    for (auto c = presented_; c; c = c->presented_) chain.push_back(c);
    if (chain.empty()) return;
    // Topmost first. If A, B and C cover one another in turn, B has already disappeared, so its
    // begin is ignored and only C gets viewWillDisappear, though both are marked as being
    // dismissed.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->beingDismissed_ = true;
        (*it)->beginAppearanceTransition(false, animated);
    }
    bool restored = false;
    if (presenterViewRemoved_ && view_) {
        View* front = chain.front()->view_.get();
        if (Window* w = front ? front->windowPtr() : nullptr) {
            ns::Ref<Window> win = std::static_pointer_cast<Window>(w->shared_from_this());
            // The view goes below the outgoing one, which keeps covering it until the end block.
            // It is refitted because the window may have rotated while it was out.
            win->insertSubviewBelowSubview(view_, chain.front()->view_);
            setInterfaceOrientationRecursive(win->interfaceOrientation());
            win->fitViewToInterfaceOrientation(view_.get());
            view_->layoutIfNeeded();
        }
        presenterViewRemoved_ = false;
        restored = true;
    }
    // Ignored when the presenter stayed visible under a sheet, as it is still in the appeared
    // state.
    beginAppearanceTransition(true, animated);
    (void)restored;
    runTransitionEnd(animated, [self, chain, completion] {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            auto& c = *it;
            if (c->view_) c->view_->removeFromSuperview();
            c->endAppearanceTransition();
            c->beingDismissed_ = false;
            c->presenting_.reset();
            // Links can be cut during the walk because chain holds its own Refs.
            c->presented_.reset();
            c->presenterViewRemoved_ = false;
        }
        // Cleared before the presenter's viewDidAppear, so that callback can present something
        // new.
        self->presented_.reset();
        self->endAppearanceTransition();
        if (completion) completion();
    });
}

// --- rotation ---

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    return o == InterfaceOrientation::Portrait;
}

unsigned ViewController::supportedInterfaceOrientations() {
    return Device::currentDevice()->isPad() ? InterfaceOrientationMaskAll : InterfaceOrientationMaskAllButUpsideDown;
}

void ViewController::willRotateToInterfaceOrientation(InterfaceOrientation, double) {}
void ViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double) {}
void ViewController::didRotateFromInterfaceOrientation(InterfaceOrientation) {}

bool ViewController::allowsRotationTo(InterfaceOrientation o) {
    // The version picks the rule. With the defaults, a phone before 6.0 accepts only Portrait;
    // from 6.0 it also accepts landscape, provided shouldAutorotate agrees.
    if (Device::currentDevice()->systemVersionNumber() >= 6.0)
        return shouldAutorotate() && (supportedInterfaceOrientations() & maskOf(o)) != 0;
    return shouldAutorotateToInterfaceOrientation(o);
}

// Only records the value, through children and the whole presented stack; views are fitted
// separately by the window.
void ViewController::setInterfaceOrientationRecursive(InterfaceOrientation o) {
    interfaceOrientation_ = o;
    for (auto& c : children_) c->setInterfaceOrientationRecursive(o);
    if (presented_) presented_->setInterfaceOrientationRecursive(o);
}

} // namespace ui
