#include "system/DesktopApps.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "uikit/Application.h"

namespace sys {

namespace {

template <class T> struct Unref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T> using GRef = std::unique_ptr<T, Unref<T>>;

bool isFile(const std::string& p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> iconRoots() {
    std::vector<std::string> roots;
    const char* home = g_get_user_data_dir();
    if (home) roots.emplace_back(std::string(home) + "/icons");
    for (const gchar* const* d = g_get_system_data_dirs(); d && *d; ++d) roots.emplace_back(std::string(*d) + "/icons");
    return roots;
}

// A PNG of the themed icon: hicolor sizes near a table row's first, then pixmaps.
std::string iconFile(GIcon* icon) {
    if (!icon) return "";
    if (G_IS_FILE_ICON(icon)) {
        GFile* f = g_file_icon_get_file(G_FILE_ICON(icon));
        char* p = f ? g_file_get_path(f) : nullptr;
        std::string path = p ? p : "";
        g_free(p);
        return isFile(path) ? path : "";
    }
    if (!G_IS_THEMED_ICON(icon)) return "";
    static const char* const sizes[] = {"48x48", "64x64", "32x32", "96x96", "128x128", "256x256", "24x24"};
    for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon)); n && *n; ++n) {
        std::string name = *n;
        if (name.empty()) continue;
        if (name[0] == '/') {
            if (isFile(name)) return name;
            continue;
        }
        for (auto& root : iconRoots())
            for (auto* s : sizes) {
                std::string p = root + "/hicolor/" + s + "/apps/" + name + ".png";
                if (isFile(p)) return p;
            }
        for (const gchar* const* d = g_get_system_data_dirs(); d && *d; ++d) {
            std::string p = std::string(*d) + "/pixmaps/" + name + ".png";
            if (isFile(p)) return p;
        }
    }
    return "";
}

DesktopApps::App describe(GAppInfo* info) {
    DesktopApps::App a;
    if (const char* id = g_app_info_get_id(info)) a.id = id;
    if (const char* n = g_app_info_get_display_name(info)) a.name = n;
    a.iconPath = iconFile(g_app_info_get_icon(info));
    return a;
}

GRef<GAppInfo> appByID(const std::string& id) {
    if (id.empty()) return nullptr;
    return GRef<GAppInfo>(G_APP_INFO(g_desktop_app_info_new(id.c_str())));
}

bool launch(GAppInfo* info, GList* uris, std::string* why) {
    GError* error = nullptr;
    // No launch context: the child gets this process's environment as it is.
    bool ok = g_app_info_launch_uris(info, uris, nullptr, &error);
    if (!ok && why) *why = error && error->message ? error->message : "the application could not be started";
    if (error) g_error_free(error);
    return ok;
}

} // namespace

std::string DesktopApps::schemeOf(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    std::string s = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(s[0]))) return "";
    for (char& c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return "";
        c = static_cast<char>(std::tolower(u));
    }
    return s;
}

std::optional<DesktopApps::App> DesktopApps::defaultForScheme(const std::string& scheme) {
    if (scheme.empty()) return std::nullopt;
    GRef<GAppInfo> info(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
    if (!info) return std::nullopt;
    return describe(info.get());
}

std::string DesktopApps::mimeTypeForFile(const std::string& path) {
    gboolean uncertain = FALSE;
    char* type = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    if (uncertain && isFile(path)) {
        // The name says nothing: the first bytes may.
        guchar head[4096];
        std::size_t n = 0;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            n = std::fread(head, 1, sizeof head, f);
            std::fclose(f);
        }
        g_free(type);
        type = g_content_type_guess(path.c_str(), head, n, &uncertain);
    }
    char* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    std::string out = mime ? mime : "";
    g_free(mime);
    g_free(type);
    return out;
}

std::vector<DesktopApps::App> DesktopApps::appsForFile(const std::string& path) {
    std::vector<App> out;
    std::string mime = mimeTypeForFile(path);
    if (mime.empty()) return out;
    char* type = g_content_type_from_mime_type(mime.c_str());
    if (!type) return out;
    GRef<GAppInfo> def(g_app_info_get_default_for_type(type, FALSE));
    if (def) out.push_back(describe(def.get()));
    GList* all = g_app_info_get_all_for_type(type);
    for (GList* l = all; l; l = l->next) {
        auto* info = G_APP_INFO(l->data);
        App a = describe(info);
        if (std::none_of(out.begin(), out.end(), [&](const App& o) { return o.id == a.id; })) out.push_back(a);
    }
    g_list_free_full(all, g_object_unref);
    g_free(type);
    return out;
}

bool DesktopApps::launchURI(const std::string& appID, const std::string& uri, std::string* why) {
    auto info = appByID(appID);
    if (!info) {
        if (why) *why = "no application " + appID;
        return false;
    }
    GList list{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    return launch(info.get(), &list, why);
}

bool DesktopApps::launchFile(const std::string& appID, const std::string& path, std::string* why) {
    if (!isFile(path)) {
        if (why) *why = "no file " + path;
        return false;
    }
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
        if (why) *why = "no address for " + path;
        return false;
    }
    bool ok = launchURI(appID, uri, why);
    g_free(uri);
    return ok;
}

bool DesktopApps::openURL(const std::string& url, std::string* why) {
    auto app = defaultForScheme(schemeOf(url));
    if (!app) {
        if (why) *why = "no application opens " + schemeOf(url) + " addresses";
        return false;
    }
    return launchURI(app->id, url, why);
}

void DesktopApps::installAsURLOpener() {
    ui::Application::setURLOpener({[](const std::string& url) { return defaultForScheme(schemeOf(url)).has_value(); },
                                   [](const std::string& url) { return openURL(url); }});
}

} // namespace sys
