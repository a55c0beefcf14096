// The site-logins pane, the manager, a host's screen and the login editor, used
// as a person would; what counts is what the current user's store (and its
// keychain items) hold afterwards.
#include <gtest/gtest.h>

#include <cstdio>

#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/HostStorageViewController.h"
#include "bookmarks/LoginViewController.h"
#include "bookmarks/PasswordManager.h"
#include "bookmarks/PasswordManagerViewController.h"
#include "bookmarks/SKPasswordManagerViewController.h"
#include "core/DReachability.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "system/Keychain.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

ns::Ref<PasswordManager> store(const std::string& user = "Admin") { return PasswordManager::instanceWithID(user); }

class LoginScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::setVirtual(true);
        setBrowserCurrentUserID("Admin");
        auto s = store();
        s->setPassword("secret1", "alice", "https://mail.example");
        s->setPassword("secret2", "bob", "https://mail.example");
        s->setPassword("pw3", "carol", "https://shop.example");
        nav = ns::make<ui::NavigationController>(root);
        window = t::showWindow(nav);
    }
    void openManager() {
        PasswordManagerViewController::showWithRootViewController(root);
        t::settle();
        manager = ns::cast<PasswordManagerViewController>(t::visibleViewController());
        ASSERT_TRUE(manager);
    }
    // Section headers with their rows: "Enabled for Websites: a, b".
    std::vector<std::string> groups() {
        std::vector<std::string> out;
        auto table = manager->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s) {
            std::string line = manager->titleForHeaderInSection(*table, s).value_or("") + ":";
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
                line += (r ? ", " : " ") + table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(r, s))->textLabel()->text();
            out.push_back(line);
        }
        return out;
    }
    ns::Ref<LoginViewController> editor() { return ns::cast<LoginViewController>(t::visibleViewController()); }
    // Replaces a field's text as a person would: clear button, then typing.
    static bool retype(const ns::Ref<HostCell>& cell, const std::string& text) {
        auto& field = cell->textField();
        if (!t::tap(field)) return false;
        if (field->delegate() && !field->delegate()->textFieldShouldClear(*field)) return false;
        field->setText("");
        return text.empty() || t::type(text);
    }

    ns::Ref<ui::ViewController> root = ns::make<ui::ViewController>();
    ns::Ref<ui::NavigationController> nav;
    ns::Ref<ui::Window> window;
    ns::Ref<PasswordManagerViewController> manager;
};

} // namespace

TEST_F(LoginScreensTest, TheManagerGroupsHostsAndDeletingTheLastOfAGroupDropsIt) {
    store()->setIsCaching(false, "https://shop.example");
    openManager();
    EXPECT_EQ(manager->title(), "Password Manager");
    EXPECT_EQ(groups(), (std::vector<std::string>{"Enabled for Websites: https://mail.example",
                                                  "Disabled for Websites: https://shop.example"}));
    ASSERT_TRUE(t::swipeToDelete("https://mail.example"));
    EXPECT_EQ(groups(), std::vector<std::string>{"Disabled for Websites: https://shop.example"});
    EXPECT_EQ(manager->enableSection(), -1);
    EXPECT_EQ(manager->disableSection(), 0);
    EXPECT_EQ(store()->passwordForLogin("alice", "https://mail.example"), std::nullopt) << "the keychain item goes too";
    EXPECT_EQ(store()->passwordForLogin("carol", "https://shop.example"), "pw3");
}

TEST_F(LoginScreensTest, AHostScreenSwitchesSavingAndDeletesLogins) {
    openManager();
    ASSERT_TRUE(t::tapRow("https://mail.example"));
    auto host = ns::cast<HostStorageViewController>(t::visibleViewController());
    ASSERT_TRUE(host);
    EXPECT_EQ(host->title(), "https://mail.example");
    EXPECT_TRUE(host->topSwitch()->isOn());
    ASSERT_TRUE(t::setSwitch("Enabled", false));
    EXPECT_FALSE(store()->isCachingForHost("https://mail.example"));
    ASSERT_TRUE(t::swipeToDelete("bob"));
    EXPECT_EQ(store()->storageForHost("https://mail.example")->loginList(), std::vector<std::string>{"alice"});
    EXPECT_EQ(store()->passwordForLogin("bob", "https://mail.example"), std::nullopt);
    ASSERT_TRUE(t::back());
    EXPECT_EQ(groups(), (std::vector<std::string>{"Enabled for Websites: https://shop.example",
                                                  "Disabled for Websites: https://mail.example"}));
    EXPECT_EQ(store()->passwordForLogin("alice", "https://mail.example"), "secret1") << "switching off keeps the logins";
}

