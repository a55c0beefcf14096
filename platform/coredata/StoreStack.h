#pragma once
// Pieces shared by the owners of a store's model, coordinator and context that
// make each of them on first use.
#include <functional>

#include "coredata/ManagedObjectContext.h"
#include "coredata/PersistentStoreCoordinator.h"
#include "foundation/Object.h"

namespace cd {

// The context kept in `context`, made over coordinator() when there is none yet.
// Without a coordinator nothing is kept, so a later call tries again.
ns::Ref<ManagedObjectContext> contextOnFirstUse(ns::Ref<ManagedObjectContext>& context,
                                                const std::function<ns::Ref<PersistentStoreCoordinator>()>& coordinator);

} // namespace cd
