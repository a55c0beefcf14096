/*
 * Takes the graph's 8.24 slices and plays them, lets them pass in real time, or records them.
 * make() prefers an installed factory, then a PulseAudio stream if a sound server runs, then the
 * null sink. An output is opened before it is written, and write() paces the output thread by
 * blocking, except in the capture. On the PulseAudio path the library's loop thread and the
 * writing thread share PulseStream's flags under the loop lock, and the callbacks signal the loop
 * so that a waiting thread checks its condition again.
 */
#include "media/AudioOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "media/AudioSession.h"
#include "media/SoundServer.h"

namespace av {

namespace {

// Guards the factory, as one thread may replace it while another makes an output.
std::mutex gFactoryMutex;
AudioOutput::Factory gFactory;

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A playback stream on the client library's threaded loop. It plays as "music",
// so that a server that corks music while a call or an alert plays
// (module-role-cork) asks it to: the stream then corks itself and the audio
// session's interruption begins; the uncork request ends it. A stream closed
// while the interruption lasts (the player paused for it) stays connected,
// corked, until the server takes its request back, which ends the interruption.
struct PulseStream : std::enable_shared_from_this<PulseStream> {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool corked = false;       // loop lock
    bool interrupting = false; // loop lock: the server asked for the cork and has not taken it back
    bool parked = false;       // loop lock: only kept for the end of the interruption
    std::shared_ptr<PulseStream> keep; // while parked

    // The callbacks are cleared before disconnecting, because the state change would otherwise
    // call onState on an object being destroyed. The lock is given back before the stop, which
    // waits for the loop thread and would hang if that thread still needed the lock. For the same
    // reason this must not run on the loop thread.
    ~PulseStream() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            pa_stream_set_event_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Needs the loop lock or the loop thread. A stream still being created counts as good, and so
    // does a missing one as long as the context is.
    bool broken() const {
        return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
               (stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)));
    }
    void cork(bool on) {
        corked = on;
        // Nobody waits for the server's answer: dropping the reference gives up only the handle,
        // and the request still goes out. The flag above therefore changes at once, ahead of the
        // server.
        if (pa_operation* op = pa_stream_cork(stream, on ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    }
    // Loop thread: a parked stream lets itself go from the main queue (a loop is not freed from its own thread).
    void release() {
        // A stream that still belongs to its output is left alone. For a parked one, keep is a
        // reference to itself, and moving it out breaks that cycle.
        if (!parked || !keep) return;
        auto self = std::move(keep);
        ns::dispatch::async(ns::dispatch::mainQueue(), [self] {});
    }

    static void onState(void* u) {
        auto* s = static_cast<PulseStream*>(u);
        // A parked stream that lost its connection can get no uncork request any more, so its
        // interruption ends here; otherwise the session would go on counting it. Clearing the flag
        // first means a second state change, from the context after the stream, reports nothing.
        if (s->parked && s->broken() && s->interrupting) {
            s->interrupting = false;
            AudioSession::soundServerInterruption(false);
            s->release();
        }
        pa_threaded_mainloop_signal(s->loop, 0);
    }
    static void onEvent(pa_stream*, const char* name, pa_proplist*, void* u) {
        auto* s = static_cast<PulseStream*>(u);
        // The flag makes repeated requests count once: cork, cork, uncork reaches the session as
        // one true and one false, which keeps its count of corked streams right.
        if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0 && !s->interrupting) {
            s->interrupting = true;
            s->cork(true);
            AudioSession::soundServerInterruption(true);
        } else if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_UNCORK) == 0 && s->interrupting) {
            s->interrupting = false;
            // The stream stays corked until the application plays on.
            AudioSession::soundServerInterruption(false);
            s->release();
        }
        pa_threaded_mainloop_signal(s->loop, 0);
    }
};

