#include "support/XdndSource.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "foundation/PercentEscapes.h"

namespace support {

namespace {
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

void message(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
             std::uint32_t d2, std::uint32_t d3, std::uint32_t d4) {
    xcb_client_message_event_t m;
    std::memset(&m, 0, sizeof m);
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = type;
    std::uint32_t d[5] = {d0, d1, d2, d3, d4};
    std::memcpy(m.data.data32, d, sizeof d);
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(c);
}
} // namespace

bool dropFilesOnWindow(const std::string& display, std::uint32_t window, const std::vector<std::string>& paths,
                       const std::function<void()>& pump, std::string* why) {
    std::vector<std::string> uris;
    for (auto& p : paths) uris.push_back("file://" + ns::strings::percentEncodeKeeping(p, "/-._~"));
    return dropURIsOnWindow(display, window, uris, pump, why);
}

bool dropURIsOnWindow(const std::string& display, std::uint32_t window, const std::vector<std::string>& uris,
                      const std::function<void()>& pump, std::string* why) {
    auto fail = [&](const std::string& w) {
        if (why) *why = w;
        return false;
    };
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return fail("no display " + display);
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t source = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, source, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_atom_t enter = atom(c, "XdndEnter"), position = atom(c, "XdndPosition"), status = atom(c, "XdndStatus"),
               drop = atom(c, "XdndDrop"), finished = atom(c, "XdndFinished"), selection = atom(c, "XdndSelection"),
               copy = atom(c, "XdndActionCopy"), uriList = atom(c, "text/uri-list");
    xcb_set_selection_owner(c, source, selection, XCB_CURRENT_TIME);
    std::string list;
    for (auto& u : uris) list += u + "\r\n";

    message(c, window, enter, source, 5u << 24, uriList, 0, 0);
    message(c, window, position, source, 0, (10u << 16) | 10u, XCB_CURRENT_TIME, copy);
    bool accepted = false, sentDrop = false, done = false, taken = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < until) {
        if (pump) pump();
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            if (xcb_connection_has_error(c)) break;
            continue;
        }
        std::uint8_t kind = e->response_type & 0x7f;
        if (kind == XCB_CLIENT_MESSAGE) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (m->type == status && !sentDrop) {
                accepted = (m->data.data32[1] & 1) != 0;
                if (!accepted) done = true;
                else {
                    message(c, window, drop, source, 0, XCB_CURRENT_TIME, 0, 0);
                    sentDrop = true;
                }
            } else if (m->type == finished) {
                taken = (m->data.data32[1] & 1) != 0;
                done = true;
            }
        } else if (kind == XCB_SELECTION_REQUEST) {
            auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
            xcb_selection_notify_event_t n;
            std::memset(&n, 0, sizeof n);
            n.response_type = XCB_SELECTION_NOTIFY;
            n.requestor = r->requestor;
            n.selection = r->selection;
            n.target = r->target;
            n.time = r->time;
            n.property = XCB_ATOM_NONE;
            if (r->target == uriList) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, uriList, 8,
                                    std::uint32_t(list.size()), list.data());
                n.property = r->property;
            }
            xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
            xcb_flush(c);
        }
        std::free(e);
    }
    xcb_destroy_window(c, source);
    xcb_disconnect(c);
    if (!done) return fail("the window did not answer the drop");
    if (!accepted) return fail("the window refused the drag");
    if (!taken) return fail("the window did not take the files");
    return true;
}

} // namespace support
