#include "coredata/StoreStack.h"

namespace cd {

ns::Ref<ManagedObjectContext> contextOnFirstUse(ns::Ref<ManagedObjectContext>& context,
                                                const std::function<ns::Ref<PersistentStoreCoordinator>()>& coordinator) {
    if (!context) {
        auto c = coordinator();
        if (!c) return nullptr;
        context = ns::make<ManagedObjectContext>();
        context->setPersistentStoreCoordinator(c);
    }
    return context;
}

} // namespace cd
