#pragma once
// The add-bookmark screen: the name (editable), the address (shown), and the
// folder that receives the bookmark. The bookmark is added when the screen goes
// with a name that is not empty ("Save", the return key, or the navigator
// closing); "Cancel" adds nothing.
#include "bookmarks/BookmarkEditorDelegates.h"
#include "bookmarks/Folder.h"
#include "bookmarks/TextCell.h"
#include "uikit/BarButtonItem.h"
#include "uikit/ImageView.h"
#include "uikit/TableViewController.h"

class Bookmark;

class AddBookmarkViewController : public ui::TableViewController,
                                  public ParentFolderDelegate,
                                  public ChangeTitleViewControllerDelegate,
                                  public ui::TextFieldDelegate {
public:
    // initWithBookmark:parent:
    AddBookmarkViewController(const ns::Ref<Bookmark>& bookmark, const ns::Ref<Folder>& parent);

    // An icon stretched into 60 by 60 points with corners rounded at 3 points, at
    // the screen's scale; nil for no image.
    static ns::Ref<ui::Image> roundedImage(const ns::Ref<ui::Image>& image);
    // The view drawn into an image of its size, at the screen's scale.
    static ns::Ref<ui::Image> imageWithView(ui::View& view);

    const ns::Ref<Bookmark>& bookmark() const { return bookmark_; }
    const ns::Ref<Folder>& parentFolder() const { return parentFolder_; }
    const ns::Ref<TextCell>& nameCell() const { return nameCell_; }
    const ns::Ref<ui::TableViewCell>& folderCell() const { return folderCell_; }
    const ns::Ref<ui::BarButtonItem>& saveButton() const { return saveButton_; }
    const ns::Ref<ui::ImageView>& faviconImage() const { return faviconImage_; }

    void cancel();
    void save();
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
    int numberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 2 : 1; }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

    bool shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) override;
    bool textFieldShouldClear(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    void makeCells();
    void updateSaveButton(const std::string& name);
    void dismissNavigator();

    ns::Ref<Bookmark> bookmark_;
    ns::Ref<Folder> parentFolder_;
    ns::Ref<TextCell> nameCell_;
    ns::Ref<ui::TableViewCell> addressCell_;
    ns::Ref<ui::TableViewCell> folderCell_;
    ns::Ref<ui::BarButtonItem> saveButton_;
    ui::InterfaceOrientation toInterfaceOrientation_ = ui::InterfaceOrientation::Portrait;
    bool isUnload_ = false;
    ns::Ref<Folder> lastRootFolder_;
    ns::Ref<ui::ImageView> faviconImage_;
};
