#pragma once
// Edits one saved login (host, login name, password) or adds a new one; can look
// up the host a site's login form is sent to. The login is saved whenever the
// screen goes, even while saving is off for the user or the host.
#include <optional>
#include <string>

#include "bookmarks/HostCell.h"
#include "bookmarks/HostStorage.h"
#include "bookmarks/LoginCell.h"
#include "bookmarks/PasswordCell.h"
#include "bookmarks/PasswordManagerUtil.h"
#include "core/widgets/ZeltoMediaDimView.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/Notification.h"
#include "uikit/NavigationController.h"
#include "uikit/TableViewController.h"

class LoginViewController : public ui::TableViewController, public ui::TextFieldDelegate {
public:
    // initWithHostStorage:login:: both nil for a new login of a new host.
    LoginViewController(const ns::Ref<HostStorage>& hostStorage, const std::optional<std::string>& login);
    ~LoginViewController() override;

    static void pushWithHostStorage(const ns::Ref<HostStorage>& hostStorage, const std::string& login,
                                    const ns::Ref<ui::NavigationController>& nav);
    // The add-login editor, in a navigation controller of its own with Cancel and
    // Done (disabled until host, login and password are typed).
    static ns::Ref<LoginViewController> presentWithHostStorage(const ns::Ref<HostStorage>& hostStorage,
                                                               const ns::Ref<ui::NavigationController>& nav);

    const ns::Ref<HostStorage>& hostStorage() const { return hostStorage_; }
    const std::optional<std::string>& login() const { return login_; }
    const ns::Ref<HostCell>& hostCell() const { return hostCell_; }
    const ns::Ref<LoginCell>& loginCell() const { return loginCell_; }
    const ns::Ref<PasswordCell>& passwordCell() const { return passwordCell_; }
    const ns::Ref<ui::TableViewCell>& checkCell() const { return checkCell_; }
    const ns::Ref<PasswordManagerUtil>& util() const { return util_; }
    bool isVisibleCheckCell() const { return isVisibleCheckCell_; }

    void doneButtonAction();
    void cancelButtonAction();
    void checkUrlResult(const std::optional<std::string>& host);
    void showHud(bool withCancel, bool userInteraction);
    void hideHud();

    void viewWillDisappear(bool animated) override;

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

    bool shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) override;
    bool textFieldShouldClear(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;

private:
    struct Values {
        std::string host, login, password;
    };
    // The trimmed fields, with one field's text replaced; empty host and login
    // fall back to the edited ones.
    Values valuesWith(ui::TextField* changed, const std::string& changedText) const;
    void fieldsChanged(ui::TextField* changed, const std::string& changedText);
    void setCheckCellVisible(bool visible);
    void close();
    std::string hostName() const { return hostStorage_ ? hostStorage_->hostName() : std::string(); }

    ns::Ref<HostStorage> hostStorage_;
    std::optional<std::string> login_;
    ns::Ref<HostCell> hostCell_;
    ns::Ref<LoginCell> loginCell_;
    ns::Ref<PasswordCell> passwordCell_;
    ns::Ref<ui::TableViewCell> checkCell_;
    ns::Ref<ZeltoMediaHud> hud_;
    ns::Ref<ZeltoMediaDimView> darkView_;
    ns::Ref<PasswordManagerUtil> util_;
    std::optional<std::string> resultUrl_;
    bool isVisibleCheckCell_ = false;
    ns::Ref<ui::BarButtonItem> doneButton_;
    ns::NotificationCenter::Token hudObserver_ = 0;
};
