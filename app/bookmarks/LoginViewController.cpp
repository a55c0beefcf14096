#include "bookmarks/LoginViewController.h"

#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/PasswordManager.h"
#include "core/DReachability.h"
#include "core/widgets/RIButtonItem.h"
#include "core/widgets/UIAlertView+Blocks.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "uikit/Label.h"
#include "uikit/NavigationItem.h"
#include "uikit/TabBarController.h"
#include "uikit/TableView.h"

namespace {

std::string text(const char* key) { return ns::localized(key, "BPBrowser"); }
std::string trimmed(const std::string& s) { return ns::strings::trimmingWhitespaceAndNewlines(s); }
ns::Ref<PasswordManager> store() { return PasswordManager::instanceWithID(BrowserCurrentUserID()); }

void showAlert(const std::string& title, const std::string& message) {
    UIAlertViewBlocks::initWithTitle(title, message, RIButtonItem::itemWithLabel(text("OK")), {})->show();
}

} // namespace

LoginViewController::LoginViewController(const ns::Ref<HostStorage>& hostStorage, const std::optional<std::string>& login)
    : ui::TableViewController(ui::TableViewStyle::Grouped), hostStorage_(hostStorage), login_(login) {
    hostCell_ = ns::make<HostCell>("HostCell");
    loginCell_ = ns::make<LoginCell>("LoginCell");
    passwordCell_ = ns::make<PasswordCell>("PasswordCell");
    checkCell_ = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "CheckCell");
    checkCell_->textLabel()->setText(text("Get login URL"));
    checkCell_->textLabel()->setTextAlignment(ui::TextAlignment::Center);
    if (!hostName().empty()) {
        hostCell_->textField()->setText(hostName());
        hostCell_->textField()->setPlaceholder(hostName());
        isVisibleCheckCell_ = true;
    }
    if (login_) {
        loginCell_->textField()->setText(*login_);
        loginCell_->textField()->setPlaceholder(*login_);
        if (hostStorage_) passwordCell_->textField()->setText(hostStorage_->passwordForLogin(*login_).value_or(""));
    }
    setTitle(login_.value_or(""));
}

LoginViewController::~LoginViewController() {
    if (hudObserver_) ns::NotificationCenter::defaultCenter().removeObserver(hudObserver_);
    if (util_) util_->stop();
}

void LoginViewController::pushWithHostStorage(const ns::Ref<HostStorage>& hostStorage, const std::string& login,
                                              const ns::Ref<ui::NavigationController>& nav) {
    if (!nav) return;
    auto editor = ns::make<LoginViewController>(hostStorage, login);
    for (auto& cell : {ns::Ref<HostCell>(editor->hostCell_), ns::Ref<HostCell>(editor->loginCell_),
                       ns::Ref<HostCell>(editor->passwordCell_)})
        cell->textField()->setDelegate(editor);
    nav->pushViewController(editor, true);
}

ns::Ref<LoginViewController> LoginViewController::presentWithHostStorage(const ns::Ref<HostStorage>& hostStorage,
                                                                         const ns::Ref<ui::NavigationController>& nav) {
    if (!nav) return nullptr;
    auto editor = ns::make<LoginViewController>(hostStorage, std::nullopt);
    for (auto& cell : {ns::Ref<HostCell>(editor->hostCell_), ns::Ref<HostCell>(editor->loginCell_),
                       ns::Ref<HostCell>(editor->passwordCell_)})
        cell->textField()->setDelegate(editor);
    ns::Weak<LoginViewController> weak = editor;
    editor->navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel, nullptr, [weak](ns::Object*) {
            if (auto e = weak.lock()) e->cancelButtonAction();
        }));
    editor->doneButton_ = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object*) {
        if (auto e = weak.lock()) e->doneButtonAction();
    });
    editor->doneButton_->setEnabled(false);
    editor->navigationItem()->setRightBarButtonItem(editor->doneButton_);
    nav->presentViewController(ns::make<ui::NavigationController>(editor), true);
    return editor;
}

// --- rows ---

int LoginViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? (isVisibleCheckCell_ ? 2 : 1) : 2;
}

