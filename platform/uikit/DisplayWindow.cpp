/*
 * Shows the application's screen in one X window and turns the desktop's input into touches,
 * scrolling, text edits and remote control events. Input is acted on as each event is read, while
 * exposure and changes of visibility or focus are only marked; the end of the run-loop turn
 * settles those marks and draws at most one frame. Pointer positions go from pixels to display
 * points, then to screen points, then to the coordinates of the window that was hit. The shared
 * connection calls in through weak references, and closing gives up the surface, the handler and
 * the X window in that order.
 */
#include "uikit/DisplayWindow.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/Strings.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/Bitmap.h"
#include "uikit/BitmapPrivate.h"
#include "uikit/DesktopClipboard.h"
#include "uikit/DisplayConnectionPrivate.h"
#include "uikit/Event.h"
#include "uikit/NavigationBar.h"
#include "uikit/Screen.h"
#include "uikit/ScrollView.h"
#include "uikit/TextField.h"
#include "uikit/TextView.h"
#include "uikit/Touch.h"
#include "uikit/WebView.h"
#include "uikit/Window.h"
#include "uikit/XdndTarget.h"

namespace ui {

namespace {

// X key symbols we act on.
constexpr std::uint32_t kReturn = 0xff0d, kKeypadEnter = 0xff8d, kBackSpace = 0xff08, kDelete = 0xffff,
                        kTab = 0xff09, kEscape = 0xff1b, kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53,
                        kDown = 0xff54, kHome = 0xff50, kEnd = 0xff57;
constexpr unsigned kShiftMask = XCB_MOD_MASK_SHIFT, kLockMask = XCB_MOD_MASK_LOCK,
                   kControlMask = XCB_MOD_MASK_CONTROL;
// Two presses this close in time and place count as a double tap.
constexpr double kMultiTapSeconds = 0.35;
// In display points, the unit press() measures the distance from the last release in.
constexpr Float kMultiTapDistance = 12;
// Added to a scroll view's content offset for each wheel button press.
constexpr Float kWheelStep = 40;

// The character a key symbol types: Latin-1 symbols are their code points and
// the 0x01000000 range carries any other one; 0 for keys that type nothing.
std::uint32_t characterForKeysym(std::uint32_t sym) {
    // The gap from 0x7f to 0x9f holds control codes and types nothing. For example 0xe9 is
    // returned as it is, 0x010020ac gives 0x20ac, and Return (0xff0d) gives 0.
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return sym;
    if ((sym & 0xff000000) == 0x01000000) return sym & 0x00ffffff;
    return 0;
}

// The front-most window a finger at a screen point lands in, and the view it hits.
std::pair<ns::Ref<Window>, ns::Ref<View>> hitAt(Point screen) {
    // The list is read from its end, the front. A window that yields no hit lets the search go on
    // to the one behind it. hitTest takes window coordinates: with a frame origin of (0, 20), the
    // screen point (50, 100) is tested as (50, 80).
    auto ws = Window::visibleWindows();
    for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
        auto& w = *it;
        if (!w->isUserInteractionEnabled()) continue;
        Point o = w->frame().origin;
        if (auto hit = w->hitTest({screen.x - o.x, screen.y - o.y}, nullptr)) return {w, hit};
    }
    return {nullptr, nullptr};
}

// One hidden or nearly transparent ancestor is enough to hide a view, and a view outside any
// window is not shown either.
bool shown(const View* v) {
    for (const View* a = v; a; a = a->superviewPtr())
        if (a->isHidden() || a->alpha() < 0.01) return false;
    return v->windowPtr() != nullptr;
}

// A visible back button of a navigation bar in the tree (the front-most first).
ns::Ref<Button> findBackButton(View& v) {
    if (v.isHidden() || v.alpha() < 0.01) return nullptr;
    const auto& subs = v.subviews();
    // Subviews are searched before the view itself, last one first, so the deepest front-most bar
    // wins. A hidden branch is cut off above, but the button found still needs shown(), since the
    // bar hands it over without this walk having visited it.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto b = findBackButton(**it)) return b;
    if (auto bar = dynamic_cast<NavigationBar*>(&v))
        if (auto b = bar->backButton(); b && shown(b.get())) return b;
    return nullptr;
}

// _NET_WM_PID with the WM_CLIENT_MACHINE it is valid for, so that the desktop can
// tell which process the window belongs to (and end it when it hangs).
void setProcessProperties(DisplayConnection::Impl& d, xcb_window_t window) {
    xcb_connection_t* c = d.conn;
    // Zero-filled and offered one byte short, so the name is terminated even if gethostname cuts
    // it.
    char host[256] = "";
    if (::gethostname(host, sizeof host - 1) == 0 && *host)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                            std::uint32_t(std::strlen(host)), host);
    xcb_atom_t pidAtom = d.atom("_NET_WM_PID");
    std::uint32_t pid = std::uint32_t(::getpid());
    if (pidAtom != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
}

// A drop that held something the window cannot take says so, naming each.
void sayWhatWasNotTaken(const std::vector<std::string>& refused) {
    std::string names;
    for (auto& r : refused) {
        // An absolute path is shortened to its last part, so "/tmp/song.mp3" is listed as
        // "song.mp3"; other text is listed whole, as is a path whose last part comes out empty.
        std::string name = r.rfind('/', 0) == 0 ? ns::strings::lastPathComponent(r) : r;
        if (name.empty()) name = r;
        names += (names.empty() ? "" : "\n") + name;
    }
    ns::log("display: {} dropped item(s) not taken", refused.size());
    auto alert = ns::make<AlertView>(ns::localized("Not Taken", "Trovane"),
                                     ns::localized("Only files can be dropped here. These were not taken:", "Trovane") +
                                         "\n" + names,
                                     ns::Weak<AlertViewDelegate>(), ns::localized("OK", "Trovane"));
    alert->show();
}

} // namespace

