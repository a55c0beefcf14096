#pragma once
// The destination chooser of the "Save to..." dialog: the library's folders as
// one indented list with a check mark on the destination; a tap moves the mark
// and stores it, Save queues and closes the dialog, "New folder" makes one.
#include <vector>

#include "downloads/ui/BPAutoResizeButton.h"
#include "downloads/ui/BPDownloadSaveToDelegate.h"
#include "foundation/Value.h"
#include "uikit/BarButtonItem.h"
#include "uikit/TableView.h"
#include "uikit/Toolbar.h"
#include "uikit/ViewController.h"

class BPDownloadSaveToSelectFolderViewController : public ui::ViewController,
                                                   public ui::TableViewDataSource,
                                                   public ui::TableViewDelegate {
public:
    BPDownloadSaveToSelectFolderViewController();

    void setDelegate(const ns::Weak<BPDownloadSaveToDelegate>& d) { delegate_ = d; }
    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }
    const ns::Ref<ui::Toolbar>& toolbar() const { return toolbar_; }
    const ns::Ref<ui::BarButtonItem>& newFolderBarButton() const { return newFolderBarButton_; }
    const ns::Ref<BPAutoResizeButton>& newFolderButton() const { return newFolderButton_; }
    const std::vector<ns::Value>& plainFolders() const { return plainFolders_; }

    void onSave();
    void onNewFolder();
    void loadFolders();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(plainFolders_.size()); }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

private:
    ns::Weak<BPDownloadSaveToDelegate> delegate_;
    ns::Ref<ui::TableView> tableView_;
    ns::Ref<ui::Toolbar> toolbar_;
    ns::Ref<ui::BarButtonItem> newFolderBarButton_;
    ns::Ref<BPAutoResizeButton> newFolderButton_;
    std::vector<ns::Value> plainFolders_;
};
