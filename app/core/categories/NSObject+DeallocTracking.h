#pragma once
// Blocks run when an object goes away. C++ has no associated objects: the
// tracking object is a field of the tracked one (or of whatever owns it and dies
// with it); its destruction runs every block in the order added, each with the
// dying object.
#include <functional>
#include <vector>

#include "foundation/Object.h"

class NSObjectDeallocTracking {
public:
    using Handler = std::function<void(ns::Object*)>;

    NSObjectDeallocTracking() = default;
    NSObjectDeallocTracking(const NSObjectDeallocTracking&) = delete;
    NSObjectDeallocTracking& operator=(const NSObjectDeallocTracking&) = delete;
    ~NSObjectDeallocTracking();

    // The tracked object (not retained).
    ns::Object* object() const { return object_; }
    void setObject(ns::Object* object) { object_ = object; }
    const std::vector<Handler>& handlers() const { return handlers_; }

    // Adds a block (addDeallocTracker:); nothing without a tracked object.
    void addDeallocTracker(Handler handler);
    // Forgets every block (removeAllDeallocTrackers).
    void removeAllDeallocTrackers();

private:
    ns::Object* object_ = nullptr;
    std::vector<Handler> handlers_;
};