TEST_F(LoginScreensTest, TheEditorHidesThePasswordUntilAskedAndRenamesTheLogin) {
    openManager();
    ASSERT_TRUE(t::tapRow("https://mail.example"));
    ASSERT_TRUE(t::tapRow("alice"));
    auto e = editor();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->title(), "alice");
    EXPECT_EQ(e->hostCell()->textField()->text(), "https://mail.example");
    EXPECT_TRUE(e->isVisibleCheckCell());
    auto password = e->passwordCell()->textField();
    EXPECT_NE(t::textOf(*password), "secret1") << "never on the screen in the clear";
    EXPECT_EQ(t::dumpScreen().find("secret1"), std::string::npos);
    EXPECT_TRUE(password->isSecureTextEntry());
    ASSERT_TRUE(t::tap(password));
    e->passwordCell()->showHidePassword();
    EXPECT_FALSE(password->isSecureTextEntry());
    EXPECT_EQ(e->passwordCell()->passwordButton()->title(), "Hide password");
    EXPECT_EQ(t::textOf(*password), "secret1");
    ASSERT_TRUE(retype(e->loginCell(), "alice2"));
    EXPECT_TRUE(password->isSecureTextEntry()) << "hidden again once its editing ended";
    EXPECT_EQ(e->title(), "alice2");
    ASSERT_TRUE(t::back());
    auto mail = store()->storageForHost("https://mail.example");
    EXPECT_EQ(mail->loginList(), (std::vector<std::string>{"alice2", "bob"}));
    EXPECT_EQ(store()->passwordForLogin("alice2", "https://mail.example"), "secret1");
    EXPECT_EQ(store()->passwordForLogin("alice", "https://mail.example"), std::nullopt);
}

TEST_F(LoginScreensTest, EditingMovesALoginToAnotherHostAndMayEmptyItsPassword) {
    openManager();
    ASSERT_TRUE(t::tapRow("https://mail.example"));
    ASSERT_TRUE(t::tapRow("bob"));
    auto e = editor();
    ASSERT_TRUE(retype(e->hostCell(), "webmail.example"));
    ASSERT_TRUE(retype(e->passwordCell(), ""));
    ASSERT_TRUE(t::back());
    EXPECT_EQ(store()->storageForHost("https://mail.example")->loginList(), std::vector<std::string>{"alice"});
    ASSERT_TRUE(store()->storageForHost("https://webmail.example"));
    EXPECT_EQ(store()->passwordForLogin("bob", "https://webmail.example"), "");
}

TEST_F(LoginScreensTest, TheLoginURLRowFollowsTheHostField) {
    openManager();
    auto e = LoginViewController::presentWithHostStorage(nullptr, nav);
    t::settle();
    ASSERT_EQ(editor(), e);
    EXPECT_FALSE(e->isVisibleCheckCell());
    EXPECT_EQ(e->tableView()->numberOfRowsInSection(0), 1);
    ASSERT_TRUE(t::type(e->hostCell()->textField(), "m"));
    EXPECT_TRUE(e->isVisibleCheckCell());
    EXPECT_EQ(e->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_TRUE(t::findRow("Get login URL"));
    ASSERT_TRUE(t::deleteBackward());
    EXPECT_FALSE(e->isVisibleCheckCell());
    EXPECT_EQ(e->tableView()->numberOfRowsInSection(0), 1);
}

TEST_F(LoginScreensTest, AddingNeedsAllThreeFieldsAndAsksBeforeOverwriting) {
    openManager();
    ASSERT_TRUE(t::tap("Add"));
    auto e = editor();
    ASSERT_TRUE(e) << t::dumpScreen();
    auto done = e->navigationItem()->rightBarButtonItem();
    EXPECT_FALSE(done->isEnabled());
    ASSERT_TRUE(t::type(e->hostCell()->textField(), "shop.example\n"));
    ASSERT_TRUE(t::type("carol\n"));
    EXPECT_FALSE(done->isEnabled()) << "no password yet";
    ASSERT_TRUE(t::type("fresh"));
    EXPECT_TRUE(done->isEnabled());
    ASSERT_TRUE(t::tap("Done"));
    auto alert = t::findView<ui::AlertView>();
    ASSERT_TRUE(alert) << t::dumpScreen();
    EXPECT_EQ(alert->title(), "Warning!");
    EXPECT_EQ(alert->message(), "This login is already in use. Overwrite with new password?");
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(editor(), e) << "Cancel keeps the editor open";
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::tap("Overwrite"));
    EXPECT_EQ(t::visibleViewController(), manager);
    EXPECT_EQ(store()->passwordForLogin("carol", "https://shop.example"), "fresh");

    // A new host is created, and shows in the manager at once.
    ASSERT_TRUE(t::tap("Add"));
    e = editor();
    ASSERT_TRUE(t::type(e->hostCell()->textField(), "news.example\n"));
    ASSERT_TRUE(t::type("dora\n"));
    ASSERT_TRUE(t::type("news-pw"));
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_EQ(t::findView<ui::AlertView>(), nullptr);
    EXPECT_EQ(store()->passwordForLogin("dora", "https://news.example"), "news-pw");
    EXPECT_EQ(groups(), std::vector<std::string>{"Enabled for Websites: https://mail.example, https://news.example, https://shop.example"});
}

