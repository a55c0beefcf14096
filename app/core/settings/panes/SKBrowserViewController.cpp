#include "core/settings/panes/SKBrowserViewController.h"

#include <mutex>

#include "core/BPUtils.h"
#include "core/categories/UIActionSheet+category.h"
#include "core/settings/MDSettings.h"
#include "core/settings/kit/SKPaneBindings.h"
#include "core/settings/panes/SKBrowserHistoryViewController.h"
#include "core/settings/panes/SKStartPageViewController.h"
#include "foundation/Localized.h"
#include "foundation/Perform.h"
#include "foundation/Singletons.h"
#include "foundation/URL.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarController.h"
#include "uikit/TableView.h"

namespace {

std::string T(const std::string& key) { return ns::localized(key, "Trovane"); }

void registerPaneKeys() {
    static std::once_flag once;
    std::call_once(once, [] {
        using P = SKBrowserViewController;
        namespace b = SKPaneBindings;
        b::condition("isAdBlock", &P::isAdBlock);
        b::toggle("adBlockEnabled", &P::adBlockEnabled, "AdBlockSwitch", &P::didChangeAdBlockSwitchWithValue);
        b::condition("isPrivateBrowsing", &P::isPrivateBrowsing);
        b::toggle("privateBrowsingEnabled", &P::privateBrowsingEnabled, "PrivateBrowsingSwitch",
                  &P::didChangePrivateBrowsingSwitchWithValue);
        b::condition("isPopup", &P::isPopup);
        b::toggle("popupEnabled", &P::popupEnabled, "PopupSwitch", &P::didChangePopupSwitchWithValue);
        b::keyPath("startPage", &P::startPage);
        b::action("startPageAction", &P::startPageAction);
        b::keyPath("userAgent", &P::userAgent);
        b::action("userAgentAction", &P::userAgentAction);
        b::keyPath("historyPageCount", &P::historyPageCount);
        b::action("historyAction", &P::historyAction);
        b::action("clearCookiesAction", &P::clearCookiesAction);
        b::condition("isSaferiBookmarklet", &P::isSaferiBookmarklet);
        b::action("safariBookmarkletAction", &P::safariBookmarkletAction);
    });
}

const bool registered = [] {
    SKViewController::registerClass<SKBrowserViewController>("SKBrowserViewController");
    return true;
}();

} // namespace

ns::Ref<SKBrowserViewController::Services> SKBrowserViewController::Services::shared() {
    return ns::Singleton<Services>::get();
}

void SKBrowserViewController::Services::setShared(ns::Ref<Services> services) {
    ns::Singleton<Services>::set(services ? std::move(services) : ns::make<Services>());
}

std::string SKBrowserViewController::Services::urlStringWithScheme(const std::string& text) {
    if (text == "about:blank") return text;
    auto url = ns::URL::URLWithString(text);
    if (url && !url->scheme().empty() && !url->host().empty()) return text;
    return "http://" + text;
}

void SKBrowserShowSheet(const ns::Ref<ui::ActionSheet>& sheet, ui::ViewController& screen,
                        const std::optional<ns::IndexPath>& anchorRow) {
    if (ui::Device::currentDevice()->isPad() && anchorRow) {
        if (auto table = std::dynamic_pointer_cast<ui::TableView>(screen.view())) {
            sheet->showFromRect(table->rectForRowAtIndexPath(*anchorRow), screen.view(), true);
            return;
        }
    }
    auto tabs = screen.tabBarController();
    ns::Ref<ui::View> host = tabs && tabs->tabBar() ? tabs->tabBar()->superview() : nullptr;
    sheet->showInView(host ? host : screen.view());
}

SKBrowserViewController::SKBrowserViewController() {
    (void)registered;
    registerPaneKeys();
}

