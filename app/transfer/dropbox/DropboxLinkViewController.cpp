#include "transfer/dropbox/DropboxLinkViewController.h"

#include "core/settings/kit/SKViewController.h"
#include "foundation/Localized.h"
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
    tokenField_ = ns::make<ui::TextField>(ui::Rect(20, 0, 280, 44));
    tokenField_->setPlaceholder(T("Access token"));
    tokenField_->setSecureTextEntry(true);
    tokenField_->setAutocorrectionType(ui::TextAutocorrectionType::No);
    tokenField_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    tokenField_->setReturnKeyType(ui::ReturnKeyType::Done);
    tokenField_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    tokenField_->setDelegate(ns::Weak<ui::TextFieldDelegate>(self<DropboxLinkViewController>()));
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
    if (section == 0) return 1;
    return linked() ? 1 : 2;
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
    if (ip.row() == 0) {
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->contentView()->addSubview(tokenField_);
        return cell;
    }
    cell->textLabel()->setText(T("Link"));
    cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
    return cell;
}

std::optional<std::string> DropboxLinkViewController::titleForFooterInSection(ui::TableView&, int section) {
    if (section != 1 || linked()) return std::nullopt;
    return T("Generate an access token for this application in the Dropbox app console and paste it here.");
}

void DropboxLinkViewController::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    tv.deselectRowAtIndexPath(ip, true);
    if (ip.section() != 1) return;
    if (linked()) return unlinkAction();
    if (ip.row() == 1) linkAction();
}

bool DropboxLinkViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    linkAction();
    return true;
}

void DropboxLinkViewController::linkAction() {
    std::string token = tokenField_->text();
    tokenField_->setText("");
    if (!DropboxSession::sharedSession()->linkWithAccessToken(token)) return;
    DropboxUtil::updateUserName();
    tableView()->reloadData();
}

void DropboxLinkViewController::unlinkAction() {
    DropboxUtil::stopCurrentTransfer();
    DropboxSession::sharedSession()->unlinkAll();
    DropboxUtil::setUserName(std::nullopt);
    tableView()->reloadData();
}
