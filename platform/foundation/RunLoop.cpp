#include "foundation/RunLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "foundation/Assert.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/Timer.h"

namespace ns {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Spans longer than this are "no deadline" (distantFuture is ~2000 years away).
constexpr double kForever = 1e8;
// How often a loop waiting under the virtual clock looks whether time moved.
constexpr double kVirtualPoll = 0.05;

double realNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A run call's deadline: in virtual time, bounded by the same span of real time.
struct Deadline {
    double mono;
    double real;
    explicit Deadline(double seconds) {
        if (!(seconds > 0)) seconds = 0;
        if (seconds > kForever) seconds = kInfinity;
        mono = Clock::monotonic() + seconds;
        real = realNow() + seconds;
    }
    bool passed() const {
        if (Clock::monotonic() >= mono) return true;
        return Clock::isVirtual() && realNow() >= real;
    }
    // Real seconds the loop may sleep before the deadline.
    double remaining() const {
        return Clock::isVirtual() ? real - realNow() : mono - Clock::monotonic();
    }
};

} // namespace

struct RunLoop::Impl {
    using FdCallback = std::function<void(std::uint32_t)>;
    using TimerKey = std::pair<double, std::uint64_t>; // fire time, order of scheduling

    struct FdSource {
        int fd;
        std::uint32_t events;
        std::shared_ptr<FdCallback> callback;
        RunLoopMode mode;
    };
    // One epoll registration per fd, shared by the sources that watch it.
    struct FdReg {
        std::uint64_t regId = 0;
        std::uint32_t registered = 0; // mask in epoll; 0 when not in it
        std::vector<SourceId> sources;
    };
    struct TimerEntry {
        Ref<Timer> timer;
        std::vector<RunLoopMode> modes;
        TimerKey key{0, 0};
    };
    struct Posted {
        std::function<void()> block;
        RunLoopMode mode;
        std::uint64_t seq;
    };
    struct Observer {
        SourceId id;
        std::uint32_t activities;
        std::function<void(Activity)> callback;
        RunLoopMode mode;
        bool repeats;
        bool internal;
        std::atomic<bool> alive{true};
    };
    struct Invocation {
        RunLoopMode mode;
        std::atomic<bool> stopped{false};
    };

    bool isMain = false;
    int epfd = -1;
    int evfd = -1;
    mutable std::mutex m;
    std::set<RunLoopMode> commonModes{DefaultRunLoopMode, TrackingRunLoopMode};
    SourceId nextId = 1;

    std::map<SourceId, FdSource> fdSources;
    std::unordered_map<int, FdReg> fdRegs;
    std::unordered_map<std::uint64_t, int> regFds;
    std::uint64_t nextRegId = 1; // 0 is the wake-up eventfd
    RunLoopMode epollMode = DefaultRunLoopMode;

    std::unordered_map<Timer*, TimerEntry> timers;
    std::map<TimerKey, Timer*> schedule;
    std::uint64_t nextTimerSeq = 1;

    std::deque<Posted> blocks;
    std::uint64_t nextBlockSeq = 1;

    std::map<SourceId, std::shared_ptr<Observer>> observers;
    std::atomic<std::uint32_t> observedMask{0};

    std::vector<Invocation*> stack;
    std::thread::id runner; // the thread running the loop while stack is not empty
    std::atomic<bool> waiting{false};
    std::uint64_t pollSerial = 0; // loop thread only
    std::vector<epoll_event> events = std::vector<epoll_event>(64);

    Impl() {
        epfd = epoll_create1(EPOLL_CLOEXEC);
        evfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        NS_ASSERT(epfd >= 0 && evfd >= 0);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;
        NS_ASSERT(epoll_ctl(epfd, EPOLL_CTL_ADD, evfd, &ev) == 0);
    }
    ~Impl() {
        ::close(evfd);
        ::close(epfd);
    }

