#include "VirtualDisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "DesktopServices.h"

extern char** environ;

namespace support {

VirtualDisplay& VirtualDisplay::shared() {
    static VirtualDisplay d;
    return d;
}

VirtualDisplay::VirtualDisplay() {
    if (!toolExists("Xvfb")) return;
    int p[2];
    if (::pipe(p) != 0) return;
    ::fcntl(p[0], F_SETFD, FD_CLOEXEC);
    std::string fd = std::to_string(p[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    pid_ = pid;
    ::close(p[1]);
    std::string number;
    char c;
    while (pid_ > 0 && ::read(p[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(p[0]);
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::vector<std::uint32_t> VirtualDisplay::grab(std::uint32_t window, int& w, int& h) const {
    std::vector<std::uint32_t> out;
    w = h = 0;
    if (name_.empty() || !window) return out;
    xcb_connection_t* c = xcb_connect(name_.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return out;
    }
    auto geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (geo) {
        w = geo->width;
        h = geo->height;
        std::free(geo);
        auto img = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, std::uint16_t(w), std::uint16_t(h), ~0u),
            nullptr);
        if (img) {
            auto* d = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(img));
            int n = xcb_get_image_data_length(img) / 4;
            if (n >= w * h) out.assign(d, d + std::size_t(w) * std::size_t(h));
            std::free(img);
        }
    }
    xcb_disconnect(c);
    return out;
}

} // namespace support
