/*
 * Builds a throwaway desktop in a temporary folder and reads back what was launched on it.
 * setUpDesktop writes the .desktop entries, the type index, the defaults and one recorder script,
 * then points the process's environment at them. A launch runs the script in a process of its own,
 * which leaves one file in the launches folder; handlerLaunches turns those files into argument
 * lists, and waitForHandlerLaunches polls it. The functions share gRoot, which is empty as long as
 * there is no tree.
 */
#include "support/Desktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "foundation/Base64.h"
#include "support/TempDir.h"

#if __has_include("system/DesktopApps.h")
#include "system/DesktopApps.h"
// Defined only where the header exists, so a build without it still compiles and setUpDesktop
// skips its last step.
#define SUPPORT_HAS_DESKTOP_APPS 1
#endif

namespace fs = std::filesystem;

namespace support {

namespace {

std::string gRoot;

// Makes the parent folders first, so callers may name a path whose folder does not exist yet. An
// existing file is replaced.
void writeFile(const std::string& path, const std::string& text, bool executable = false) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable) ::chmod(path.c_str(), 0755);
}

// A 16 x 16 blue square.
constexpr const char* kIconPNG =
    "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR4nGPQqLhDEmIY1TCqYfhqAABRG3wQbBdaDQAAAABJRU5ErkJggg==";

struct Handler {
    const char* name;
    const char* title;
    const char* mimeTypes;
    const char* field; // %u or %F
    bool icon;
};
// Order counts where two entries share a type: player stands before editor and so comes first in
// the index for video/mp4.
const Handler kHandlers[] = {
    {"browser", "Test Browser",
     "x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/itms;x-scheme-handler/itms-apps;"
     "x-scheme-handler/tel;x-scheme-handler/sms;x-scheme-handler/maps;",
     "%u", false},
    {"mail", "Test Mail", "x-scheme-handler/mailto;", "%u", false},
    {"player", "Test Player", "video/mp4;", "%F", true},
    {"editor", "Test Editor", "video/mp4;", "%F", false},
};

std::string logDir() { return gRoot + "/launches"; }

} // namespace

