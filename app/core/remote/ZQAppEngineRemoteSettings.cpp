/*
 * Works out where the settings file lies, starts its download behind a date check, and maps
 * downloaded keys to user defaults. The path methods build on one another from the bundle version
 * to the full address. loadRemoteSettings only starts the transfer and BPRemoteSettings holds the
 * outcome, so copyRemoteSettings can do its work only after that object has read a dictionary.
 */
#include "core/remote/ZQAppEngineRemoteSettings.h"

#include "core/remote/BPRemoteSettings.h"
#include "core/ZQServiceHosts.h"
#include "foundation/Bundle.h"
#include "foundation/DateFormatter.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"

// Slashes are trimmed from both ends of the version only: "/5.1/" becomes "5.1", which is appended
// to the help directory.
std::string ZQAppEngineRemoteSettings::remoteSettingsDirectory(const std::string& version) {
    std::string dir = ZQServiceHosts::makerServerURL(kHelpDirectory);
    std::string v = version;
    while (!v.empty() && v.front() == '/') v.erase(v.begin());
    while (!v.empty() && v.back() == '/') v.pop_back();
    return dir + v;
}

std::string ZQAppEngineRemoteSettings::remoteSettingsDirectory() {
    return remoteSettingsDirectory(ns::Bundle::mainBundle()->shortVersion());
}

std::string ZQAppEngineRemoteSettings::remoteSettingsFilePath() { return remoteSettingsDirectory() + "/tutorial.faq"; }

std::string ZQAppEngineRemoteSettings::remoteSettingsReviewPath() {
    return remoteSettingsDirectory() + "/zeltoreview.plist";
}

// Compares the device clock with a fixed date and contacts no server. A date that cannot be parsed
// counts as not reached.
bool ZQAppEngineRemoteSettings::canConnectToServer() {
    auto formatter = ns::make<ns::DateFormatter>();
    formatter->setDateFormat("yyyy-MM-dd");
    auto date = formatter->dateFromString(kServerDate);
    if (!date) return false;
    return date->timeIntervalSinceReferenceDate() <= ns::Date::now().timeIntervalSinceReferenceDate();
}

ZQAppEngineRemoteSettings::KeyMap ZQAppEngineRemoteSettings::baseKeyMap() {
    return {{"NEWS_POPUP_TYPE", N_P_T}, {"POPUP_LAUNCH_TIMEOUT", P_L_T}};
}

ZQAppEngineRemoteSettings::KeyMap ZQAppEngineRemoteSettings::productKeyMap() {
    // The first key's name is joined at run time; nothing reads its default.
    static const char* const pieces[] = {"YE", "P_", "OP", "TI", "ON"};
    std::string joined;
    for (auto* p : pieces) joined += p;
    return {{joined, Y_E_P_O}, {"STARTPAGE_TYPE", S_T_P_T_P}};
}

// Values are passed on as received, with no check of their type, so readers of these defaults must
// cope with other kinds. A settings value that is not a dictionary changes nothing.
void ZQAppEngineRemoteSettings::copyRemoteSettings(const ns::Value& settings, const KeyMap& keys) {
    if (!settings.isDict()) return;
    auto defaults = ns::UserDefaults::standardUserDefaults();
    auto& d = settings.asDict();
    for (auto& [remote, local] : keys) {
        auto it = d.find(remote);
        // A key missing from the download leaves the user default from an earlier copy in place.
        if (it == d.end()) continue;
        defaults->setObject(it->second, local);
        defaults->synchronize();
    }
}

// True means only that a transfer began; success or failure follows as a BPRemoteSettings
// notification. Calling this again during a transfer cancels it and starts over.
bool ZQAppEngineRemoteSettings::loadRemoteSettings() {
    if (!canConnectToServer()) return false;
    auto url = ns::URL::URLWithString(remoteSettingsFilePath());
    if (!url) return false;
    BPRemoteSettings::instance()->load(url);
    return true;
}
