#pragma once
// The move-to chooser as the caller sees it: present it modally after setting
// the delegate and the folders being moved; it opens on the Documents folder
// and passes the chosen folder on.
#include <vector>

#include "files/MDSelectFolderDelegate.h"
#include "uikit/NavigationController.h"

class MDSelectFolderNavigationController : public ui::NavigationController, public MDSelectFolderDelegate {
public:
    MDSelectFolderDelegate* folderDelegate() const { return folderDelegate_.lock().get(); }
    void setFolderDelegate(const ns::Weak<MDSelectFolderDelegate>& d) { folderDelegate_ = d; }
    const std::vector<ns::Ref<ZeltoMediaFolder>>& foldersToSkip() const { return foldersToSkip_; }
    void setFoldersToSkip(std::vector<ns::Ref<ZeltoMediaFolder>> f) { foldersToSkip_ = std::move(f); }

    void viewDidLoad() override;
    void folderSelected(const ns::Ref<ZeltoMediaFolder>& folder) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

private:
    ns::Weak<MDSelectFolderDelegate> folderDelegate_;
    std::vector<ns::Ref<ZeltoMediaFolder>> foldersToSkip_;
};
