/*
 * Drives an sd-bus connection from the main run loop: open connects and has the descriptor
 * watched, call queues a message, and process dispatches what has arrived, which is when replies
 * reach their callers. After a call or a dispatch, update asks sd-bus again what it waits for, so
 * that the watch and the one-shot timer match its queue and its nearest timeout. A lost connection
 * ends the watching but leaves the object in place.
 */
#include "system/DesktopBusImpl.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "foundation/Assert.h"
#include "foundation/Log.h"

namespace sys {

namespace {

// Heap-held for one call. Once the destroy callback is set the slot owns it, so dropPending frees
// it whether the reply came or the connection closed first.
struct Pending {
    DesktopBus::Reply reply;
};

int onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* p = static_cast<Pending*>(userdata);
    if (!p->reply) return 0;
    // Once: the slot goes with this call.
    auto reply = std::move(p->reply);
    p->reply = nullptr;
    const sd_bus_error* e = sd_bus_message_get_error(m);
    if (e && sd_bus_error_is_set(e)) reply(m, e->name ? e->name : "", e->message ? e->message : "");
    else reply(m, "", "");
    return 0;
}

void dropPending(void* userdata) { delete static_cast<Pending*>(userdata); }

double monotonicSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

std::unique_ptr<DesktopBus> DesktopBus::open(Kind kind, std::string* why) {
    ns::assertMainThread();
    sd_bus* bus = nullptr;
    int r = kind == Kind::Session ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus);
    if (r < 0) {
        if (why) *why = std::string(kind == Kind::Session ? "no session bus" : "no system bus") + " (" + strerror(-r) + ")";
        return nullptr;
    }
    std::unique_ptr<DesktopBus> out(new DesktopBus(bus));
    out->update();
    return out;
}

DesktopBus::DesktopBus(sd_bus* bus) : bus_(bus) {
    source_ = ns::RunLoop::main().addFd(sd_bus_get_fd(bus_), ns::RunLoop::Readable, [this](std::uint32_t) { process(); },
                                        ns::EveryRunLoopMode);
}

DesktopBus::~DesktopBus() {
    if (source_) ns::RunLoop::main().removeFd(source_);
    if (timer_) timer_->invalidate();
    // What was queued last (a release) still goes out.
    if (bus_) sd_bus_flush_close_unref(bus_);
}

bool DesktopBus::isOpen() const { return bus_ && sd_bus_is_open(bus_) > 0; }

bool DesktopBus::call(sd_bus_message* m, Reply reply, double timeout) {
    if (!isOpen() || !m) return false;
    auto* pending = new Pending{std::move(reply)};
    sd_bus_slot* slot = nullptr;
    // sd-bus counts in microseconds: 25 becomes 25000000. The floor of a millisecond keeps a
    // timeout of 0 from reaching sd-bus, which would take it for its own default.
    int r = sd_bus_call_async(bus_, &slot, m, onReply, pending, static_cast<std::uint64_t>(std::max(0.001, timeout) * 1e6));
    if (r < 0) {
        delete pending;
        return false;
    }
    sd_bus_slot_set_destroy_callback(slot, dropPending);
    // The bus keeps the slot until the reply has come (or the connection goes).
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    update();
    return true;
}

void DesktopBus::process() {
    // sd-bus cannot be entered again from one of its own callbacks.
    if (!bus_ || processing_) return;
    processing_ = true;
    int r;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    processing_ = false;
    if (r < 0 && sd_bus_is_open(bus_) <= 0) {
        // Gone: no further events; the owner finds out through isOpen().
        if (source_) ns::RunLoop::main().removeFd(source_);
        source_ = 0;
        if (timer_) timer_->invalidate();
        timer_ = nullptr;
        return;
    }
    update();
}

void DesktopBus::update() {
    if (!bus_ || !source_) return;
    int ev = sd_bus_get_events(bus_);
    std::uint32_t want = ns::RunLoop::Readable;
    // Asked for only while output is queued: a socket is nearly always writable and would keep
    // waking the loop.
    if (ev > 0 && (ev & POLLOUT)) want |= ns::RunLoop::Writable;
    ns::RunLoop::main().modifyFd(source_, want);
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
    std::uint64_t until = 0;
    // The deadline is absolute on the monotonic clock. At 12.0 s with a deadline of 12.5 s the
    // timer fires after 0.501 s, the extra millisecond putting it past the deadline.
    if (sd_bus_get_timeout(bus_, &until) > 0 && until != UINT64_MAX) {
        double after = std::max(0.0, double(until) / 1e6 - monotonicSeconds());
        timer_ = ns::Timer::timer(after + 0.001, false, [this](ns::Timer&) { process(); });
        ns::RunLoop::main().addTimer(timer_, ns::EveryRunLoopMode);
    }
}

} // namespace sys
