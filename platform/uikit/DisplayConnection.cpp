#include "uikit/DisplayConnection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "foundation/Log.h"
#include "uikit/DisplayConnectionPrivate.h"

namespace ui {

namespace {

// Why a connection to the display failed, as xcb reports it.
std::string connectionErrorText(int code, int err) {
    switch (code) {
    case XCB_CONN_ERROR: return std::string("the connection failed: ") + std::strerror(err);
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    case XCB_CONN_CLOSED_PARSE_ERR: return "the display name cannot be read";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
    default: return "error " + std::to_string(code);
    }
}

xcb_visualtype_t* visualOf(const xcb_screen_t* screen) {
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual) return v.data;
    return nullptr;
}

// The open connections by display name.
std::map<std::string, ns::Weak<DisplayConnection>>& connections() {
    static std::map<std::string, ns::Weak<DisplayConnection>> m;
    return m;
}

std::string displayName(const char* display) {
    const char* name = display ? display : std::getenv("DISPLAY");
    return name ? name : "";
}

} // namespace

xcb_atom_t DisplayConnection::Impl::atom(const char* name) {
    auto cookie = xcb_intern_atom(conn, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn, cookie, nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

xcb_generic_event_t* DisplayConnection::Impl::waitFor(const std::function<bool(const xcb_generic_event_t*)>& match,
                                                      double seconds) {
    xcb_flush(conn);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
            if (match(e)) return e;
            held.push_back(e);
        }
        if (xcb_connection_has_error(conn)) return nullptr;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return nullptr;
        pollfd p{xcb_get_file_descriptor(conn), POLLIN, 0};
        ::poll(&p, 1, int(std::min<long long>(left.count(), 100)));
    }
}

cairo_surface_t* DisplayConnection::Impl::createSurface(xcb_window_t window, int width, int height) {
    cairo_surface_t* s = cairo_xcb_surface_create(conn, window, visual, width, height);
    if (!device)
        if (cairo_device_t* d = cairo_surface_get_device(s)) device = cairo_device_reference(d);
    return s;
}

void DisplayConnection::Impl::destroySurface(cairo_surface_t*& surface) {
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
}

DisplayConnection::DisplayConnection() : impl_(std::make_unique<Impl>()) {}

DisplayConnection::~DisplayConnection() {
    auto& loop = ns::RunLoop::main();
    if (fdSource_) loop.removeFd(fdSource_);
    if (observer_) loop.removeObserver(observer_);
    auto& m = connections();
    if (auto it = m.find(name_); it != m.end() && it->second.expired()) m.erase(it);
    // Cairo keeps state per connection; it must let go of it before the
    // connection goes, or a later connection at the same address inherits it.
    if (impl_->device) {
        cairo_device_finish(impl_->device);
        cairo_device_destroy(impl_->device);
    }
    for (auto* e : impl_->held) std::free(e);
    if (impl_->conn) xcb_disconnect(impl_->conn);
}

ns::Ref<DisplayConnection> DisplayConnection::existing(const char* display) {
    auto& m = connections();
    auto it = m.find(displayName(display));
    if (it == m.end()) return nullptr;
    auto c = it->second.lock();
    return c && !c->lost_ ? c : nullptr;
}

ns::Ref<DisplayConnection> DisplayConnection::open(const char* display, std::string* error) {
    auto fail = [&](const std::string& why) -> ns::Ref<DisplayConnection> {
        if (error) *error = why;
        return nullptr;
    };
    std::string name = displayName(display);
    if (name.empty()) return fail("no display");
    if (auto c = existing(name.c_str())) return c;
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(name.c_str(), &screenNumber);
    // A display server started along with the program can refuse the first
    // connections for a moment (a full queue of waiting clients): try again for a second or two.
    for (int attempt = 0; attempt < 20 && conn && xcb_connection_has_error(conn) == XCB_CONN_ERROR; ++attempt) {
        xcb_disconnect(conn);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        conn = xcb_connect(name.c_str(), &screenNumber);
    }
    if (int code = conn ? xcb_connection_has_error(conn) : XCB_CONN_ERROR) {
        int err = errno;
        if (conn) xcb_disconnect(conn);
        return fail("cannot connect to the display " + name + " (" + connectionErrorText(code, err) + ")");
    }
    auto c = ns::make<DisplayConnection>();
    c->name_ = name;
    Impl& d = *c->impl_;
    d.conn = conn;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    d.screen = it.rem ? it.data : nullptr;
    d.visual = d.screen ? visualOf(d.screen) : nullptr;
    if (!d.visual) return fail("the display has no usable visual");
    ns::Weak<DisplayConnection> weak = c;
    c->fdSource_ = ns::RunLoop::main().addFd(xcb_get_file_descriptor(conn), ns::RunLoop::Readable,
                                             [weak](std::uint32_t) {
                                                 if (auto s = weak.lock()) s->handleEvents();
                                             });
    // Once per turn, before the loop sleeps: events read while waiting for a
    // reply are handled, then the pictures follow what changed.
    c->observer_ = ns::RunLoop::main().addObserver(ns::RunLoop::BeforeWaiting, [weak](ns::RunLoop::Activity) {
        auto s = weak.lock();
        if (!s) return;
        s->handleEvents();
        std::vector<std::function<void()>> turns;
        for (auto& [id, h] : s->handlers_)
            if (h.turnEnded) turns.push_back(h.turnEnded);
        for (auto& t : turns) t();
    });
    connections()[name] = c;
    return c;
}

DisplayConnection::HandlerId DisplayConnection::addHandler(Handler handler) {
    HandlerId id = nextHandler_++;
    handlers_.emplace_back(id, std::move(handler));
    return id;
}

void DisplayConnection::removeHandler(HandlerId id) {
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(), [id](auto& p) { return p.first == id; }),
                    handlers_.end());
}

void DisplayConnection::fail() {
    if (lost_) return;
    lost_ = true;
    auto& loop = ns::RunLoop::main();
    if (fdSource_) loop.removeFd(fdSource_);
    fdSource_ = 0;
    std::vector<std::function<void()>> lost;
    for (auto& [id, h] : handlers_)
        if (h.lost) lost.push_back(h.lost);
    for (auto& l : lost) l();
}

void DisplayConnection::handleEvents() {
    if (lost_) return;
    ns::Ref<ns::Object> keep = shared_from_this();
    while (!lost_) {
        xcb_generic_event_t* e = nullptr;
        if (!impl_->held.empty()) {
            e = impl_->held.front();
            impl_->held.pop_front();
        } else {
            e = xcb_poll_for_event(impl_->conn);
        }
        if (!e) break;
        DisplayEvent event{e};
        // Handlers may come and go while one runs: each is looked up again.
        std::vector<HandlerId> ids;
        for (auto& [id, h] : handlers_) ids.push_back(id);
        for (HandlerId id : ids) {
            auto it = std::find_if(handlers_.begin(), handlers_.end(), [id](auto& p) { return p.first == id; });
            if (it == handlers_.end() || !it->second.event) continue;
            auto handle = it->second.event;
            if (handle(event)) break;
        }
        std::free(e);
    }
    if (!lost_ && xcb_connection_has_error(impl_->conn)) fail();
}

} // namespace ui
