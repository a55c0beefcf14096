#pragma once
// The desktop's own registry of applications (GIO over the XDG .desktop
// entries and mimeapps.list): the default handler of an address's scheme, the
// applications that take a kind of file, and launching one of them. Launches
// go straight to the entry's program with the address or file as one argument;
// nothing runs through a shell.
#include <optional>
#include <string>
#include <vector>

namespace sys {

class DesktopApps {
public:
    struct App {
        std::string id;       // "org.example.Player.desktop"
        std::string name;     // as the desktop shows it
        std::string iconPath; // a PNG file of its icon, "" when none is found
    };

    // The scheme of an address in lower case ("" when it has none).
    static std::string schemeOf(const std::string& url);
    static std::optional<App> defaultForScheme(const std::string& scheme);
    // The MIME type the desktop gives the file (by name, then by content).
    static std::string mimeTypeForFile(const std::string& path);
    // The applications registered for the file's type, the default first.
    static std::vector<App> appsForFile(const std::string& path);

    // False with the reason when the application is unknown or could not start.
    static bool launchURI(const std::string& appID, const std::string& uri, std::string* why = nullptr);
    static bool launchFile(const std::string& appID, const std::string& path, std::string* why = nullptr);
    // The scheme's default handler on the address.
    static bool openURL(const std::string& url, std::string* why = nullptr);

    // Makes ui::Application's openURL and canOpenURL go through this registry.
    static void installAsURLOpener();
};

} // namespace sys
