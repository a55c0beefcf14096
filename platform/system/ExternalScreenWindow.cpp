#include "system/ExternalScreenWindow.h"

#include <cairo-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/RunLoop.h"
#include "system/ExternalScreen.h"
#include "uikit/Bitmap.h"
#include "uikit/GraphicsContext.h"
#include "uikit/View.h"

namespace sys {

namespace {

struct Shown {
    std::string display;
    bool following = false;
    ns::NotificationCenter::Token connectToken = 0, disconnectToken = 0;
    xcb_connection_t* conn = nullptr;
    xcb_window_t window = 0;
    xcb_visualtype_t* visual = nullptr;
    cairo_surface_t* surface = nullptr;
    xcb_atom_t protocols = XCB_ATOM_NONE, deleteWindow = XCB_ATOM_NONE;
    ns::RunLoop::SourceId source = 0, observer = 0;
    std::uint64_t drawnGeneration = ~std::uint64_t(0), frames = 0;
    int width = 0, height = 0;
    bool exposed = false;
};

Shown& shown() {
    static Shown s;
    return s;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

void closeWindow() {
    Shown& s = shown();
    auto& loop = ns::RunLoop::main();
    if (s.source) loop.removeFd(s.source);
    if (s.observer) loop.removeObserver(s.observer);
    s.source = s.observer = 0;
    if (s.surface) {
        cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(s.surface));
        cairo_surface_destroy(s.surface);
        if (device) {
            cairo_device_finish(device);
            cairo_device_destroy(device);
        }
    }
    s.surface = nullptr;
    if (s.conn) xcb_disconnect(s.conn);
    s.conn = nullptr;
    s.window = 0;
}

void draw(bool force) {
    Shown& s = shown();
    auto screen = ExternalScreen::connected();
    if (!s.surface || !screen) return;
    ui::View::layoutPendingViews();
    if (!force && !s.exposed && ui::View::displayGeneration() == s.drawnGeneration) return;
    auto bitmap = ui::Bitmap::create(s.width, s.height);
    if (!bitmap) return;
    {
        auto ctx = ui::GraphicsContext::contextForBitmap(bitmap, 1);
        ctx->setFillColor(0, 0, 0, 1);
        ctx->fillRect(ui::Rect(0, 0, s.width, s.height));
        if (auto view = screen->contentView()) view->renderInContext(*ctx);
    }
    bitmap->markDirty();
    s.drawnGeneration = ui::View::displayGeneration();
    s.exposed = false;
    // The bitmap's pixels are laid out as Cairo's ARGB32.
    cairo_surface_t* picture = cairo_image_surface_create_for_data(bitmap->data(), CAIRO_FORMAT_ARGB32,
                                                                   bitmap->width(), bitmap->height(), bitmap->stride());
    cairo_t* cr = cairo_create(s.surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(picture);
    cairo_surface_flush(s.surface);
    xcb_flush(s.conn);
    ++s.frames;
}

void handleEvents() {
    Shown& s = shown();
    bool closeRequested = false;
    while (s.conn) {
        xcb_generic_event_t* e = xcb_poll_for_event(s.conn);
        if (!e) break;
        switch (e->response_type & 0x7f) {
        case XCB_EXPOSE: s.exposed = true; break;
        case XCB_CLIENT_MESSAGE: {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (m->type == s.protocols && m->data.data32[0] == s.deleteWindow) closeRequested = true;
            break;
        }
        default: break;
        }
        std::free(e);
    }
    if (s.conn && xcb_connection_has_error(s.conn)) closeRequested = true;
    // Closing the window is taking the screen away.
    if (closeRequested) ExternalScreen::disconnect();
}

void openWindow() {
    Shown& s = shown();
    auto screen = ExternalScreen::connected();
    if (!screen || s.conn) return;
    int number = 0;
    xcb_connection_t* conn = xcb_connect(s.display.empty() ? nullptr : s.display.c_str(), &number);
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn) xcb_disconnect(conn);
        ns::log("second screen: the display cannot be reached");
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(conn);
    auto it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
    xcb_screen_t* root = it.data;
    xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(root); d.rem && !visual; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == root->root_visual) {
                visual = v.data;
                break;
            }
    if (!visual) {
        xcb_disconnect(conn);
        return;
    }
    s.conn = conn;
    s.visual = visual;
    s.width = std::max(1, int(std::lround(screen->bounds().width())));
    s.height = std::max(1, int(std::lround(screen->bounds().height())));
    s.window = xcb_generate_id(conn);
    std::uint32_t values[2] = {root->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, s.window, root->root, 0, 0, std::uint16_t(s.width),
                      std::uint16_t(s.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, root->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    std::string title = "Trovane: " + screen->name();
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, s.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(title.size()), title.c_str());
    const char wmClass[] = "trovane\0Trovane";
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, s.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    s.protocols = atom(conn, "WM_PROTOCOLS");
    s.deleteWindow = atom(conn, "WM_DELETE_WINDOW");
    if (s.protocols && s.deleteWindow)
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, s.window, s.protocols, XCB_ATOM_ATOM, 32, 1,
                            &s.deleteWindow);
    xcb_map_window(conn, s.window);
    s.surface = cairo_xcb_surface_create(conn, s.window, visual, s.width, s.height);
    xcb_flush(conn);
    s.exposed = true;
    s.drawnGeneration = ~std::uint64_t(0);
    s.source = ns::RunLoop::main().addFd(xcb_get_file_descriptor(conn), ns::RunLoop::Readable,
                                         [](std::uint32_t) { handleEvents(); });
    s.observer = ns::RunLoop::main().addObserver(ns::RunLoop::BeforeWaiting, [](ns::RunLoop::Activity) {
        handleEvents();
        draw(false);
    });
}

} // namespace

void ExternalScreenWindow::follow(const char* display) {
    Shown& s = shown();
    if (s.following) return;
    s.following = true;
    s.display = display ? display : "";
    auto& center = ns::NotificationCenter::defaultCenter();
    s.connectToken = center.addObserver(ExternalScreenDidConnectNotification, ns::Value(), [](const ns::Notification&) {
        // A screen of another size replaces the one shown.
        closeWindow();
        openWindow();
    });
    s.disconnectToken = center.addObserver(ExternalScreenDidDisconnectNotification, ns::Value(),
                                           [](const ns::Notification&) { closeWindow(); });
    if (ExternalScreen::connected()) openWindow();
}

void ExternalScreenWindow::stop() {
    Shown& s = shown();
    if (!s.following) return;
    auto& center = ns::NotificationCenter::defaultCenter();
    center.removeObserver(s.connectToken);
    center.removeObserver(s.disconnectToken);
    s.connectToken = s.disconnectToken = 0;
    s.following = false;
    closeWindow();
}

std::uint32_t ExternalScreenWindow::windowId() { return shown().window; }

std::uint64_t ExternalScreenWindow::framesDrawn() { return shown().frames; }

} // namespace sys
