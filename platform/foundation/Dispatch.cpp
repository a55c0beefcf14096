#include "foundation/Dispatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <thread>
#include <unordered_set>

#include "foundation/Assert.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"

namespace ns::dispatch {

class Queue {
public:
    enum class Kind { Main, Global, Serial };
    Queue(Kind k, std::string l, Priority p) : kind(k), label(std::move(l)), priority(p) {}
    const Kind kind;
    const std::string label;
    const Priority priority;

    // Serial queues.
    std::mutex m;
    std::deque<std::function<void()>> pending;
    bool draining = false;
};

namespace {

thread_local const Queue* tCurrentQueue = nullptr;

struct CurrentQueue {
    const Queue* saved;
    explicit CurrentQueue(const Queue* q) : saved(tCurrentQueue) { tCurrentQueue = q; }
    ~CurrentQueue() { tCurrentQueue = saved; }
};

// The threads behind the global and serial queues. Never destroyed: its threads
// are detached and may outlive main().
class Pool {
public:
    static Pool& shared() {
        static Pool* p = new Pool();
        return *p;
    }

    void submit(Priority p, std::function<void()> job) {
        std::lock_guard l(m_);
        jobs_[static_cast<int>(p)].push_back(std::move(job));
        ++outstanding_;
        ++queued_;
        // Each idle thread takes one queued block; a thread that was woken but has
        // not taken its block yet still counts as idle, so compare with what is queued.
        if (queued_ > idle_ && threads_ < kMaxThreads) {
            ++threads_;
            std::thread([this] { work(); }).detach();
        } else {
            cv_.notify_one();
        }
    }

    // Blocks submitted and not yet finished.
    bool isIdle() {
        std::lock_guard l(m_);
        return outstanding_ == 0;
    }

private:
    static constexpr int kMaxThreads = 64;
    static constexpr auto kIdleExit = std::chrono::seconds(30);

    void work() {
        std::unique_lock l(m_);
        while (true) {
            std::function<void()> job;
            for (auto& q : jobs_) {
                if (!q.empty()) {
                    job = std::move(q.front());
                    q.pop_front();
                    --queued_;
                    break;
                }
            }
            if (!job) {
                ++idle_;
                bool woke = cv_.wait_for(l, kIdleExit, [this] { return hasJobs(); });
                --idle_;
                if (!woke) {
                    --threads_;
                    return;
                }
                continue;
            }
            l.unlock();
            job();
            job = nullptr;
            l.lock();
            --outstanding_;
        }
    }
    bool hasJobs() const {
        for (const auto& q : jobs_)
            if (!q.empty()) return true;
        return false;
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_[4]; // by priority, highest first
    int threads_ = 0;
    int idle_ = 0;
    long queued_ = 0; // blocks not yet taken by a thread
    long outstanding_ = 0;
};

void drainSerial(const QueueRef& q) {
    CurrentQueue cur(q.get());
    while (true) {
        std::function<void()> block;
        {
            std::lock_guard l(q->m);
            if (q->pending.empty()) {
                q->draining = false;
                return;
            }
            block = std::move(q->pending.front());
            q->pending.pop_front();
        }
        block();
    }
}

// The run loop of the thread that holds the timers of after() for non-main queues.
class AfterThread {
public:
    static AfterThread& shared() {
        static AfterThread* t = new AfterThread();
        return *t;
    }

    void schedule(double seconds, QueueRef q, std::function<void()> block) {
        auto holder = std::make_shared<Ref<Timer>>();
        auto timer = Timer::timer(seconds, false, [this, holder, q, block](Timer&) {
            forget(*holder);
            async(q, block);
        });
        *holder = timer;
        {
            std::lock_guard l(m_);
            pending_.insert(timer);
        }
        loop_->addTimer(timer, EveryRunLoopMode);
    }