std::optional<std::string> LoginViewController::titleForFooterInSection(ui::TableView&, int section) {
    if (section == 0 && isVisibleCheckCell_) return text("Search for direct login URL for fast login");
    return std::nullopt;
}

ns::Ref<ui::TableViewCell> LoginViewController::cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (ip.section() == 0) return ip.row() == 0 ? ns::Ref<ui::TableViewCell>(hostCell_) : checkCell_;
    return ip.row() == 0 ? ns::Ref<ui::TableViewCell>(loginCell_) : ns::Ref<ui::TableViewCell>(passwordCell_);
}

void LoginViewController::setCheckCellVisible(bool visible) {
    if (visible == isVisibleCheckCell_) return;
    isVisibleCheckCell_ = visible;
    if (!isViewLoaded()) return;
    auto table = tableView();
    auto ip = ns::IndexPath::indexPathForRow(1, 0);
    if (visible) table->insertRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Bottom);
    else table->deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Top);
}

// --- editing ---

LoginViewController::Values LoginViewController::valuesWith(ui::TextField* changed, const std::string& changedText) const {
    auto textOf = [&](const ns::Ref<HostCell>& cell) {
        return trimmed(cell->textField().get() == changed ? changedText : cell->textField()->text());
    };
    Values v{textOf(hostCell_), textOf(loginCell_), textOf(passwordCell_)};
    if (v.host.empty()) v.host = hostName();
    // Logins are filed under their site's origin, as the browser fills them.
    v.host = PasswordManager::originForText(v.host);
    if (v.login.empty()) v.login = login_.value_or("");
    return v;
}

void LoginViewController::fieldsChanged(ui::TextField* changed, const std::string& changedText) {
    if (changed == hostCell_->textField().get() && hostCell_->textField()->text() != trimmed(changedText))
        setCheckCellVisible(!trimmed(changedText).empty());
    const Values v = valuesWith(changed, changedText);
    setTitle(v.login);
    if (doneButton_) doneButton_->setEnabled(!v.host.empty() && !v.login.empty() && !v.password.empty());
}

bool LoginViewController::shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) {
    fieldsChanged(&field, ns::strings::replacingCharactersInRange(field.text(), range, text));
    return true;
}

bool LoginViewController::textFieldShouldClear(ui::TextField& field) {
    fieldsChanged(&field, "");
    return true;
}

bool LoginViewController::textFieldShouldReturn(ui::TextField& field) {
    if (&field == hostCell_->textField().get()) loginCell_->textField()->becomeFirstResponder();
    else if (&field == loginCell_->textField().get()) passwordCell_->textField()->becomeFirstResponder();
    else field.resignFirstResponder();
    return true;
}

void LoginViewController::textFieldDidEndEditing(ui::TextField& field) {
    // The password never stays in the clear once its editing ends.
    if (&field == passwordCell_->textField().get() && !field.isSecureTextEntry()) passwordCell_->showHidePassword();
}

// --- closing and saving ---

void LoginViewController::close() {
    if (auto nav = navigationControllerRef()) nav->dismissViewControllerAnimated(true);
}

void LoginViewController::doneButtonAction() {
    const Values v = valuesWith(nullptr, "");
    if (!store()->passwordForLogin(v.login, v.host)) {
        close();
        return;
    }
    auto weak = weakSelf<LoginViewController>();
    auto overwrite = RIButtonItem::itemWithLabel(text("Overwrite"));
    overwrite->setAction([weak] {
        if (auto s = weak.lock()) s->close();
    });
    UIAlertViewBlocks::initWithTitle(text("Warning!"), text("This login is already in use. Overwrite with new password?"),
                                     RIButtonItem::itemWithLabel(text("Cancel")), {overwrite})
        ->show();
}

void LoginViewController::cancelButtonAction() {
    // A login without a name is not saved.
    loginCell_->textField()->setText("");
    close();
}

void LoginViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    const Values v = valuesWith(nullptr, "");
    if (v.host.empty() || v.login.empty()) return;
    auto s = store();
    const bool userSwitch = s->isCaching();
    const bool hostSwitch = s->isCachingForHost(v.host);
    s->setIsCaching(true);
    s->setIsCaching(true, v.host);
    s->setPassword(v.password, v.login, v.host);
    const bool stored = s->passwordForLogin(v.login, v.host) == v.password;
    s->setIsCaching(hostSwitch, v.host);
    s->setIsCaching(userSwitch);
    if (!stored) {
        // The old login stays rather than neither.
        showAlert(text("Warning!"), text("The login could not be saved."));
        return;
    }
    // Renaming a login or moving it to another site replaces it, once the new one is stored.
    if (hostStorage_ && login_ && (s->storageForHost(v.host) != hostStorage_ || *login_ != v.login))
        hostStorage_->removeAuthForLogin(*login_);
}

// --- the login URL search ---

void LoginViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.section() != 0 || ip.row() != 1 || !isVisibleCheckCell_) return;
    view()->endEditing(true);
    if (util_) util_->stop();
    util_ = ns::make<PasswordManagerUtil>();
    auto weak = weakSelf<LoginViewController>();
    util_->checkUrl(hostCell_->textField()->text(), [weak](const std::optional<std::string>& host) {
        if (auto s = weak.lock()) s->checkUrlResult(host);
    });
    showHud(true, false);
}

void LoginViewController::showHud(bool withCancel, bool userInteraction) {
    ns::Ref<ui::View> over;
    if (!userInteraction) {
        if (auto tabs = tabBarControllerRef()) over = tabs->view();
        else if (auto nav = navigationControllerRef()) over = nav->view();
    }
    if (over) {
        darkView_ = ns::make<ZeltoMediaDimView>(over->bounds());
        over->addSubview(darkView_);
        hud_ = ZeltoMediaHud::initWithView(darkView_);
        darkView_->addSubview(hud_);
    } else {
        hud_ = ZeltoMediaHud::initWithView(view());
        view()->addSubview(hud_);
    }
    hud_->setShowCancel(withCancel);
    hud_->setRemoveFromSuperViewOnHide(true);
    hud_->setYOffset(-20);
    hud_->setLabelText(text("Searching for login URL"));
    hud_->show(true);
    auto weak = weakSelf<LoginViewController>();
    hudObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoMediaHudDidClickedCancelNotification, ns::Value(), [weak](const ns::Notification&) {
            auto s = weak.lock();
            if (!s) return;
            if (s->util_) s->util_->stop();
            s->util_.reset();
            s->hideHud();
        });
}

void LoginViewController::hideHud() {
    if (hudObserver_) ns::NotificationCenter::defaultCenter().removeObserver(hudObserver_);
    hudObserver_ = 0;
    if (hud_) hud_->hide(true);
    hud_.reset();
    if (darkView_) darkView_->removeFromSuperview();
    darkView_.reset();
}

void LoginViewController::checkUrlResult(const std::optional<std::string>& host) {
    hideHud();
    util_.reset();
    const std::string typed = PasswordManager::originForText(hostCell_->textField()->text());
    if (host && !host->empty() && *host == typed) {
        showAlert("", text("Login URL is valid"));
    } else if (host && !host->empty()) {
        resultUrl_ = *host;
        auto weak = weakSelf<LoginViewController>();
        auto no = RIButtonItem::itemWithLabel(text("No"));
        no->setAction([weak] {
            if (auto s = weak.lock()) s->resultUrl_.reset();
        });
        auto yes = RIButtonItem::itemWithLabel(text("Yes"));
        yes->setAction([weak] {
            auto s = weak.lock();
            if (!s || !s->resultUrl_) return;
            const std::string found = *s->resultUrl_;
            s->fieldsChanged(s->hostCell_->textField().get(), found);
            s->hostCell_->textField()->setText(found);
            s->resultUrl_.reset();
        });
        UIAlertViewBlocks::initWithTitle(text("Use new login URL?"), *host, no, {yes})->show();
    } else {
        auto reach = DReachability::instance();
        showAlert("", text(!reach->isWIFI() && !reach->isWWAN() ? "No internet connection" : "No new login URL available"));
    }
}
