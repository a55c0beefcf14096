#pragma once
// The folder chooser of the bookmark editors: every folder of the tree indented
// by depth, the current parent checked. The folder being moved and everything
// inside it, the history folder and (below the root) the favorites folder are
// left out.
#include <cstdint>
#include <vector>

#include "bookmarks/BookmarkEditorDelegates.h"
#include "bookmarks/Folder.h"
#include "uikit/TableViewController.h"

class Bookmarks;

class ChangeParentFolderViewController : public ui::TableViewController {
public:
    // initWithFolder:parentFolder:: folder is nil when a bookmark is placed.
    ChangeParentFolderViewController(const ns::Ref<Folder>& folder, const ns::Ref<Folder>& parentFolder);

    void setDelegate(const ns::Weak<ParentFolderDelegate>& d) { delegate_ = d; }
    const std::vector<ns::Ref<Folder>>& array() const { return array_; }
    const std::vector<int>& space() const { return space_; }
    std::uint32_t selectedIndex() const { return selectedIndex_; }

    ns::Ref<Bookmarks> getRootFolder() const;
    ns::Ref<Folder> getFavoritesFolder() const;
    void fillArray();
    void fillArrayWithFolder(const ns::Ref<Folder>& folder, int depth);

    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

private:
    ns::Ref<Folder> folder_, parentFolder_;
    std::vector<ns::Ref<Folder>> array_;
    std::vector<int> space_;
    std::uint32_t selectedIndex_ = 0;
    ns::Weak<ParentFolderDelegate> delegate_;
};
