#pragma once
// The ring of four PCM slots that a reader thread fills ahead of the audio
// render thread. The render side takes no lock and never sleeps: it reads only
// slots marked ready and hands each used slot back with an atomic store; while
// a seek or a source change refills the ring, and when the reader has fallen
// behind, it renders silence. Decoding happens under the source lock, on the
// reader thread or (the first slot of a new source) on the calling thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "media/AudioTypes.h"

class MDAudioBufferRing {
public:
    static constexpr int kSlots = 4;
    static constexpr std::uint32_t kSlotSamples = 32768; // per buffer: 131072 bytes
    enum SlotState : int { Empty = 0, Ready = 1, End = 2 };

    struct Slot {
        std::atomic<int> state{Empty};
        std::vector<std::int32_t> data[2];
        std::uint32_t buffers = 0;      // 1 or 2
        std::uint32_t channels = 1;     // per buffer: >1 when interleaved
        std::uint32_t samples = 0;      // valid samples per buffer
        std::uint32_t frames() const { return samples / channels; }
    };

    // fill: decodes into the slot (setting buffers, channels, samples); false at
    // the end of the data or after a failure. seek: moves the source to a frame.
    // Both run under the source lock.
    struct Source {
        std::function<bool(Slot&)> fill;
        std::function<bool(std::int64_t)> seek;
        // Interleaved slots carry 32-bit full scale: shifted right by this much into 8.24.
        int shift = 0;
    };

    explicit MDAudioBufferRing(Source source);
    ~MDAudioBufferRing(); // ends the reader thread

    // Caller's thread, render side stopped or excluded: the source lock is held
    // while `change` runs, then the ring starts over at `frame` with slot 0
    // filled at once. Answers whether slot 0 got data.
    bool restart(const std::function<void()>& change, std::int64_t frame);
    // Empties the ring and forgets the source's data until the next restart.
    void clear();
    // Any thread: the reader thread moves the source and refills; the render
    // side plays silence until slot 0 is ready again.
    void seek(std::int64_t frame);
    bool isSeeking() const { return seeking_.load(); }

    // Render thread: fills every buffer of the list with list->mBuffers[0].mDataByteSize / 4
    // frames. NO once the data has ended (the rest zeroed); silence with YES while the
    // ring refills.
    bool render(av::AudioBufferList* list);

    // Frames delivered to the render side since the start (a seek sets it).
    std::int64_t position() const { return position_.load(); }
    std::uint64_t underruns() const { return underruns_.load(); }
    // Nothing left for the reader to do: every slot ready or at the end, no seek pending.
    bool isIdle() const;
    // The source lock, for callers that use the source outside the ring.
    std::recursive_mutex& sourceLock() { return sourceMutex_; }

private:
    void threadMain();
    void excludeRender();
    void resetSlots();
    bool fillAt(int index);

    Source source_;
    Slot slots_[kSlots];
    std::recursive_mutex sourceMutex_; // reader thread and callers, never the render side
    std::counting_semaphore<1 << 30> wake_{0};
    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> seeking_{false};
    std::atomic<bool> renderBusy_{false};
    std::atomic<std::int64_t> pendingSeek_{-1};
    std::atomic<std::int64_t> position_{0};
    std::atomic<std::uint64_t> underruns_{0};
    // Render side; written by others only while the render side is excluded.
    std::atomic<int> current_{0};
    std::atomic<std::uint32_t> offset_{0}; // frames into the current slot
    // Reader side, under the source lock.
    int fillIndex_ = 0;
    bool ended_ = true;
};
