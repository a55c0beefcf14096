#include "core/categories/NSObject+DeallocTracking.h"

NSObjectDeallocTracking::~NSObjectDeallocTracking() {
    auto handlers = std::move(handlers_);
    for (auto& h : handlers)
        if (h) h(object_);
}

void NSObjectDeallocTracking::addDeallocTracker(Handler handler) {
    if (!object_ || !handler) return;
    handlers_.push_back(std::move(handler));
}

void NSObjectDeallocTracking::removeAllDeallocTrackers() { handlers_.clear(); }
