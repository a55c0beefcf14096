#include "downloads/logic/BPPartWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {
// Beyond this much unwritten data the caller waits for the disk.
constexpr std::size_t kMaxPendingBytes = 8 * 1024 * 1024;
// A part's bytes go to the queue at its end or in batches of this size: one
// wake-up of the queue per part rather than one per delivery.
constexpr std::size_t kFlushAt = 1024 * 1024;
constexpr std::size_t kFirstBuffer = 64 * 1024;
} // namespace

struct BPPartWriter::State {
    std::mutex mutex;
    std::optional<Failure> failure;
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> pendingBytes{0};
    // Touched on the queue only.
    int fd = -1;
    std::string path;
    std::int32_t part = 0;
    std::function<void()> onFailure;

    void fail(int err, bool opening) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        {
            std::lock_guard l(mutex);
            if (!failure) failure = Failure{ns::Error::posix(err, path), part, opening};
        }
        failed = true;
        if (onFailure) ns::dispatch::async(ns::dispatch::mainQueue(), onFailure);
    }
};

BPPartWriter::BPPartWriter(std::function<void()> onFailure)
    : state_(std::make_shared<State>()), queue_(ns::dispatch::createSerialQueue("downloads.part-writer")) {
    state_->onFailure = std::move(onFailure);
}

BPPartWriter::~BPPartWriter() {
    close();
    drain();
}

void BPPartWriter::enqueue(std::function<void(State&)> job) {
    queued_ = true;
    ns::dispatch::async(queue_, [state = state_, job = std::move(job)] { job(*state); });
}

void BPPartWriter::open(const std::string& path, std::int32_t part) {
    flush();
    enqueue([path, part](State& s) {
        if (s.failed) return;
        if (s.fd >= 0) ::close(s.fd);
        s.path = path;
        s.part = part;
        s.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (s.fd < 0) s.fail(errno, true);
    });
}

void BPPartWriter::write(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    if (buffered_.capacity() == 0) buffered_.reserve(std::max(size, kFirstBuffer));
    buffered_.insert(buffered_.end(), data, data + size);
    if (buffered_.size() >= kFlushAt) flush();
}

void BPPartWriter::flush() {
    if (buffered_.empty()) return;
    if (state_->pendingBytes.load() > kMaxPendingBytes) waitForQueue();
    state_->pendingBytes += buffered_.size();
    std::vector<std::uint8_t> bytes;
    bytes.swap(buffered_);
    enqueue([bytes = std::move(bytes)](State& s) {
        s.pendingBytes -= bytes.size();
        if (s.failed || s.fd < 0) return;
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(s.fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                s.fail(n < 0 ? errno : EIO, false);
                return;
            }
            done += std::size_t(n);
        }
    });
}

void BPPartWriter::close() {
    flush();
    enqueue([](State& s) {
        if (s.fd >= 0) ::close(s.fd);
        s.fd = -1;
    });
}

void BPPartWriter::drain() {
    flush();
    waitForQueue();
}

void BPPartWriter::waitForQueue() {
    if (!queued_) return;
    queued_ = false;
    ns::dispatch::sync(queue_, [] {});
}

bool BPPartWriter::hasFailed() const { return state_->failed; }

std::optional<BPPartWriter::Failure> BPPartWriter::takeFailure() {
    // What was queued after the failure is dropped before writing starts again.
    drain();
    std::optional<Failure> out;
    {
        std::lock_guard l(state_->mutex);
        out = std::move(state_->failure);
        state_->failure.reset();
    }
    state_->failed = false;
    return out;
}
