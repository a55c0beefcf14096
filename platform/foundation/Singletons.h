#pragma once
// Process-wide objects created on first use under a lock, all resettable at once
// so that every test case starts from fresh singletons.
#include <functional>
#include <mutex>

#include "foundation/Object.h"

namespace ns {

class Singletons {
public:
    // Called by each singleton slot when it is first filled.
    static void registerReset(std::function<void()> reset);
    // Drops every singleton, the latest created first.
    static void resetAll();
};

// Usage: static Ref<Foo> Foo::instance() { return Singleton<Foo>::get(); }
// or Singleton<Foo>::get([] { return make<FooSubclass>(); }).
template <class T> class Singleton {
public:
    template <class Make> static Ref<T> get(Make make) {
        std::lock_guard l(mutex());
        if (!slot()) {
            if (!registered()) {
                registered() = true;
                Singletons::registerReset([] {
                    Ref<T> old;
                    {
                        std::lock_guard g(mutex());
                        old.swap(slot());
                    }
                    // The old object dies outside the lock: its destructor may use other singletons.
                });
            }
            Ref<T> made = make();
            if (!slot()) slot() = std::move(made);
        }
        return slot();
    }
    static Ref<T> get() {
        return get([] { return make<T>(); });
    }
    // The current object, or null when none has been made (or the process is
    // exiting and the slot is gone: destructors that run then may still ask).
    static Ref<T> peek() {
        if (!alive()) return nullptr;
        std::lock_guard l(mutex());
        return slot();
    }
    // Installs an object in place of the made one (tests, product subclasses).
    static void set(Ref<T> value) {
        get([&] { return value; });
        std::lock_guard l(mutex());
        slot() = std::move(value);
    }

private:
    static std::recursive_mutex& mutex() {
        static std::recursive_mutex m;
        return m;
    }
    // Marks the slot dead before its object goes at exit.
    struct Holder {
        Ref<T> ref;
        ~Holder() {
            alive() = false;
            Ref<T> last;
            last.swap(ref);
        }
    };
    static bool& alive() {
        static bool a = true; // trivially destructible: readable to the very end
        return a;
    }
    static Ref<T>& slot() {
        static Holder h;
        return h.ref;
    }
    static bool& registered() {
        static bool r = false;
        return r;
    }
};

} // namespace ns
