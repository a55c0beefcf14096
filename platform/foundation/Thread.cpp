#include "foundation/Thread.h"

#include <pthread.h>

#include <chrono>
#include <memory>
#include <thread>

#include "foundation/Assert.h"
#include "foundation/Notification.h"
#include "foundation/Value.h"

namespace ns {
namespace {

std::atomic<int> gLive{0};
thread_local Ref<Thread> tCurrent;

// Lives in a thread-local made before any other of the thread, so it is destroyed
// after them (the thread's run loop and notification queue): only then is the
// thread finished.
struct ExitMark {
    std::function<void()> onExit;
    ~ExitMark() {
        if (onExit) onExit();
    }
};

} // namespace

Ref<Thread> Thread::detachNewThreadWithBlock(Block block) {
    auto t = make<Thread>(std::move(block));
    t->start();
    return t;
}

Ref<Thread> Thread::mainThread() {
    static Ref<Thread>* main = [] {
        auto* r = new Ref<Thread>(make<Thread>());
        (*r)->isSystemThread_ = true;
        (*r)->state_ = 1;
        (*r)->name_ = "main";
        return r;
    }();
    return *main;
}

Ref<Thread> Thread::currentThread() {
    if (ns::isMainThread()) return mainThread();
    if (!tCurrent) {
        tCurrent = make<Thread>();
        tCurrent->isSystemThread_ = true;
        tCurrent->state_ = 1;
        tCurrent->handle_ = static_cast<unsigned long>(pthread_self());
    }
    return tCurrent;
}

bool Thread::isMainThread() { return ns::isMainThread(); }

void Thread::sleepForTimeInterval(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void Thread::sleepUntilDate(Date date) { sleepForTimeInterval(date.timeIntervalSinceNow()); }

Thread::Thread(Block block) : block_(std::move(block)) {}

Thread::~Thread() = default;

void Thread::start() {
    int expected = 0;
    if (isSystemThread_ || !state_.compare_exchange_strong(expected, 1)) return;
    Ref<Thread> self = this->self<Thread>();
    NS_ASSERT(self); // a Thread is started only through a Ref
    ++gLive;
    std::thread([self] { self->main(); }).detach();
}

void Thread::main() {
    thread_local std::unique_ptr<ExitMark> mark;
    mark = std::make_unique<ExitMark>();
    Ref<Thread> self = this->self<Thread>();
    mark->onExit = [self] {
        {
            std::lock_guard l(self->mutex_);
            self->state_ = 2;
        }
        self->finished_.notify_all();
        --gLive;
    };
    tCurrent = self;
    {
        std::lock_guard l(mutex_);
        handle_ = static_cast<unsigned long>(pthread_self());
    }
    applyName();
    Block block = std::move(block_);
    if (block) block();
    block = nullptr;
    NotificationCenter::defaultCenter().post(ThreadWillExitNotification, Value(self));
    tCurrent.reset();
}

std::string Thread::name() const {
    std::lock_guard l(mutex_);
    return name_;
}

void Thread::setName(const std::string& name) {
    {
        std::lock_guard l(mutex_);
        name_ = name;
    }
    applyName();
}

void Thread::applyName() {
    std::string n;
    {
        std::lock_guard l(mutex_);
        // Only the thread itself renames its system thread: another one may have exited.
        if (handle_ != static_cast<unsigned long>(pthread_self()) || name_.empty()) return;
        n = name_.substr(0, 15);
    }
    pthread_setname_np(pthread_self(), n.c_str());
}

bool Thread::waitUntilFinished(double timeoutSeconds) const {
    std::unique_lock l(mutex_);
    return finished_.wait_for(l, std::chrono::duration<double>(std::max(0.0, timeoutSeconds)),
                              [this] { return state_ == 2; });
}

int Thread::liveCount() { return gLive; }

} // namespace ns