// The window's X state. conn, screen and visual are borrowed from the shared connection and hold
// only as long as connection does; close() lets go of it and clears conn, so methods look at
// closed_ before they use any of these.
struct DisplayWindow::Impl {
    ns::Ref<DisplayConnection> connection;
    DisplayConnection::HandlerId handler = 0;
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_visualtype_t* visual = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t protocols = XCB_ATOM_NONE, deleteWindow = XCB_ATOM_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE, netWmState = XCB_ATOM_NONE, netWmStateHidden = XCB_ATOM_NONE;
    // What the desktop says of the window: unmapped, iconified, without the focus.
    bool unmapped = false, iconic = false, unfocused = false, desktopChanged = false;
    std::unique_ptr<XdndTarget> drops;
    ns::Ref<DesktopClipboard> clipboard;
    cairo_surface_t* surface = nullptr;
    // The size last asked for, which fitToScreen() compares with the screen's to see whether
    // anything has to change.
    int width = 0, height = 0; // pixels
    std::uint8_t minKeycode = 0;
    int symsPerCode = 0;
    std::vector<xcb_keysym_t> keysyms;
    bool exposed = false;
    // The finger held down by the left button.
    ns::Ref<Touch> touch;
    ns::Ref<Window> touchWindow;
    // Negative until a first release, so that the very first press cannot count as a second tap.
    double lastRelease = -1;
    Point lastReleasePoint;
    int lastTapCount = 0;

    void loadKeyboardMapping() {
        const xcb_setup_t* setup = xcb_get_setup(conn);
        minKeycode = setup->min_keycode;
        auto cookie = xcb_get_keyboard_mapping(conn, setup->min_keycode,
                                               std::uint8_t(setup->max_keycode - setup->min_keycode + 1));
        xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(conn, cookie, nullptr);
        // Emptied before the reply is looked at: if the request fails, symsPerCode stays 0 and
        // keysymFor() answers 0 for each key instead of reading an outdated table.
        keysyms.clear();
        symsPerCode = 0;
        if (!r) return;
        symsPerCode = r->keysyms_per_keycode;
        xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
        // A flat table with symsPerCode entries for each key code, starting at minKeycode.
        keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
        std::free(r);
    }

    std::uint32_t keysymFor(std::uint8_t code, unsigned state) const {
        if (symsPerCode <= 0 || code < minKeycode) return 0;
        // The row of this key. With minKeycode 8 and 7 symbols per code, code 38 starts at 30 * 7
        // = 210; entry 210 is the plain symbol and 211 the shifted one. Further columns are not
        // used.
        std::size_t base = std::size_t(code - minKeycode) * std::size_t(symsPerCode);
        if (base >= keysyms.size()) return 0;
        std::uint32_t lower = keysyms[base];
        std::uint32_t upper = symsPerCode > 1 && base + 1 < keysyms.size() ? keysyms[base + 1] : 0;
        // Caps lock flips shift instead of setting it, so both together type a lower-case letter
        // again.
        bool shift = (state & kShiftMask) != 0;
        // Caps lock shifts letters only.
        if ((state & kLockMask) && lower >= 'a' && lower <= 'z') shift = !shift;
        if (shift && upper) return upper;
        // Some rows name only the lower-case letter, so the capital is computed: 'q' (0x71)
        // becomes 0x51, 'Q'.
        if (!upper && shift && lower >= 'a' && lower <= 'z') return lower - 'a' + 'A';
        return lower;
    }

