#pragma once
// What to fetch: an entity, a predicate, the order, and how many.
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Predicate.h"
#include "foundation/SortDescriptor.h"

namespace cd {

class EntityDescription;

class FetchRequest : public ns::Object {
public:
    FetchRequest() = default;
    explicit FetchRequest(std::string entityName) : entityName_(std::move(entityName)) {}
    static ns::Ref<FetchRequest> fetchRequestWithEntityName(const std::string& entityName) {
        return ns::make<FetchRequest>(entityName);
    }

    const std::string& entityName() const { return entityName_; }
    void setEntityName(std::string name) { entityName_ = std::move(name); }
    // Setting an entity also sets the entity name.
    void setEntity(const ns::Ref<EntityDescription>& entity);

    const ns::Ref<ns::Predicate>& predicate() const { return predicate_; }
    void setPredicate(ns::Ref<ns::Predicate> predicate) { predicate_ = std::move(predicate); }
    // Ties keep the order of insertion (primary keys).
    const std::vector<ns::SortDescriptor>& sortDescriptors() const { return sorts_; }
    void setSortDescriptors(std::vector<ns::SortDescriptor> sorts) { sorts_ = std::move(sorts); }

    // 0: no limit.
    std::size_t fetchLimit() const { return limit_; }
    void setFetchLimit(std::size_t limit) { limit_ = limit; }
    std::size_t fetchOffset() const { return offset_; }
    void setFetchOffset(std::size_t offset) { offset_ = offset; }
    // With faults: objects not yet loaded are filled this many at a time when first touched.
    std::size_t fetchBatchSize() const { return batchSize_; }
    void setFetchBatchSize(std::size_t size) { batchSize_ = size; }
    // With a batch size, objects come back as faults; without one their rows are
    // read along with the fetch, so touching them costs nothing more.
    bool returnsObjectsAsFaults() const { return faults_; }
    void setReturnsObjectsAsFaults(bool faults) { faults_ = faults; }
    // Unsaved inserts, changes and deletes of the context count (the default).
    bool includesPendingChanges() const { return pending_; }
    void setIncludesPendingChanges(bool pending) { pending_ = pending; }

    std::string description() const override;

private:
    std::string entityName_;
    ns::Ref<ns::Predicate> predicate_;
    std::vector<ns::SortDescriptor> sorts_;
    std::size_t limit_ = 0;
    std::size_t offset_ = 0;
    std::size_t batchSize_ = 0;
    bool faults_ = true;
    bool pending_ = true;
};

} // namespace cd
