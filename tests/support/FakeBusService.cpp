#include "support/FakeBusService.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "foundation/Date.h"
#include "foundation/RunLoop.h"

namespace support {

namespace {

FakeBusService* of(void* userdata) { return static_cast<FakeBusService*>(userdata); }

int onInhibitScreenSaver(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char *app = nullptr, *reason = nullptr;
    int r = sd_bus_message_read(m, "ss", &app, &reason);
    if (r < 0) return r;
    std::uint32_t cookie = of(userdata)->nextCookie();
    of(userdata)->record(std::string("Inhibit ") + app + "|" + reason + " -> " + std::to_string(cookie));
    return sd_bus_reply_method_return(m, "u", cookie);
}

int onUnInhibit(sd_bus_message* m, void* userdata, sd_bus_error*) {
    std::uint32_t cookie = 0;
    int r = sd_bus_message_read(m, "u", &cookie);
    if (r < 0) return r;
    of(userdata)->record("UnInhibit " + std::to_string(cookie));
    return sd_bus_reply_method_return(m, "");
}

int onInhibitLogind(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
    if (r < 0) return r;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return -errno;
    of(userdata)->record(std::string("Inhibit ") + what + "|" + who + "|" + why + "|" + mode);
    r = sd_bus_reply_method_return(m, "h", p[1]);
    ::close(p[1]);
    of(userdata)->holdUntilClosed(p[0]);
    return r;
}

int onNotify(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    std::uint32_t replaces = 0;
    int r = sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
    if (r < 0) return r;
    std::string line = std::string("Notify ") + app + "|" + icon + "|" + summary + "|" + body + "|";
    r = sd_bus_message_enter_container(m, 'a', "s");
    if (r < 0) return r;
    const char* action = nullptr;
    bool first = true;
    while ((r = sd_bus_message_read(m, "s", &action)) > 0) {
        line += (first ? "" : ",") + std::string(action);
        first = false;
    }
    if (r < 0) return r;
    sd_bus_message_exit_container(m);
    r = sd_bus_message_skip(m, "a{sv}");
    if (r < 0) return r;
    std::int32_t expire = 0;
    r = sd_bus_message_read(m, "i", &expire);
    if (r < 0) return r;
    of(userdata)->record(line + "|" + std::to_string(expire));
    return sd_bus_reply_method_return(m, "u", of(userdata)->nextCookie());
}

const sd_bus_vtable kScreenSaver[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", onInhibitScreenSaver, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", onUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kLogind[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", onInhibitLogind, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kNotifications[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

FakeBusService::FakeBusService(Kind kind, const std::string& address) : kind_(kind) {
    std::string at = address;
    if (at.empty()) {
        const char* s = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        at = s ? s : "";
    }
    if (at.empty() || sd_bus_new(&bus_) < 0) return;
    if (sd_bus_set_address(bus_, at.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_negotiate_fds(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
        return;
    const char *name = nullptr, *path = nullptr, *interface = nullptr;
    const sd_bus_vtable* table = nullptr;
    switch (kind) {
    case Kind::ScreenSaver:
        name = interface = "org.freedesktop.ScreenSaver";
        path = "/org/freedesktop/ScreenSaver";
        table = kScreenSaver;
        break;
    case Kind::Logind:
        name = "org.freedesktop.login1";
        path = "/org/freedesktop/login1";
        interface = "org.freedesktop.login1.Manager";
        table = kLogind;
        break;
    case Kind::Notifications:
        name = interface = "org.freedesktop.Notifications";
        path = "/org/freedesktop/Notifications";
        table = kNotifications;
        break;
    }
    if (sd_bus_add_object_vtable(bus_, &slot_, path, interface, table, this) < 0) return;
    if (sd_bus_request_name(bus_, name, 0) < 0) return;
    ready_ = true;
    thread_ = std::thread([this] { run(); });
}

FakeBusService::~FakeBusService() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : held_) ::close(fd);
    sd_bus_slot_unref(slot_);
    if (bus_) sd_bus_flush_close_unref(bus_);
}

void FakeBusService::run() {
    while (!stop_) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        std::vector<pollfd> fds{{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}};
        {
            std::lock_guard l(mutex_);
            for (int fd : held_) fds.push_back({fd, POLLIN, 0});
        }
        ::poll(fds.data(), fds.size(), 20);
        for (std::size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents & (POLLHUP | POLLIN | POLLERR)) {
                std::lock_guard l(mutex_);
                ::close(fds[i].fd);
                held_.erase(std::remove(held_.begin(), held_.end(), fds[i].fd), held_.end());
                calls_.push_back("Released");
            }
    }
}

void FakeBusService::record(std::string line) {
    std::lock_guard l(mutex_);
    calls_.push_back(std::move(line));
}

void FakeBusService::holdUntilClosed(int readEnd) {
    std::lock_guard l(mutex_);
    held_.push_back(readEnd);
}

std::vector<std::string> FakeBusService::calls() const {
    std::lock_guard l(mutex_);
    return calls_;
}

bool FakeBusService::waitFor(const std::string& prefix, std::size_t count, double seconds) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        auto list = calls();
        auto n = static_cast<std::size_t>(
            std::count_if(list.begin(), list.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
        if (n >= count) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        ns::RunLoop::main().runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(0.01));
    }
}

} // namespace support