    // --- mode matching (m held) ---
    bool matches(const RunLoopMode& item, const RunLoopMode& mode) const {
        if (item == mode || item == EveryRunLoopMode) return true;
        return item == RunLoopCommonModes && commonModes.count(mode) != 0;
    }
    bool timerMatches(const TimerEntry& e, const RunLoopMode& mode) const {
        for (const auto& m : e.modes)
            if (matches(m, mode)) return true;
        return false;
    }

    void wake() {
        std::uint64_t one = 1;
        ssize_t r = ::write(evfd, &one, sizeof one);
        (void)r;
    }
    void drainWake() {
        std::uint64_t v;
        while (::read(evfd, &v, sizeof v) > 0) {
        }
    }

    // --- fd registrations (m held) ---
    bool epollSet(int fd, FdReg& r, std::uint32_t want) {
        if (want == r.registered) return true;
        epoll_event ev{};
        ev.events = want;
        ev.data.u64 = r.regId;
        if (want == 0) {
            epoll_ctl(epfd, EPOLL_CTL_DEL, fd, &ev); // fails harmlessly when fd was closed first
            r.registered = 0;
            return true;
        }
        int rc = epoll_ctl(epfd, r.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
        if (rc != 0 && errno == EEXIST) rc = epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev);
        else if (rc != 0 && errno == ENOENT) rc = epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev);
        if (rc != 0) {
            log("RunLoop: cannot watch fd {}: {}", fd, std::strerror(errno));
            r.registered = 0;
            return false;
        }
        r.registered = want;
        return true;
    }
    void updateFd(int fd) {
        auto it = fdRegs.find(fd);
        if (it == fdRegs.end()) return;
        std::uint32_t want = 0;
        for (SourceId s : it->second.sources) {
            const FdSource& src = fdSources.at(s);
            if (matches(src.mode, epollMode)) want |= src.events;
        }
        epollSet(fd, it->second, want);
    }
    void syncEpoll(const RunLoopMode& mode) {
        if (mode == epollMode) return;
        epollMode = mode;
        for (auto& entry : fdRegs) updateFd(entry.first);
    }

    // --- timers (m held) ---
    void scheduleTimer(TimerEntry& e, double fire) {
        if (e.key.second) schedule.erase(e.key);
        e.key = {fire, nextTimerSeq++};
        schedule.emplace(e.key, e.timer.get());
    }
    Ref<Timer> unscheduleTimer(Timer* t) {
        auto it = timers.find(t);
        if (it == timers.end()) return nullptr;
        schedule.erase(it->second.key);
        Ref<Timer> r = std::move(it->second.timer);
        timers.erase(it);
        return r;
    }
    const TimerEntry* firstTimer(const RunLoopMode& mode) const {
        for (const auto& [key, t] : schedule) {
            const TimerEntry& e = timers.at(t);
            if (timerMatches(e, mode)) return &e;
        }
        return nullptr;
    }
    bool hasBlocks(const RunLoopMode& mode) const {
        for (const auto& b : blocks)
            if (matches(b.mode, mode)) return true;
        return false;
    }
    bool isEmpty(const RunLoopMode& mode) const {
        if (isMain) return false;
        for (const auto& [id, src] : fdSources)
            if (matches(src.mode, mode)) return false;
        if (firstTimer(mode)) return false;
        return !hasBlocks(mode);
    }

    void recomputeObservedMask() {
        std::uint32_t mask = 0;
        for (const auto& [id, o] : observers) mask |= o->activities;
        observedMask = mask;
    }

    // Removes an observer; returns it so that it dies outside the lock.
    std::shared_ptr<Observer> takeObserver(SourceId id) {
        auto it = observers.find(id);
        if (it == observers.end()) return nullptr;
        auto o = std::move(it->second);
        o->alive = false;
        observers.erase(it);
        recomputeObservedMask();
        return o;
    }

    // --- the passes (loop thread) ---
    void notify(Activity activity, const RunLoopMode& mode) {
        if (!(observedMask.load(std::memory_order_relaxed) & activity)) return;
        std::vector<std::shared_ptr<Observer>> list;
        {
            std::lock_guard l(m);
            for (const auto& [id, o] : observers) {
                if (!(o->activities & activity)) continue;
                if (!o->internal && !matches(o->mode, mode)) continue;
                list.push_back(o);
            }
        }
        for (auto& o : list) {
            if (!o->alive) continue;
            if (!o->repeats) {
                std::lock_guard l(m);
                takeObserver(o->id);
            }
            o->callback(activity);
        }
    }

    bool fireTimers(const RunLoopMode& mode) {
        std::vector<std::pair<Ref<Timer>, TimerKey>> due;
        {
            std::lock_guard l(m);
            if (schedule.empty()) return false;
            double now = Clock::monotonic();
            for (auto it = schedule.begin(); it != schedule.end() && it->first.first <= now; ++it) {
                const TimerEntry& e = timers.at(it->second);
                if (timerMatches(e, mode)) due.emplace_back(e.timer, it->first);
            }
        }
        bool handled = false;
        for (auto& [t, key] : due) {
            std::shared_ptr<const Timer::Block> block;
            {
                std::lock_guard l(m);
                auto it = timers.find(t.get());
                if (it == timers.end() || it->second.key != key) continue; // invalidated or moved meanwhile
                std::lock_guard tl(t->mutex_);
                if (!t->valid_) continue;
                block = t->block_;
            }
            if (block && *block) (*block)(*t);
            std::shared_ptr<const Timer::Block> oldBlock;
            Ref<Timer> dropped;
            {
                std::lock_guard l(m);
                auto it = timers.find(t.get());
                // A callout that rescheduled its timer keeps that schedule.
                if (it != timers.end() && it->second.key == key) {
                    std::unique_lock tl(t->mutex_);
                    if (t->repeats_) {
                        double now = Clock::monotonic();
                        double next = key.first + t->interval_;
                        if (next <= now) next = now + t->interval_;
                        t->fireMono_ = next;
                        t->fireDate_ = Date::now().byAdding(next - now);
                        scheduleTimer(it->second, next);
                    } else {
                        t->valid_ = false;
                        oldBlock = std::move(t->block_);
                        t->loop_ = nullptr;
                        tl.unlock();
                        dropped = unscheduleTimer(t.get());
                    }
                }
            }
            oldBlock.reset();
            dropped.reset();
            handled = true;
            notify(AfterCallout, mode);
        }
        return handled;
    }

    bool runBlocks(const RunLoopMode& mode) {
        std::uint64_t limit;
        {
            std::lock_guard l(m);
            if (blocks.empty()) return false;
            limit = nextBlockSeq;
        }
        bool ran = false;
        // One at a time, so that a nested run started by a block sees the rest.
        while (true) {
            std::function<void()> block;
            {
                std::lock_guard l(m);
                auto it = std::find_if(blocks.begin(), blocks.end(),
                                       [&](const Posted& p) { return p.seq < limit && matches(p.mode, mode); });
                if (it == blocks.end()) break;
                block = std::move(it->block);
                blocks.erase(it);
            }
            if (block) block();
            block = nullptr;
            ran = true;
            notify(AfterCallout, mode);
        }
        return ran;
    }

    // Events fetched by one epoll call, copied out of the buffer that nested runs reuse.
    struct Batch {
        std::vector<epoll_event> events;
        std::uint64_t serial = 0;
        bool empty() const { return events.empty(); }
    };

    Batch pollFds(double timeout) {
        ++pollSerial;
        int n;
        if (timeout <= 0) {
            n = epoll_wait(epfd, events.data(), static_cast<int>(events.size()), 0);
        } else if (timeout > kForever) {
            n = epoll_wait(epfd, events.data(), static_cast<int>(events.size()), -1);
        } else {
            timespec ts;
            ts.tv_sec = static_cast<time_t>(timeout);
            ts.tv_nsec = static_cast<long>((timeout - static_cast<double>(ts.tv_sec)) * 1e9);
            n = epoll_pwait2(epfd, events.data(), static_cast<int>(events.size()), &ts, nullptr);
            if (n < 0 && errno == ENOSYS)
                n = epoll_wait(epfd, events.data(), static_cast<int>(events.size()),
                               static_cast<int>(std::ceil(timeout * 1000)));
        }
        Batch b;
        b.serial = pollSerial;
        if (n > 0) b.events.assign(events.begin(), events.begin() + n);
        return b;
    }

    bool dispatchFds(const Batch& batch, const RunLoopMode& mode) {
        bool handled = false;
        for (const epoll_event& ev : batch.events) {
            // A nested run polled since: the rest of this batch is stale, and
            // level-triggered events that still hold are reported again.
            if (pollSerial != batch.serial) break;
            // epoll_event is packed: its fields are read by value, never bound to a reference.
            const std::uint64_t regId = ev.data.u64;
            const std::uint32_t events = ev.events;
            if (regId == 0) {
                drainWake();
                continue;
            }
            std::vector<SourceId> ids;
            int fd;
            {
                std::lock_guard l(m);
                auto rf = regFds.find(regId);
                if (rf == regFds.end()) continue;
                fd = rf->second;
                ids = fdRegs.at(fd).sources;
            }
            for (SourceId id : ids) {
                if (pollSerial != batch.serial) break;
                std::shared_ptr<FdCallback> cb;
                std::uint32_t revents;
                {
                    std::lock_guard l(m);
                    auto it = fdSources.find(id);
                    if (it == fdSources.end() || it->second.fd != fd || !matches(it->second.mode, mode)) continue;
                    if (regFds.find(regId) == regFds.end()) continue; // the fd's registration was replaced
                    revents = events & (it->second.events | Error | HangUp);
                    if (!revents) continue;
                    cb = it->second.callback;
                }
                (*cb)(revents);
                handled = true;
                notify(AfterCallout, mode);
            }
        }
        return handled;
    }

    bool dueTimer(const RunLoopMode& mode) const {
        std::lock_guard l(m);
        const TimerEntry* e = firstTimer(mode);
        return e && e->key.first <= Clock::monotonic();
    }

    // Sleeps until an fd event, a posted block, the next timer (real clock) or
    // the deadline. Returns the events fetched.
    Batch waitForWork(const Invocation& inv, const Deadline& dl) {
        while (true) {
            bool virt = Clock::isVirtual();
            double t;
            {
                std::lock_guard l(m);
                waiting = true;
                if (inv.stopped || hasBlocks(inv.mode)) {
                    t = 0;
                } else {
                    t = dl.remaining();
                    const TimerEntry* e = firstTimer(inv.mode);
                    double now = Clock::monotonic();
                    if (!virt) {
                        if (e) t = std::min(t, e->key.first - now);
                    } else if (e && e->key.first <= now) {
                        t = 0;
                    } else {
                        t = std::min(t, kVirtualPoll);
                    }
                }
            }
            if (!(t > 0)) t = 0;
            Batch b = pollFds(t);
            waiting = false;
            if (!b.empty() || !virt || t == 0) return b;
            if (inv.stopped || dl.passed() || dueTimer(inv.mode)) return b;
        }
    }

    RunResult loop(Invocation& inv, const Deadline& dl, bool returnAfter) {
        const RunLoopMode& mode = inv.mode;
        while (true) {
            notify(BeforeTimers, mode);
            bool handled = fireTimers(mode);
            notify(BeforeSources, mode);
            handled |= runBlocks(mode);
            handled |= dispatchFds(pollFds(0), mode);
            if (inv.stopped) return Stopped;
            if (handled && returnAfter) return HandledSource;
            if (!handled) {
                notify(BeforeWaiting, mode);
                if (inv.stopped) return Stopped;
                Batch b = waitForWork(inv, dl);
                notify(AfterWaiting, mode);
                bool woke = dispatchFds(b, mode);
                if (inv.stopped) return Stopped;
                if (woke && returnAfter) return HandledSource;
            }
            if (dl.passed()) return TimedOut;
            std::lock_guard l(m);
            if (isEmpty(mode)) return Finished;
        }
    }

    // Takes everything a reset drops; the caller destroys it outside the lock.
    struct Dropped {
        std::map<SourceId, FdSource> fdSources;
        std::vector<Ref<Timer>> timers;
        std::vector<std::shared_ptr<const Timer::Block>> timerBlocks;
        std::deque<Posted> blocks;
        std::vector<std::shared_ptr<Observer>> observers;
    };
    void dropAll(Dropped& out, bool internalToo) {
        for (auto& [fd, r] : fdRegs) epollSet(fd, r, 0);
        fdRegs.clear();
        regFds.clear();
        out.fdSources.swap(fdSources);
        for (auto& [t, e] : timers) {
            std::lock_guard tl(t->mutex_);
            t->valid_ = false;
            t->loop_ = nullptr;
            out.timerBlocks.push_back(std::move(t->block_));
            out.timers.push_back(std::move(e.timer));
        }
        timers.clear();
        schedule.clear();
        out.blocks.swap(blocks);
        for (auto it = observers.begin(); it != observers.end();) {
            if (internalToo || !it->second->internal) {
                it->second->alive = false;
                out.observers.push_back(std::move(it->second));
                it = observers.erase(it);
            } else {
                ++it;
            }
        }
        recomputeObservedMask();
    }

    // Called by Timer.
    void reschedule(Timer* t) {
        bool w;
        {
            std::lock_guard l(m);
            auto it = timers.find(t);
            if (it == timers.end()) return;
            double fire;
            {
                std::lock_guard tl(t->mutex_);
                fire = t->fireMono_;
            }
            scheduleTimer(it->second, fire);
            w = waiting;
        }
        if (w) wake();
    }
    void removeTimer(Timer* t) {
        Ref<Timer> dropped;
        std::lock_guard l(m);
        dropped = unscheduleTimer(t);
        // dropped dies after the lock is released (declared before the guard).
    }
};

