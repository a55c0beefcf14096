#pragma once
// A fetch of one entity of the library's store, typed.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "coredata/FetchRequest.h"
#include "coredata/ManagedObjectContext.h"
#include "foundation/Log.h"

// The objects of entity that are of class T; null without a context or when the
// fetch failed (logged). A limit of 0 fetches all. Without the pending changes
// the store need not write them under a savepoint for the fetch.
template <class T>
std::optional<std::vector<ns::Ref<T>>> zeltoMediaFetch(const ns::Ref<cd::ManagedObjectContext>& ctx,
                                                       const std::string& entity, ns::Ref<ns::Predicate> predicate,
                                                       std::vector<ns::SortDescriptor> sorts = {},
                                                       std::size_t limit = 0, bool includesPendingChanges = true) {
    if (!ctx) return std::nullopt;
    auto request = cd::FetchRequest::fetchRequestWithEntityName(entity);
    request->setPredicate(std::move(predicate));
    request->setSortDescriptors(std::move(sorts));
    request->setFetchLimit(limit);
    if (!includesPendingChanges) request->setIncludesPendingChanges(false);
    ns::Error error;
    auto found = ctx->executeFetchRequest(request, &error);
    if (!found) {
        ns::log("{}", error.description());
        return std::nullopt;
    }
    std::vector<ns::Ref<T>> out;
    for (auto& o : *found)
        if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
    return out;
}
