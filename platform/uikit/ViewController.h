#pragma once
// A view controller: a lazily loaded view, the appearance calls (will/did appear
// and disappear, forwarded to the children whose views are shown), rotation
// callbacks, modal presentation with its presented/presenting chain, child
// controllers, and the items bars show for it.
//
// Transitions that are animated end at once: the will-calls run at the start, the
// did-calls and the completion on the next run-loop turn. A new transition first
// finishes any pending one, so the calls keep their order.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "uikit/Geometry.h"
#include "uikit/Orientation.h"
#include "uikit/Responder.h"

namespace ui {

class View;
class NavigationItem;
class TabBarItem;
class BarButtonItem;
class NavigationController;
class TabBarController;
class PopoverController;

enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext, Custom, OverFullScreen,
                                    OverCurrentContext, Popover, None };
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

enum RectEdge : unsigned { RectEdgeNone = 0, RectEdgeTop = 1, RectEdgeLeft = 2, RectEdgeBottom = 4, RectEdgeRight = 8,
                           RectEdgeAll = 15 };

class ViewController : public Responder {
public:
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    ViewController();
    explicit ViewController(std::string nibName);
    ~ViewController() override;

    // --- the view ---
    // Loads the view on first use (loadView, then viewDidLoad).
    const ns::Ref<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // The view if loaded, without loading it.
    View* viewPtrOrNull() const { return view_.get(); }
    // Setting null unloads the view (nothing else is called).
    void setView(const ns::Ref<View>& v);
    // The default makes a plain view of the application frame that resizes with its superview.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillUnload() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    const std::string& nibName() const { return nibName_; }

    // --- appearance ---
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    AppearanceState appearanceState() const { return appearance_; }
    // Appeared and not disappearing.
    bool isVisible() const { return appearance_ == AppearanceState::Appeared; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParentViewController() const { return movingTo_; }
    bool isMovingFromParentViewController() const { return movingFrom_; }
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    // The children that appear and disappear with this controller: by default those
    // whose views are inside this controller's view.
    virtual std::vector<ns::Ref<ViewController>> childViewControllersForAppearance() const;

    // --- titles and bar items ---
    const std::string& title() const { return title_; }
    // Also titles the navigation item and the tab bar item, as the platform does.
    virtual void setTitle(std::string t);
    const ns::Ref<NavigationItem>& navigationItem();
    const ns::Ref<TabBarItem>& tabBarItem();
    void setTabBarItem(const ns::Ref<TabBarItem>& item);
    const std::vector<ns::Ref<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<ns::Ref<BarButtonItem>> items, bool animated = false);
    // An Edit/Done item that toggles editing; the same item every time.
    const ns::Ref<BarButtonItem>& editButtonItem();
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool on) { hidesBottomBar_ = on; }
    Size contentSizeForViewInPopover() const { return popoverSize_; }
    void setContentSizeForViewInPopover(Size s) { popoverSize_ = s; }
    Size preferredContentSize() const { return popoverSize_; }
    void setPreferredContentSize(Size s) { popoverSize_ = s; }
    bool wantsFullScreenLayout() const { return fullScreenLayout_; }
    void setWantsFullScreenLayout(bool on) { fullScreenLayout_ = on; }
    unsigned edgesForExtendedLayout() const { return edges_; }
    void setEdgesForExtendedLayout(unsigned e) { edges_ = e; }
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool on) { adjustsInsets_ = on; }
    bool isModalInPopover() const { return modalInPopover_; }
    void setModalInPopover(bool on) { modalInPopover_ = on; }

    // --- containment ---
    ViewController* parentViewController() const { return parentLocked().get(); }
    ns::Ref<ViewController> parentRef() const { return parentLocked(); }
    const std::vector<ns::Ref<ViewController>>& childViewControllers() const { return children_; }
    // Calls willMoveToParentViewController on the child (didMove is the caller's job).
    void addChildViewController(const ns::Ref<ViewController>& child);
    // Calls didMoveToParentViewController(null) on this controller.
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }
    // The nearest ancestor of the kind (the controller itself excluded).
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    ns::Ref<NavigationController> navigationControllerRef() const;
    ns::Ref<TabBarController> tabBarControllerRef() const;

    // --- modal presentation ---
    virtual void presentViewController(const ns::Ref<ViewController>& vc, bool animated,
                                       std::function<void()> completion = nullptr);
    virtual void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    void presentModalViewController(const ns::Ref<ViewController>& vc, bool animated) {
        presentViewController(vc, animated);
    }
    void dismissModalViewControllerAnimated(bool animated) { dismissViewControllerAnimated(animated); }
    // The controller shown above this one (or above the container it is in).
    ns::Ref<ViewController> presentedViewController() const;
    ns::Ref<ViewController> modalViewController() const { return presentedViewController(); }
    // The controller that presented this one (or the container it is in).
    ns::Ref<ViewController> presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }
    bool definesPresentationContext() const { return definesContext_; }
    void setDefinesPresentationContext(bool on) { definesContext_ = on; }

    // --- rotation ---
    // Before system 6: whether the controller turns to o (default: portrait only).
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o);
    // From system 6: whether it turns at all, and to which orientations.
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations();
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() { return interfaceOrientation_; }
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation o, double duration);
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o, double duration);
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from);
    InterfaceOrientation interfaceOrientation() const { return interfaceOrientation_; }
    // Whether the controller (asked as the platform of the current system asks) turns to o.
    bool allowsRotationTo(InterfaceOrientation o);
    // Sets the orientation of this controller and of its children and presented ones.
    void setInterfaceOrientationRecursive(InterfaceOrientation o);
    // The children that hear the rotation callbacks (by default, those that appear with it).
    virtual std::vector<ns::Ref<ViewController>> childViewControllersForRotation() const {
        return childViewControllersForAppearance();
    }

    // --- status bar (system 7) ---
    virtual int preferredStatusBarStyle() { return 0; }
    virtual bool prefersStatusBarHidden() { return false; }
    void setNeedsStatusBarAppearanceUpdate() {}

    Responder* nextResponder() const override;

    // --- class-wide hooks (the platform's method replacements become these) ---
    struct Hooks {
        // Right after construction and at the start of destruction (raw pointers:
        // no Ref exists yet, or any more).
        std::function<void(ViewController*)> created, destroyed;
        // Run by the base viewDidAppear before its own work.
        std::function<void(ViewController&, bool animated)> beforeViewDidAppear;
        // Asked before every presentation; false drops it and its completion never runs.
        std::function<bool(ViewController& presenter, ViewController& presented, bool animated)> shouldPresent;
    };
    static void setHooks(Hooks hooks);
    static const Hooks& hooks();
    // Every live controller, oldest first.
    static std::vector<ns::Ref<ViewController>> allViewControllers();
    // Runs the did-calls of a pending animated transition now.
    static void finishPendingTransitions();
    // Runs block now, or on the next turn when animated (as a pending transition).
    static void runTransitionEnd(bool animated, std::function<void()> block);

