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
QueueRef globalQueue(Priority priority = Priority::Default);
// A serial queue with a label ("com.player.background.queue").
QueueRef createSerialQueue(const std::string& label);
std::string label(const QueueRef& q);

void async(const QueueRef& q, std::function<void()> block);
// Runs block on q and waits for it. sync to the main queue from the main thread
// runs the block at once.
void sync(const QueueRef& q, std::function<void()> block);
void after(double seconds, const QueueRef& q, std::function<void()> block);

struct OnceFlag {
    std::once_flag flag;
};
inline void once(OnceFlag& f, const std::function<void()>& block) { std::call_once(f.flag, block); }

} // namespace ns::dispatch