TEST_F(LoginScreensTest, CancelSavesNothing) {
    openManager();
    ASSERT_TRUE(t::tap("Add"));
    auto e = editor();
    ASSERT_TRUE(t::type(e->hostCell()->textField(), "new.example\n"));
    ASSERT_TRUE(t::type("eve\n"));
    ASSERT_TRUE(t::type("pw"));
    EXPECT_TRUE(e->navigationItem()->rightBarButtonItem()->isEnabled());
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(t::visibleViewController(), manager);
    EXPECT_EQ(store()->storageForHost("https://new.example"), nullptr);
}

TEST_F(LoginScreensTest, ALoginTypedForAHostWithSavingOffIsKeptAndTheSwitchesStay) {
    store()->setIsCaching(false, "https://shop.example");
    store()->setIsCaching(false);
    openManager();
    ASSERT_TRUE(t::tapRow("https://shop.example"));
    ASSERT_TRUE(t::tap("Add"));
    auto e = editor();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->hostCell()->textField()->text(), "https://shop.example");
    ASSERT_TRUE(t::type(e->loginCell()->textField(), "frank\n"));
    ASSERT_TRUE(t::type("frank-pw"));
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_FALSE(store()->isCaching());
    EXPECT_FALSE(store()->isCachingForHost("https://shop.example"));
    store()->setIsCaching(true);
    EXPECT_EQ(store()->passwordForLogin("frank", "https://shop.example"), "frank-pw");
}

TEST_F(LoginScreensTest, TheSettingsPaneSwitchesSavingAndDeletesTheUsersLoginsOnly) {
    store("Guest")->setPassword("guest-pw", "gina", "https://mail.example");
    SKPasswordManagerViewController::registerPane();
    auto pane = SKViewController::viewControllerWithContentsOfFile("PasswordManager", ns::Bundle::mainBundle(), nullptr);
    ASSERT_TRUE(ns::cast<SKPasswordManagerViewController>(pane));
    nav->pushViewController(pane, false);
    t::settle();
    ASSERT_TRUE(t::setSwitch("Save Passwords", false)) << t::dumpScreen();
    EXPECT_FALSE(store()->isCaching());
    ASSERT_TRUE(t::setSwitch("Save Passwords", true));
    EXPECT_TRUE(store()->isCaching());
    ASSERT_TRUE(t::tapRow("Password Manager"));
    EXPECT_TRUE(ns::cast<PasswordManagerViewController>(t::visibleViewController()));
    ASSERT_TRUE(t::back());

    ASSERT_TRUE(t::tap("Delete Passwords"));
    auto sheet = ui::ActionSheet::topSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Do you want to delete all passwords?");
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(store()->cachingHostList().size(), 2u);
    ASSERT_TRUE(t::tap("Delete Passwords"));
    ASSERT_TRUE(t::tap(ui::ActionSheet::topSheet()->buttonTitleAtIndex(0)));
    EXPECT_TRUE(store()->cachingHostList().empty());
    EXPECT_EQ(store()->passwordForLogin("alice", "https://mail.example"), std::nullopt);
    EXPECT_EQ(store("Guest")->passwordForLogin("gina", "https://mail.example"), "guest-pw");
}

TEST_F(LoginScreensTest, AnAddedLoginIsFiledUnderTheOriginOfWhatWasTyped) {
    openManager();
    ASSERT_TRUE(t::tap("Add"));
    auto e = editor();
    ASSERT_TRUE(e);
    ASSERT_TRUE(t::type(e->hostCell()->textField(), "HTTP://Forum.Example:8080/login.php?next=1\n"));
    ASSERT_TRUE(t::type("gus\n"));
    ASSERT_TRUE(t::type("gus-pw"));
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_EQ(store()->passwordForLogin("gus", "http://forum.example:8080"), "gus-pw");
    EXPECT_EQ(store()->storageForHost("https://forum.example:8080"), nullptr);
    EXPECT_EQ(groups(), std::vector<std::string>{
                            "Enabled for Websites: http://forum.example:8080, https://mail.example, https://shop.example"});
}

TEST_F(LoginScreensTest, AnEditTheKeychainRefusesKeepsTheOldLogin) {
    openManager();
    ASSERT_TRUE(t::tapRow("https://mail.example"));
    ASSERT_TRUE(t::tapRow("alice"));
    auto e = editor();
    ASSERT_TRUE(e);
    ASSERT_TRUE(retype(e->loginCell(), "alice2"));
    ASSERT_TRUE(retype(e->passwordCell(), "new-secret"));
    // The keychain's key goes away: every write is refused.
    const std::string key = sys::Keychain::defaultKeychain()->keyLocation();
    ASSERT_FALSE(key.empty());
    ASSERT_EQ(::rename(key.c_str(), (key + ".away").c_str()), 0);
    ASSERT_TRUE(t::back());
    auto alert = t::findView<ui::AlertView>();
    ASSERT_TRUE(alert) << "the failure is told";
    EXPECT_EQ(alert->message(), "The login could not be saved.");
    ASSERT_TRUE(t::tap("OK"));
    ASSERT_EQ(::rename((key + ".away").c_str(), key.c_str()), 0);
    EXPECT_EQ(store()->storageForHost("https://mail.example")->loginList(), (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(store()->passwordForLogin("alice", "https://mail.example"), "secret1");
}
