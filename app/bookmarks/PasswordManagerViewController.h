#pragma once
// The saved site logins of the current user, by host: those on which logins are
// saved, then those on which saving is off. A host opens its own screen; a swipe
// deletes it with its logins.
#include "bookmarks/PasswordManager.h"
#include "uikit/TableViewController.h"

class PasswordManagerViewController : public ui::TableViewController {
public:
    PasswordManagerViewController();

    // Pushes the manager on vc's navigation controller.
    static void showWithRootViewController(const ns::Ref<ui::ViewController>& vc);

    ns::Ref<PasswordManager> passwordManager() const;
    int enableSection() const { return enableSection_; }
    int disableSection() const { return disableSection_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;

private:
    void updateSections();
    std::vector<std::string> hostsOf(int section) const;

    int enableSection_ = -1, disableSection_ = -1;
};