class PulseAudioOutput : public AudioOutput {
public:
    // An interrupted stream is parked, one that is playing is drained so its queued sound is
    // heard, and any other is dropped at once. A corked stream is not drained, since its queue
    // does not play and the wait could go on indefinitely.
    ~PulseAudioOutput() override {
        if (!s_ || !s_->loop || !s_->stream) return;
        pa_threaded_mainloop_lock(s_->loop);
        if (s_->interrupting && !s_->broken()) {
            s_->parked = true;
            // The stream now owns itself and outlives this output, until release() takes the
            // reference away.
            s_->keep = s_;
        } else if (pa_stream_get_state(s_->stream) == PA_STREAM_READY && !s_->corked) {
            if (pa_operation* op = pa_stream_drain(s_->stream, onDone, s_.get())) {
                // The loop is signalled for other events too, so the state is checked after each
                // wakeup. broken() ends the wait if the server goes away.
                while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !s_->broken())
                    pa_threaded_mainloop_wait(s_->loop);
                pa_operation_unref(op);
            }
        }
        pa_threaded_mainloop_unlock(s_->loop);
    }

    bool open(double rate, std::uint32_t channels) override {
        channels_ = channels;
        rate_ = rate;
        s_ = std::make_shared<PulseStream>();
        PulseStream& s = *s_;
        s.loop = pa_threaded_mainloop_new();
        if (!s.loop) return false;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "trovane");
        s.context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(s.loop), "trovane", props);
        pa_proplist_free(props);
        if (!s.context) return false;
        pa_context_set_state_callback(s.context, [](pa_context*, void* u) { PulseStream::onState(u); }, &s);
        // Without autospawn the library starts no server of its own; if none can be reached,
        // opening fails.
        if (pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            ns::log("audio: no sound server: {}", pa_strerror(pa_context_errno(s.context)));
            return false;
        }
        // Locked before the loop starts, so no callback can signal before the waits below are
        // ready for it. Each wait gives up the lock while it sleeps and holds it again on return.
        pa_threaded_mainloop_lock(s.loop);
        if (pa_threaded_mainloop_start(s.loop) < 0) {
            pa_threaded_mainloop_unlock(s.loop);
            return false;
        }
        while (pa_context_get_state(s.context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(s.context)))
            pa_threaded_mainloop_wait(s.loop);
        bool ok = false;
        if (pa_context_get_state(s.context) == PA_CONTEXT_READY) {
            pa_sample_spec format{PA_SAMPLE_FLOAT32LE, std::uint32_t(rate), std::uint8_t(channels)};
            pa_proplist* streamProps = pa_proplist_new();
            pa_proplist_sets(streamProps, PA_PROP_MEDIA_ROLE, "music");
            s.stream = pa_stream_new_with_proplist(s.context, "music", &format, nullptr, streamProps);
            pa_proplist_free(streamProps);
            if (s.stream) {
                pa_stream_set_state_callback(s.stream, [](pa_stream*, void* u) { PulseStream::onState(u); }, &s);
                // Wakes write() when the server can take more data.
                pa_stream_set_write_callback(
                    s.stream, [](pa_stream*, std::size_t, void* u) { pa_threaded_mainloop_signal(static_cast<PulseStream*>(u)->loop, 0); },
                    &s);
                pa_stream_set_event_callback(s.stream, PulseStream::onEvent, &s);
                if (pa_stream_connect_playback(s.stream, nullptr, nullptr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) == 0) {
                    while (pa_stream_get_state(s.stream) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(s.loop);
                    ok = pa_stream_get_state(s.stream) == PA_STREAM_READY;
                }
            }
        }
        if (!ok) ns::log("audio: the sound server refused a stream: {}", pa_strerror(pa_context_errno(s.context)));
        pa_threaded_mainloop_unlock(s.loop);
        // Only after the unlock, because the destructor takes the lock and stops the loop. With s_
        // empty, write() and flush() do nothing.
        if (!ok) s_.reset();
        return ok;
    }

    void write(const std::int32_t* const* ch, std::uint32_t count, std::uint32_t frames) override {
        if (!s_) return;
        PulseStream& s = *s_;
        // The slices come as one buffer per channel, while the stream wants the channels of a
        // frame side by side.
        buffer_.resize(std::size_t(frames) * channels_);
        for (std::uint32_t i = 0; i < frames; ++i)
            for (std::uint32_t c = 0; c < channels_; ++c) {
                // Dividing by 2^24 turns 8.24 into float: 8388608 becomes 0.5, and 33554432
                // becomes 2.0, which is then clamped to 1.0. If the stream has more channels than
                // the slice, the last one is repeated, so mono fills both sides of a stereo
                // stream. count must be at least 1, as count - 1 would wrap around at zero.
                float v = float(ch[std::min(c, count - 1)][i]) * (1.0f / 16777216.0f);
                buffer_[std::size_t(i) * channels_ + c] = std::clamp(v, -1.0f, 1.0f);
            }
        const char* data = reinterpret_cast<const char*>(buffer_.data());
        std::size_t left = buffer_.size() * sizeof(float);
        pa_threaded_mainloop_lock(s.loop);
        // Writing again after an interruption is the application playing on.
        if (s.corked && !s.interrupting) s.cork(false);
        bool corked = s.corked;
        while (!corked && left > 0 && !s.broken()) {
            std::size_t room = pa_stream_writable_size(s.stream);
            // size_t(-1) is the library's error value and is handled like a full buffer; if the
            // stream has failed, broken() ends the loop.
            if (room == 0 || room == std::size_t(-1)) {
                pa_threaded_mainloop_wait(s.loop);
                // A cork request may have come in while the wait had released the lock. The loop
                // then stops, and the rest of the slice is dropped.
                corked = s.corked;
                continue;
            }
            // A stereo slice of 1024 frames is 8192 bytes; with room for 6000, those go first and
            // the other 2192 follow when there is room.
            std::size_t piece = std::min(room, left);
            // With no free callback given, the library copies the data, so buffer_ can be reused
            // for the next slice.
            if (pa_stream_write(s.stream, data, piece, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                ns::log("audio: writing to the sound server failed: {}", pa_strerror(pa_context_errno(s.context)));
                break;
            }
            data += piece;
            left -= piece;
        }
        // Unlocked before the sleep, so the loop thread can handle an uncork request meanwhile.
        // 1024 frames at 44100 Hz sleep for about 23.2 ms.
        pa_threaded_mainloop_unlock(s.loop);
        // A corked stream takes nothing: the slice passes in real time, as on a device that plays nothing.
        if (corked) std::this_thread::sleep_for(std::chrono::nanoseconds(std::int64_t(double(frames) * 1e9 / rate_)));
    }

    void flush() override {
        if (!s_) return;
        pa_threaded_mainloop_lock(s_->loop);
        if (pa_operation* op = pa_stream_flush(s_->stream, nullptr, nullptr)) pa_operation_unref(op);
        pa_threaded_mainloop_unlock(s_->loop);
    }

private:
    static void onDone(pa_stream*, int, void* u) { pa_threaded_mainloop_signal(static_cast<PulseStream*>(u)->loop, 0); }

    std::shared_ptr<PulseStream> s_;
    std::uint32_t channels_ = 2;
    double rate_ = 44100;
    std::vector<float> buffer_;
};

