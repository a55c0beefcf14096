#pragma once
// Notification center (delivery on the posting thread) and notification queue
// (now, as soon as possible, when idle; coalescing on name and on name plus sender).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"

namespace ns {

struct Notification {
    std::string name;
    // The sender (often an object Ref; sometimes a string or number, as some posters send).
    Value object = Value();
    Value userInfo = Value();
};

// Observers are called synchronously on the posting thread, in the order they
// were added. Registration and removal are thread-safe and may happen inside a
// delivery: an observer removed during a post is not called by it afterwards.
// A sender given as an object Ref matches by identity and is held weakly (the
// observation matches nothing once the sender died); other senders match by
// Value equality.
class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Block form. An empty name observes every name; a null object every sender.
    Token addObserver(const std::string& name, const Value& object, Block block);
    // Target form: the observation ends when target dies or on removeObserver(target).
    // The target is kept alive while its block runs.
    Token addObserver(const Weak<Object>& target, const std::string& name, const Value& object, Block block);
    void removeObserver(Token token);
    // Removes the target's observations, optionally only for a name and sender
    // (an observation of every name or sender is removed only when none is given).
    void removeObserver(const Object* target, const std::string& name = "", const Value& object = Value());

    void post(const Notification& n);
    void post(const std::string& name, const Value& object = Value(), const Value& userInfo = Value());

    // Whether a post of the name from the sender would reach an observer: lets a poster
    // skip building a costly user info that nobody reads.
    bool hasObserver(const std::string& name, const Value& object = Value()) const;
    // Number of live observations (tests).
    std::size_t observerCount() const;
    // Drops every observer (tests).
    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Posts into a center from one thread's run loop:
// - PostNow posts at once (first dropping queued notifications it coalesces with);
// - PostASAP after the current timer, block or fd callback returns, or at the
//   loop's next observer point (before timers, before sources, before waiting,
//   on exit) when posted outside a callback;
// - PostWhenIdle when the loop is about to wait (a pass that found nothing to do).
// Both queued styles are posted only while the loop runs in one of the given
// modes (RunLoopCommonModes covers the common modes); a post made during a
// nested run is delivered when that nested run goes idle, if its mode is among
// the notification's modes.
class NotificationQueue {
public:
    enum PostingStyle { PostWhenIdle = 1, PostASAP = 2, PostNow = 3 };
    enum Coalescing : std::uint32_t { CoalescingNone = 0, CoalescingOnName = 1, CoalescingOnSender = 2 };

    // The calling thread's default queue (the main thread's posts on the main
    // run loop), posting into the default center.
    static NotificationQueue& defaultQueue();

    explicit NotificationQueue(NotificationCenter& center = NotificationCenter::defaultCenter(),
                               RunLoop& loop = RunLoop::current());
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    // Coalescing with an already queued notification drops the new one. Empty
    // modes mean the default mode. Thread-safe; delivery is on the loop's thread.
    void enqueue(const Notification& n, PostingStyle style,
                 std::uint32_t coalesce = CoalescingOnName | CoalescingOnSender,
                 const std::vector<RunLoopMode>& modes = {DefaultRunLoopMode});
    // Removes the queued notifications that match n by the mask (0 removes none).
    void dequeueMatching(const Notification& n, std::uint32_t coalesce);
    // Queued notifications not yet posted.
    std::size_t count() const;

    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ns
