#include "media/SoundDevices.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/Assert.h"
#include "foundation/Date.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "media/AudioSession.h"

namespace av {

namespace {

struct Stream {
    std::uint32_t index = 0;
    std::uint32_t sink = 0;
};

struct Sink {
    std::uint32_t index = 0;
    SoundDevice device;
};

struct Client;

// One complete reading of the server, made on the client thread.
struct Snapshot {
    Client* client = nullptr;
    std::uint64_t generation = 0;
    std::string defaultSink;
    std::vector<Sink> sinks;
    std::vector<Stream> ours;
    int pending = 0;
};

struct Client {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Client thread only (under the loop's lock): the readings under way, owned
    // here so that those a disconnection cuts short go with the client.
    std::vector<std::unique_ptr<Snapshot>> readings;
    std::uint64_t requested = 0;
    std::string preferred;
    bool ready = false, failed = false;
    std::uint64_t epoch = 0;
};

// Main thread only.
struct Model {
    std::unique_ptr<Client> client;
    std::uint64_t epoch = 0;
    std::uint64_t applied = 0;
    bool haveFirst = false;
    std::vector<Sink> sinks;
    std::string current;
    std::vector<std::string> outputs;
};

Model& model() {
    static Model m;
    return m;
}

std::string ourPid() { return std::to_string(getpid()); }

void apply(const Snapshot& snap);

void finishPart(Snapshot* snap) {
    if (--snap->pending > 0) return;
    Client* c = snap->client;
    // Later streams of ours follow the sink the person chose.
    if (!c->preferred.empty()) {
        auto it = std::find_if(snap->sinks.begin(), snap->sinks.end(),
                               [&](const Sink& s) { return s.device.name == c->preferred; });
        if (it != snap->sinks.end())
            for (auto& s : snap->ours)
                if (s.sink != it->index) {
                    if (auto* op = pa_context_move_sink_input_by_index(c->context, s.index, it->index, nullptr, nullptr))
                        pa_operation_unref(op);
                    s.sink = it->index;
                }
    }
    Snapshot copy = *snap;
    copy.client = nullptr;
    std::erase_if(c->readings, [&](const std::unique_ptr<Snapshot>& r) { return r.get() == snap; });
    std::uint64_t epoch = c->epoch;
    ns::dispatch::async(ns::dispatch::mainQueue(), [copy, epoch] {
        if (model().epoch == epoch && model().client) apply(copy);
    });
}

void refresh(Client* c) {
    if (!c->ready) return;
    c->readings.push_back(std::make_unique<Snapshot>());
    Snapshot* snap = c->readings.back().get();
    snap->client = c;
    snap->generation = ++c->requested;
    snap->pending = 3;
    if (auto* op = pa_context_get_server_info(
            c->context,
            [](pa_context*, const pa_server_info* i, void* u) {
                auto* x = static_cast<Snapshot*>(u);
                if (i && i->default_sink_name) x->defaultSink = i->default_sink_name;
                finishPart(x);
            },
            snap))
        pa_operation_unref(op);
    else
        finishPart(snap);
    if (auto* op = pa_context_get_sink_info_list(
            c->context,
            [](pa_context*, const pa_sink_info* i, int eol, void* u) {
                auto* x = static_cast<Snapshot*>(u);
                if (eol) {
                    finishPart(x);
                    return;
                }
                if (!i) return;
                Sink s;
                s.index = i->index;
                s.device.name = i->name ? i->name : "";
                s.device.description = i->description && *i->description ? i->description : s.device.name;
                if (i->active_port) {
                    auto t = i->active_port->type;
                    s.device.headphones = t == PA_DEVICE_PORT_TYPE_HEADPHONES || t == PA_DEVICE_PORT_TYPE_HEADSET ||
                                          t == PA_DEVICE_PORT_TYPE_EARPIECE;
                }
                x->sinks.push_back(std::move(s));
            },
            snap))
        pa_operation_unref(op);
    else
        finishPart(snap);
    if (auto* op = pa_context_get_sink_input_info_list(
            c->context,
            [](pa_context*, const pa_sink_input_info* i, int eol, void* u) {
                auto* x = static_cast<Snapshot*>(u);
                if (eol) {
                    finishPart(x);
                    return;
                }
                if (!i || !i->proplist) return;
                const char* pid = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                if (pid && ourPid() == pid) x->ours.push_back(Stream{i->index, i->sink});
            },
            snap))
        pa_operation_unref(op);
    else
        finishPart(snap);
}

std::vector<std::string> outputsOf(const Snapshot& snap, std::string* current) {
    const Sink* sink = nullptr;
    if (!snap.ours.empty())
        for (auto& s : snap.sinks)
            if (s.index == snap.ours.front().sink) sink = &s;
    if (!sink)
        for (auto& s : snap.sinks)
            if (s.device.name == snap.defaultSink) sink = &s;
    if (!sink) {
        current->clear();
        return {};
    }
    *current = sink->device.name;
    return {sink->device.headphones ? AudioSessionPortHeadphones : AudioSessionPortBuiltInSpeaker};
}

// What the change means for the audio session: the device we played on gone
// (or its headphones pulled) is an old device unavailable; a device that was not
// there before is a new one.
void apply(const Snapshot& snap) {
    Model& m = model();
    std::string current;
    std::vector<std::string> outputs = outputsOf(snap, &current);
    bool first = !m.haveFirst;
    std::vector<Sink> before = m.sinks;
    std::string previous = m.current;
    std::vector<std::string> previousOutputs = m.outputs;
    m.haveFirst = true;
    m.sinks = snap.sinks;
    m.current = current;
    m.outputs = outputs;
    m.applied = std::max(m.applied, snap.generation);
    auto session = AudioSession::sharedInstance();
    if (first) {
        session->setRouteOutputs(outputs);
        return;
    }
    auto has = [](const std::vector<Sink>& list, const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&](const Sink& s) { return s.device.name == name; });
    };
    auto headphones = [](const std::vector<std::string>& o) {
        return std::find(o.begin(), o.end(), AudioSessionPortHeadphones) != o.end();
    };
    int reason = -1;
    if ((!previous.empty() && !has(snap.sinks, previous)) ||
        (previous == current && headphones(previousOutputs) && !headphones(outputs)))
        reason = AudioSessionRouteChangeReasonOldDeviceUnavailable;
    else if (std::any_of(snap.sinks.begin(), snap.sinks.end(), [&](const Sink& s) { return !has(before, s.device.name); }) ||
             (previous == current && !headphones(previousOutputs) && headphones(outputs)))
        reason = AudioSessionRouteChangeReasonNewDeviceAvailable;
    if (reason >= 0) session->simulateRouteChange(outputs, reason);
    else if (outputs != previousOutputs) session->setRouteOutputs(outputs);
}

void onState(pa_context* ctx, void* u) {
    auto* c = static_cast<Client*>(u);
    switch (pa_context_get_state(ctx)) {
    case PA_CONTEXT_READY:
        c->ready = true;
        pa_context_set_subscribe_callback(
            ctx, [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* u2) { refresh(static_cast<Client*>(u2)); },
            c);
        if (auto* op = pa_context_subscribe(ctx,
                                            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                                   PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD),
                                            nullptr, nullptr))
            pa_operation_unref(op);
        refresh(c);
        pa_threaded_mainloop_signal(c->loop, 0);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        c->ready = false;
        c->failed = true;
        pa_threaded_mainloop_signal(c->loop, 0);
        break;
    default: break;
    }
}