RunLoop::RunLoop() : impl_(new Impl) {}

void RunLoop::timerRescheduled(Impl* loop, Timer* timer) { loop->reschedule(timer); }
void RunLoop::timerInvalidated(Impl* loop, Timer* timer) { loop->removeTimer(timer); }

RunLoop::~RunLoop() {
    {
        Impl::Dropped dropped;
        {
            std::lock_guard l(impl_->m);
            impl_->dropAll(dropped, true);
        }
    }
    delete impl_;
}

RunLoop& RunLoop::main() {
    // Never destroyed: worker threads may still post to it while the process exits.
    static RunLoop* loop = [] {
        auto* l = new RunLoop();
        l->impl_->isMain = true;
        return l;
    }();
    return *loop;
}

RunLoop& RunLoop::current() {
    if (isMainThread()) return main();
    thread_local std::unique_ptr<RunLoop> loop;
    if (!loop) loop.reset(new RunLoop());
    return *loop;
}

void RunLoop::run() {
    while (true) {
        RunResult r = runInMode(DefaultRunLoopMode, kInfinity, false);
        if (r == Stopped || r == Finished) return;
    }
}

bool RunLoop::runMode(const RunLoopMode& mode, Date beforeDate) {
    return runInMode(mode, beforeDate.timeIntervalSinceNow(), true) != Finished;
}