protected:
    // Containers set their children's parent without the appearance calls.
    void setParent(ViewController* parent);
    ns::Ref<ViewController> parentLocked() const;
    void setMovingToParent(bool on) { movingTo_ = on; }
    void setMovingFromParent(bool on) { movingFrom_ = on; }
    friend class NavigationController;
    friend class TabBarController;
    friend class PopoverController;
    friend class Window;

private:
    void forwardAppearance(bool begin, bool appearing, bool animated);
    ns::Ref<ViewController> presentationRoot();
    void dismissPresented(bool animated, std::function<void()> completion);

    ns::Ref<View> view_;
    std::string nibName_;
    std::string title_;
    ns::Ref<NavigationItem> navigationItem_;
    ns::Ref<TabBarItem> tabBarItem_;
    ns::Ref<BarButtonItem> editButton_;
    std::vector<ns::Ref<BarButtonItem>> toolbarItems_;
    bool editing_ = false;
    bool hidesBottomBar_ = false;
    bool fullScreenLayout_ = false;
    bool adjustsInsets_ = true;
    bool modalInPopover_ = false;
    bool definesContext_ = false;
    unsigned edges_ = RectEdgeAll;
    Size popoverSize_{320, 1100};
    AppearanceState appearance_ = AppearanceState::Disappeared;
    bool appearanceAnimated_ = false;
    bool beingPresented_ = false, beingDismissed_ = false, movingTo_ = false, movingFrom_ = false;
    mutable ns::Weak<ViewController> parent_;
    mutable ViewController* parentRaw_ = nullptr;
    std::vector<ns::Ref<ViewController>> children_;
    ns::Ref<ViewController> presented_;
    ns::Weak<ViewController> presenting_;
    // Where a covered presenter's view sat, to put it back on dismissal.
    bool presenterViewRemoved_ = false;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    InterfaceOrientation interfaceOrientation_ = InterfaceOrientation::Portrait;
};

} // namespace ui