void setUpDesktop() {
    // A second call changes nothing, so the tree and the exit hook are made once.
    if (!gRoot.empty()) return;
    std::string tmpl = temporaryRoot() + "/trovane-desktop-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy. If it
    // fails, gRoot stays empty and the environment is left alone.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return;
    gRoot = buf.data();
    // Registered after gRoot was constructed, so it runs before gRoot is destroyed. The error_code
    // form keeps a failed removal from throwing during exit.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(gRoot, ec);
    });
    std::string dataHome = gRoot + "/data-home", data = gRoot + "/data", config = gRoot + "/config";
    fs::create_directories(logDir());
    fs::create_directories(data);
    fs::create_directories(gRoot + "/config-dirs");
    // The file kinds come from the machine's MIME database; its applications do not.
    std::error_code ec;
    fs::create_directory_symlink("/usr/share/mime", data + "/mime", ec);
    std::string recorder = gRoot + "/bin/record";
    // The script's pid in the file name keeps launches apart. The rename to .launch comes after
    // the text is written, so a reader does not pick up half a record. Opening tel:123 with the
    // browser entry leaves, say, browser-4242.launch holding the one line tel:123.
    writeFile(recorder,
              "#!/bin/sh\n"
              "# Records one launch: the handler's name, then one argument per line.\n"
              "name=$1; shift\n"
              "out=\"" + logDir() + "/$name-$$\"\n"
              "printf '%s\\n' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out.launch\"\n",
              true);
    std::string defaults = "[Default Applications]\n";
    // As update-desktop-database writes it: the desktop's index of types to entries.
    std::map<std::string, std::string> index;
    for (const auto& h : kHandlers) {
        std::string id = std::string("trovane-test-") + h.name;
        std::string entry = "[Desktop Entry]\nType=Application\nName=" + std::string(h.title) + "\nExec=" + recorder +
                            " " + h.name + " " + h.field + "\nMimeType=" + h.mimeTypes + "\nTerminal=false\n";
        if (h.icon) entry += "Icon=" + id + "\n";
        writeFile(dataHome + "/applications/" + id + ".desktop", entry);
        if (h.icon) {
            auto png = ns::Base64::decode(kIconPNG).value_or(ns::Bytes());
            writeFile(dataHome + "/icons/hicolor/48x48/apps/" + id + ".png", std::string(png.begin(), png.end()));
        }
        std::string types = h.mimeTypes;
        std::stringstream in(types);
        for (std::string t; std::getline(in, t, ';');) {
            if (t.empty()) continue;
            // For video/mp4 the player and then the editor append, giving
            // "trovane-test-player.desktop;trovane-test-editor.desktop;", while the defaults name
            // the player alone.
            index[t] += id + ".desktop;";
            if (std::string(h.name) != "editor") defaults += t + "=" + id + ".desktop\n";
        }
    }
    std::string cache = "[MIME Cache]\n";
    for (auto& [type, ids] : index) cache += type + "=" + ids + "\n";
    writeFile(dataHome + "/applications/mimeinfo.cache", cache);
    writeFile(config + "/mimeapps.list", defaults);
    // The photo album: a Pictures folder of the tree, emptied before each case.
    fs::create_directories(gRoot + "/Pictures");
    writeFile(config + "/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + gRoot + "/Pictures\"\n");
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (gRoot + "/config-dirs").c_str(), 1);
    // The desktop's own choices (a session's desktop, a browser variable) would pick other programs.
    for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                          "BROWSER", "XDG_SESSION_DESKTOP"})
        ::unsetenv(v);
    ::setenv("GIO_USE_VFS", "local", 1);
    // No printer unless a test starts its own print server.
    ::setenv("CUPS_SERVER", (gRoot + "/no-cups.sock").c_str(), 1);
    // No desktop bus unless a test starts its own (support::SessionBus).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + gRoot + "/no-session-bus").c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + gRoot + "/no-system-bus").c_str(), 1);
#ifdef SUPPORT_HAS_DESKTOP_APPS
    // Runs last, when the variables above already name the private tree.
    sys::DesktopApps::installAsURLOpener();
#endif
}

const std::string& desktopRoot() { return gRoot; }

void clearHandlerLaunches() {
    // With no tree the paths below would be /launches and /Pictures at the root of the real file
    // system.
    if (gRoot.empty()) return;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(logDir(), ec)) fs::remove(e.path(), ec);
    for (auto& e : fs::directory_iterator(gRoot + "/Pictures", ec)) fs::remove_all(e.path(), ec);
}

std::vector<std::vector<std::string>> handlerLaunches(const std::string& handler) {
    std::vector<std::pair<fs::file_time_type, std::vector<std::string>>> found;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(logDir(), ec)) {
        std::string n = e.path().filename().string();
        // The dash keeps a handler from matching a longer name that starts alike; the extension
        // test leaves out .part files still being written.
        if (n.rfind(handler + "-", 0) != 0 || e.path().extension() != ".launch") continue;
        std::ifstream in(e.path());
        std::vector<std::string> args;
        for (std::string line; std::getline(in, line);) args.push_back(line);
        found.emplace_back(fs::last_write_time(e.path(), ec), std::move(args));
    }
    // A rename keeps the modification time, so this is the order in which the records were
    // written. Equal times fall in no fixed order.
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::vector<std::string>> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

bool waitForHandlerLaunches(const std::string& handler, std::size_t count) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Lists the folder again about every 10 ms for up to 20 seconds. More launches than count also
    // satisfy it, and a count of 0 succeeds at once.
    while (std::chrono::steady_clock::now() < until) {
        if (handlerLaunches(handler).size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> desktopEnvironment() {
    std::vector<std::string> out;
    // Variables that are not set are left out. The lines have the form that spawnTestChild and
    // runTestChild take.
    for (const char* v : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "GIO_USE_VFS"})
        if (const char* x = std::getenv(v)) out.push_back(std::string(v) + "=" + x);
    return out;
}

} // namespace support