void RunLoop::runUntilDate(Date date) { runInMode(DefaultRunLoopMode, date.timeIntervalSinceNow(), false); }

RunLoop::RunResult RunLoop::runInMode(const RunLoopMode& mode, double seconds, bool returnAfterSourceHandled) {
    Impl& d = *impl_;
    if (mode.empty() || mode == RunLoopCommonModes || mode == EveryRunLoopMode) return Finished;
    Deadline dl(seconds);
    Impl::Invocation inv;
    inv.mode = mode;
    {
        std::lock_guard l(d.m);
        if (d.isEmpty(mode)) return Finished;
        // One thread at a time runs a loop (nested runs are on that thread).
        if (d.stack.empty()) d.runner = std::this_thread::get_id();
        NS_ASSERT(d.runner == std::this_thread::get_id());
        d.stack.push_back(&inv);
        d.syncEpoll(mode);
    }
    struct Pop {
        Impl& d;
        ~Pop() {
            std::lock_guard l(d.m);
            d.stack.pop_back();
            if (!d.stack.empty()) d.syncEpoll(d.stack.back()->mode);
        }
    } pop{d};
    d.notify(Entry, mode);
    RunResult result = d.loop(inv, dl, returnAfterSourceHandled);
    d.notify(Exit, mode);
    return result;
}

