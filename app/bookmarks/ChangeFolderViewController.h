#pragma once
// The folder editor inside the bookmarks navigator, also for a new folder: the
// name and the place. A move happens at once and marks the folder as the next
// add-bookmark proposal; a name that is empty changes nothing (a new folder is
// dropped).
#include "bookmarks/BookmarkEditorDelegates.h"
#include "bookmarks/Folder.h"
#include "bookmarks/TextCell.h"
#include "uikit/TableViewController.h"

class Bookmarks;

class ChangeFolderViewController : public ui::TableViewController,
                                   public ParentFolderDelegate,
                                   public ChangeTitleViewControllerDelegate,
                                   public ui::TextFieldDelegate {
public:
    // initWithFolder:parent:: folder nil makes a new one.
    ChangeFolderViewController(const ns::Ref<Folder>& folder, const ns::Ref<Folder>& parent);

    const ns::Ref<Folder>& folder() const { return folder_; }
    const ns::Ref<Folder>& parentFolder() const { return parentFolder_; }
    const ns::Ref<TextCell>& nameCell() const { return nameCell_; }
    const ns::Ref<ui::TableViewCell>& folderCell() const { return folderCell_; }
    ns::Ref<Bookmarks> getRootFolder() const;

    void newName(const std::string& name) override;
    void newParentFolder(const ns::Ref<Folder>& folder) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    void makeCells();

    ns::Ref<Folder> folder_, parentFolder_;
    ns::Ref<TextCell> nameCell_;
    ns::Ref<ui::TableViewCell> folderCell_;
    ui::InterfaceOrientation toInterfaceOrientation_ = ui::InterfaceOrientation::Portrait;
    bool shouldReturn_ = false;
};
