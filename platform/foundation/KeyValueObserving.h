#pragma once
// Key-value observing, explicit: a class that wants its key observable calls
// KVO::willChange/didChange (or KVO::notify) from its setter; observers get the
// old and the new value. Values are read through ns::Properties (the key must be
// registered there for willChange/didChange; notify needs no registration).
// Callbacks run synchronously on the thread that made the change.
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace ns {

class KVO {
public:
    using Callback = std::function<void(const Value& oldValue, const Value& newValue)>;
    using Token = std::uint64_t;

    // Observes key of observed until removed; the weak form also ends when the
    // observer dies. An observation of an object that died matches nothing.
    static Token addObserver(const Object* observed, const std::string& key, const Weak<Object>& observer,
                             Callback callback);
    static Token addObserver(const Object* observed, const std::string& key, Callback callback);
    static void removeObserver(Token token);
    // The observer's observations of observed (of one key when given).
    static void removeObserver(const Object* observed, const Object* observer, const std::string& key = "");
    // Every observation of observed (classes may call it from their destructor).
    static void removeAllObservers(const Object* observed);
    static bool hasObservers(const Object* observed, const std::string& key);

    // Brackets a change: willChange reads the old value, didChange the new one
    // and calls the observers. Brackets nest.
    static void willChange(const Object* observed, const std::string& key);
    static void didChange(const Object* observed, const std::string& key);
    // Calls the observers with the given values (no bracket needed).
    static void notify(const Object* observed, const std::string& key, const Value& oldValue, const Value& newValue);

    // Drops every observation (tests).
    static void reset();
};

} // namespace ns
