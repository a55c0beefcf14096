#include "uikit/DesktopClipboard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "uikit/DisplayConnectionPrivate.h"
#include "uikit/Image.h"
#include "uikit/Pasteboard.h"

namespace ui {

namespace {

constexpr const char* kText = "public.utf8-plain-text";
constexpr const char* kImage = "public.png";
// Pieces of an incremental transfer, well under any server's request limit.
constexpr std::size_t kChunk = 64 * 1024;
// How long another program may take to answer.
constexpr double kAnswerSeconds = 2;

ns::Weak<DesktopClipboard>& current() {
    static ns::Weak<DesktopClipboard> c;
    return c;
}

} // namespace

struct DesktopClipboard::Impl {
    ns::Ref<DisplayConnection> connection;
    DisplayConnection::HandlerId handler = 0;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, targets = 0, timestamp = 0, multiple = 0, incr = 0, utf8 = 0, textPlainUtf8 = 0,
               text = 0, png = 0, property = 0, atomPair = 0;
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    bool owning = false;
    std::optional<std::string> offeredText;
    ns::Ref<Image> offeredImage;
    std::optional<ns::Bytes> offeredPNG; // encoded on the first request
    // Pictures going out in pieces, by requestor window and property.
    struct Outgoing {
        ns::Bytes data;
        std::size_t sent = 0;
        xcb_atom_t type = 0;
        bool finished = false;
    };
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Outgoing> outgoing;

    xcb_connection_t* conn() { return connection->impl().conn; }

    const ns::Bytes& pngBytes() {
        if (!offeredPNG) offeredPNG = PNGRepresentation(offeredImage);
        return *offeredPNG;
    }

    // A server time for the selection: the time of a property change of our own.
    xcb_timestamp_t serverTime() {
        xcb_change_property(conn(), XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0, nullptr);
        auto* e = connection->impl().waitFor(
            [&](const xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                return p->window == window && p->atom == property;
            },
            kAnswerSeconds);
        if (!e) return XCB_CURRENT_TIME;
        xcb_timestamp_t t = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
        std::free(e);
        return t;
    }