    // WM_STATE Iconic or _NET_WM_STATE holding _NET_WM_STATE_HIDDEN.
    bool readIconic() {
        // Each property read waits for the server's answer, so the second is made only if the
        // first did not already say hidden. A missing or oddly formatted property counts as not
        // hidden.
        bool hidden = false;
        if (wmState != XCB_ATOM_NONE)
            if (auto* r = xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, wmState, wmState, 0, 2),
                                                 nullptr)) {
                if (r->format == 32 && xcb_get_property_value_length(r) >= 4)
                    hidden = *static_cast<const std::uint32_t*>(xcb_get_property_value(r)) == 3; // IconicState
                std::free(r);
            }
        if (!hidden && netWmState != XCB_ATOM_NONE)
            if (auto* r = xcb_get_property_reply(
                    conn, xcb_get_property(conn, 0, window, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr)) {
                auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
                // The length is in bytes: 12 bytes are 3 atoms.
                int n = r->format == 32 ? xcb_get_property_value_length(r) / 4 : 0;
                for (int i = 0; i < n; ++i) hidden |= atoms[i] == netWmStateHidden;
                std::free(r);
            }
        return hidden;
    }

    void setFixedSize(int w, int h) {
        // WM_NORMAL_HINTS: the window keeps the screen's size.
        std::uint32_t hints[18] = {};
        // With equal minimum (words 5 and 6) and maximum (words 7 and 8) a window manager has no
        // other size to offer. The remaining words stay zero and are not flagged, so they say
        // nothing.
        hints[0] = (1u << 4) | (1u << 5); // minimum and maximum size
        hints[5] = hints[7] = std::uint32_t(w);
        hints[6] = hints[8] = std::uint32_t(h);
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                            32, 18, hints);
    }
};

DisplayWindow::DisplayWindow() : impl_(std::make_unique<Impl>()) {}

DisplayWindow::~DisplayWindow() { close(); }

ns::Ref<DisplayWindow> DisplayWindow::open(const char* display, std::function<void()> onClose, std::string* error) {
    auto fail = [&](const std::string& why) -> ns::Ref<DisplayWindow> {
        if (error) *error = why;
        return nullptr;
    };
    auto connection = DisplayConnection::open(display, error);
    if (!connection) return nullptr;
    auto w = ns::make<DisplayWindow>();
    Impl& d = *w->impl_;
    auto& x = connection->impl();
    d.connection = connection;
    d.conn = x.conn;
    d.screen = x.screen;
    d.visual = x.visual;
    xcb_connection_t* conn = d.conn;
    auto screen = Screen::mainScreen();
    Size size = screen->displaySize();
    // Points times scale, rounded: 320 points at scale 1.5 are 480 pixels. X refuses a window with
    // a side of 0, hence the minimum of 1.
    d.width = std::max(1, int(std::lround(size.width * screen->scale())));
    d.height = std::max(1, int(std::lround(size.height * screen->scale())));
    d.window = xcb_generate_id(conn);
    std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    // The values must follow the order of their mask bits, the background before the event mask.
    // Button motion is reported only while a button is held, which is all that dragging needs.
    std::uint32_t values[2] = {d.screen->black_pixel,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_KEY_PRESS |
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE |
                                   XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, d.window, d.screen->root, 0, 0, std::uint16_t(d.width),
                      std::uint16_t(d.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, d.screen->root_visual, mask, values);
    const char title[] = "trovane";
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, d.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    // WM_CLASS is two strings, each with its terminator, so sizeof is passed whole (16 bytes),
    // unlike the title above, which goes without its terminator.
    const char wmClass[] = "trovane\0Trovane";
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, d.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    setProcessProperties(x, d.window);
    d.protocols = x.atom("WM_PROTOCOLS");
    d.deleteWindow = x.atom("WM_DELETE_WINDOW");
    d.wmState = x.atom("WM_STATE");
    d.netWmState = x.atom("_NET_WM_STATE");
    d.netWmStateHidden = x.atom("_NET_WM_STATE_HIDDEN");
    // Announcing WM_DELETE_WINDOW makes the close button arrive as a client message, which
    // handleEvent() turns into lose(). Without it a window manager may simply cut the connection
    // that the other windows share.
    if (d.protocols && d.deleteWindow)
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, d.window, d.protocols, XCB_ATOM_ATOM, 32, 1,
                            &d.deleteWindow);
    d.drops = std::make_unique<XdndTarget>(*connection, d.window);
    d.drops->setRefusalHandler(sayWhatWasNotTaken);
    // Set before the window is mapped, so that a window manager finds the fixed size when it first
    // places the window.
    d.setFixedSize(d.width, d.height);
    d.loadKeyboardMapping();
    xcb_map_window(conn, d.window);
    d.surface = x.createSurface(d.window, d.width, d.height);
    xcb_flush(conn);
    if (xcb_connection_has_error(conn)) {
        w->close();
        return fail("the display refused the window");
    }
    w->onClose_ = std::move(onClose);
    // The window holds the connection and the connection holds these handlers, so they keep only a
    // weak reference; a strong one would keep the window from ever being freed.
    ns::Weak<DisplayWindow> weak = w;
    DisplayConnection::Handler h;
    h.event = [weak](const DisplayEvent& e) {
        auto s = weak.lock();
        return s && s->handleEvent(e);
    };
    h.turnEnded = [weak] {
        auto s = weak.lock();
        if (!s) return;
        // What the desktop said during the turn, once it is all read: a window
        // manager taking the window over unmaps and maps it in one go.
        s->followDesktop();
        // followDesktop() calls into the application, and code run from there may close this
        // window, so its state is looked at again before drawing.
        if (auto again = weak.lock(); again && !again->closed_) again->redraw();
    };
    h.lost = [weak] {
        if (auto s = weak.lock()) s->lose();
    };
    d.handler = connection->addHandler(std::move(h));
    // Copy and paste reach the other programs of the desktop while the window is open.
    d.clipboard = DesktopClipboard::attach(connection);
    return w;
}

