#pragma once
// A stack of view controllers under a navigation bar, with an optional toolbar:
// push, pop, pop to a controller or the root, replacing the stack, the delegate's
// will/did show calls and the appearance calls of the controllers involved.
//
// Order of calls for a push of B over A (and likewise for pops):
// delegate willShow(B), A.viewWillDisappear, B.viewWillAppear, then (at once, or
// on the next turn when animated) A.viewDidDisappear, B.viewDidAppear,
// B.didMoveToParentViewController, delegate didShow(B).
#include <functional>
#include <vector>

#include "uikit/GestureRecognizer.h"
#include "uikit/NavigationBar.h"
#include "uikit/Toolbar.h"
#include "uikit/ViewController.h"

namespace ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool) {}
};

// Class-wide guards (the platform's method replacements become these). Each runs
// before the controller's own work; a false answer drops the call.
struct NavigationHooks {
    std::function<bool(NavigationController&, ViewController& pushed, bool animated)> shouldPush;
    std::function<bool(NavigationController&, bool animated)> shouldPopToRoot;
    std::function<bool(NavigationController&, ViewController& presented, bool animated)> shouldPresent;
    // Run by the base viewWillAppear / viewDidAppear before their own work.
    std::function<void(NavigationController&, bool animated)> willAppear, didAppear;
};

class NavigationController : public ViewController, public NavigationBarDelegate {
public:
    NavigationController();
    explicit NavigationController(const ns::Ref<ViewController>& root);
    ~NavigationController() override;

    static void setHooks(NavigationHooks hooks);
    static const NavigationHooks& hooks();

    const std::vector<ns::Ref<ViewController>>& viewControllers() const { return stack_; }
    virtual void setViewControllers(std::vector<ns::Ref<ViewController>> vcs, bool animated = false);
    virtual void pushViewController(const ns::Ref<ViewController>& vc, bool animated);
    virtual ns::Ref<ViewController> popViewControllerAnimated(bool animated);
    virtual std::vector<ns::Ref<ViewController>> popToRootViewControllerAnimated(bool animated);
    virtual std::vector<ns::Ref<ViewController>> popToViewController(const ns::Ref<ViewController>& vc,
                                                                     bool animated);
    ns::Ref<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The top controller, or what is presented above the navigation controller.
    ns::Ref<ViewController> visibleViewController() const;

    const ns::Ref<NavigationBar>& navigationBar() const { return bar_; }
    // Puts another bar in place of the current one (the platform's key-value
    // setting of "navigationBar"); it takes the stack's items. A bar taller than
    // the standard one keeps its own height.
    void setNavigationBar(const ns::Ref<NavigationBar>& bar);
    const ns::Ref<Toolbar>& toolbar() const { return toolbar_; }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);

    NavigationControllerDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<NavigationControllerDelegate>& d) { delegate_ = d; }

    // The back swipe from the screen's left edge (from system 7 on; null before
    // the view is loaded and on older systems): it pops the top controller.
    const ns::Ref<GestureRecognizer>& interactivePopGestureRecognizer() const { return popRecognizer_; }

    // Whether the tab bar of an enclosing tab bar controller is hidden for the stack.
    bool hidesBottomBar() const;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void presentViewController(const ns::Ref<ViewController>& vc, bool animated,
                               std::function<void()> completion = nullptr) override;
    std::vector<ns::Ref<ViewController>> childViewControllersForAppearance() const override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;
    bool shouldPopItem(NavigationBar& bar, NavigationItem& item) override;

    // Lays the bar, the toolbar and the top controller's view out in the view.
    void layoutContainer();

protected:
    // After a controller left the stack (and its parent link was cut).
    virtual void didRemoveChild(const ns::Ref<ViewController>& vc) { (void)vc; }

private:
    void transition(const ns::Ref<ViewController>& from, const ns::Ref<ViewController>& to,
                    std::vector<ns::Ref<ViewController>> removed, bool animated);
    void syncBars();
    void installTopView();
    bool isShowing() const;
    void installPopRecognizer();
    void edgePanned(GestureRecognizer& recognizer);

    std::vector<ns::Ref<ViewController>> stack_;
    ns::Ref<NavigationBar> bar_;
    ns::Ref<Toolbar> toolbar_;
    bool barHidden_ = false, toolbarHidden_ = true;
    ns::Weak<NavigationControllerDelegate> delegate_;
    ns::Ref<GestureRecognizer> popRecognizer_;
    std::shared_ptr<GestureRecognizerDelegate> popRecognizerDelegate_;
};

} // namespace ui