    void answer(const xcb_selection_request_event_t& r, xcb_atom_t property) {
        xcb_selection_notify_event_t n;
        std::memset(&n, 0, sizeof n);
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r.time;
        n.requestor = r.requestor;
        n.selection = r.selection;
        n.target = r.target;
        n.property = property;
        xcb_send_event(conn(), 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(conn());
    }

    bool offersText(xcb_atom_t t) const { return offeredText && (t == utf8 || t == textPlainUtf8 || t == text); }

    void request(const xcb_selection_request_event_t& r) {
        // Obsolete clients name no property: the target is the property.
        xcb_atom_t prop = r.property ? r.property : r.target;
        if (!owning || r.selection != clipboard ||
            (r.time != XCB_CURRENT_TIME && ownedSince != XCB_CURRENT_TIME && r.time < ownedSince)) {
            answer(r, XCB_ATOM_NONE);
            return;
        }
        if (r.target == targets) {
            std::vector<xcb_atom_t> list{targets, timestamp};
            if (offeredText) list.insert(list.end(), {utf8, textPlainUtf8, text});
            if (offeredImage) list.push_back(png);
            xcb_change_property(conn(), XCB_PROP_MODE_REPLACE, r.requestor, prop, XCB_ATOM_ATOM, 32,
                                std::uint32_t(list.size()), list.data());
        } else if (r.target == timestamp) {
            xcb_change_property(conn(), XCB_PROP_MODE_REPLACE, r.requestor, prop, XCB_ATOM_INTEGER, 32, 1,
                                &ownedSince);
        } else if (offersText(r.target)) {
            xcb_atom_t type = r.target == text ? utf8 : r.target;
            send(r.requestor, prop, type, ns::Bytes(offeredText->begin(), offeredText->end()));
        } else if (r.target == png && offeredImage) {
            const ns::Bytes& bytes = pngBytes();
            if (bytes.empty()) {
                answer(r, XCB_ATOM_NONE);
                return;
            }
            send(r.requestor, prop, png, bytes);
        } else {
            answer(r, XCB_ATOM_NONE);
            return;
        }
        answer(r, prop);
    }

    // Small data at once; large data announced as INCR and written piece by
    // piece as the requestor deletes each.
    void send(xcb_window_t to, xcb_atom_t prop, xcb_atom_t type, const ns::Bytes& data) {
        if (data.size() <= kChunk) {
            xcb_change_property(conn(), XCB_PROP_MODE_REPLACE, to, prop, type, 8, std::uint32_t(data.size()),
                                data.data());
            return;
        }
        std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(conn(), to, XCB_CW_EVENT_MASK, &events);
        std::uint32_t size = std::uint32_t(data.size());
        xcb_change_property(conn(), XCB_PROP_MODE_REPLACE, to, prop, incr, 32, 1, &size);
        Outgoing o;
        o.data = data;
        o.type = type;
        outgoing[{to, prop}] = std::move(o);
    }

    // The requestor took the last piece (deleted the property): the next one.
    bool nextPiece(const xcb_property_notify_event_t& p) {
        if (p.state != XCB_PROPERTY_DELETE) return false;
        auto it = outgoing.find({p.window, p.atom});
        if (it == outgoing.end()) return false;
        Outgoing& o = it->second;
        std::size_t n = std::min(kChunk, o.data.size() - o.sent);
        xcb_change_property(conn(), XCB_PROP_MODE_REPLACE, p.window, p.atom, o.type, 8, std::uint32_t(n),
                            o.data.data() + o.sent);
        o.sent += n;
        if (n == 0) {
            // The empty piece ends the transfer.
            std::uint32_t none = 0;
            xcb_change_window_attributes(conn(), p.window, XCB_CW_EVENT_MASK, &none);
            outgoing.erase(it);
        }
        xcb_flush(conn());
        return true;
    }

    // Another program's selection converted to target, whole (INCR followed).
    std::optional<ns::Bytes> read(xcb_atom_t target) {
        xcb_delete_property(conn(), window, property);
        xcb_convert_selection(conn(), window, clipboard, target, property, XCB_CURRENT_TIME);
        auto& x = connection->impl();
        auto* e = x.waitFor(
            [&](const xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
                auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
                return n->requestor == window && n->selection == clipboard;
            },
            kAnswerSeconds);
        if (!e) return std::nullopt;
        bool refused = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property == XCB_ATOM_NONE;
        std::free(e);
        if (refused) return std::nullopt;
        xcb_atom_t type = 0;
        auto data = takeProperty(&type);
        if (!data || type != incr) return data;
        // In pieces: each deletion asks for the next; an empty one ends it.
        ns::Bytes whole;
        for (;;) {
            auto* ev = x.waitFor(
                [&](const xcb_generic_event_t* e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                    auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                    return p->window == window && p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
                },
                kAnswerSeconds);
            if (!ev) return std::nullopt;
            std::free(ev);
            auto piece = takeProperty(&type);
            if (!piece) return std::nullopt;
            if (piece->empty()) return whole;
            whole.insert(whole.end(), piece->begin(), piece->end());
        }
    }

    // Reads and deletes our property.
    std::optional<ns::Bytes> takeProperty(xcb_atom_t* type) {
        auto* r = xcb_get_property_reply(
            conn(), xcb_get_property(conn(), 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr);
        if (!r) return std::nullopt;
        *type = r->type;
        auto* v = static_cast<const std::uint8_t*>(xcb_get_property_value(r));
        // The length is in bytes already, whatever the format.
        ns::Bytes out(v, v + xcb_get_property_value_length(r));
        std::free(r);
        xcb_flush(conn());
        return out;
    }
};

DesktopClipboard::DesktopClipboard() : impl_(std::make_unique<Impl>()) {}

DesktopClipboard::~DesktopClipboard() { detach(); }

ns::Ref<DesktopClipboard> DesktopClipboard::attached() { return current().lock(); }

ns::Ref<DesktopClipboard> DesktopClipboard::attach(const ns::Ref<DisplayConnection>& connection) {
    if (!connection || connection->isLost()) return nullptr;
    if (auto old = attached()) old->detach();
    auto c = ns::make<DesktopClipboard>();
    Impl& d = *c->impl_;
    d.connection = connection;
    auto& x = connection->impl();
    d.window = xcb_generate_id(x.conn);
    std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x.conn, XCB_COPY_FROM_PARENT, d.window, x.screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    d.clipboard = x.atom("CLIPBOARD");
    d.targets = x.atom("TARGETS");
    d.timestamp = x.atom("TIMESTAMP");
    d.multiple = x.atom("MULTIPLE");
    d.incr = x.atom("INCR");
    d.utf8 = x.atom("UTF8_STRING");
    d.textPlainUtf8 = x.atom("text/plain;charset=utf-8");
    d.text = x.atom("TEXT");
    d.png = x.atom("image/png");
    d.property = x.atom("TROVANE_CLIPBOARD");
    xcb_flush(x.conn);
    ns::Weak<DesktopClipboard> weak = c;
    DisplayConnection::Handler h;
    h.event = [weak](const DisplayEvent& e) {
        auto s = weak.lock();
        if (!s) return false;
        Impl& d = *s->impl_;
        switch (e.kind()) {
        case XCB_SELECTION_REQUEST: {
            auto& r = e.as<xcb_selection_request_event_t>();
            if (r.owner != d.window) return false;
            d.request(r);
            return true;
        }
        case XCB_SELECTION_CLEAR: {
            auto& c = e.as<xcb_selection_clear_event_t>();
            if (c.owner != d.window || c.selection != d.clipboard) return false;
            // Another program copied something: the pasteboard's content is now its.
            d.owning = false;
            d.offeredText.reset();
            d.offeredImage = nullptr;
            d.offeredPNG.reset();
            Pasteboard::generalPasteboard()->desktopClipboardChanged();
            return true;
        }
        case XCB_PROPERTY_NOTIFY: return d.nextPiece(e.as<xcb_property_notify_event_t>());
        default: return false;
        }
    };
    h.lost = [weak] {
        if (auto s = weak.lock()) s->detach();
    };
    d.handler = connection->addHandler(std::move(h));
    current() = c;
    return c;
}

void DesktopClipboard::detach() {
    Impl& d = *impl_;
    if (!d.connection) return;
    if (current().lock().get() == this) current().reset();
    d.connection->removeHandler(d.handler);
    if (!d.connection->isLost()) {
        xcb_destroy_window(d.conn(), d.window);
        xcb_flush(d.conn());
    }
    d.connection = nullptr;
    d.owning = false;
}

bool DesktopClipboard::own(const std::optional<std::string>& text, const ns::Ref<Image>& image) {
    Impl& d = *impl_;
    if (!d.connection || d.connection->isLost()) return false;
    d.offeredText = text;
    d.offeredImage = image;
    d.offeredPNG.reset();
    d.outgoing.clear();
    if (!text && !image) {
        // Nothing to offer: let go of the selection if it is ours.
        if (d.owning) xcb_set_selection_owner(d.conn(), XCB_NONE, d.clipboard, d.ownedSince);
        d.owning = false;
        xcb_flush(d.conn());
        return true;
    }
    d.ownedSince = d.serverTime();
    xcb_set_selection_owner(d.conn(), d.window, d.clipboard, d.ownedSince);
    auto* r = xcb_get_selection_owner_reply(d.conn(), xcb_get_selection_owner(d.conn(), d.clipboard), nullptr);
    d.owning = r && r->owner == d.window;
    std::free(r);
    if (!d.owning) ns::log("clipboard: the display did not give us the clipboard");
    return d.owning;
}

bool DesktopClipboard::ownedElsewhere() {
    Impl& d = *impl_;
    if (!d.connection || d.connection->isLost()) return false;
    auto* r = xcb_get_selection_owner_reply(d.conn(), xcb_get_selection_owner(d.conn(), d.clipboard), nullptr);
    bool elsewhere = r && r->owner != XCB_NONE && r->owner != d.window;
    std::free(r);
    return elsewhere;
}

std::vector<std::string> DesktopClipboard::types() {
    Impl& d = *impl_;
    std::vector<std::string> out;
    if (!d.connection || d.connection->isLost()) return out;
    auto data = d.read(d.targets);
    if (!data) return out;
    std::vector<xcb_atom_t> atoms(data->size() / 4);
    std::memcpy(atoms.data(), data->data(), atoms.size() * 4);
    auto has = [&](xcb_atom_t a) { return std::find(atoms.begin(), atoms.end(), a) != atoms.end(); };
    if (has(d.utf8) || has(d.textPlainUtf8) || has(XCB_ATOM_STRING)) out.push_back(kText);
    if (has(d.png)) out.push_back(kImage);
    return out;
}

std::optional<std::string> DesktopClipboard::text() {
    Impl& d = *impl_;
    if (!d.connection || d.connection->isLost()) return std::nullopt;
    for (xcb_atom_t t : {d.utf8, d.textPlainUtf8})
        if (auto data = d.read(t)) return std::string(data->begin(), data->end());
    // Latin-1 from an old program.
    if (auto data = d.read(XCB_ATOM_STRING)) {
        std::string s;
        for (std::uint8_t c : *data) {
            if (c < 0x80) s += char(c);
            else {
                s += char(0xc0 | (c >> 6));
                s += char(0x80 | (c & 0x3f));
            }
        }
        return s;
    }
    return std::nullopt;
}

std::optional<ns::Bytes> DesktopClipboard::png() {
    Impl& d = *impl_;
    if (!d.connection || d.connection->isLost()) return std::nullopt;
    auto data = d.read(d.png);
    if (!data || data->empty()) return std::nullopt;
    return data;
}

} // namespace ui