void DisplayWindow::close() {
    // Closing happens once, whether it comes from the owner, from lose() or from the destructor.
    // The flag is set before anything is released, so a call that comes back in during the
    // teardown returns here.
    if (closed_) return;
    closed_ = true;
    // The surface draws through the connection, so it goes while the connection is still held.
    DisplayConnection::Impl::destroySurface(impl_->surface);
    // Moved to a local, the connection is already gone from the window's state but stays alive
    // until the handler is removed and the X window destroyed. A lost connection is sent no more
    // requests.
    if (auto c = std::move(impl_->connection)) {
        c->removeHandler(impl_->handler);
        if (!c->isLost() && impl_->window) {
            xcb_destroy_window(impl_->conn, impl_->window);
            xcb_flush(impl_->conn);
        }
    }
    impl_->drops.reset();
    if (auto c = std::move(impl_->clipboard)) c->detach();
    impl_->conn = nullptr;
}

std::uint32_t DisplayWindow::windowId() const { return impl_->window; }

void DisplayWindow::bringToFront() {
    if (closed_ || !impl_->conn) return;
    auto& d = *impl_;
    // Mapping brings back a window that was iconified or withdrawn and changes nothing for one
    // already on show.
    xcb_map_window(d.conn, d.window);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(d.conn, d.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // A window manager decides the focus; the request says it comes from a person's action.
    if (xcb_atom_t active = d.connection->impl().atom("_NET_ACTIVE_WINDOW"); active != XCB_ATOM_NONE) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = d.window;
        ev.type = active;
        ev.data.data32[0] = 2;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root window with the substructure masks because a window manager listens
        // there; the window itself is only named in the message.
        xcb_send_event(d.conn, 0, d.screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    }
    xcb_flush(d.conn);
}

void DisplayWindow::setFileDropHandler(std::function<void(const std::vector<std::string>&)> handler) {
    // After close() there is no drop target left and the handler is dropped.
    if (impl_->drops) impl_->drops->setHandler(std::move(handler));
}

void DisplayWindow::fitToScreen() {
    // Brings the size hints, the X window and Cairo's surface to the main screen's present size,
    // as after a rotation. It needs an open window with a surface; redraw() has checked both
    // before it calls.
    Impl& d = *impl_;
    auto screen = Screen::mainScreen();
    Size size = screen->displaySize();
    int w = std::max(1, int(std::lround(size.width * screen->scale())));
    int h = std::max(1, int(std::lround(size.height * screen->scale())));
    if (w == d.width && h == d.height) return;
    d.width = w;
    d.height = h;
    // The hints go first: they still pin the window to the old size, and a window manager that
    // honours them could refuse the resize.
    d.setFixedSize(w, h);
    std::uint32_t values[2] = {std::uint32_t(w), std::uint32_t(h)};
    xcb_configure_window(d.conn, d.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    // Cairo does not notice that an X window was resized; without this it would go on drawing
    // within the old bounds.
    cairo_xcb_surface_set_size(d.surface, w, h);
}

void DisplayWindow::redraw(bool force) {
    Impl& d = *impl_;
    if (closed_ || !d.surface) return;
    // Done before the generations are compared, because pending layout can itself change what has
    // to be drawn.
    View::layoutPendingViews();
    // Nothing is drawn in a turn without a change. An exposed window is painted even so, since the
    // server has lost its pixels although no view changed.
    if (!force && !d.exposed && View::displayGeneration() == drawnGeneration_) return;
    fitToScreen();
    auto picture = Screen::mainScreen()->render();
    // Drawing lays views out, which may count as changes: what is drawn is current.
    drawnGeneration_ = View::displayGeneration();
    d.exposed = false;
    if (!picture) return;
    cairo_t* cr = cairo_create(d.surface);
    // Replaces the pixels instead of blending, so the last frame does not show through where the
    // picture is translucent.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, BitmapPrivate::surface(*picture), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo first hands its pending drawing to XCB, then XCB sends its buffer; the other way round
    // the frame could wait in the buffer.
    cairo_surface_flush(d.surface);
    xcb_flush(d.conn);
    ++frames_;
}

void DisplayWindow::lose() {
    if (closed_) return;
    ns::log("display: the window was closed or the display went away");
    // Taken out before close() and called last, so the callback finds the window fully closed and
    // may let go of it: no member is touched afterwards.
    auto onClose = std::move(onClose_);
    close();
    if (onClose) onClose();
}

bool DisplayWindow::handleEvent(const DisplayEvent& event) {
    Impl& d = *impl_;
    if (closed_) return false;
    // The code an event sets off may drop the last reference to this window; this one keeps it and
    // d valid until the return.
    ns::Ref<ns::Object> keep = shared_from_this();
    const Float scale = Screen::mainScreen()->scale();
    // Pixels to display points: at scale 2 the pixel (200, 100) is the point (100, 50).
    auto point = [&](int x, int y) { return Point{Float(x) / scale, Float(y) / scale}; };
    double now = ns::Clock::monotonic();
    // Offered first, because drags also arrive as client messages and the case below would claim
    // those addressed to this window.
    if (d.drops && d.drops->handle(event)) return true;
    const xcb_generic_event_t* e = event.event;
    switch (event.kind()) {
    case XCB_EXPOSE:
        if (event.as<xcb_expose_event_t>().window != d.window) return false;
        // Only marked: several exposures in one turn lead to a single paint in redraw().
        d.exposed = true;
        break;
    case XCB_BUTTON_PRESS: {
        auto* b = reinterpret_cast<const xcb_button_press_event_t*>(e);
        Point p = point(b->event_x, b->event_y);
        // X reports the wheel as buttons, 4 and 5 for up and down, 6 and 7 for left and right.
        // Their releases are ignored, as only button 1 is the finger.
        if (b->detail == 1) press(p, now);
        else if (b->detail == 4) wheel(p, 0, -kWheelStep);
        else if (b->detail == 5) wheel(p, 0, kWheelStep);
        else if (b->detail == 6) wheel(p, -kWheelStep, 0);
        else if (b->detail == 7) wheel(p, kWheelStep, 0);
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<const xcb_motion_notify_event_t*>(e);
        // Motion arrives while any button is held, but only the left one drags the finger.
        if (m->state & XCB_BUTTON_MASK_1) moveTo(point(m->event_x, m->event_y), now);
        break;
    }
    case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<const xcb_button_release_event_t*>(e);
        if (b->detail == 1) release(point(b->event_x, b->event_y), now, false);
        break;
    }
    case XCB_KEY_PRESS: {
        auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e);
        key(d.keysymFor(k->detail, k->state), k->state);
        break;
    }
    // Not claimed, since the mapping belongs to the whole keyboard and the connection's other
    // handlers must hear of the change too.
    case XCB_MAPPING_NOTIFY: d.loadKeyboardMapping(); return false;
    case XCB_UNMAP_NOTIFY:
        if (event.as<xcb_unmap_notify_event_t>().window != d.window) return false;
        d.unmapped = true;
        d.desktopChanged = true;
        break;
    case XCB_MAP_NOTIFY:
        if (event.as<xcb_map_notify_event_t>().window != d.window) return false;
        d.unmapped = false;
        // Shown again, it has the focus until the desktop says otherwise (without
        // a window manager nobody gives it back).
        d.unfocused = false;
        d.desktopChanged = true;
        break;
    case XCB_PROPERTY_NOTIFY: {
        auto& p = event.as<xcb_property_notify_event_t>();
        if (p.window != d.window) return false;
        // Only noted here; the properties themselves are read once at the end of the turn, however
        // often they changed.
        if (p.atom == d.wmState || p.atom == d.netWmState) d.desktopChanged = true;
        break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        // FocusOut has the same layout as FocusIn, so one cast serves both.
        auto& f = event.as<xcb_focus_in_event_t>();
        if (f.event != d.window) return false;
        // Focus moving inside the window, following the pointer or held by a
        // grab says nothing about the window's own focus.
        if (f.mode == XCB_NOTIFY_MODE_GRAB || f.mode == XCB_NOTIFY_MODE_UNGRAB ||
            f.detail == XCB_NOTIFY_DETAIL_INFERIOR || f.detail == XCB_NOTIFY_DETAIL_POINTER)
            break;
        d.unfocused = event.kind() == XCB_FOCUS_OUT;
        d.desktopChanged = true;
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
        if (m->window != d.window) return false;
        if (m->type == d.protocols && m->data.data32[0] == d.deleteWindow) lose();
        break;
    }
    default: return false;
    }
    return true;
}

