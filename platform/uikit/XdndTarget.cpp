/*
 * Announces a window as a drop target and answers the messages of a drag, keeping one current
 * source at a time. An enter message records the source and whether it offers a URI list, position
 * messages are answered from that, and a drop requests the list through the selection. The list
 * arrives later as a selection event, which is split into local files and refused entries,
 * reported back to the source and passed to the handlers. All of this depends on every event being
 * offered to handle() in the order it arrives.
 */
#include "uikit/XdndTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/PercentEscapes.h"
#include "foundation/Strings.h"
#include "uikit/DisplayConnectionPrivate.h"

namespace ui {

namespace {
// Published in the XdndAware property, where sources read which protocol version the window
// speaks.
constexpr std::uint32_t kVersion = 5;
} // namespace

XdndTarget::XdndTarget(DisplayConnection& connection, std::uint32_t window)
    : connection_(connection), window_(window) {
    auto& x = connection.impl();
    auto atom = [&](const char* name) { return x.atom(name); };
    xcb_connection_t* conn = x.conn;
    aware_ = atom("XdndAware");
    enter_ = atom("XdndEnter");
    position_ = atom("XdndPosition");
    status_ = atom("XdndStatus");
    leave_ = atom("XdndLeave");
    drop_ = atom("XdndDrop");
    finished_ = atom("XdndFinished");
    selection_ = atom("XdndSelection");
    copy_ = atom("XdndActionCopy");
    typeList_ = atom("XdndTypeList");
    uriList_ = atom("text/uri-list");
    property_ = atom("TROVANE_DROP");
    // Setting this property is what makes sources consider the window at all, so it comes once the
    // atoms are known.
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, aware_, XCB_ATOM_ATOM, 32, 1, &kVersion);
}

// In the messages sent here the first data word names this window, so the source can tell which
// target is answering; the callers fill the other four. The flush sends the message out at once
// instead of leaving it in the buffer.
void XdndTarget::send(std::uint32_t to, std::uint32_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
                      std::uint32_t d4) {
    xcb_connection_t* conn = connection_.impl().conn;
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
    xcb_send_event(conn, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(conn);
}

bool XdndTarget::handle(const DisplayEvent& e) {
    xcb_connection_t* conn = connection_.impl().conn;
    const xcb_generic_event_t* event = e.event;
    std::uint8_t kind = e.kind();
    if (kind == XCB_SELECTION_NOTIFY) {
        auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        // An answer for another selection, or one that comes after the drag has left, is not
        // consumed.
        if (n->selection != selection_ || !source_) return false;
        std::vector<std::string> paths, refused;
        // No property means the source could not convert the data. Both lists then stay empty, and
        // the source is still told that the drop is finished, without success.
        if (n->property != XCB_ATOM_NONE) {
            // The 1 deletes the property once it has been read to its end. The length counts units
            // of four bytes, so up to 4 MiB of list is fetched.
            auto r = xcb_get_property_reply(
                conn, xcb_get_property(conn, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
            if (r) {
                std::string list(static_cast<const char*>(xcb_get_property_value(r)),
                                 static_cast<std::size_t>(xcb_get_property_value_length(r)));
                auto entries = entriesOfURIList(list);
                paths = std::move(entries.paths);
                refused = std::move(entries.others);
                std::free(r);
            }
        }
        // Only regular files are taken: a folder or a device is named as not taken.
        for (auto it = paths.begin(); it != paths.end();) {
            struct stat st;
            if (::stat(it->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                ++it;
            } else {
                refused.push_back(*it);
                it = paths.erase(it);
            }
        }
        // The source is answered and forgotten before the handlers run, so it does not wait for
        // their work. With one file and one folder dropped, it hears success and both handlers are
        // called.
        send(source_, finished_, paths.empty() ? 0 : 1, paths.empty() ? xcb_atom_t(XCB_ATOM_NONE) : copy_, 0, 0);
        source_ = 0;
        if (!paths.empty() && handler_) handler_(paths);
        if (!refused.empty() && refused_) refused_(refused);
        return true;
    }
    if (kind != XCB_CLIENT_MESSAGE) return false;
    auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
    const std::uint32_t* d = m->data.data32;
    if (m->type == enter_) {
        source_ = d[0];
        // Reset on each enter, so that an earlier drag's offer cannot carry over.
        acceptable_ = false;
        if (d[1] & 1) {
            // More than three types: the list is on the source window.
            auto r = xcb_get_property_reply(
                conn, xcb_get_property(conn, 0, source_, typeList_, XCB_ATOM_ATOM, 0, 256), nullptr);
            if (r) {
                auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
                // The value's length is in bytes and an atom takes four, hence the division.
                for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) acceptable_ |= types[i] == uriList_;
                std::free(r);
            }
        } else {
            // With three types or fewer they stand in the message itself, in words 2 to 4.
            for (int i = 2; i < 5; ++i) acceptable_ |= d[i] == uriList_;
        }
    } else if (m->type == position_) {
        // A message from a source other than the current one is consumed but not answered.
        if (d[0] != source_) return true;
        // Accepted anywhere in the window, as a copy.
        send(source_, status_, acceptable_ ? 1 : 0, 0, 0, acceptable_ ? copy_ : xcb_atom_t(XCB_ATOM_NONE));
    } else if (m->type == leave_) {
        source_ = 0;
    } else if (m->type == drop_) {
        if (d[0] != source_) return true;
        if (!acceptable_) {
            // The source waits for a finished message even after a drop that was not wanted.
            send(source_, finished_, 0, XCB_ATOM_NONE, 0, 0);
            source_ = 0;
        } else {
            // Only asks for the data; d[2] is the drop's timestamp. source_ stays set, because the
            // selection event that brings the list needs it.
            xcb_convert_selection(conn, window_, selection_, uriList_, property_, d[2]);
            xcb_flush(conn);
        }
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> XdndTarget::pathsOfURIList(const std::string& list) { return entriesOfURIList(list).paths; }

XdndTarget::Entries XdndTarget::entriesOfURIList(const std::string& list) {
    Entries out;
    char name[256] = "";
    // One byte is held back so that the name stays terminated. If the name cannot be read, only an
    // empty host and localhost count as local.
    std::string self = ::gethostname(name, sizeof name - 1) == 0 ? ns::strings::lowercase(name) : "";
    std::size_t start = 0;
    while (start < list.size()) {
        auto end = list.find('\n', start);
        std::string line = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Moves on before the line is examined, so each continue below still makes progress; a
        // last line without a newline ends the loop.
        start = end == std::string::npos ? list.size() : end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("file:", 0) != 0) {
            out.others.push_back(line);
            continue;
        }
        std::string rest = line.substr(5);
        // file:///path, file://localhost/path or file://<this machine>/path;
        // another host's file is not ours.
        if (rest.rfind("//", 0) == 0) {
            auto slash = rest.find('/', 2);
            std::string host = ns::strings::lowercase(
                rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2));
            if (!host.empty() && host != "localhost" && host != self) {
                out.others.push_back(line);
                continue;
            }
            rest = slash == std::string::npos ? "" : rest.substr(slash);
        }
        std::string path = ns::strings::percentDecode(rest);
        // An escaped zero byte would end the path early in C calls such as stat, so such an entry
        // is refused, as is a relative path. Refused entries keep their undecoded spelling.
        if (!path.empty() && path[0] == '/' && path.find('\0') == std::string::npos) out.paths.push_back(path);
        else out.others.push_back(line);
    }
    return out;
}

} // namespace ui
