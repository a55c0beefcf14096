#include "core/settings/panes/SKSettingsViewController.h"

#include <functional>
#include <mutex>
#include <vector>

#include "core/BPUtils.h"
#include "core/settings/panes/MDReportViewController.h"
#include "core/settings/panes/MDSettingsRows.h"
#include "core/ZQServiceHosts.h"
#include "foundation/Bundle.h"
#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "foundation/Properties.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Button.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/TabBarController.h"
#include "uikit/TableViewCell.h"

namespace {

std::string text(const std::string& key, const char* table = "Trovane") { return ns::localized(key, table); }

// A user default, else the bundle's Info.plist entry, else the built-in value.
std::string hostSetting(const char* key, const char* fallback) {
    std::string v = ns::UserDefaults::standardUserDefaults()->stringForKey(key);
    if (v.empty()) v = ns::Bundle::mainBundle()->objectForInfoDictionaryKey(key).asString();
    return v.empty() ? fallback : v;
}

void registerPaneKeys() {
    static std::once_flag once;
    std::call_once(once, [] {
        using P = SKSettingsViewController;
        using M = std::function<ns::Value(P&, const std::vector<ns::Value>&)>;
        auto condition = [](const char* name, bool (P::*f)() const) {
            ns::Selectors::add<P>(name, M([f](P& p, const std::vector<ns::Value>&) { return ns::Value((p.*f)()); }));
        };
        condition("isBrowser", &P::isBrowser);
        condition("isPasswordManagerEnabled", &P::isPasswordManagerEnabled);
        condition("isSecurity", &P::isSecurity);
        condition("isPlayer", &P::isPlayer);
        condition("isSmartPlaylists", &P::isSmartPlaylists);
        condition("isPlayerAutoposintPlaylists", &P::isPlayerAutoposintPlaylists);
        condition("isDropbox", &P::isDropbox);
        condition("isSkins", &P::isSkins);
        condition("isIOS5orHigher", &P::isIOS5orHigher);
        condition("isIOS7orHigher", &P::isIOS7orHigher);
        condition("giftEnabled", &P::giftEnabled);
        condition("isShareApp", &P::isShareApp);
        condition("isReportBugs", &P::isReportBugs);
        condition("isSendSuggestions", &P::isSendSuggestions);

        auto text = [](const char* name, std::string (P::*f)() const) {
            ns::Properties::add<P>(name, [f](const P& p) { return ns::Value((p.*f)()); });
        };
        text("playerString", &P::playerString);
        text("smartPlaylistsString", &P::smartPlaylistsString);
        text("giftAppString", &P::giftAppString);
        text("footer", &P::footer);
        ns::Properties::add<P>("skinImage", [](const P& p) { return p.skinImage(); });
        ns::Properties::add<P>("currentSkinName", [](const P& p) { return p.currentSkinName(); });

        auto action = [](const char* name, void (P::*f)()) {
            ns::Selectors::add<P>(name, M([f](P& p, const std::vector<ns::Value>&) {
                                      (p.*f)();
                                      return ns::Value();
                                  }));
        };
        action("helpAndInfoAction", &P::helpAndInfoAction);
        action("appFeedbackAction", &P::appFeedbackAction);
        action("bugReportAction", &P::bugReportAction);
        action("rateAppAction", &P::rateAppAction);
        action("giftAppAction", &P::giftAppAction);
        action("updateAction", &P::updateAction);
        action("nowPlayingButtonClick:", &P::nowPlayingButtonClick);
    });
}

// The pane file names this class; known before any pane is read.
const bool registered = [] {
    SKViewController::registerClass<SKSettingsViewController>("SKSettingsViewController");
    return true;
}();

} // namespace

// --- services ---

ns::Ref<SKSettingsViewController::Services> SKSettingsViewController::Services::shared() {
    return ns::Singleton<Services>::get();
}

void SKSettingsViewController::Services::setShared(ns::Ref<Services> services) {
    ns::Singleton<Services>::set(services ? std::move(services) : ns::make<Services>());
}

std::string SKSettingsViewController::Services::reviewURL() { return SKSettingsViewController::storeAppPageURL(); }

// --- the screen ---

SKSettingsViewController::SKSettingsViewController() {
    (void)registered;
    registerPaneKeys();
}

bool SKSettingsViewController::isIOS7orHigher() const { return BPUtils::isIOS7AndLater(); }

std::string SKSettingsViewController::playerString() const { return text("Player"); }

std::string SKSettingsViewController::smartPlaylistsString() const {
    return text("Smart Playlists (Audio)", "ZeltoMedia");
}

std::string SKSettingsViewController::giftAppString() const { return text("Gift this app"); }

