#include "uikit/XdndTarget.h"

#include <cstdlib>
#include <cstring>

#include "foundation/PercentEscapes.h"

namespace ui {

namespace {
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}
constexpr std::uint32_t kVersion = 5;
} // namespace

XdndTarget::XdndTarget(xcb_connection_t* conn, xcb_window_t window) : conn_(conn), window_(window) {
    aware_ = atom(conn, "XdndAware");
    enter_ = atom(conn, "XdndEnter");
    position_ = atom(conn, "XdndPosition");
    status_ = atom(conn, "XdndStatus");
    leave_ = atom(conn, "XdndLeave");
    drop_ = atom(conn, "XdndDrop");
    finished_ = atom(conn, "XdndFinished");
    selection_ = atom(conn, "XdndSelection");
    copy_ = atom(conn, "XdndActionCopy");
    typeList_ = atom(conn, "XdndTypeList");
    uriList_ = atom(conn, "text/uri-list");
    property_ = atom(conn, "TROVANE_DROP");
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, aware_, XCB_ATOM_ATOM, 32, 1, &kVersion);
}

void XdndTarget::send(xcb_window_t to, xcb_atom_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
                      std::uint32_t d4) {
    xcb_client_message_event_t m;
    std::memset(&m, 0, sizeof m);
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = to;
    m.type = type;
    m.data.data32[0] = window_;
    m.data.data32[1] = d1;
    m.data.data32[2] = d2;
    m.data.data32[3] = d3;
    m.data.data32[4] = d4;
    xcb_send_event(conn_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(conn_);
}

bool XdndTarget::handle(const xcb_generic_event_t* event) {
    std::uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_SELECTION_NOTIFY) {
        auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        if (n->selection != selection_ || !source_) return false;
        std::vector<std::string> paths;
        if (n->property != XCB_ATOM_NONE) {
            auto r = xcb_get_property_reply(
                conn_, xcb_get_property(conn_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
            if (r) {
                std::string list(static_cast<const char*>(xcb_get_property_value(r)),
                                 static_cast<std::size_t>(xcb_get_property_value_length(r)));
                paths = pathsOfURIList(list);
                std::free(r);
            }
        }
        send(source_, finished_, paths.empty() ? 0 : 1, paths.empty() ? xcb_atom_t(XCB_ATOM_NONE) : copy_, 0, 0);
        source_ = 0;
        if (!paths.empty() && handler_) handler_(paths);
        return true;
    }
    if (kind != XCB_CLIENT_MESSAGE) return false;
    auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
    const std::uint32_t* d = m->data.data32;
    if (m->type == enter_) {
        source_ = d[0];
        acceptable_ = false;
        if (d[1] & 1) {
            // More than three types: the list is on the source window.
            auto r = xcb_get_property_reply(
                conn_, xcb_get_property(conn_, 0, source_, typeList_, XCB_ATOM_ATOM, 0, 256), nullptr);
            if (r) {
                auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
                for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) acceptable_ |= types[i] == uriList_;
                std::free(r);
            }
        } else {
            for (int i = 2; i < 5; ++i) acceptable_ |= d[i] == uriList_;
        }
    } else if (m->type == position_) {
        if (d[0] != source_) return true;
        // Accepted anywhere in the window, as a copy.
        send(source_, status_, acceptable_ ? 1 : 0, 0, 0, acceptable_ ? copy_ : xcb_atom_t(XCB_ATOM_NONE));
    } else if (m->type == leave_) {
        source_ = 0;
    } else if (m->type == drop_) {
        if (d[0] != source_) return true;
        if (!acceptable_) {
            send(source_, finished_, 0, XCB_ATOM_NONE, 0, 0);
            source_ = 0;
        } else {
            xcb_convert_selection(conn_, window_, selection_, uriList_, property_, d[2]);
            xcb_flush(conn_);
        }
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> XdndTarget::pathsOfURIList(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < list.size()) {
        auto end = list.find('\n', start);
        std::string line = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? list.size() : end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
        if (line.empty() || line[0] == '#' || line.rfind("file:", 0) != 0) continue;
        std::string rest = line.substr(5);
        // file:///path or file://localhost/path; another host's file is not ours.
        if (rest.rfind("//", 0) == 0) {
            auto slash = rest.find('/', 2);
            std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            if (!host.empty() && host != "localhost") continue;
            rest = slash == std::string::npos ? "" : rest.substr(slash);
        }
        std::string path = ns::strings::percentDecode(rest);
        if (!path.empty() && path[0] == '/' && path.find('\0') == std::string::npos) out.push_back(path);
    }
    return out;
}

} // namespace ui
