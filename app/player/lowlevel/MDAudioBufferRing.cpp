/*
 * Moves PCM from a source to the render thread through four slots. The reader thread fills empty
 * slots in ring order, and render() copies them out, empties them and wakes the reader. A slot's
 * state says who owns it: the reader may write an Empty one, the render side may read a Ready one.
 * Seeks and restarts raise seeking_ first, wait for a running render call to leave, and only then
 * reset the slots and indexes.
 */
#include "player/lowlevel/MDAudioBufferRing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

MDAudioBufferRing::MDAudioBufferRing(Source source) : source_(std::move(source)) {
    for (auto& s : slots_) {
        s.data[0].assign(kSlotSamples, 0);
        s.data[1].assign(kSlotSamples, 0);
    }
    // Started in the body, once all members exist: the atomics the thread reads are declared after
    // thread_.
    thread_ = std::thread([this] { threadMain(); });
}

MDAudioBufferRing::~MDAudioBufferRing() {
    // Set before the wake-up, so the thread sees it as soon as it leaves its wait.
    cancelled_ = true;
    wake_.release();
    thread_.join();
}

void MDAudioBufferRing::excludeRender() {
    // seeking_ is set: a render call that starts now plays silence; wait out one in progress.
    while (renderBusy_.load()) std::this_thread::yield();
}

// The render side must be excluded by now, since its current slot and offset are rewritten here.
void MDAudioBufferRing::resetSlots() {
    for (auto& s : slots_) {
        s.state.store(Empty);
        s.samples = 0;
    }
    current_ = 0;
    offset_ = 0;
    fillIndex_ = 0;
}

bool MDAudioBufferRing::fillAt(int index) {
    Slot& s = slots_[index];
    s.samples = 0;
    bool ok = !ended_ && source_.fill && source_.fill(s) && s.samples > 0;
    if (!ok) ended_ = true;
    // The release store publishes the samples and counts written above; render() reads them only
    // after its acquire load of this state.
    s.state.store(ok ? Ready : End, std::memory_order_release);
    return ok;
}

bool MDAudioBufferRing::restart(const std::function<void()>& change, std::int64_t frame) {
    std::lock_guard l(sourceMutex_);
    seeking_ = true;
    excludeRender();
    // Drops a seek still waiting for the old source, which would otherwise move the new one.
    pendingSeek_ = -1;
    if (change) change();
    resetSlots();
    ended_ = false;
    position_ = frame;
    bool ok = fillAt(0);
    fillIndex_ = 1;
    seeking_ = false;
    wake_.release();
    return ok;
}

void MDAudioBufferRing::clear() {
    std::lock_guard l(sourceMutex_);
    seeking_ = true;
    excludeRender();
    pendingSeek_ = -1;
    resetSlots();
    ended_ = true;
    // With every slot at End, render() returns false instead of counting underruns.
    for (auto& s : slots_) s.state.store(End);
    position_ = 0;
    seeking_ = false;
}

void MDAudioBufferRing::seek(std::int64_t frame) {
    // Raised before the request is posted. In the other order the reader could finish the seek and
    // clear the flag before it was set, leaving the ring silent.
    seeking_ = true;
    position_ = frame;
    pendingSeek_ = frame;
    wake_.release();
}

bool MDAudioBufferRing::isIdle() const {
    if (seeking_.load()) return false;
    for (const auto& s : slots_)
        if (s.state.load() == Empty) return false;
    return true;
}

