#pragma once
// The application engine's side of the remote settings: the file's address on
// the maker's server, the server-date gate, the load, and the copy of remote keys
// into user defaults. The engine calls these; they need nothing above app/core.
#include <string>
#include <utility>
#include <vector>

#include "core/settings/MDSettings.h" // S_T_P_T_P
#include "foundation/Value.h"

// User defaults the remote keys are copied into (S_T_P_T_P is the settings model's).
inline constexpr const char* N_P_T = "N_P_T";
inline constexpr const char* P_L_T = "P_L_T";
inline constexpr const char* Y_E_P_O = "Y_E_P_O";

class ZQAppEngineRemoteSettings {
public:
    // (remote key, user default) pairs, copied in this order.
    using KeyMap = std::vector<std::pair<std::string, std::string>>;

    // The help directory joined with the bundle's short version (no trailing slash).
    static std::string remoteSettingsDirectory();
    static std::string remoteSettingsDirectory(const std::string& version);
    // The directory, "/" and "tutorial.faq"; and "zeltoreview.plist".
    static std::string remoteSettingsFilePath();
    static std::string remoteSettingsReviewPath();

    // The local midnight that starts 2014-09-13 is not later than now.
    static bool canConnectToServer();

    // The base engine's keys, and those the product's engine adds after them.
    static KeyMap baseKeyMap();
    static KeyMap productKeyMap();
    // Copies each present key of settings into its user default and synchronizes.
    static void copyRemoteSettings(const ns::Value& settings, const KeyMap& keys);

    // Behind the gate: starts BPRemoteSettings' load of remoteSettingsFilePath().
    // Returns whether a load was started.
    static bool loadRemoteSettings();

    static constexpr const char* kHelpDirectory = "/Nuvalk/help/";
    static constexpr const char* kServerDate = "2014-09-13";
};
