// The window's whole scale factor from the display's density.
#include "uikit/DisplayWindow.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "uikit/Screen.h"

namespace ui {

int DisplayWindow::scaleForResources(const std::string& resources) {
    // Lines of "name:\tvalue"; the last Xft.dpi wins, as in the resource database.
    double dpi = 0;
    std::size_t at = 0;
    while (at < resources.size()) {
        std::size_t end = resources.find('\n', at);
        if (end == std::string::npos) end = resources.size();
        std::string line = resources.substr(at, end - at);
        at = end + 1;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return ch == ' ' || ch == '\t'; }),
                   name.end());
        if (name != "Xft.dpi" && name != "*dpi" && name != "Xft*dpi") continue;
        char* stop = nullptr;
        double v = std::strtod(line.c_str() + colon + 1, &stop);
        if (stop != line.c_str() + colon + 1 && v > 0 && v < 10000) dpi = v;
    }
    if (dpi <= 0) return 0;
    return std::max(1, int(std::lround(dpi / 96.0)));
}

int DisplayWindow::densityScale(const char* display) {
    const char* name = display ? display : std::getenv("DISPLAY");
    if (!name || !*name) return 1;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(name, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return 1;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    int factor = 1;
    if (it.rem) {
        const xcb_screen_t* screen = it.data;
        // The resources live on the first screen's root.
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16), nullptr);
        if (r) {
            std::string text(static_cast<const char*>(xcb_get_property_value(r)),
                             std::size_t(xcb_get_property_value_length(r)));
            factor = std::max(1, scaleForResources(text));
            std::free(r);
        }
        Size size = Screen::mainScreen()->bounds().size;
        while (factor > 1 && (size.width * factor > screen->width_in_pixels ||
                              size.height * factor > screen->height_in_pixels))
            --factor;
    }
    xcb_disconnect(c);
    return factor;
}

} // namespace ui
