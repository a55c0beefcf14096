#pragma once
// Dispatch queues: the main queue is drained as a main run-loop source (also in
// nested runs and in every mode); global queues run on a thread pool by priority;
// serial queues run their blocks one at a time in order.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ns::dispatch {

class Queue;
using QueueRef = std::shared_ptr<Queue>;

enum class Priority { High, Default, Low, Background };

QueueRef mainQueue();
// Concurrent: blocks may run at the same time on pool threads. The pool grows
// while every thread is busy (up to 64), so blocks that wait on each other or on
// the main queue do not starve.
QueueRef globalQueue(Priority priority = Priority::Default);
// A serial queue with a label ("com.player.background.queue").
QueueRef createSerialQueue(const std::string& label);
std::string label(const QueueRef& q);

void async(const QueueRef& q, std::function<void()> block);
// Runs block on q and waits for it. sync to the main queue from the main thread
// runs the block at once; sync to a global queue runs it on the calling thread;
// sync to a serial queue from one of its own blocks is a programming error
// (it would deadlock) and aborts.
void sync(const QueueRef& q, std::function<void()> block);
// Runs block on q after seconds: for the main queue through a main run-loop
// timer in every mode, otherwise through a timer thread; both follow the virtual
// clock (under it, the block waits for Clock::advance or jumpToNextTimer).
void after(double seconds, const QueueRef& q, std::function<void()> block);

struct OnceFlag {
    std::once_flag flag;
};
inline void once(OnceFlag& f, const std::function<void()>& block) { std::call_once(f.flag, block); }

// Tests: true when no block runs or waits on a global or serial queue.
bool isIdle();
// Tests: drops the blocks that after() holds for non-main queues.
void cancelPendingAfter();

} // namespace ns::dispatch
