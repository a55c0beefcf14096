#pragma once
// uikit's own view of the shared X connection: the XCB types behind
// DisplayConnection, for the windows of this library. Not for other libraries.
#include <cairo-xcb.h>
#include <xcb/xcb.h>

#include <deque>
#include <functional>

#include "uikit/DisplayConnection.h"

namespace ui {

struct DisplayEvent {
    const xcb_generic_event_t* event;
    std::uint8_t kind() const { return event->response_type & 0x7f; }
    template <class T>
    const T& as() const {
        return *reinterpret_cast<const T*>(event);
    }
};

struct DisplayConnection::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_visualtype_t* visual = nullptr;
    // Cairo's state for this connection, let go of before the connection closes.
    cairo_device_t* device = nullptr;

    // Events read while waiting for one in particular, handed out on the next pass.
    std::deque<xcb_generic_event_t*> held;

    xcb_atom_t atom(const char* name);
    // Waits up to seconds (real time: the answer comes from another program) for
    // the event match takes, holding back the others; null when none came. The
    // caller frees it.
    xcb_generic_event_t* waitFor(const std::function<bool(const xcb_generic_event_t*)>& match, double seconds);
    // A Cairo surface on a window of the screen's visual.
    cairo_surface_t* createSurface(xcb_window_t window, int width, int height);
    // Lets go of a surface made by createSurface.
    static void destroySurface(cairo_surface_t*& surface);
};

} // namespace ui
