#pragma once
// The first screen of the Settings tab (pane "Settings-Root"): the entries to the
// other panes and the support actions (help, suggestions, bug report, rating,
// gift, library update), the "Now playing" button and the version and
// disk-usage footer. The answers its pane file binds to are fixed in this product.
#include "core/ZQAppNotifications.h"
#include <string>

#include "core/settings/kit/SKViewController.h"
#include "foundation/Value.h"

namespace ui {
class BarButtonItem;
}

// The help entry sets TABBAR_SELECTED_INDEX and posts loadHomePageFromInfo.
// Set to 1 when the rating entry was tapped; the application engine reads it.
inline constexpr const char* SKSettingsReviewSubmittedKey = "reviewSubmitted";
// The store's application-page address, followed by the product's store identifier.
inline constexpr const char* ZQStoreAppPageURLKey = "ZQStoreAppPageURL";
inline constexpr const char* ZQStoreIdentifierKey = "ZQStoreIdentifier";

class SKSettingsViewController : public SKViewController {
public:
    // What the screen needs of the subsystems above this one: the media engine,
    // the player and the rating module. The shell installs its own at start-up;
    // until then there is no scan, no update, no player button, and the review
    // page is the product's store page.
    class Services : public ns::Object {
    public:
        static ns::Ref<Services> shared();
        static void setShared(ns::Ref<Services> services);

        virtual bool isScanning() { return false; }
        virtual void updateLibraryForcebly() {}
        // The rating module's review address.
        virtual std::string reviewURL();
        // The player's "Now playing" bar button for a screen (system 7 and later); null when none.
        virtual ns::Ref<ui::BarButtonItem> nowPlayingButtonForController(const ns::Ref<ui::ViewController>& vc) {
            (void)vc;
            return nullptr;
        }
        // Presents the shared player controller.
        virtual void showZeltoMediaController(bool animated) { (void)animated; }
    };

    SKSettingsViewController();

    // --- what the pane file binds to ---
    bool isBrowser() const { return true; }
    bool isPasswordManagerEnabled() const { return isBrowser(); }
    bool isSecurity() const { return true; }
    bool isPlayer() const { return true; }
    bool isSmartPlaylists() const { return false; }
    bool isPlayerAutoposintPlaylists() const { return isPlayer() || isSmartPlaylists(); }
    bool isDropbox() const { return false; }
    bool isSkins() const { return false; }
    ns::Value skinImage() const { return ns::Value(); }
    ns::Value currentSkinName() const { return ns::Value(); }
    bool isIOS5orHigher() const { return true; }
    bool isIOS7orHigher() const;
    bool giftEnabled() const { return true; }
    bool isShareApp() const { return false; }
    bool isReportBugs() const { return true; }
    bool isSendSuggestions() const { return true; }
    std::string playerString() const;
    std::string smartPlaylistsString() const;
    std::string giftAppString() const;
    std::string footer() const;

    void helpAndInfoAction();
    void appFeedbackAction();
    void bugReportAction();
    void rateAppAction();
    void giftAppAction();
    void updateAction();

    // --- the screen ---
    void viewDidLoad() override;
    void createNowPlayingButton();
    void nowPlayingButtonClick();
    void willDisplayCell(ui::TableView& table, ui::TableViewCell& cell, const ns::IndexPath& ip) override;

    // The store's page of the product: the page address and the store identifier,
    // each a user default, else the Info.plist entry, else the built-in value.
    static std::string storeAppPageURL();

    static constexpr const char* kDefaultStoreAppPageURL = "https://apps.store.example/app/id";

private:
    // Pushes a report screen on the maker's page at path.
    void pushReport(const std::string& path, int mode);
};
