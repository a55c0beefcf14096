#pragma once
// Notification center (delivery on the posting thread) and notification queue
// (now, as soon as possible, when idle; coalescing on name and on name plus sender).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"

namespace ns {

struct Notification {
    std::string name;
    // The sender (often an object Ref; sometimes a string or number, as the Parts post).
    Value object;
    Value userInfo;
};

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    // Block form. An empty name observes every name; a null object every sender.
    Token addObserver(const std::string& name, const Value& object, Block block);
    // Target form: the observation ends when target dies or on removeObserver(target).
    Token addObserver(const Weak<Object>& target, const std::string& name, const Value& object, Block block);
    void removeObserver(Token token);
    // Removes the target's observations, optionally only for a name and sender.
    void removeObserver(const Object* target, const std::string& name = "", const Value& object = Value());

    void post(const Notification& n);
    void post(const std::string& name, const Value& object = Value(), const Value& userInfo = Value());

    // Drops every observer (tests).
    void reset();
};

class NotificationQueue {
public:
    enum PostingStyle { PostWhenIdle = 1, PostASAP = 2, PostNow = 3 };
    enum Coalescing : std::uint32_t { CoalescingNone = 0, CoalescingOnName = 1, CoalescingOnSender = 2 };

    // The main thread's default queue, posting into the default center.
    static NotificationQueue& defaultQueue();

    // Coalescing with an already queued notification drops the new one.
    void enqueue(const Notification& n, PostingStyle style,
                 std::uint32_t coalesce = CoalescingOnName | CoalescingOnSender,
                 const std::vector<RunLoopMode>& modes = {DefaultRunLoopMode});
    void dequeueMatching(const Notification& n, std::uint32_t coalesce);

    void reset();
};

} // namespace ns
