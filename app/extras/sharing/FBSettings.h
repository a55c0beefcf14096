#pragma once
// The Facebook client's configuration: the default application identifier, the
// application version and the service's addresses. The identifier and the
// addresses are settings (ZQServiceHosts), never built in; the identifier is
// never logged. Also the activation event that the service counts.
#include <string>

// Setting keys: the graph API and the login dialog's web host.
inline constexpr const char* ZQFacebookGraphURLKey = "ZQFacebookGraphURL";
inline constexpr const char* ZQFacebookDialogURLKey = "ZQFacebookDialogURL";

class FBSettings {
public:
    // Empty until set (the shell sets the product's identifier at start-up).
    static void setDefaultAppID(const std::string& appID);
    static std::string defaultAppID();
    static void setAppVersion(const std::string& version);
    static std::string appVersion();
    // Without a trailing slash.
    static std::string graphURL();
    static std::string dialogURL();
    // Whether an identifier and real addresses are there to talk to.
    static bool isConfigured();
};

class FBAppEvents {
public:
    // Posts the application's activation to the graph API ("<app id>/activities");
    // nothing when the client is not configured. Fire and forget.
    static void activateApp();
};
