#pragma once
// Where the outside services live. Each address is a setting: the user default of
// its key, else the environment variable of that name, else the bundle's Info.plist
// entry of that key, else the built-in value; tests point them at servers on 127.0.0.1.
#include <string>

// The maker's web server (start pages, remote settings, news, support pages).
inline constexpr const char* ZQMakerServerURLKey = "ZQMakerServerURL";

class ZQServiceHosts {
public:
    // Without a trailing slash: "https://www.trovane.example".
    static std::string makerServerURL();
    // makerServerURL() followed by path ("/Nuvalk/startpage/").
    static std::string makerServerURL(const std::string& path);

    // The setting of key: its user default, else the environment, else the bundle's Info.plist entry, else builtIn.
    static std::string setting(const char* key, const char* builtIn);
    // setting() without trailing slashes, so that paths can be appended.
    static std::string hostURL(const char* key, const char* builtIn);

    // The built-in addresses lie under the reserved ".example" domain, which no
    // real server answers: an address there means the service is not configured.
    static bool isPlaceholder(const std::string& url);
    static bool isMakerServerConfigured() { return !isPlaceholder(makerServerURL()); }
    // Says once per process that the maker's server is not configured; the
    // remote settings and the news are then not loaded.
    static void noteMakerServerNotConfigured();

    static constexpr const char* kDefaultMakerServerURL = "https://www.trovane.example";
};
