#pragma once
// The action menu of one file and the actions themselves: play it, open it in
// the document or image viewer, hand it to another application, export it to
// the photo album, extract an archive, mail, print or show it on a TV, add it to
// a playlist and edit its tags. Which entries a file gets is decided by the
// overridable menu methods.
#include <optional>
#include <string>
#include <vector>

#include "files/BPPhotorollExporter.h"
#include "files/DArchive.h"
#include "files/ZQProgressActivityView.h"
#include "foundation/Date.h"
#include "foundation/IndexPath.h"
#include "foundation/Notification.h"
#include "system/DocumentInteractionController.h"
#include "uikit/ActionSheet.h"
#include "uikit/ActivityIndicatorView.h"
#include "uikit/AlertView.h"
#include "uikit/Button.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarController.h"
#include "uikit/TableView.h"

class MDFolderViewController;
class ZQTagEditList;
class ZeltoMediaItem;

// Set by a folder screen just before it shows a menu sheet, cleared when the
// sheet goes; while it is set, touches on file rows do nothing.
bool fileMenuShown();
void setFileMenuShown(bool on);

class FileMenu : public ns::Object,
                 public ui::ActionSheetDelegate,
                 public sys::DocumentInteractionControllerDelegate,
                 public DArchiveDelegate,
                 public ui::AlertViewDelegate,
                 public BPPhotorollExporterDelegate {
public:
    enum Tag {
        TagPlay = 1,
        TagOpen = 2,
        TagOpenIn = 3,
        TagExport = 4,
        TagExtract = 5,
        TagSendMail = 6,
        TagTVOut = 7,
        TagPrint = 8,
        TagAddToPlaylist = 9,
        TagEditTag = 10,
    };
    static constexpr int kPasswordAlertTag = 1;
    // The mail attachment limit in megabytes.
    static constexpr double kMailLimitMB = 15;

    explicit FileMenu(std::string path);
    ~FileMenu() override;
    // Observes the device and the application; call once after making the menu.
    void start();

    const std::string& filePath() const { return filePath_; }
    MDFolderViewController* ownerViewController() const { return owner_.lock().get(); }
    void setOwnerViewController(const ns::Weak<MDFolderViewController>& o) { owner_ = o; }
    ns::Ref<ui::NavigationController> navigationController() const { return navigationController_.lock(); }
    void setNavigationController(const ns::Weak<ui::NavigationController>& n) { navigationController_ = n; }
    ns::Ref<ui::TabBarController> tabBarController() const { return tabBarController_.lock(); }
    void setTabBarController(const ns::Weak<ui::TabBarController>& t) { tabBarController_ = t; }
    const std::optional<ns::IndexPath>& indexPathForItemWhileMenuCalled() const { return indexPath_; }
    void setIndexPathForItemWhileMenuCalled(const std::optional<ns::IndexPath>& ip) { indexPath_ = ip; }
    ns::Ref<ui::TableView> tableViewForItemWhileMenuCalled() const { return tableView_.lock(); }
    void setTableViewForItemWhileMenuCalled(const ns::Ref<ui::TableView>& t) { tableView_ = t; }
    const ns::Ref<sys::DocumentInteractionController>& interactionController() const { return interactionController_; }
    const ns::Ref<ui::ActionSheet>& currentActionSheet() const { return currentActionSheet_; }
    const std::string& extractFilePath() const { return extractFilePath_; }
    // What the tag editor steps through, once it was opened.
    const ns::Ref<ZQTagEditList>& tagEditList() const { return tagEditList_; }

    // --- presentation ---
    void showFromRectOfView(const ns::Ref<ui::View>& button, const ns::Ref<ui::TableView>& table,
                            const ns::IndexPath& ip);
    void showFromRect(const ui::Rect& rect, const ns::Ref<ui::View>& view);
    void showInView(const ns::Ref<ui::View>& view);

    // --- composition ---
    virtual std::vector<int> menuStructure();
    std::vector<std::string> titlesForMenu();
    static std::string titleForTag(int tag);
    virtual std::vector<int> menuStructureVideo();
    virtual std::vector<int> menuStructureAudio();
    virtual std::vector<int> menuStructureImage();
    virtual std::vector<int> menuStructureArchive();
    virtual std::vector<int> menuStructureOther();
    bool isVideoPlayable(const std::string& path) const;
    bool isAudioPlayable(const std::string& path) const;
    bool isFilePrintable(const std::string& path) const;

    // --- actions ---
    void itemClicked(int index);
    void filePlay(const std::string& path);
    void fileOpen(const std::string& path);
    void fileOpenIn(const std::string& path) { fileOpenIn(path, true); }
    void fileOpenIn(const std::string& path, bool animated);
    void fileExport(const std::string& path);
    void fileExtract(const std::string& path) { fileExtract(path, std::nullopt); }
    void fileExtract(const std::string& path, const std::optional<std::string>& password);
    void fileSendMail(const std::string& path);
    void fileTVOut(const std::string& path);
    void filePrint(const std::string& path);
    void fileAddToPlaylist(const std::string& path);
    void fileEditTag(const std::string& path);
    // The path that follows the archive's name: "%@ (%i)" from 1 until free.
    static std::string uniqueFolderPath(const std::string& path);

    void viewDidLoad() {}
    void viewDidUnload() {}

    // --- callbacks ---
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;
    void documentInteractionControllerDidDismissOpenInMenu(sys::DocumentInteractionController&) override;
    void willBeginSendingToApplication(sys::DocumentInteractionController&, const std::string& app) override;
    void extractProgress(const ns::Value& progress) override;
    void extractCompleted(bool success, const std::string& folder, const std::optional<std::string>& message) override;
    void fileExported(BPPhotorollExporter& exporter, const std::string& path) override;
    void filePath(BPPhotorollExporter& exporter, const std::string& path, const ns::Error& error) override;
    void photorollExporterDone(BPPhotorollExporter& exporter) override;
    void didExportItemsCount(BPPhotorollExporter&, std::size_t done, std::size_t total) override;

    // For tests: the overlay of a running extraction.
    const ns::Ref<ZQProgressActivityView>& extractionProgressView() const { return extractProgress_; }

private:
    void presentSheet(const ns::Ref<ui::ActionSheet>& sheet);
    ns::Ref<ui::ActionSheet> makeSheet(const std::string& title);
    ns::Ref<ZQProgressActivityView> addProgressOverlay(const std::string& label);
    void removeProgressOverlay(ns::Ref<ZQProgressActivityView>& overlay);
    void extractNeedPassword();
    void showActivityView();
    void hideActivityView();
    void deviceOrientationDidChange();
    void applicationDidEnterBackground();
    ns::Ref<ZeltoMediaItem> item() const;
    ns::Ref<ui::ViewController> ownerRef() const;

    std::string filePath_;
    ns::Weak<MDFolderViewController> owner_;
    ns::Weak<ui::NavigationController> navigationController_;
    ns::Weak<ui::TabBarController> tabBarController_;
    std::optional<ns::IndexPath> indexPath_;
    ns::Weak<ui::TableView> tableView_;
    ns::Ref<sys::DocumentInteractionController> interactionController_;
    std::optional<ns::Date> interactionControllerDismissDate_;
    ns::Ref<ui::ActivityIndicatorView> activityView_;
    std::string extractFilePath_;
    ns::Ref<ZQTagEditList> tagEditList_;
    ns::Ref<ui::ActionSheet> currentActionSheet_;
    ns::Ref<ZQProgressActivityView> extractProgress_, exportProgress_;
    ns::Ref<BPPhotorollExporter> exporter_;
    // Kept from the start of an extraction or an export to its last callback.
    ns::Ref<FileMenu> keepAlive_;
    bool extractBracketOpen_ = false;
    bool idleTimerDisabled_ = false;
    std::vector<ns::NotificationCenter::Token> tokens_;
};

// The product's menu: videos get "Add To Playlist" first, and an HLS playlist only that.
class ZQFileMenuNuvalk : public FileMenu {
public:
    using FileMenu::FileMenu;
    std::vector<int> menuStructureVideo() override;
    std::vector<int> menuStructureImage() override;
};
