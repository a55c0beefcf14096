#pragma once
// The add-songs screen a playlist opens to fill itself: a modal screen with
// its own tab bar of add-mode screens (the library's files, songs and
// playlists) for one target playlist, each under a taller bar that names the
// target. It remembers, for the life of the process, the tab chosen last per
// kind of target, and the files browser the folder opened last.
#include <map>
#include <vector>

#include "foundation/Notification.h"
#include "uikit/Label.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarController.h"
#include "uikit/ViewController.h"

class ZeltoMediaPlaylist;

// The taller bar: a line naming the target playlist above the usual items.
class ZeltoMediaContentViewControllerUINavigationBar : public ui::NavigationBar {
public:
    explicit ZeltoMediaContentViewControllerUINavigationBar(const ui::Rect& frame = ui::Rect());
    void defaultInitTitleView();
    void setTitle(const std::string& title);
    const ns::Ref<ui::Label>& titleView() const { return titleView_; }
    ui::Size sizeThatFits(ui::Size size) const override;

private:
    ns::Ref<ui::Label> titleView_;
};

class ZeltoMediaContentViewController : public ui::ViewController, public ui::TabBarControllerDelegate {
public:
    static constexpr unsigned kNoTab = 0xFFFFFFFF;

    ZeltoMediaContentViewController();
    ~ZeltoMediaContentViewController() override;

    static unsigned lastAddModeIndex();
    const ns::Ref<ZeltoMediaPlaylist>& targetPlaylist() const { return targetPlaylist_; }
    void setTargetPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist);
    bool showFileManager() const { return showFileManager_; }
    void setShowFileManager(bool on) { showFileManager_ = on; }
    const ns::Ref<ui::TabBarController>& tabController() const { return tabController_; }
    const std::vector<ns::Ref<ui::NavigationController>>& navControllers() const { return navControllers_; }
    unsigned itemsIndex() const { return itemsIndex_; }

    void reload();
    void reloadIndex(unsigned index);
    void updateTitleAndIcons();
    void modifyNavigationBar(const ns::Ref<ui::NavigationController>& nav);
    void restoreNavigationBar(const ns::Ref<ui::NavigationController>& nav);
    void quitAddSongsMode();

    void didSelectViewController(ui::TabBarController& tabs, ui::ViewController& vc) override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

private:
    // A new root of the same class as the old one, for the target.
    ns::Ref<ui::ViewController> freshRootLike(const ns::Ref<ui::ViewController>& old);

    unsigned itemsIndex_ = 0;
    bool showFileManager_ = false;
    ns::Ref<ui::TabBarController> tabController_;
    ns::Ref<ZeltoMediaPlaylist> targetPlaylist_;
    std::vector<ns::Ref<ui::NavigationController>> navControllers_;
    // The bar each navigation controller had before the target line replaced it.
    std::map<const ui::NavigationController*, ns::Ref<ui::NavigationBar>> oldNavigationBars_;
    ns::NotificationCenter::Token quitToken_ = 0;
};

class ZeltoMediaAddSongsViewController : public ui::ViewController {
public:
    ZeltoMediaAddSongsViewController();
    ~ZeltoMediaAddSongsViewController() override;
    const ns::Ref<ZeltoMediaContentViewController>& mediaController() const { return mediaController_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;

private:
    ns::Ref<ZeltoMediaContentViewController> mediaController_;
};
