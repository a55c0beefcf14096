#include "shell/ZQBrowserPaneServices.h"

#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/HistoryData.h"
#include "browser/ABBlackList.h"
#include "browser/BPBrowserViewController.h"
#include "browser/CustomWebView.h"
#include "browser/MDUserAgents.h"
#include "browser/TDPageControllerView.h"
#include "core/settings/panes/SKBrowserViewController.h"
#include "uikit/Application.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarController.h"
#include "uikit/Window.h"

namespace {

class BrowserPaneServices : public SKBrowserViewController::Services {
public:
    bool adBlockEnabled() override { return ABBlackList::enabled(); }
    void setAdBlockEnabled(bool on) override { ABBlackList::setEnabled(on); }
    ns::Value::Array userAgents() override { return MDUserAgents::instance()->agents(); }
    std::size_t historyCount() override { return history()->count(); }
    ns::Value historyEntryAtIndex(std::size_t index) override {
        auto h = history();
        return index < h->count() ? h->objectAtIndex(index) : ns::Value();
    }
    void removeHistoryAtIndex(std::size_t index) override {
        auto h = history();
        if (index < h->count()) h->removeObjectAtIndex(index);
    }
    void clearUrlHistory() override { CustomWebView::clearUrlHistory(); }
    void clearGoogleHistory() override { CustomWebView::clearGoogleHistory(); }
    void clearTabsHistory() override { TDPageControllerView::clearHistoryForUserID(BrowserCurrentUserID()); }
    std::optional<std::pair<std::string, std::string>> currentBrowserPage() override {
        auto window = ui::Application::sharedApplication()->keyWindow();
        auto tabs = window ? std::dynamic_pointer_cast<ui::TabBarController>(window->rootViewController()) : nullptr;
        if (!tabs) return std::nullopt;
        for (auto& screen : tabs->viewControllers()) {
            ns::Ref<ui::ViewController> top = screen;
            if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(screen)) top = nav->topViewController();
            if (auto browser = std::dynamic_pointer_cast<BPBrowserViewController>(top)) {
                auto page = browser->webView();
                if (!page) return std::nullopt;
                return std::make_pair(page->titleString(), page->urlString());
            }
        }
        return std::nullopt;
    }
    std::string urlStringWithScheme(const std::string& text) override { return CustomWebView::urlStringWithScheme(text); }

private:
    static ns::Ref<HistoryData> history() { return HistoryData::dataWithID(BrowserCurrentUserID()); }
};

} // namespace

void ZQInstallBrowserPaneServices() { SKBrowserViewController::Services::setShared(ns::make<BrowserPaneServices>()); }
