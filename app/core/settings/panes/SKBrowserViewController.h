#pragma once
// The browser pane: ad blocking, private browsing and the authentication pop-up
// switches, and the start page, user agent, history and clear-cookies entries.
// The start-page and history screens it pushes live beside it.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "core/settings/kit/SKViewController.h"
#include "foundation/Value.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"

class SKBrowserViewController : public SKViewController, public ui::ActionSheetDelegate, public ui::AlertViewDelegate {
public:
    // What the browser panes need of the browser and its history store, which
    // live above this library. The shell installs its own at start-up; until
    // then there is no history, no agent list and no browser page.
    class Services : public ns::Object {
    public:
        static ns::Ref<Services> shared();
        static void setShared(ns::Ref<Services> services);

        virtual bool adBlockEnabled() { return false; }
        virtual void setAdBlockEnabled(bool on) { (void)on; }
        // The user-agent list: entries with "name" and "title".
        virtual ns::Value::Array userAgents() { return {}; }
        // The current user's history, newest first: entries [title, address, date].
        virtual std::size_t historyCount() { return 0; }
        virtual ns::Value historyEntryAtIndex(std::size_t index) {
            (void)index;
            return ns::Value();
        }
        virtual void removeHistoryAtIndex(std::size_t index) { (void)index; }
        // Clearing for the current user: visited pages, searches, saved tabs.
        virtual void clearUrlHistory() {}
        virtual void clearGoogleHistory() {}
        virtual void clearTabsHistory() {}
        // The first browser screen's page (title, address); none without one.
        virtual std::optional<std::pair<std::string, std::string>> currentBrowserPage() { return std::nullopt; }
        // Kept with a scheme and a host or as "about:blank", else "http://" in front.
        virtual std::string urlStringWithScheme(const std::string& text);
    };

    SKBrowserViewController();

    // --- what the pane file binds to ---
    bool isAdBlock() const { return true; }
    bool adBlockEnabled() const;
    void didChangeAdBlockSwitchWithValue(const ns::Value& value);
    bool isPrivateBrowsing() const { return true; }
    bool privateBrowsingEnabled() const;
    void didChangePrivateBrowsingSwitchWithValue(const ns::Value& value);
    bool isPopup() const { return true; }
    bool popupEnabled() const;
    void didChangePopupSwitchWithValue(const ns::Value& value);
    std::string startPage() const;
    void startPageAction(const ns::Value& cell);
    std::string userAgent() const;
    void userAgentAction(const ns::Value& cell);
    std::string historyPageCount() const;
    void historyAction(const ns::Value& cell);
    void clearCookiesAction(const ns::Value& cell = ns::Value());
    bool isSaferiBookmarklet() const { return false; }
    void safariBookmarkletAction(const ns::Value& cell);
    // The bookmarklet has no installer in this product.
    void openSafariToInstallBookmarklet() {}

    // The bookmarklet alert.
    void didDismissWithButtonIndex(ui::AlertView& alert, int index) override;
    // The cookies sheet.
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
};

// Shared by the browser panes: an action sheet shown from a cell's frame on a
// tablet, in the tab bar's superview on a phone.
void SKBrowserShowSheet(const ns::Ref<ui::ActionSheet>& sheet, ui::ViewController& screen,
                        const std::optional<ns::IndexPath>& anchorRow);
