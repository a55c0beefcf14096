#include "transfer/dropbox/DropboxLinkViewController.h"

#include "core/settings/kit/SKViewController.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "foundation/Localized.h"
#include "transfer/dropbox/DropboxAuthViewController.h"
#include "transfer/dropbox/DropboxFolderViewController.h"
#include "transfer/dropbox/DropboxLocalFolderViewController.h"
#include "transfer/dropbox/DropboxSession.h"
#include "transfer/dropbox/DropboxUtil.h"
#include "uikit/TableView.h"

namespace {

std::string T(const std::string& key) { return ns::localized(key, "Trovane"); }

bool linked() { return DropboxSession::sharedSession()->isLinked(); }

} // namespace

DropboxLinkViewController::DropboxLinkViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) {}

DropboxLinkViewController::~DropboxLinkViewController() {
    if (nameToken_) ns::NotificationCenter::defaultCenter().removeObserver(nameToken_);
}

void DropboxLinkViewController::registerScreens() {
    SKViewController::registerScreenClass("DropboxLinkViewController",
                                          [] { return ns::make<DropboxLinkViewController>(); });
    SKViewController::registerScreenClass("DropboxFolderViewController",
                                          [] { return ns::make<DropboxFolderViewController>(); });
    SKViewController::registerScreenClass("DropboxLocalFolderViewController",
                                          [] { return ns::make<DropboxLocalFolderViewController>(); });
}

void DropboxLinkViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(T("Dropbox Account"));
    ns::Weak<DropboxLinkViewController> weak = self<DropboxLinkViewController>();
    nameToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        DropboxDidUpdateUserNameNotification, ns::Value(), [weak](const ns::Notification&) {
            if (auto s = weak.lock()) s->tableView()->reloadData();
        });
}

void DropboxLinkViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    if (linked() && !DropboxUtil::userName()) DropboxUtil::updateUserName();
    tableView()->reloadData();
}

int DropboxLinkViewController::numberOfRowsInSection(ui::TableView&, int section) {
    (void)section;
    return 1;
}

ns::Ref<ui::TableViewCell> DropboxLinkViewController::cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    auto cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "DropboxLinkCell");
    if (ip.section() == 0) {
        cell->textLabel()->setText(T("Account"));
        auto name = DropboxUtil::userName();
        cell->detailTextLabel()->setText(!linked() ? T("Not linked") : name && !name->empty() ? *name : T("Linked"));
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    }
    if (linked()) {
        cell->textLabel()->setText(T("Unlink"));
        cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
        return cell;
    }
    cell->textLabel()->setText(T("Link"));
    cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
    return cell;
}

std::optional<std::string> DropboxLinkViewController::titleForFooterInSection(ui::TableView&, int section) {
    if (section != 1 || linked()) return std::nullopt;
    if (!DropboxSession::isConfigured())
        return T("Linking needs the application key of this program's Dropbox app: set DropboxAppKey in the "
                 "settings (and register the sign-in's return address, DropboxRedirectURI, with the app).");
    return T("Link opens the Dropbox sign-in page; the password is typed there, on the service's own page.");
}

void DropboxLinkViewController::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    tv.deselectRowAtIndexPath(ip, true);
    if (ip.section() != 1) return;
    if (linked()) return unlinkAction();
    linkAction();
}

void DropboxLinkViewController::linkAction() {
    if (signIn_.lock()) return;
    if (!DropboxSession::isConfigured()) {
        ZeltoMediaAlertView::showAlertWithTitle(
            T("Dropbox"), T("Dropbox is not configured: the application key (DropboxAppKey) is not set."), T("OK"), {});
        return;
    }
    ns::Weak<DropboxLinkViewController> weak = self<DropboxLinkViewController>();
    signIn_ = DropboxAuthViewController::presentFrom(self<DropboxLinkViewController>(), [weak](const ns::Error* error) {
        auto s = weak.lock();
        if (error && !(error->domain() == DropboxAuthErrorDomain && error->code() == DropboxSession::AuthErrorCancelled))
            ZeltoMediaAlertView::showAlertWithTitle(T("Dropbox"), error->localizedDescription(), T("OK"), {});
        if (!error) {
            DropboxUtil::setUserName(std::nullopt);
            DropboxUtil::updateUserName();
        }
        if (s) s->tableView()->reloadData();
    });
}

void DropboxLinkViewController::unlinkAction() {
    DropboxUtil::stopCurrentTransfer();
    DropboxSession::sharedSession()->unlinkAll();
    DropboxUtil::setUserName(std::nullopt);
    tableView()->reloadData();
}