void DisplayWindow::followDesktop() {
    Impl& d = *impl_;
    if (closed_ || !d.desktopChanged) return;
    // Cleared before the application is told, so that a change marked during those calls is kept
    // for the next turn.
    d.desktopChanged = false;
    // An unmapped window is hidden whatever its properties say, which saves waiting for them.
    d.iconic = !d.unmapped && d.readIconic();
    bool hidden = d.unmapped || d.iconic;
    ns::Ref<ns::Object> keep = shared_from_this();
    auto app = Application::sharedApplication();
    // Compared with what the application already knows, so the log gets a line only when the state
    // changes.
    if (hidden != app->hasDesktopCondition(Application::DesktopCondition::WindowHidden))
        ns::log("display: the window is {}", hidden ? "hidden" : "shown");
    app->setDesktopCondition(Application::DesktopCondition::WindowUnfocused, d.unfocused);
    app->setDesktopCondition(Application::DesktopCondition::WindowHidden, hidden);
}

// --- the finger ---

void DisplayWindow::press(Point display, double time) {
    Impl& d = *impl_;
    // There is one finger: a press that finds it still down cancels the old touch first, so its
    // window sees that touch end before a new one begins.
    if (d.touch) release(display, time, true);
    Point screen = Screen::mainScreen()->screenPointFromDisplayPoint(display);
    auto app = Application::sharedApplication();
    if (app->isIgnoringInteractionEvents()) return;
    auto [w, hit] = hitAt(screen);
    if (!w) return;
    // A press 0.20 s after the last release and 5 points away is within both limits and raises the
    // count from 1 to 2; another soon after makes 3. Later or farther away it starts again at 1.
    bool again = d.lastRelease >= 0 && time - d.lastRelease < kMultiTapSeconds &&
                 std::hypot(display.x - d.lastReleasePoint.x, display.y - d.lastReleasePoint.y) < kMultiTapDistance;
    int taps = again ? d.lastTapCount + 1 : 1;
    Point o = w->frame().origin;
    d.touch = ns::make<Touch>();
    d.touch->setWindowLocation({screen.x - o.x, screen.y - o.y});
    d.touch->setTapCount(taps);
    d.touch->setWindow(w);
    d.touch->setPhase(TouchPhase::Began);
    d.touch->setTimestamp(time);
    // Moves and the release go to this window even when the pointer has left it.
    d.touchWindow = w;
    d.lastTapCount = taps;
    auto e = ns::make<Event>(EventType::Touches, EventSubtype::None, time);
    e->setTouches({d.touch});
    app->sendEvent(e.get());
}

