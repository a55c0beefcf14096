#include "uikit/PictureWindow.h"

#include "uikit/BitmapPrivate.h"
#include "uikit/DisplayConnectionPrivate.h"

namespace ui {

struct PictureWindow::Surface {
    cairo_surface_t* surface = nullptr;
};

PictureWindow::PictureWindow() : surface_(std::make_unique<Surface>()) {}

PictureWindow::~PictureWindow() { close(); }

ns::Ref<PictureWindow> PictureWindow::open(const ns::Ref<DisplayConnection>& connection, const std::string& title,
                                           int width, int height, std::function<void()> onClose,
                                           std::function<void()> onTurn, int x, int y) {
    if (!connection || connection->isLost()) return nullptr;
    auto& d = connection->impl();
    auto w = ns::make<PictureWindow>();
    w->connection_ = connection;
    xcb_window_t window = xcb_generate_id(d.conn);
    w->window_ = window;
    std::uint32_t values[2] = {d.screen->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(d.conn, XCB_COPY_FROM_PARENT, window, d.screen->root, std::int16_t(x), std::int16_t(y),
                      std::uint16_t(width),
                      std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, d.screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(d.conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(title.size()), title.c_str());
    const char wmClass[] = "trovane\0Trovane";
    xcb_change_property(d.conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    w->protocols_ = d.atom("WM_PROTOCOLS");
    w->deleteWindow_ = d.atom("WM_DELETE_WINDOW");
    if (w->protocols_ && w->deleteWindow_)
        xcb_change_property(d.conn, XCB_PROP_MODE_REPLACE, window, w->protocols_, XCB_ATOM_ATOM, 32, 1,
                            &w->deleteWindow_);
    xcb_map_window(d.conn, window);
    w->surface_->surface = d.createSurface(window, width, height);
    xcb_flush(d.conn);
    w->exposed_ = true;
    w->onClose_ = std::move(onClose);
    w->onTurn_ = std::move(onTurn);
    ns::Weak<PictureWindow> weak = w;
    auto closing = [weak] {
        auto s = weak.lock();
        if (!s || s->closed_) return;
        if (auto f = s->onClose_) f();
    };
    DisplayConnection::Handler h;
    h.event = [weak, closing](const DisplayEvent& e) {
        auto s = weak.lock();
        if (!s || s->closed_) return false;
        switch (e.kind()) {
        case XCB_EXPOSE:
            if (e.as<xcb_expose_event_t>().window != s->window_) return false;
            s->exposed_ = true;
            return true;
        case XCB_CLIENT_MESSAGE: {
            auto& m = e.as<xcb_client_message_event_t>();
            if (m.window != s->window_) return false;
            // Closing the window is taking the screen away.
            if (m.type == s->protocols_ && m.data.data32[0] == s->deleteWindow_) closing();
            return true;
        }
        default: return false;
        }
    };
    h.turnEnded = [weak] {
        auto s = weak.lock();
        if (s && !s->closed_ && s->onTurn_) {
            auto f = s->onTurn_;
            f();
        }
    };
    h.lost = closing;
    w->handler_ = connection->addHandler(std::move(h));
    return w;
}

void PictureWindow::close() {
    if (closed_) return;
    closed_ = true;
    DisplayConnection::Impl::destroySurface(surface_->surface);
    if (connection_) {
        connection_->removeHandler(handler_);
        auto& d = connection_->impl();
        if (!connection_->isLost() && window_) {
            xcb_destroy_window(d.conn, window_);
            xcb_flush(d.conn);
        }
    }
    connection_ = nullptr;
    window_ = 0;
}

void PictureWindow::show(const Bitmap& picture) {
    if (closed_ || !surface_->surface) return;
    exposed_ = false;
    cairo_t* cr = cairo_create(surface_->surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, BitmapPrivate::surface(picture), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_->surface);
    xcb_flush(connection_->impl().conn);
}

} // namespace ui