void destroy(std::unique_ptr<Client>& c) {
    if (!c) return;
    if (c->loop) pa_threaded_mainloop_stop(c->loop);
    if (c->context) {
        pa_context_disconnect(c->context);
        pa_context_unref(c->context);
    }
    if (c->loop) pa_threaded_mainloop_free(c->loop);
    c.reset();
}

} // namespace

bool SoundDevices::start(std::string* why) {
    ns::assertMainThread();
    Model& m = model();
    if (m.client) return true;
    auto c = std::make_unique<Client>();
    c->epoch = ++m.epoch;
    c->loop = pa_threaded_mainloop_new();
    if (!c->loop) {
        if (why) *why = "the sound client cannot start";
        return false;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "trovane");
    c->context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->loop), "trovane devices", props);
    pa_proplist_free(props);
    if (!c->context) {
        destroy(c);
        if (why) *why = "the sound client cannot start";
        return false;
    }
    pa_context_set_state_callback(c->context, onState, c.get());
    if (pa_context_connect(c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (why) *why = std::string("no sound server: ") + pa_strerror(pa_context_errno(c->context));
        destroy(c);
        return false;
    }
    pa_threaded_mainloop_lock(c->loop);
    if (pa_threaded_mainloop_start(c->loop) < 0) {
        pa_threaded_mainloop_unlock(c->loop);
        destroy(c);
        if (why) *why = "the sound client cannot start";
        return false;
    }
    // The connection to a local server is made at once or refused.
    while (!c->ready && !c->failed) pa_threaded_mainloop_wait(c->loop);
    bool ok = c->ready;
    std::string reason = ok ? "" : std::string("no sound server: ") + pa_strerror(pa_context_errno(c->context));
    pa_threaded_mainloop_unlock(c->loop);
    if (!ok) {
        destroy(c);
        if (why) *why = reason;
        return false;
    }
    m.haveFirst = false;
    m.applied = 0;
    m.client = std::move(c);
    return true;
}

void SoundDevices::stop() {
    Model& m = model();
    ++m.epoch;
    destroy(m.client);
    m.sinks.clear();
    m.current.clear();
    m.outputs.clear();
    m.haveFirst = false;
}

bool SoundDevices::isRunning() { return model().client != nullptr; }

std::vector<SoundDevice> SoundDevices::devices() {
    std::vector<SoundDevice> out;
    for (auto& s : model().sinks) out.push_back(s.device);
    return out;
}

std::string SoundDevices::currentDevice() { return model().current; }

bool SoundDevices::moveOutputTo(const std::string& sinkName) {
    Model& m = model();
    if (!m.client) return false;
    auto known = std::find_if(m.sinks.begin(), m.sinks.end(), [&](const Sink& s) { return s.device.name == sinkName; });
    if (known == m.sinks.end()) return false;
    Client* c = m.client.get();
    pa_threaded_mainloop_lock(c->loop);
    c->preferred = sinkName;
    // The next reading moves what plays (and whatever starts later).
    refresh(c);
    pa_threaded_mainloop_unlock(c->loop);
    return true;
}

bool SoundDevices::waitForUpdate(double seconds) {
    Model& m = model();
    if (!m.client) return false;
    Client* c = m.client.get();
    pa_threaded_mainloop_lock(c->loop);
    refresh(c);
    std::uint64_t want = c->requested;
    pa_threaded_mainloop_unlock(c->loop);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (m.client && m.applied < want && std::chrono::steady_clock::now() < end)
        ns::RunLoop::main().runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(0.02));
    return m.client && m.applied >= want;
}

} // namespace av
