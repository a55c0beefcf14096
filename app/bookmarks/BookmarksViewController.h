#pragma once
// One folder of the bookmark tree as a list: a bookmark opens in the browser, a
// folder opens its own list, the history folder the history screen. In editing
// mode items are deleted, reordered and edited and folders created; the fixed
// rows (favorites, history, help) stay where they are.
#include "bookmarks/Folder.h"
#include "uikit/BarButtonItem.h"
#include "uikit/TableViewController.h"

class BookmarksViewController : public ui::TableViewController {
public:
    // initWithBookmarks:
    explicit BookmarksViewController(const ns::Ref<Folder>& folder);

    const ns::Ref<Folder>& node() const { return node_; }
    const ns::Ref<ns::Object>& selectedItem() const { return selectedItem_; }
    const ns::Ref<ui::BarButtonItem>& changeButton() const { return changeButton_; }
    const ns::Ref<ui::BarButtonItem>& closeButton() const { return closeButton_; }
    const ns::Ref<ui::BarButtonItem>& createFolderButton() const { return createFolderButton_; }

    void close();
    void change();
    void createFolder();

    void updateHistoryCell(ui::TableViewCell& cell);
    void updateFavoritesCell(ui::TableViewCell& cell);
    void updateFAQCell(ui::TableViewCell& cell);
    void updateNotEditableCells();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool canMoveRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;
    void moveRowAtIndexPath(ui::TableView&, const ns::IndexPath& from, const ns::IndexPath& to) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    ns::IndexPath targetIndexPathForMoveFromRowAtIndexPath(ui::TableView&, const ns::IndexPath& from,
                                                          const ns::IndexPath& proposed) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

private:
    // History, favorites and help rows: neither deleted, moved nor edited.
    bool isFixedRow(std::size_t row) const;
    void updateFixedCell(ui::TableViewCell& cell, const char* image, const char* greyImage);
    void applyToolbar(bool editing);

    ns::Ref<ns::Object> selectedItem_;
    ns::Ref<ui::BarButtonItem> changeButton_, closeButton_, spacer_, createFolderButton_;
    ns::Ref<Folder> node_;
};
