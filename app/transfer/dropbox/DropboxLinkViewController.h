#pragma once
// Links the Dropbox account: the user pastes an access token generated for
// this application in the service's app console; it goes to the keychain and
// the field is emptied. Unlinking removes it.
#include "foundation/Notification.h"
#include "uikit/TableViewController.h"
#include "uikit/TextField.h"

class DropboxLinkViewController : public ui::TableViewController, public ui::TextFieldDelegate {
public:
    DropboxLinkViewController();
    ~DropboxLinkViewController() override;

    // Lets the settings screens open the Dropbox screens by their class names.
    static void registerScreens();

    const ns::Ref<ui::TextField>& tokenField() const { return tokenField_; }
    // Links with the typed token and reads the account's name.
    void linkAction();
    void unlinkAction();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    ns::Ref<ui::TextField> tokenField_;
    ns::NotificationCenter::Token nameToken_ = 0;
};
