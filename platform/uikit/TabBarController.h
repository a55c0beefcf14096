#pragma once
// Tabs of view controllers with a tab bar. With more controllers than the bar's
// slots (five on a phone, eight on a tablet) the bar shows one slot fewer plus a
// More item, whose navigation controller lists the rest; the Edit button of that
// list opens the customizing sheet where the user rearranges the tabs.
//
// selectedIndex() is NotFound (2147483647) while the More list itself is shown.
#include <vector>

#include "uikit/NavigationController.h"
#include "uikit/TabBar.h"
#include "uikit/ViewController.h"

namespace ui {

class TabBarController;
class MoreListController;

inline constexpr int NotFound = 2147483647;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController&, ViewController&) { return true; }
    virtual void didSelectViewController(TabBarController&, ViewController&) {}
    virtual void willBeginCustomizingViewControllers(TabBarController&, const std::vector<ns::Ref<ViewController>>&) {}
    virtual void willEndCustomizingViewControllers(TabBarController&, const std::vector<ns::Ref<ViewController>>&,
                                                   bool /*changed*/) {}
    virtual void didEndCustomizingViewControllers(TabBarController&, const std::vector<ns::Ref<ViewController>>&,
                                                  bool /*changed*/) {}
};

// The navigation controller behind the More item.
class MoreNavigationController : public NavigationController {
public:
    MoreNavigationController();
    void setOwner(TabBarController* owner);

protected:
    void didRemoveChild(const ns::Ref<ViewController>& vc) override;

private:
    ns::Weak<ViewController> owner_;
};

class TabBarController : public ViewController, public TabBarDelegate {
public:
    TabBarController();
    ~TabBarController() override;

    const std::vector<ns::Ref<ViewController>>& viewControllers() const { return controllers_; }
    virtual void setViewControllers(std::vector<ns::Ref<ViewController>> vcs, bool animated = false);
    // The controllers the user may move (all of them until set).
    const std::vector<ns::Ref<ViewController>>& customizableViewControllers() const { return customizable_; }
    void setCustomizableViewControllers(std::vector<ns::Ref<ViewController>> vcs);

    // The chosen controller: a tab's root, or the More navigation controller while
    // its list is shown.
    ns::Ref<ViewController> selectedViewController() const;
    void setSelectedViewController(const ns::Ref<ViewController>& vc);
    int selectedIndex() const;
    void setSelectedIndex(int index);

    const ns::Ref<MoreNavigationController>& moreNavigationController();
    const ns::Ref<TabBar>& tabBar() const { return tabBar_; }
    TabBarControllerDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<TabBarControllerDelegate>& d) { delegate_ = d; }

    // Slots of the bar: 8 on a tablet, 5 on a phone.
    int maximumBarItems() const;
    bool hasMoreItem() const;
    // The controllers the More list shows.
    std::vector<ns::Ref<ViewController>> moreViewControllers() const;

    // --- customizing (the More list's Edit button) ---
    void beginCustomizingTabBar();
    bool isCustomizing() const { return customizing_; }
    // Drops a customizable controller on a bar slot: it trades places with the
    // controller there (which must be customizable too). False when refused.
    bool moveViewControllerToBarSlot(const ns::Ref<ViewController>& vc, int slot);
    // The bar slot under a point of the tab bar (-1: none; the More item is no slot).
    int barSlotAtPoint(Point p) const;
    // The sheet's Done button.
    void endCustomizing();
    // The customizing sheet while it is up.
    const ns::Ref<View>& customizingView() const { return customizingView_; }

    // A user's tap on an item of the bar (asks the delegate first).
    void didSelectItem(TabBar& bar, TabBarItem& item) override;
    // A row of the More list chosen: shows that controller inside the More navigation controller.
    void selectFromMoreList(int index, bool animated);

    void loadView() override;
    std::vector<ns::Ref<ViewController>> childViewControllersForAppearance() const override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override;
    void layoutContainer();
    // The bar hidden by the application (kept across layouts, beside a pushed
    // controller's hidesBottomBarWhenPushed); the shown controller takes its room.
    bool isTabBarHiddenByApplication() const { return hiddenByApplication_; }
    void setTabBarHiddenByApplication(bool on) {
        hiddenByApplication_ = on;
        layoutContainer();
    }

private:
    friend class MoreNavigationController;
    bool hiddenByApplication_ = false;
    void moreChildRemoved(const ns::Ref<ViewController>& vc);
    ns::Ref<ViewController> shownController() const { return shown_; }
    void rebuildBar();
    void show(const ns::Ref<ViewController>& vc);
    void showInMore(const ns::Ref<ViewController>& vc, bool animated);
    void returnBorrowed();
    void syncBarSelection();
    bool isShowing() const;

    std::vector<ns::Ref<ViewController>> controllers_, customizable_;
    bool customizableSet_ = false;
    ns::Ref<ViewController> selected_; // the controller the user chose (a root, or moreNav_)
    ns::Ref<ViewController> shown_;    // the child whose view is in the container
    ns::Ref<MoreNavigationController> moreNav_;
    ns::Ref<MoreListController> moreList_;
    // A navigation controller shown through More lends its stack to the More controller.
    ns::Ref<NavigationController> borrowed_;
    ns::Ref<TabBar> tabBar_;
    ns::Weak<TabBarControllerDelegate> delegate_;
    bool customizing_ = false;
    bool returning_ = false;
    std::vector<ns::Ref<ViewController>> orderAtCustomizing_;
    ns::Ref<View> customizingView_;
};

} // namespace ui
