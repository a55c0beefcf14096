#pragma once
// One level of the move-to chooser: the child folders of currentFolder (less the
// ones being moved), a "New folder" button that makes a folder here, and "Move
// here", which hands currentFolder to the delegate and closes the chooser.
#include <optional>
#include <string>
#include <vector>

#include "files/MDSelectFolderDelegate.h"
#include "foundation/IndexPath.h"
#include "uikit/AlertView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Button.h"
#include "uikit/TableView.h"
#include "uikit/TextField.h"
#include "uikit/Toolbar.h"
#include "uikit/ViewController.h"

class ZeltoMediaFolder;

// Posted after the chooser made a folder (object: the chooser; user info
// {"ZeltoMediaFolder": the new folder}) so that the screen showing its parent adds it.
inline constexpr const char* FILEMANAGER_FOLDER_ADDED_OUTSIDE = "FILEMANAGER_FOLDER_ADDED_OUTSIDE";

class MDSelectFolderController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ui::TextFieldDelegate,
                                 public ui::AlertViewDelegate {
public:
    static constexpr int kNameFieldTag = 1;
    static constexpr int kNameAlertTag = 2;

    // "ZQSelectFolderViewController_IOS7" from system 7, else "MDSelectFolderController".
    static std::string nibName();
    explicit MDSelectFolderController(const std::string& nib = nibName());

    const ns::Ref<ZeltoMediaFolder>& currentFolder() const { return currentFolder_; }
    void setCurrentFolder(const ns::Ref<ZeltoMediaFolder>& f) { currentFolder_ = f; }
    const std::vector<ns::Ref<ZeltoMediaFolder>>& items() const { return items_; }
    const std::vector<ns::Ref<ZeltoMediaFolder>>& foldersToSkip() const { return foldersToSkip_; }
    void setFoldersToSkip(std::vector<ns::Ref<ZeltoMediaFolder>> f) { foldersToSkip_ = std::move(f); }
    MDSelectFolderDelegate* folderDelegate() const { return folderDelegate_.lock().get(); }
    void setFolderDelegate(const ns::Weak<MDSelectFolderDelegate>& d) { folderDelegate_ = d; }
    const std::optional<ns::IndexPath>& lastSelectedIndexPath() const { return lastSelectedIndexPath_; }

    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }
    const ns::Ref<ui::Toolbar>& toolbar() const { return toolbar_; }
    const ns::Ref<ui::BarButtonItem>& btnCancel() const { return btnCancel_; }
    const ns::Ref<ui::BarButtonItem>& btnNewFolder() const { return btnNewFolder_; }
    const ns::Ref<ui::BarButtonItem>& btnMove() const { return btnMove_; }
    const ns::Ref<ui::Button>& buttonNewFolder() const { return buttonNewFolder_; }
    const ns::Ref<ui::Button>& buttonMove() const { return buttonMove_; }

    void cancelPressed();
    void movePressed();
    void onNewFolder();
    void reloadItems();

    // A name the chooser may make a folder of: one path component after trimming.
    static bool isValidFolderName(const std::string& name);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

    bool shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) override;
    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    void setUpToolbar();
    void createFolderNamed(const std::string& typed);
    void closeChooser();

    ns::Ref<ZeltoMediaFolder> currentFolder_;
    std::vector<ns::Ref<ZeltoMediaFolder>> items_;
    std::vector<ns::Ref<ZeltoMediaFolder>> foldersToSkip_;
    ns::Weak<MDSelectFolderDelegate> folderDelegate_;
    std::optional<ns::IndexPath> lastSelectedIndexPath_;
    ns::Ref<ui::TableView> tableView_;
    ns::Ref<ui::Toolbar> toolbar_;
    ns::Ref<ui::BarButtonItem> btnCancel_, btnNewFolder_, btnMove_;
    ns::Ref<ui::Button> buttonNewFolder_, buttonMove_;
};