bool SKBrowserViewController::adBlockEnabled() const { return Services::shared()->adBlockEnabled(); }
void SKBrowserViewController::didChangeAdBlockSwitchWithValue(const ns::Value& value) {
    Services::shared()->setAdBlockEnabled(value.asBool());
}

bool SKBrowserViewController::privateBrowsingEnabled() const { return MDSettings::instance()->privateBrs() != 0; }
void SKBrowserViewController::didChangePrivateBrowsingSwitchWithValue(const ns::Value& value) {
    SKPaneBindings::storeSwitch(&MDSettings::setPrivateBrs, value.asBool());
}

bool SKBrowserViewController::popupEnabled() const { return MDSettings::instance()->brsAuthentication() != 0; }
void SKBrowserViewController::didChangePopupSwitchWithValue(const ns::Value& value) {
    SKPaneBindings::storeSwitch(&MDSettings::setBrsAuthentication, value.asBool());
}

std::string SKBrowserViewController::startPage() const { return MDSettings::instance()->homePage(); }

void SKBrowserViewController::startPageAction(const ns::Value&) {
    if (auto nav = navigationController())
        SKStartPageViewController::pushSKStartPageViewControllerWithNavigationController(nav->self<ui::NavigationController>());
}

std::string SKBrowserViewController::userAgent() const {
    std::string name = MDSettings::instance()->userAgent();
    for (auto& agent : Services::shared()->userAgents())
        if (agent["name"].asString() == name) return agent["title"].asString();
    return name;
}

void SKBrowserViewController::userAgentAction(const ns::Value&) {
    auto nav = navigationController();
    // The browser registers its chooser by this name.
    auto chooser = SKViewController::screenWithClassName("MDUserAgentsViewController");
    if (nav && chooser) nav->pushViewController(chooser, true);
}

std::string SKBrowserViewController::historyPageCount() const {
    return std::to_string(static_cast<int>(Services::shared()->historyCount()));
}

void SKBrowserViewController::historyAction(const ns::Value&) {
    if (auto nav = navigationController())
        SKBrowserHistoryViewController::pushSKBrowserHistoryViewControllerWithNavigationController(
            nav->self<ui::NavigationController>());
}

void SKBrowserViewController::clearCookiesAction(const ns::Value&) {
    bool pad = ui::Device::currentDevice()->isPad();
    auto sheet = ns::make<ui::ActionSheet>(pad ? "" : T("Are you sure you want to clear all cookies?"),
                                           ns::Weak<ui::ActionSheetDelegate>(self<SKBrowserViewController>()),
                                           T("Cancel"), T("Clear Cookies"));
    SKBrowserShowSheet(sheet, *this, ns::IndexPath::indexPathForRow(0, 1));
}

void SKBrowserViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (index == sheet.destructiveButtonIndex()) BPUtils::clearCookies();
}

void SKBrowserViewController::safariBookmarkletAction(const ns::Value&) {
    auto alert = ns::make<ui::AlertView>(
        T("Install Safari Bookmarklet"),
        T("You will be redirected to Safari to complete the installation of the bookmarklet. Follow the instructions "
          "that appear on that page"),
        ns::Weak<ui::AlertViewDelegate>(self<SKBrowserViewController>()), T("Cancel"),
        std::vector<std::string>{T("Install")});
    alert->show();
}

void SKBrowserViewController::didDismissWithButtonIndex(ui::AlertView& alert, int index) {
    if (index != alert.cancelButtonIndex()) openSafariToInstallBookmarklet();
}

void SKBrowserViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o, double duration) {
    SKViewController::willAnimateRotationToInterfaceOrientation(o, duration);
    auto sheet = UIActionSheetCategory::visibleActionSheet();
    if (!sheet || !sheet->isVisible()) return;
    sheet->dismissWithClickedButtonIndex(1, false);
    auto keep = self<SKBrowserViewController>();
    ns::performSelector(this, "clearCookiesAction", duration, [keep] { keep->clearCookiesAction(); });
}
