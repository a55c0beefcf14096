#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>

#include "foundation/Assert.h"
#include "foundation/Notification.h"

namespace ns {

struct NotificationQueue::Impl {
    struct Item {
        Notification n;
        PostingStyle style;
        std::vector<RunLoopMode> modes;
    };
    using Items = std::list<Item>;

    NotificationCenter& center;
    RunLoop& loop;
    RunLoop::SourceId hook = 0;

    mutable std::mutex m;
    Items items;
    std::unordered_multimap<std::string, Items::iterator> byName;
    std::atomic<std::size_t> size{0};

    Impl(NotificationCenter& c, RunLoop& l) : center(c), loop(l) {}

    static bool coalesces(const Notification& a, const Notification& b, std::uint32_t mask) {
        if (!(mask & (CoalescingOnName | CoalescingOnSender))) return false;
        if ((mask & CoalescingOnName) && a.name != b.name) return false;
        if ((mask & CoalescingOnSender) && a.object != b.object) return false;
        return true;
    }

    // m held.
    Items::iterator findMatch(const Notification& n, std::uint32_t mask) {
        if (mask & CoalescingOnName) {
            auto [b, e] = byName.equal_range(n.name);
            for (auto it = b; it != e; ++it)
                if (coalesces(it->second->n, n, mask)) return it->second;
            return items.end();
        }
        return std::find_if(items.begin(), items.end(), [&](const Item& i) { return coalesces(i.n, n, mask); });
    }
    void erase(Items::iterator it, std::vector<Notification>* out) {
        auto [b, e] = byName.equal_range(it->n.name);
        for (auto x = b; x != e; ++x)
            if (x->second == it) {
                byName.erase(x);
                break;
            }
        if (out) out->push_back(std::move(it->n));
        items.erase(it);
        size = items.size();
    }

    bool modeIn(const std::vector<RunLoopMode>& modes, const RunLoopMode& mode) const {
        for (const auto& m : modes)
            if (loop.modeMatches(m, mode)) return true;
        return false;
    }

    // Posts the queued notifications of the styles given whose modes include mode.
    void flush(bool asap, bool idle, const RunLoopMode& mode) {
        if (size.load(std::memory_order_relaxed) == 0 || mode.empty()) return;
        std::vector<Notification> due;
        {
            std::lock_guard l(m);
            for (auto it = items.begin(); it != items.end();) {
                auto next = std::next(it);
                bool styleOk = (asap && it->style == PostASAP) || (idle && it->style == PostWhenIdle);
                if (styleOk && modeIn(it->modes, mode)) erase(it, &due);
                it = next;
            }
        }
        for (const auto& n : due) center.post(n);
    }

    void onActivity(RunLoop::Activity a) {
        if (size.load(std::memory_order_relaxed) == 0) return;
        RunLoopMode mode = loop.currentMode();
        if (a == RunLoop::BeforeWaiting) flush(true, true, mode);
        else flush(true, false, mode);
    }
};

NotificationQueue& NotificationQueue::defaultQueue() {
    if (isMainThread()) {
        // Never destroyed, as the main run loop and the default center.
        static NotificationQueue* q = new NotificationQueue(NotificationCenter::defaultCenter(), RunLoop::main());
        return *q;
    }
    // The thread's run loop is made first so that it is destroyed after the queue.
    RunLoop& loop = RunLoop::current();
    thread_local std::unique_ptr<NotificationQueue> q;
    if (!q) q = std::make_unique<NotificationQueue>(NotificationCenter::defaultCenter(), loop);
    return *q;
}

NotificationQueue::NotificationQueue(NotificationCenter& center, RunLoop& loop)
    : impl_(std::make_unique<Impl>(center, loop)) {
    Impl* d = impl_.get();
    impl_->hook = loop.addInternalObserver(RunLoop::AllActivities | RunLoop::AfterCallout,
                                           [d](RunLoop::Activity a) { d->onActivity(a); });
}

NotificationQueue::~NotificationQueue() { impl_->loop.removeObserver(impl_->hook); }

void NotificationQueue::enqueue(const Notification& n, PostingStyle style, std::uint32_t coalesce,
                                const std::vector<RunLoopMode>& modes) {
    if (style == PostNow) {
        dequeueMatching(n, coalesce);
        impl_->center.post(n);
        return;
    }
    if (style != PostASAP && style != PostWhenIdle) return;
    {
        std::lock_guard l(impl_->m);
        if (coalesce != CoalescingNone && impl_->findMatch(n, coalesce) != impl_->items.end()) return;
        impl_->items.push_back(
            Impl::Item{n, style, modes.empty() ? std::vector<RunLoopMode>{DefaultRunLoopMode} : modes});
        auto it = std::prev(impl_->items.end());
        impl_->byName.emplace(n.name, it);
        impl_->size = impl_->items.size();
    }
    // Enqueued from another thread while the loop sleeps: let it pass its observer points.
    if (impl_->loop.isWaiting()) impl_->loop.wakeUp();
}

void NotificationQueue::dequeueMatching(const Notification& n, std::uint32_t coalesce) {
    if (!(coalesce & (CoalescingOnName | CoalescingOnSender))) return;
    std::vector<Notification> dropped;
    std::lock_guard l(impl_->m);
    while (true) {
        auto it = impl_->findMatch(n, coalesce);
        if (it == impl_->items.end()) break;
        impl_->erase(it, &dropped);
    }
}

std::size_t NotificationQueue::count() const { return impl_->size; }

void NotificationQueue::reset() {
    Impl::Items dropped;
    std::lock_guard l(impl_->m);
    impl_->byName.clear();
    dropped.swap(impl_->items);
    impl_->size = 0;
}

} // namespace ns
