#pragma once
// The common base of the Dropbox screens: the shared "Files"/"Playlists" tab
// bar over the application's own, the progress display, the cellular check,
// the free-space questions, the note about m3u8 companion folders, the account
// name as table header and the default handling of the engine's messages.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/widgets/ZQHintTableView.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/Notification.h"
#include "transfer/dropbox/DropboxProgressDelegate.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBar.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

class DropboxViewController : public ui::ViewController,
                              public ui::TabBarDelegate,
                              public DropboxProgressDelegate,
                              public ui::TableViewDelegate,
                              public ui::TableViewDataSource,
                              public ZQHintTableViewDelegate {
public:
    // Which tab a screen belongs to and which way it moves files.
    enum class Kind { Files, Playlists };
    enum class Mode { Download, Upload };

    DropboxViewController();
    ~DropboxViewController() override;

    // Pushes a new screen of the receiving class.
    template <class T> static void pushToNavigationController(const ns::Ref<ui::NavigationController>& nav) {
        if (nav) nav->pushViewController(ns::make<T>(), true);
    }
    static ns::Ref<ui::TabBar> tabBar();
    static void setTabBar(const ns::Ref<ui::TabBar>& bar);
    static ns::Ref<ui::TabBar> tabBar(const ns::Ref<ui::TabBar>& bar, bool needReplace);

    virtual Kind kind() const = 0;
    virtual Mode mode() const = 0;
    // The screen of the other tab in the same mode.
    virtual ns::Ref<DropboxViewController> makeCounterpart() const = 0;

    void showHud(bool showCancel, bool userInteraction);
    void hideHud();
    void cancelAction(const ns::Notification& n);
    void check3GWithAction(std::function<void()> action);
    void checkUploadSize(std::int64_t size, std::int64_t freeSpace, std::function<void()> completion);
    void checkDownloadSize(std::int64_t size, std::function<void()> completion);
    static std::int64_t freeSpace();
    static std::string sizeString(std::int64_t size);
    static void showM3U8Alert();
    // The note is shown unless "Don't show again" was chosen.
    static void showM3U8AlertIfAllowed();
    static bool passcodeEnabled();
    void renewDarkViewFrame();
    void updateTitleForHeader();
    void applicationDidEnterBackground(const ns::Notification& n);

    ZeltoMediaHud* hud() const { return hud_.lock().get(); }
    const ns::Ref<ui::View>& darkView() const { return darkView_; }
    const ns::Ref<ZQHintTableView>& tableView() const { return tableView_; }
    std::int32_t itemsToTransferCount() const { return itemsToTransferCount_; }
    std::int32_t currentTransferItemIndex() const { return currentTransferItemIndex_; }

    // --- screen ---
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation o) override;

    // --- tab bar ---
    void didSelectItem(ui::TabBar& bar, ui::TabBarItem& item) override;

    // --- table ---
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    bool needsPopupForCellAtIndexPath(ZQHintTableView&, const ui::IndexPath&) override { return true; }
    void fillTitle(ZQHintTableView& table, std::string& title, std::string& subtitle, const ui::IndexPath& ip) override;

    // --- engine messages: the defaults ---
    void dropboxFileTransferBegun(const std::string& path) override;
    void dropboxFileTransferProgress(float progress) override;
    void dropboxFileTransferComplete(const std::string& path) override;
    void dropboxTransferCompleteWithError(const ns::Error* error) override;
    void dropboxCreateLocalFolder(const std::string& path) override;
    void dropboxRequestListBegun() override;
    void dropboxRequestSpaceRequiredBegun() override;
    void dropboxNeedReauthenticate() override;

protected:
    // Room a download of these files needs: the largest the Documents tree grows
    // to while they replace their local copies one after another.
    static std::int64_t spaceForDownloading(const DropboxEntries& entries);
    void setCounters(std::int32_t total, std::int32_t current) {
        itemsToTransferCount_ = total;
        currentTransferItemIndex_ = current;
    }
    void setHudLabel(const std::string& text);
    void setLastSelectedIndexPath(std::optional<ns::IndexPath> ip) { lastSelectedIndexPath_ = ip; }
    // Pops the screens of this screen's class from the top of the stack, without animation.
    void popOwnClass();
    ns::Weak<DropboxProgressDelegate> weakDelegate();

private:
    ns::Weak<ZeltoMediaHud> hud_;
    ns::Ref<ui::View> darkView_;
    std::optional<ns::IndexPath> lastSelectedIndexPath_;
    std::int32_t itemsToTransferCount_ = 0;
    std::int32_t currentTransferItemIndex_ = 0;
    ns::Ref<ZQHintTableView> tableView_;
    ns::Weak<ui::NavigationController> nav_;
    ns::NotificationCenter::Token cancelToken_ = 0, backgroundToken_ = 0, userNameToken_ = 0;
};
