#pragma once
// Threads of the system: a block on a thread of its own, with a name, a cancel
// flag, and a run loop of its own (RunLoop::current() on it).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/Date.h"
#include "foundation/Object.h"

namespace ns {

// Posted on the exiting thread, with the Thread as object, after its block returned.
inline constexpr const char* ThreadWillExitNotification = "NSThreadWillExitNotification";

class Thread : public Object {
public:
    using Block = std::function<void()>;

    // Starts a thread that runs block.
    static Ref<Thread> detachNewThreadWithBlock(Block block);
    // The calling thread's object (made on first use for threads not started here).
    static Ref<Thread> currentThread();
    static Ref<Thread> mainThread();
    static bool isMainThread();
    // Real time always, also under the virtual clock: a thread sleep is not a timer.
    static void sleepForTimeInterval(double seconds);
    static void sleepUntilDate(Date date);

    // Not started; start() runs it (Ref-owned: make<Thread>(block)).
    explicit Thread(Block block = nullptr);
    ~Thread() override;
    void start();

    std::string name() const;
    // Also names the system thread (first 15 bytes).
    void setName(const std::string& name);
    // 0 to 1, 0.5 unless set. Kept for the caller to read back: the threads of a
    // process here are all scheduled alike, so it changes no scheduling.
    double threadPriority() const { return priority_.load(); }
    void setThreadPriority(double priority) { priority_ = priority < 0 ? 0 : priority > 1 ? 1 : priority; }
    // Only sets the flag; the block looks at isCancelled().
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return state_ == 1; }
    bool isFinished() const { return state_ == 2; }

    // Waits up to timeoutSeconds (real) for the thread to finish; true when it did.
    bool waitUntilFinished(double timeoutSeconds) const;
    // Threads started here that have not finished (tests wait for them between cases).
    static int liveCount();

private:
    void applyName();
    void main();

    Block block_;
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    std::string name_;
    std::atomic<bool> cancelled_{false};
    std::atomic<double> priority_{0.5};
    std::atomic<int> state_{0}; // 0 new, 1 executing, 2 finished
    bool isSystemThread_ = false; // the Thread stands for a thread it did not start
    unsigned long handle_ = 0;     // pthread_t of the running thread
};

} // namespace ns