void DisplayWindow::moveTo(Point display, double time) {
    Impl& d = *impl_;
    // No touch is held when the press hit nothing or came while interaction was off; such a drag
    // is ignored whole.
    if (!d.touch) return;
    Point screen = Screen::mainScreen()->screenPointFromDisplayPoint(display);
    Point o = d.touchWindow->frame().origin;
    d.touch->moveTo({screen.x - o.x, screen.y - o.y});
    d.touch->setPhase(TouchPhase::Moved);
    d.touch->setTimestamp(time);
    auto e = ns::make<Event>(EventType::Touches, EventSubtype::None, time);
    e->setTouches({d.touch});
    // Sent to the window the finger went down in, even while interaction is off.
    d.touchWindow->sendEvent(e.get());
}

void DisplayWindow::release(Point display, double time, bool cancelled) {
    Impl& d = *impl_;
    if (!d.touch) return;
    Point screen = Screen::mainScreen()->screenPointFromDisplayPoint(display);
    Point o = d.touchWindow->frame().origin;
    d.touch->moveTo({screen.x - o.x, screen.y - o.y});
    d.touch->setPhase(cancelled ? TouchPhase::Cancelled : TouchPhase::Ended);
    d.touch->setTimestamp(time);
    auto e = ns::make<Event>(EventType::Touches, EventSubtype::None, time);
    e->setTouches({d.touch});
    // The held touch is given up before the event is sent, so code that starts a new press from
    // there finds no finger down; the local keeps the window alive during the call.
    auto w = std::move(d.touchWindow);
    d.touch = nullptr;
    w->sendEvent(e.get());
    d.lastRelease = time;
    d.lastReleasePoint = display;
}