void RunLoop::stop() {
    {
        std::lock_guard l(impl_->m);
        if (impl_->stack.empty()) return;
        impl_->stack.back()->stopped = true;
    }
    impl_->wake();
}

void RunLoop::wakeUp() { impl_->wake(); }

RunLoopMode RunLoop::currentMode() const {
    std::lock_guard l(impl_->m);
    return impl_->stack.empty() ? RunLoopMode() : impl_->stack.back()->mode;
}

bool RunLoop::isWaiting() const { return impl_->waiting; }

std::size_t RunLoop::timerCount() const {
    std::lock_guard l(impl_->m);
    return impl_->timers.size();
}

int RunLoop::runDepth() const {
    std::lock_guard l(impl_->m);
    return static_cast<int>(impl_->stack.size());
}

void RunLoop::addCommonMode(const RunLoopMode& mode) {
    if (mode.empty() || mode == RunLoopCommonModes || mode == EveryRunLoopMode) return;
    std::lock_guard l(impl_->m);
    impl_->commonModes.insert(mode);
    // The epoll set may now have to include common sources.
    for (auto& entry : impl_->fdRegs) impl_->updateFd(entry.first);
}

bool RunLoop::modeMatches(const RunLoopMode& itemMode, const RunLoopMode& mode) const {
    std::lock_guard l(impl_->m);
    return impl_->matches(itemMode, mode);
}

