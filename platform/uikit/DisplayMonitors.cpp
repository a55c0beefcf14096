/*
 * Keeps a list of the display's monitors by asking RandR for it again at each of its
 * notifications, and calls back only when the new list differs from the old one. Setup checks the
 * extension and its version, selects the notifications on the root window and reads a first list
 * before it joins the connection's handlers. Choosing the second screen's monitor works on a plain
 * list and needs no display.
 */
#include "uikit/DisplayMonitors.h"

#include <xcb/randr.h>

#include <cstdlib>

#include "foundation/Log.h"
#include "uikit/DisplayConnectionPrivate.h"

namespace ui {

std::optional<DisplayMonitor> DisplayMonitors::secondOf(const std::vector<DisplayMonitor>& monitors) {
    if (monitors.size() < 2) return std::nullopt;
    // Index 0 stands as main when none is flagged primary. With an empty 0x0 monitor, a primary
    // and a 1280x720 one, main is 1, the empty one is passed over and index 2 is returned.
    std::size_t main = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].primary) {
            main = i;
            break;
        }
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (i != main && monitors[i].width > 0 && monitors[i].height > 0) return monitors[i];
    return std::nullopt;
}

ns::Ref<DisplayMonitors> DisplayMonitors::watch(const ns::Ref<DisplayConnection>& connection, Handler onChange) {
    if (!connection || connection->isLost()) return nullptr;
    auto& x = connection->impl();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.conn, &xcb_randr_id);
    if (!ext || !ext->present) return nullptr;
    auto* version = xcb_randr_query_version_reply(x.conn, xcb_randr_query_version(x.conn, 1, 5), nullptr);
    bool monitorsKnown = version && (version->major_version > 1 || version->minor_version >= 5);
    std::free(version);
    if (!monitorsKnown) return nullptr;
    auto m = ns::make<DisplayMonitors>();
    m->connection_ = connection;
    m->firstEvent_ = ext->first_event;
    m->onChange_ = std::move(onChange);
    xcb_randr_select_input(x.conn, x.screen->root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
    xcb_flush(x.conn);
    m->reload();
    // The connection keeps the handler and this object keeps the connection, so a strong reference
    // here would be a cycle that frees neither.
    ns::Weak<DisplayMonitors> weak = m;
    DisplayConnection::Handler h;
    h.event = [weak](const DisplayEvent& e) {
        auto s = weak.lock();
        if (!s) return false;
        std::uint8_t kind = e.kind();
        if (kind != s->firstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY && kind != s->firstEvent_ + XCB_RANDR_NOTIFY)
            return false;
        auto before = s->monitors_;
        s->reload();
        if (s->monitors_ != before && s->onChange_) {
            // A copy, because the callback may call stop(), which clears onChange_ while it would
            // still be running.
            auto f = s->onChange_;
            f(s->monitors_);
        }
        return true;
    };
    m->handler_ = connection->addHandler(std::move(h));
    return m;
}

DisplayMonitors::~DisplayMonitors() { stop(); }

void DisplayMonitors::stop() {
    if (!connection_) return;
    connection_->removeHandler(handler_);
    connection_ = nullptr;
    onChange_ = nullptr;
}

void DisplayMonitors::reload() {
    auto& x = connection_->impl();
    auto* r = xcb_randr_get_monitors_reply(x.conn, xcb_randr_get_monitors(x.conn, x.screen->root, 1), nullptr);
    // Without a reply the previous list stays, so a failed request does not look like monitors
    // being unplugged.
    if (!r) return;
    std::vector<DisplayMonitor> list;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        DisplayMonitor m;
        auto* name = xcb_get_atom_name_reply(x.conn, xcb_get_atom_name(x.conn, info->name), nullptr);
        if (name) {
            m.name.assign(xcb_get_atom_name_name(name), std::size_t(xcb_get_atom_name_name_length(name)));
            std::free(name);
        }
        m.x = info->x;
        m.y = info->y;
        m.width = info->width;
        m.height = info->height;
        m.primary = info->primary != 0;
        list.push_back(std::move(m));
    }
    std::free(r);
    monitors_ = std::move(list);
}

} // namespace ui