void DisplayWindow::wheel(Point display, Float dx, Float dy) {
    // The content is not moved by the wheel under a finger that is holding it.
    if (impl_->touch) return;
    Point screen = Screen::mainScreen()->screenPointFromDisplayPoint(display);
    auto [w, hit] = hitAt(screen);
    // Goes from the view that was hit outwards. A scroll view already at its limit in this
    // direction passes the turn on to the next one around it.
    for (View* v = hit.get(); v; v = v->superviewPtr()) {
        auto* sv = dynamic_cast<ScrollView*>(v);
        if (!sv || !sv->isScrollEnabled()) continue;
        Size content = sv->contentSize(), size = sv->bounds().size;
        EdgeInsets in = sv->contentInset();
        Point o = sv->contentOffset();
        // The largest offset: content of 1000 in a view of 400 without insets allows 600, so a
        // step of 40 from 580 stops at 600. Content that fits leaves only the resting offset,
        // -in.top.
        Float maxY = std::max(-in.top, content.height + in.bottom - size.height);
        Float maxX = std::max(-in.left, content.width + in.right - size.width);
        // The wheel's vertical turn scrolls sideways in a view that scrolls only that way.
        if (dx == 0 && content.height + in.top + in.bottom <= size.height && content.width > size.width)
            std::swap(dx, dy);
        Point next{std::clamp(o.x + dx, -in.left, maxX), std::clamp(o.y + dy, -in.top, maxY)};
        if (next == o) continue;
        sv->setContentOffset(next, false);
        return;
    }
}

// --- keys ---