class CaptureOutput : public AudioOutput {
public:
    explicit CaptureOutput(AudioCapture* c) : c_(c) {}
    bool open(double rate, std::uint32_t channels) override {
        c_->opened(rate, channels);
        return true;
    }
    void write(const std::int32_t* const* ch, std::uint32_t count, std::uint32_t frames) override {
        c_->append(ch, count, frames);
    }
    void willRender(std::uint32_t) override { c_->waitForGate(); }

private:
    // Not owned: the capture must outlive its outputs and the factories it hands out.
    AudioCapture* c_;
};

} // namespace

void AudioOutput::setFactory(Factory factory) {
    std::lock_guard l(gFactoryMutex);
    gFactory = std::move(factory);
}

std::unique_ptr<AudioOutput> AudioOutput::make() {
    {
        std::lock_guard l(gFactoryMutex);
        // Called with the mutex held, so a factory must not call setFactory() or make() itself.
        if (gFactory) return gFactory();
    }
    if (soundServerRuns()) return std::make_unique<PulseAudioOutput>();
    return std::make_unique<NullAudioOutput>();
}

bool NullAudioOutput::open(double rate, std::uint32_t) {
    rate_ = rate;
    due_ = 0;
    return true;
}

// With 1024 frames at 44100 Hz a slice lasts about 23.2 ms. The first write moves due_ one slice
// ahead and returns at once; a second one right after it finds two slices queued and sleeps for
// one.
void NullAudioOutput::write(const std::int32_t* const*, std::uint32_t, std::uint32_t frames) {
    std::int64_t now = steadyNanos();
    // After a pause or a late slice the clock starts again from now, so lost time is not made up
    // by a burst of writes without sleep.
    if (due_ < now) due_ = now;
    due_ += std::int64_t(double(frames) * 1e9 / rate_);
    // Keep about one slice queued, as a device would.
    std::int64_t wait = due_ - now - std::int64_t(double(frames) * 1e9 / rate_);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

double AudioCapture::sampleRate() const {
    std::lock_guard l(mutex_);
    return rate_;
}

std::uint32_t AudioCapture::channels() const {
    std::lock_guard l(mutex_);
    return channels_;
}

std::vector<std::vector<std::int32_t>> AudioCapture::samples() const {
    std::lock_guard l(mutex_);
    return samples_;
}

std::size_t AudioCapture::frames() const {
    std::lock_guard l(mutex_);
    return samples_.empty() ? 0 : samples_[0].size();
}

void AudioCapture::clear() {
    std::lock_guard l(mutex_);
    // The channels stay, only their samples go.
    for (auto& s : samples_) s.clear();
}

AudioOutput::Factory AudioCapture::factory() {
    return [this] { return std::make_unique<CaptureOutput>(this); };
}

void AudioCapture::setGate(std::function<bool()> gate) {
    std::lock_guard l(mutex_);
    gate_ = std::move(gate);
}

void AudioCapture::waitForGate() const {
    std::function<bool()> gate;
    {
        std::lock_guard l(mutex_);
        // Copied so that it runs without the lock: a gate may call frames() or samples(), which
        // take the same mutex.
        gate = gate_;
    }
    if (!gate) return;
    // When the time is up the slice is rendered anyway, so a gate that stays false slows the graph
    // but does not stop it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gate() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void AudioCapture::opened(double rate, std::uint32_t channels) {
    std::lock_guard l(mutex_);
    rate_ = rate;
    channels_ = channels;
    // Samples from an earlier opening are kept and new ones follow them until clear(); reopening
    // with fewer channels discards the surplus ones.
    samples_.resize(channels);
}

void AudioCapture::append(const std::int32_t* const* ch, std::uint32_t count, std::uint32_t frames) {
    std::lock_guard l(mutex_);
    if (samples_.size() < count) samples_.resize(count);
    for (std::uint32_t c = 0; c < count; ++c) samples_[c].insert(samples_[c].end(), ch[c], ch[c] + frames);
}

} // namespace av