    void cancelAll() {
        std::unordered_set<Ref<Timer>> timers;
        {
            std::lock_guard l(m_);
            timers.swap(pending_);
        }
        for (const auto& t : timers) t->invalidate();
    }

private:
    AfterThread() {
        std::promise<RunLoop*> ready;
        std::thread([&ready] {
            RunLoop& loop = RunLoop::current();
            // A source that never fires keeps the loop from finishing between timers.
            int fd = eventfd(0, EFD_CLOEXEC);
            loop.addFd(fd, RunLoop::Readable, [](std::uint32_t) {}, EveryRunLoopMode);
            ready.set_value(&loop);
            loop.run();
        }).detach();
        loop_ = ready.get_future().get();
    }

    void forget(const Ref<Timer>& t) {
        std::lock_guard l(m_);
        pending_.erase(t);
    }

    RunLoop* loop_ = nullptr;
    std::mutex m_;
    std::unordered_set<Ref<Timer>> pending_;
};

// Waits for a block handed to another thread.
struct Completion {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void finish() {
        std::lock_guard l(m);
        done = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock l(m);
        cv.wait(l, [this] { return done; });
    }
};

} // namespace

QueueRef mainQueue() {
    static QueueRef q = std::make_shared<Queue>(Queue::Kind::Main, "com.apple.main-thread", Priority::Default);
    return q;
}

QueueRef globalQueue(Priority priority) {
    static QueueRef qs[4] = {
        std::make_shared<Queue>(Queue::Kind::Global, "com.apple.root.high-priority", Priority::High),
        std::make_shared<Queue>(Queue::Kind::Global, "com.apple.root.default-priority", Priority::Default),
        std::make_shared<Queue>(Queue::Kind::Global, "com.apple.root.low-priority", Priority::Low),
        std::make_shared<Queue>(Queue::Kind::Global, "com.apple.root.background-priority", Priority::Background),
    };
    return qs[static_cast<int>(priority)];
}

QueueRef createSerialQueue(const std::string& label) {
    return std::make_shared<Queue>(Queue::Kind::Serial, label, Priority::Default);
}

std::string label(const QueueRef& q) { return q ? q->label : std::string(); }

void async(const QueueRef& q, std::function<void()> block) {
    if (!q || !block) return;
    switch (q->kind) {
    case Queue::Kind::Main:
        RunLoop::main().performBlock(std::move(block), EveryRunLoopMode);
        return;
    case Queue::Kind::Global: {
        const Queue* raw = q.get();
        Pool::shared().submit(q->priority, [raw, block = std::move(block)] {
            CurrentQueue cur(raw);
            block();
        });
        return;
    }
    case Queue::Kind::Serial: {
        bool start;
        {
            std::lock_guard l(q->m);
            q->pending.push_back(std::move(block));
            start = !q->draining;
            q->draining = true;
        }
        if (start) Pool::shared().submit(q->priority, [q] { drainSerial(q); });
        return;
    }
    }
}

void sync(const QueueRef& q, std::function<void()> block) {
    if (!q || !block) return;
    switch (q->kind) {
    case Queue::Kind::Main:
        if (isMainThread()) {
            block();
            return;
        }
        break;
    case Queue::Kind::Global: {
        CurrentQueue cur(q.get());
        block();
        return;
    }
    case Queue::Kind::Serial:
        NS_ASSERT(tCurrentQueue != q.get()); // sync onto the queue one is running on
        break;
    }
    auto done = std::make_shared<Completion>();
    async(q, [done, &block] {
        block();
        done->finish();
    });
    done->wait();
}

void after(double seconds, const QueueRef& q, std::function<void()> block) {
    if (!q || !block) return;
    if (q->kind == Queue::Kind::Main) {
        auto timer = Timer::timer(seconds, false, [block = std::move(block)](Timer&) { block(); });
        RunLoop::main().addTimer(timer, EveryRunLoopMode);
        return;
    }
    AfterThread::shared().schedule(seconds, q, std::move(block));
}

bool isIdle() { return Pool::shared().isIdle(); }

void cancelPendingAfter() { AfterThread::shared().cancelAll(); }

} // namespace ns::dispatch