void DisplayWindow::key(std::uint32_t sym, unsigned modifiers) {
    // The key has no symbol in the mapping, or the mapping could not be read.
    if (sym == 0) return;
    // The keyboard's media keys are the headset's buttons.
    switch (sym) {
    case 0x1008FF14: // XF86AudioPlay: one play/pause key on most keyboards
        Application::sharedApplication()->sendRemoteControlEvent(EventSubtype::RemoteControlTogglePlayPause);
        return;
    case 0x1008FF31: // XF86AudioPause
        Application::sharedApplication()->sendRemoteControlEvent(EventSubtype::RemoteControlPause);
        return;
    case 0x1008FF15: // XF86AudioStop
        Application::sharedApplication()->sendRemoteControlEvent(EventSubtype::RemoteControlStop);
        return;
    case 0x1008FF16: // XF86AudioPrev
        Application::sharedApplication()->sendRemoteControlEvent(EventSubtype::RemoteControlPreviousTrack);
        return;
    case 0x1008FF17: // XF86AudioNext
        Application::sharedApplication()->sendRemoteControlEvent(EventSubtype::RemoteControlNextTrack);
        return;
    default: break;
    }
    if ((modifiers & kControlMask) && (sym == kLeft || sym == kRight)) {
        auto key = Window::keyWindow();
        InterfaceOrientation now = key ? key->interfaceOrientation() : InterfaceOrientation::Portrait;
        // Each press turns the device a quarter to that side.
        static constexpr InterfaceOrientation ring[] = {InterfaceOrientation::Portrait,
                                                         InterfaceOrientation::LandscapeRight,
                                                         InterfaceOrientation::PortraitUpsideDown,
                                                         InterfaceOrientation::LandscapeLeft};
        // From Portrait (0), Left gives 1, LandscapeRight, and Right gives 3, LandscapeLeft;
        // adding 3 is one step back without going negative. An orientation not in the ring ends at
        // 4, which counts like Portrait.
        int i = 0;
        while (i < 4 && ring[i] != now) ++i;
        i = (i + (sym == kLeft ? 1 : 3)) % 4;
        Window::rotateWindowsToInterfaceOrientation(ring[i]);
        return;
    }
    // Other Control combinations stop here, so they do not type their letter.
    if (modifiers & kControlMask) return;
    auto responder = Responder::currentFirstResponder();
    auto field = std::dynamic_pointer_cast<TextField>(responder);
    auto text = std::dynamic_pointer_cast<TextView>(responder);
    // Escape taps the front-most visible back button through press() and release(), so the button
    // sees the same events as from a mouse click. Without such a button the key does nothing.
    if (sym == kEscape) {
        if (Application::sharedApplication()->isIgnoringInteractionEvents()) return;
        auto ws = Window::visibleWindows();
        for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
            auto b = findBackButton(**it);
            if (!b) continue;
            // The button's rectangle is in its window's coordinates; adding the window's origin
            // makes it a screen point.
            Rect r = b->convertRectToView(b->bounds(), nullptr);
            Point o = (*it)->frame().origin;
            // The tap goes where the button is on the picture.
            Point display = Screen::mainScreen()->displayPointFromScreenPoint({r.midX() + o.x, r.midY() + o.y});
            double now = ns::Clock::monotonic();
            press(display, now);
            // The time is set slightly later than the press, so the touch has the length of a
            // short tap.
            release(display, now + 0.05, false);
            return;
        }
        return;
    }
    // A field of a page: the page's own key events.
    if (auto web = std::dynamic_pointer_cast<WebView>(responder)) {
        switch (sym) {
        case kReturn:
        case kKeypadEnter: web->pressPageKey(WebPageKey::Return); return;
        case kTab: web->pressPageKey(WebPageKey::Tab); return;
        case kBackSpace: web->pressPageKey(WebPageKey::Backspace); return;
        case kDelete: web->pressPageKey(WebPageKey::Delete); return;
        case kLeft: web->pressPageKey(WebPageKey::Left); return;
        case kRight: web->pressPageKey(WebPageKey::Right); return;
        case kUp: web->pressPageKey(WebPageKey::Up); return;
        case kDown: web->pressPageKey(WebPageKey::Down); return;
        case kHome: web->pressPageKey(WebPageKey::Home); return;
        case kEnd: web->pressPageKey(WebPageKey::End); return;
        default: break;
        }
        // Keys without a character are swallowed: while a page has the focus, nothing reaches the
        // code for native fields below.
        if (std::uint32_t c = characterForKeysym(sym)) {
            std::string s;
            ns::strings::appendUTF8(s, c);
            web->insertPageText(s);
        }
        return;
    }
    // From here on exactly one of the two is set, which input and the cases below rely on when
    // they use text without a check.
    if (!field && !text) return;
    auto input = [&](const std::string& s) {
        if (field) field->insertText(s);
        else text->insertText(s);
    };
    switch (sym) {
    case kReturn:
    case kKeypadEnter: input("\n"); return;
    // A tab is typed into a text view only; in a single field the key does nothing.
    case kTab: if (text) input("\t"); return;
    case kBackSpace:
        if (field) field->deleteBackward();
        else text->deleteBackward();
        return;
    case kDelete: {
        // Forward delete: one step right, then back.
        if (field) {
            // In "abc" with the cursor at 1, it moves to 2 and "b" is deleted. If the cursor does
            // not move, it was at the end, and deleting then would take the character before it.
            std::size_t at = field->selectedLocation();
            field->setSelectedLocation(at + 1);
            if (field->selectedLocation() > at) field->deleteBackward();
        } else {
            ns::Range r = text->selectedRange();
            // An existing selection is deleted as it is; otherwise the next character is selected
            // first.
            if (r.length == 0) text->setSelectedRange({r.location, 1});
            text->deleteBackward();
        }
        return;
    }
    case kLeft:
    case kRight:
    case kHome:
    case kEnd:
    case kUp:
    case kDown: {
        bool back = sym == kLeft || sym == kHome || sym == kUp;
        // Up and Down act like Home and End, going to the start or the end of the whole text.
        bool far = sym == kHome || sym == kEnd || sym == kUp || sym == kDown;
        if (field) {
            std::size_t at = field->selectedLocation();
            // The largest value stands for the end and leaves it to the setter to limit it. Left
            // at 0 stays at 0, as the unsigned position would wrap round.
            std::size_t next = far ? (back ? 0 : std::size_t(-1)) : (back ? (at ? at - 1 : 0) : at + 1);
            field->setSelectedLocation(next);
        } else {
            ns::Range r = text->selectedRange();
            // A selection is left from the side the key points to: with location 3 and length 4,
            // Left goes to 2 and Right to 8.
            std::size_t at = back ? r.location : r.location + r.length;
            std::size_t next = far ? (back ? 0 : std::size_t(-1)) : (back ? (at ? at - 1 : 0) : at + 1);
            text->setSelectedRange({next, 0});
        }
        return;
    }
    default: break;
    }
    // Only keys that type a character get this far with a result; function keys and the like give
    // 0 and are ignored. The code point is inserted as UTF-8, so 0xe9 becomes two bytes.
    std::uint32_t c = characterForKeysym(sym);
    if (!c) return;
    std::string s;
    ns::strings::appendUTF8(s, c);
    input(s);
}

} // namespace ui
