#pragma once
// Links the Dropbox account: "Link" opens the service's sign-in page in the
// in-app web view; the tokens it gives go to the keychain. Unlinking removes them.
#include "foundation/Notification.h"
#include "uikit/TableViewController.h"

class DropboxAuthViewController;

class DropboxLinkViewController : public ui::TableViewController {
public:
    DropboxLinkViewController();
    ~DropboxLinkViewController() override;

    // Lets the settings screens open the Dropbox screens by their class names.
    static void registerScreens();

    // Opens the sign-in; once linked, reads the account's name.
    void linkAction();
    // The sign-in on show, while it runs.
    ns::Ref<DropboxAuthViewController> signIn() const { return signIn_.lock(); }
    void unlinkAction();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

private:
    ns::Weak<DropboxAuthViewController> signIn_;
    ns::NotificationCenter::Token nameToken_ = 0;
};
