#pragma once
// The settings screen that switches the Wi-Fi transfer server on and off and
// shows the address to type into a computer's browser. The server runs only
// while the screen is shown; files uploaded meanwhile join the media library.
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Notification.h"
#include "foundation/Value.h"
#include "uikit/Switch.h"
#include "uikit/TableViewController.h"

inline constexpr const char* WIFI_TRANSFER_DID_START = "WIFI_TRANSFER_DID_START";
// Spelled so: the name other builds post.
inline constexpr const char* WIFI_TRANSFER_DID_DINISH = "WIFI_TRANSFER_DID_DINISH";

class HTTPServerTableViewController : public ui::TableViewController {
public:
    HTTPServerTableViewController();
    ~HTTPServerTableViewController() override;

    // Lets the settings screens open it by its class name.
    static void registerScreen();

    const ns::Value& addresses() const { return addresses_; }
    const std::optional<std::string>& httpAddress() const { return httpAddress_; }

    // The switch.
    void onOffPressed(ui::Switch& sender);
    // Notifications.
    void LocalhostAdressesResolved(const ns::Notification& n);
    void transferUploadComplete(const ns::Notification& n);
    void didChangeReachability(const ns::Notification& n);

    // The interface whose address is shown: "en0", else "en1", else the first
    // other non-loopback one (wireless names first). "" when none.
    static std::string shownInterface(const ns::Value& addresses);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 2; }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int) override;
    ui::Float heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override {}

private:
    // Configures the shared server on its first use in the process.
    static void configureServerOnce();
    void startListing();
    void stopServer();
    void reload();
    std::string noConnectionText() const;

    std::recursive_mutex lock_;
    ns::Value addresses_;
    std::optional<std::string> httpAddress_;
    bool startFailed_ = false;
    ns::NotificationCenter::Token resolvedToken_ = 0, uploadToken_ = 0, reachabilityToken_ = 0;
};