void RunLoop::addTimer(const Ref<Timer>& timer, const RunLoopMode& mode) {
    if (!timer || mode.empty()) return;
    Impl& d = *impl_;
    bool w;
    {
        std::lock_guard l(d.m);
        std::lock_guard tl(timer->mutex_);
        if (!timer->valid_) return;
        if (timer->loop_ && timer->loop_ != impl_) {
            log("RunLoop: a timer can be scheduled on one run loop only");
            return;
        }
        auto it = d.timers.find(timer.get());
        if (it == d.timers.end()) {
            Impl::TimerEntry e;
            e.timer = timer;
            e.modes.push_back(mode);
            auto& entry = d.timers.emplace(timer.get(), std::move(e)).first->second;
            timer->loop_ = impl_;
            d.scheduleTimer(entry, timer->fireMono_);
        } else if (std::find(it->second.modes.begin(), it->second.modes.end(), mode) == it->second.modes.end()) {
            it->second.modes.push_back(mode);
        }
        w = d.waiting;
    }
    if (w) d.wake();
}

RunLoop::SourceId RunLoop::addFd(int fd, std::uint32_t events, std::function<void(std::uint32_t)> callback,
                                 const RunLoopMode& mode) {
    if (fd < 0 || !callback || mode.empty()) return 0;
    Impl& d = *impl_;
    std::lock_guard l(d.m);
    auto it = d.fdRegs.find(fd);
    if (it == d.fdRegs.end()) {
        // Probe now, so that an fd epoll refuses fails here and not later.
        Impl::FdReg r;
        r.regId = d.nextRegId++;
        if (!d.epollSet(fd, r, EPOLLIN)) return 0;
        d.regFds[r.regId] = fd;
        it = d.fdRegs.emplace(fd, std::move(r)).first;
    }
    SourceId id = d.nextId++;
    d.fdSources[id] = Impl::FdSource{fd, events, std::make_shared<Impl::FdCallback>(std::move(callback)), mode};
    it->second.sources.push_back(id);
    d.updateFd(fd);
    return id;
}