std::string SKSettingsViewController::footer() const { return ns::make<MDSettingsRows>()->getFormattedDiskUsage(); }

void SKSettingsViewController::helpAndInfoAction() {
    if (!isBrowser()) {
        int kind = int(ns::UserDefaults::standardUserDefaults()->integerForKey("S_T_P_T_P"));
        pushReport(kind == 2 ? "/Nuvalk/startpage/" : "/Nuvalk/startpager/", 0);
        return;
    }
    auto tabs = tabBarControllerRef();
    if (tabs) {
        tabs->setSelectedIndex(0);
        ns::UserDefaults::standardUserDefaults()->setInteger(tabs->selectedIndex(), TABBAR_SELECTED_INDEX);
    }
    ns::NotificationCenter::defaultCenter().post(loadHomePageFromInfo);
}

void SKSettingsViewController::appFeedbackAction() { pushReport("/Nuvalk/support/", 1); }

void SKSettingsViewController::bugReportAction() { pushReport("/Nuvalk/support/bug-report.php", 0); }

void SKSettingsViewController::pushReport(const std::string& path, int mode) {
    auto report = ns::make<MDReportViewController>("MDReportViewController");
    report->setURL(ZQServiceHosts::makerServerURL(path));
    report->setReportMode(mode);
    if (auto nav = navigationControllerRef()) nav->pushViewController(report, true);
}

namespace {
// An address nothing on this desktop opens: the person hears so.
void sayNothingOpens() {
    ns::make<ui::AlertView>("", ns::localized("No program is set up to open this address.", "Trovane"),
                            ns::Weak<ui::AlertViewDelegate>(), ns::localized("OK", "Trovane"))
        ->show();
}
} // namespace

void SKSettingsViewController::rateAppAction() {
    ns::UserDefaults::standardUserDefaults()->setInteger(1, SKSettingsReviewSubmittedKey);
    std::string url = Services::shared()->reviewURL();
    if (!url.empty() && !ui::Application::sharedApplication()->openURL(url)) sayNothingOpens();
}

void SKSettingsViewController::giftAppAction() {
    if (!ui::Application::sharedApplication()->openURL(storeAppPageURL())) sayNothingOpens();
}

void SKSettingsViewController::updateAction() {
    auto services = Services::shared();
    // A tap while a scan runs starts nothing.
    if (!services->isScanning()) services->updateLibraryForcebly();
}

std::string SKSettingsViewController::storeAppPageURL() {
    return hostSetting(ZQStoreAppPageURLKey, kDefaultStoreAppPageURL) + hostSetting(ZQStoreIdentifierKey, "");
}

void SKSettingsViewController::viewDidLoad() {
    SKViewController::viewDidLoad();
    createNowPlayingButton();
}

void SKSettingsViewController::createNowPlayingButton() {
    ns::Ref<ui::BarButtonItem> item;
    if (BPUtils::compareVersions(ui::Device::currentDevice()->systemVersion(), "7.0") < 0) {
        auto button = ns::make<ui::Button>(ui::Rect(0, 0, 64, 30));
        button->setBackgroundImage(ui::Image::imageNamed("address_now_playing_button.png"));
        button->setTitle(text("Now playing"));
        auto white = ui::Color::whiteColor();
        button->setTitleColor(white, ui::ControlStateNormal);
        button->setTitleColor(white, ui::ControlStateHighlighted);
        auto& label = button->titleLabel();
        label->setFont(ui::Font::boldSystemFontOfSize(11));
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setLineBreakMode(ui::LineBreakMode::WordWrap);
        label->setNumberOfLines(0);
        label->setAdjustsFontSizeToFitWidth(true);
        button->setTitleEdgeInsets(ui::EdgeInsets{0, 0, 0, 8});
        button->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        ns::Weak<SKSettingsViewController> weak = self<SKSettingsViewController>();
        button->addTarget(self(), [weak](ns::Object*) {
            if (auto p = weak.lock()) p->nowPlayingButtonClick();
        }, ui::ControlEventTouchUpInside, "nowPlayingButtonClick:");
        item = ui::BarButtonItem::withCustomView(button);
    } else {
        item = Services::shared()->nowPlayingButtonForController(self<SKSettingsViewController>());
    }
    navigationItem()->setRightBarButtonItem(item);
}

void SKSettingsViewController::nowPlayingButtonClick() { Services::shared()->showZeltoMediaController(true); }

void SKSettingsViewController::willDisplayCell(ui::TableView& table, ui::TableViewCell& cell,
                                               const ns::IndexPath& ip) {
    SKViewController::willDisplayCell(table, cell, ip);
    if (isIOS7orHigher()) cell.setSeparatorInset(ui::EdgeInsets{0, 65, 0, 0});
}
