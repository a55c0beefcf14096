/*
 * Two table-backed screens that let the user describe a new folder and pick where it goes. Each
 * controller is data source and delegate of its own table, so what a row shows and what a tap does
 * both come from that controller's fields. The new-folder screen carries a path that the opening
 * screen hands in through setFolderToCreate before pushing it. The parent chooser works from a
 * flat vector of folder values, where the position in the vector is the table row.
 */
#pragma once
// Makes a folder for the "Save to...": a name and a parent (chosen in the parent
// chooser); Done creates it in the library and marks it as the destination.
#include <optional>
#include <string>

#include "foundation/IndexPath.h"
#include "uikit/TableView.h"
#include "uikit/TextField.h"
#include "uikit/ViewController.h"

// A forward declaration is enough here because the header names the cell only inside the ns::Ref
// returned by nameCell().
class BPDownloadSaveToFileNameCell;

class BPDownloadSaveToNewFolderViewController : public ui::ViewController,
                                                public ui::TableViewDataSource,
                                                public ui::TableViewDelegate,
                                                public ui::TextFieldDelegate {
public:
    BPDownloadSaveToNewFolderViewController();

    const std::string& folderToCreate() const { return folderToCreate_; }
    // Takes the string by value and moves it in, so a temporary path costs no extra copy. It only
    // stores the path and does not refresh a table that is already on screen.
    void setFolderToCreate(std::string f) { folderToCreate_ = std::move(f); }
    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }

    void onCreate();
    void folderNameValueChanged();
    void textFieldFileNameDonePressed();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    // Together with the single row per section below, this fixes the valid index paths at (0, 0)
    // and (1, 0), so code that handles rows has to branch on the section.
    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    bool shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) override;

private:
    ns::Ref<BPDownloadSaveToFileNameCell> nameCell();
    std::string folderToCreate_;
    ns::Ref<ui::TableView> tableView_;
    std::optional<ns::IndexPath> lastSelectedIndexPath_;
};

// The parent chooser of the new-folder screen: the same folder list, built once.
class BPDownloadSaveToNewFolderSelectParentFolderViewController : public ui::ViewController,
                                                                  public ui::TableViewDataSource,
                                                                  public ui::TableViewDelegate {
public:
    BPDownloadSaveToNewFolderSelectParentFolderViewController();
    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }
    const std::vector<ns::Value>& plainFolders() const { return plainFolders_; }
    void loadFolders();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(plainFolders_.size()); }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

private:
    ns::Ref<ui::TableView> tableView_;
    // Backs the table row for row: the row count is this vector's size, so a change to it has to
    // be followed by a table reload.
    std::vector<ns::Value> plainFolders_;
};
