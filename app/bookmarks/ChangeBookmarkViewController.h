#pragma once
// The bookmark editor inside the bookmarks navigator: name, address and place of
// a bookmark of the tree. A move happens at once; name and address are written
// whenever the screen goes, empty fields keeping the old values.
#include "bookmarks/BookmarkEditorDelegates.h"
#include "bookmarks/Folder.h"
#include "bookmarks/TextCell.h"
#include "uikit/ImageView.h"
#include "uikit/TableViewController.h"

class Bookmark;

class ChangeBookmarkViewController : public ui::TableViewController,
                                     public ParentFolderDelegate,
                                     public ChangeTitleViewControllerDelegate,
                                     public ui::TextFieldDelegate {
public:
    // initWithBookmark:parent:
    ChangeBookmarkViewController(const ns::Ref<Bookmark>& bookmark, const ns::Ref<Folder>& parent);

    const ns::Ref<Bookmark>& bookmark() const { return bookmark_; }
    const ns::Ref<Folder>& parentFolder() const { return parentFolder_; }
    const ns::Ref<TextCell>& nameCell() const { return nameCell_; }
    const ns::Ref<TextCell>& urlCell() const { return urlCell_; }
    const ns::Ref<ui::TableViewCell>& folderCell() const { return folderCell_; }
    const ns::Ref<ui::ImageView>& faviconImage() const { return faviconImage_; }

    void newName(const std::string& name) override;
    void newUrl(const std::string& url) override;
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
    int numberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 2 : 1; }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    void makeCells();
    void applyRule();

    ns::Ref<Bookmark> bookmark_;
    ns::Ref<Folder> parentFolder_;
    ns::Ref<TextCell> nameCell_, urlCell_;
    ns::Ref<ui::TableViewCell> folderCell_;
    ui::InterfaceOrientation toInterfaceOrientation_ = ui::InterfaceOrientation::Portrait;
    bool shouldReturn_ = false;
    ns::Ref<ui::ImageView> faviconImage_;
};
