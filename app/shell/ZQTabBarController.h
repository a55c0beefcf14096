#pragma once
// The window's root: the platform's tab bar controller with the application's
// five tabs (browser, downloads, files, playlists, settings), each tagged with
// its first position. The browser tab stays in place; the others may be
// rearranged. The order and the selected tab are kept in the user defaults.
// The browser, downloads and files tabs are found by their roots' classes.
#include "core/ZQAppNotifications.h"
#include <optional>

#include "foundation/IndexPath.h"
#include "foundation/Notification.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarController.h"
#include "uikit/TableView.h"

inline constexpr const char* TABBAR_TAB_ORDER = "TABBAR_TAB_ORDER";
inline constexpr const char* tabBarWillRotateNotification = "tabBarWillRotateNotification";

class ZQTabBarController;

// The More list's table delegate proxy: a tapped row goes first to the tab bar
// controller (which remembers it), then to the list's own delegate; every
// other call goes to the list's own delegate.
class __GGG : public ns::Object, public ui::TableViewDelegate {
public:
    ui::TableViewDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<ui::TableViewDelegate>& d) { delegate_ = d; }
    ZQTabBarController* parent() const;
    void setParent(const ns::Weak<ZQTabBarController>& p) { parent_ = p; }
    const ns::Weak<ui::TableViewDelegate>& delegateWeak() const { return delegate_; }

    void didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override;
    ui::Float heightForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override;
    std::optional<ns::IndexPath> willSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override;
    bool shouldHighlightRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override;
    void willDisplayCell(ui::TableView& tv, ui::TableViewCell& c, const ns::IndexPath& ip) override;
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override;
    // The tab bar controller answers no tableView, so this does nothing here.
    void _layoutCells() {}

private:
    ns::Weak<ui::TableViewDelegate> delegate_;
    ns::Weak<ZQTabBarController> parent_;
};

class ZQTabBarController : public ui::TabBarController,
                           public ui::TabBarControllerDelegate,
                           public ui::NavigationControllerDelegate {
public:
    ~ZQTabBarController() override;

    // Tags the tabs with their positions, restores order and selection, sets
    // the rearrangeable ones.
    virtual void setupViewControllers();
    void awakeFromNib() { setupViewControllers(); }
    // Every root but the browser may be rearranged.
    void setCustomizableControllers();

    void saveTabsOrder();
    // A saved order is used only when it names every position once; anything
    // else leaves the initial order (and the first tab selected).
    void loadTabsOrder();
    void saveTabIndex();
    void loadTabIndex();

    // Positions of the roots, -1 when absent.
    int browserTabIndex() const;
    int downloadsTabIndex() const;
    int filesTabIndex() const;
    ns::Ref<ui::ViewController> downloadsViewController() const;
    int tabCountLimit() const;

    // The count is the notification's object, or the download manager's active count.
    void updateDownloadsBadgeNumber(const ns::Notification* n);
    void setDownloadsCount(unsigned count);
    // Reloads the More list's table on systems before 7.0.
    void updateMoreTable(ui::View* view);
    void popToRootAllControllersInMore();
    ns::Ref<ui::BarButtonItem> createNowPlayingBarButton();
    void nowPlayingButtonClick(ns::Object* sender);
    // Selects the first albums list root, if there is one.
    void openAlbumsTab(const ns::Notification&);
    void makeLargeScreen(const ns::Notification&);
    void makeSmallScreen(const ns::Notification&);

    // A row of the More list was tapped.
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip);
    const std::optional<ns::IndexPath>& lastSelectedIndexPath() const { return lastSelectedIndexPath_; }
    void setLastSelectedIndexPath(std::optional<ns::IndexPath> ip) { lastSelectedIndexPath_ = std::move(ip); }
    const ns::Ref<__GGG>& tableViewDelegateInterceptor() const { return tableViewDelegateInterceptor_; }
    static bool isCustomizingTabs();

    bool canBecomeFirstResponder() const override { return true; }
    bool adVisible() const { return false; }
    void didReceiveMemoryWarning() override {}

    void viewDidLoad() override;
    void viewDidUnload() override;

    // --- tab bar delegate ---
    bool shouldSelectViewController(ui::TabBarController& tbc, ui::ViewController& vc) override;
    void didSelectViewController(ui::TabBarController& tbc, ui::ViewController& vc) override;
    void willBeginCustomizingViewControllers(ui::TabBarController& tbc,
                                             const std::vector<ns::Ref<ui::ViewController>>& vcs) override;
    void didEndCustomizingViewControllers(ui::TabBarController& tbc,
                                          const std::vector<ns::Ref<ui::ViewController>>& vcs, bool changed) override;
    // --- the More navigation controller's delegate ---
    void willShowViewController(ui::NavigationController& nav, ui::ViewController& vc, bool animated) override;

    // --- rotation ---
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotate() override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

private:
    int indexOfFirst(const std::function<bool(ui::ViewController&)>& pred) const;
    // The Info screen opens the browser's help page instead: the first tab and "loadHomePageFromInfo".
    void openHomePageFromInfo();
    void scheduleSaveTabIndex();
    // Edit to the left, the now-playing button (tag 1) to the right.
    void installMoreListButtons(ui::ViewController& list);
    void releaseMoreTable();

    int renameAlertIsShowing = 0;
    ns::Ref<__GGG> tableViewDelegateInterceptor_;
    ns::Ref<ui::TableView> tableView_;
    std::optional<ns::IndexPath> lastSelectedIndexPath_;
};

// The product's tab bar controller; no behaviour of its own.
class ZQTabBarNuvalk : public ZQTabBarController {};
