#pragma once
// The receiving side of the X drag-and-drop protocol (XDND, version 5) for one
// window: it takes drags that offer a list of addresses (text/uri-list), asks
// for the list on the drop and hands the dropped local files on. What it cannot
// take (a folder, another machine's file, an address that is no file) is handed
// to the refusal handler by the name the source gave it; the drop counts as taken
// only when a file was.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

class DisplayConnection;
struct DisplayEvent;

class XdndTarget {
public:
    using Handler = std::function<void(const std::vector<std::string>& paths)>;
    using RefusalHandler = std::function<void(const std::vector<std::string>& refused)>;
    XdndTarget(DisplayConnection& connection, std::uint32_t window);
    void setHandler(Handler h) { handler_ = std::move(h); }
    void setRefusalHandler(RefusalHandler h) { refused_ = std::move(h); }
    // Takes the protocol's client messages and the selection's answer; false for other events.
    bool handle(const DisplayEvent& event);
    // The local paths of a text/uri-list (file: addresses without a host or of
    // localhost or this machine's own name).
    static std::vector<std::string> pathsOfURIList(const std::string& list);
    // The entries of a list split into local paths and the entries that are not.
    struct Entries {
        std::vector<std::string> paths, others;
    };
    static Entries entriesOfURIList(const std::string& list);

private:
    void send(std::uint32_t to, std::uint32_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
              std::uint32_t d4);
    DisplayConnection& connection_;
    std::uint32_t window_;
    std::uint32_t aware_, enter_, position_, status_, leave_, drop_, finished_, selection_, copy_, typeList_, uriList_,
        property_;
    std::uint32_t source_ = 0;
    bool acceptable_ = false;
    Handler handler_;
    RefusalHandler refused_;
};

} // namespace ui
