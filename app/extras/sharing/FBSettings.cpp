#include "extras/sharing/FBSettings.h"

#include "core/ZQServiceHosts.h"
#include "extras/sharing/FBRequest.h"
#include "foundation/Log.h"
#include "foundation/Singletons.h"

namespace {

struct FBGlobals : ns::Object {
    std::string appID, appVersion;
};
FBGlobals& globals() { return *ns::Singleton<FBGlobals>::get(); }

} // namespace

void FBSettings::setDefaultAppID(const std::string& appID) { globals().appID = appID; }
std::string FBSettings::defaultAppID() { return globals().appID; }
void FBSettings::setAppVersion(const std::string& version) { globals().appVersion = version; }
std::string FBSettings::appVersion() { return globals().appVersion; }
std::string FBSettings::graphURL() { return ZQServiceHosts::hostURL(ZQFacebookGraphURLKey, "https://graph.facebook.example"); }
std::string FBSettings::dialogURL() { return ZQServiceHosts::hostURL(ZQFacebookDialogURLKey, "https://www.facebook.example"); }

bool FBSettings::isConfigured() {
    return !defaultAppID().empty() && !ZQServiceHosts::isPlaceholder(graphURL());
}

void FBAppEvents::activateApp() {
    if (!FBSettings::isConfigured()) return;
    auto request = ns::make<FBRequest>(nullptr, FBSettings::defaultAppID() + "/activities",
                                       FBRequest::Parameters{{"event", "MOBILE_APP_INSTALL"},
                                                             {"application_tracking_enabled", "0"},
                                                             {"advertiser_tracking_enabled", "0"},
                                                             {"app_version", FBSettings::appVersion()}},
                                       "POST");
    auto connection = ns::make<FBRequestConnection>();
    connection->addRequest(request, [](FBRequestConnection&, const ns::Value&, const ns::Error& error) {
        if (error.code()) ns::log("Facebook: the activation event was not taken: {}", error.localizedDescription());
    });
    connection->start();
}