void RunLoop::modifyFd(SourceId id, std::uint32_t events) {
    Impl& d = *impl_;
    std::lock_guard l(d.m);
    auto it = d.fdSources.find(id);
    if (it == d.fdSources.end()) return;
    it->second.events = events;
    d.updateFd(it->second.fd);
}

void RunLoop::removeFd(SourceId id) {
    Impl& d = *impl_;
    std::shared_ptr<Impl::FdCallback> dropped;
    std::lock_guard l(d.m);
    auto it = d.fdSources.find(id);
    if (it == d.fdSources.end()) return;
    int fd = it->second.fd;
    dropped = std::move(it->second.callback);
    d.fdSources.erase(it);
    auto rit = d.fdRegs.find(fd);
    if (rit == d.fdRegs.end()) return;
    auto& ids = rit->second.sources;
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    if (ids.empty()) {
        d.epollSet(fd, rit->second, 0);
        d.regFds.erase(rit->second.regId);
        d.fdRegs.erase(rit);
    } else {
        d.updateFd(fd);
    }
}

void RunLoop::performBlock(std::function<void()> block, const RunLoopMode& mode) {
    if (!block) return;
    Impl& d = *impl_;
    bool w;
    {
        std::lock_guard l(d.m);
        d.blocks.push_back(Impl::Posted{std::move(block), mode, d.nextBlockSeq++});
        w = d.waiting;
    }
    if (w) d.wake();
}

RunLoop::SourceId RunLoop::addObserver(std::uint32_t activities, std::function<void(Activity)> callback,
                                       const RunLoopMode& mode, bool repeats) {
    if (!callback) return 0;
    Impl& d = *impl_;
    std::lock_guard l(d.m);
    auto o = std::make_shared<Impl::Observer>();
    o->id = d.nextId++;
    o->activities = activities;
    o->callback = std::move(callback);
    o->mode = mode;
    o->repeats = repeats;
    o->internal = false;
    d.observers[o->id] = o;
    d.observedMask |= activities;
    return o->id;
}

RunLoop::SourceId RunLoop::addInternalObserver(std::uint32_t activities, std::function<void(Activity)> callback) {
    SourceId id = addObserver(activities, std::move(callback), EveryRunLoopMode, true);
    std::lock_guard l(impl_->m);
    auto it = impl_->observers.find(id);
    if (it != impl_->observers.end()) it->second->internal = true;
    return id;
}

void RunLoop::removeObserver(SourceId id) {
    std::shared_ptr<Impl::Observer> dropped;
    std::lock_guard l(impl_->m);
    dropped = impl_->takeObserver(id);
}

bool RunLoop::jumpToNextTimer(const RunLoopMode& mode) {
    if (!Clock::isVirtual()) return false;
    double next;
    {
        std::lock_guard l(impl_->m);
        const Impl::TimerEntry* e = impl_->firstTimer(mode);
        if (!e) return false;
        next = e->key.first;
    }
    double now = Clock::monotonic();
    if (next > now) Clock::advance(next - now);
    // Rounding may leave time a hair short of the fire time.
    for (int i = 0; i < 8 && Clock::monotonic() < next; ++i)
        Clock::advance(std::max(next - Clock::monotonic(), 1e-9));
    runInMode(mode, 0, true);
    return true;
}

Date RunLoop::nextTimerDate(const RunLoopMode& mode) const {
    std::lock_guard l(impl_->m);
    const Impl::TimerEntry* e = impl_->firstTimer(mode);
    if (!e) return Date::distantFuture();
    std::lock_guard tl(e->timer->mutex_);
    return e->timer->fireDate_;
}

double RunLoop::timeUntilNextTimer(const RunLoopMode& mode) const {
    std::lock_guard l(impl_->m);
    const Impl::TimerEntry* e = impl_->firstTimer(mode);
    return e ? e->key.first - Clock::monotonic() : kInfinity;
}

void RunLoop::reset() {
    Impl::Dropped dropped;
    std::lock_guard l(impl_->m);
    impl_->dropAll(dropped, false);
}

} // namespace ns
