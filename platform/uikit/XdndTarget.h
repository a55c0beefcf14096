#pragma once
// The receiving side of the X drag-and-drop protocol (XDND, version 5) for one
// window: it takes drags that offer a list of addresses (text/uri-list), asks
// for the list on the drop and hands the dropped local files on.
#include <xcb/xcb.h>

#include <functional>
#include <string>
#include <vector>

namespace ui {

class XdndTarget {
public:
    using Handler = std::function<void(const std::vector<std::string>& paths)>;
    XdndTarget(xcb_connection_t* conn, xcb_window_t window);
    void setHandler(Handler h) { handler_ = std::move(h); }
    // Takes the protocol's client messages and the selection's answer; false for other events.
    bool handle(const xcb_generic_event_t* event);
    // The local paths of a text/uri-list (file: addresses only).
    static std::vector<std::string> pathsOfURIList(const std::string& list);

private:
    void send(xcb_window_t to, xcb_atom_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
              std::uint32_t d4);
    xcb_connection_t* conn_;
    xcb_window_t window_;
    xcb_atom_t aware_, enter_, position_, status_, leave_, drop_, finished_, selection_, copy_, typeList_, uriList_,
        property_;
    xcb_window_t source_ = 0;
    bool acceptable_ = false;
    Handler handler_;
};

} // namespace ui