void MDAudioBufferRing::threadMain() {
    while (!cancelled_.load()) {
        (void)wake_.try_acquire_for(std::chrono::milliseconds(100));
        if (cancelled_.load()) break;
        std::lock_guard l(sourceMutex_);
        // Takes the newest request and leaves -1 for none, so several quick seeks cost one refill.
        std::int64_t target = pendingSeek_.exchange(-1);
        if (target >= 0) {
            excludeRender();
            resetSlots();
            // If the source cannot move, ended_ makes fillAt mark slot 0 as End without asking for
            // data.
            ended_ = !(source_.seek && source_.seek(target));
            position_ = target;
            fillAt(0);
            fillIndex_ = 1;
            // A seek asked meanwhile keeps the render side silent.
            if (pendingSeek_.load() < 0) seeking_ = false;
            else wake_.release();
        }
        // Refill in ring order behind the render side.
        for (int n = 0; n < kSlots && !cancelled_.load(); ++n) {
            // Slots filled now would be thrown away by the waiting seek.
            if (pendingSeek_.load() >= 0) break;
            Slot& s = slots_[fillIndex_];
            if (s.state.load(std::memory_order_acquire) != Empty || ended_) break;
            fillAt(fillIndex_);
            fillIndex_ = (fillIndex_ + 1) % kSlots;
        }
        if (ended_) {
            // Slots after the end say so, so the render side stops there.
            for (auto& s : slots_)
                if (s.state.load() == Empty) s.state.store(End, std::memory_order_release);
        }
    }
}

bool MDAudioBufferRing::render(av::AudioBufferList* list) {
    if (!list || list->mNumberBuffers == 0 || !list->mBuffers[0].mData) return false;
    std::uint32_t outBuffers = std::min(list->mNumberBuffers, av::AudioBufferList::kMaxBuffers);
    // Four bytes per sample, one channel per output buffer: 4096 bytes ask for 1024 frames.
    std::uint32_t wanted = list->mBuffers[0].mDataByteSize / 4;
    std::int32_t* out[2] = {static_cast<std::int32_t*>(list->mBuffers[0].mData),
                            outBuffers > 1 ? static_cast<std::int32_t*>(list->mBuffers[1].mData) : nullptr};
    // Zeroed up front, so each early exit below leaves silence in the part not filled.
    for (std::uint32_t b = 0; b < outBuffers; ++b)
        if (out[b]) std::memset(out[b], 0, std::size_t(wanted) * 4);
    // Must come before the look at seeking_. The other side sets seeking_ and then looks at
    // renderBusy_, so at least one of the two notices the other.
    renderBusy_.store(true);
    if (seeking_.load()) {
        renderBusy_.store(false);
        return true;
    }
    std::uint32_t done = 0;
    bool ended = false;
    int cur = current_.load(std::memory_order_relaxed);
    std::uint32_t off = offset_.load(std::memory_order_relaxed);
    while (done < wanted) {
        Slot& s = slots_[cur];
        int st = s.state.load(std::memory_order_acquire);
        if (st == End) {
            ended = true;
            break;
        }
        if (st != Ready) {
            underruns_.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        std::uint32_t frames = s.frames();
        // A slot of 16384 frames read up to 16000 gives 384 of 1024 wanted, and the next slot
        // gives 640. The inner min keeps the unsigned subtraction from wrapping.
        std::uint32_t n = std::min(frames - std::min(off, frames), wanted - done);
        if (s.channels == 1) {
            int shift = source_.shift;
            for (std::uint32_t b = 0; b < outBuffers; ++b) {
                if (!out[b] || b >= s.buffers) continue;
                const std::int32_t* src = s.data[b].data() + off;
                if (shift == 0) std::memcpy(out[b] + done, src, std::size_t(n) * 4);
                else
                    for (std::uint32_t i = 0; i < n; ++i) out[b][done + i] = src[i] >> shift;
            }
        } else {
            // Interleaved: left and right alternate in the one buffer.
            const std::int32_t* src = s.data[0].data() + std::size_t(off) * s.channels;
            int shift = source_.shift;
            for (std::uint32_t i = 0; i < n; ++i) {
                out[0][done + i] = src[std::size_t(i) * s.channels] >> shift;
                if (out[1]) out[1][done + i] = src[std::size_t(i) * s.channels + 1] >> shift;
            }
        }
        done += n;
        off += n;
        if (off >= frames) {
            // Given back only after the last copy, because the reader may overwrite the slot from
            // here on.
            s.state.store(Empty, std::memory_order_release);
            wake_.release();
            cur = (cur + 1) % kSlots;
            off = 0;
        }
    }
    current_.store(cur, std::memory_order_relaxed);
    offset_.store(off, std::memory_order_relaxed);
    // Only real frames count, so the position stands still during silence.
    position_.fetch_add(done, std::memory_order_relaxed);
    renderBusy_.store(false);
    return !ended;
}
