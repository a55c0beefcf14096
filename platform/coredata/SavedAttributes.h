#pragma once
// A read of a few named attributes (or to-one keys) of every saved object of an
// entity, straight from the store's file: no objects are made, so a pass over a
// large entity that needs only some of its columns costs what SQLite's read of
// those columns costs. It sees only what was saved: a context with unsaved
// changes to the entity gets no answer and fetches its objects instead.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace cd {

class ManagedObject;
class ManagedObjectContext;

class SavedAttributes {
public:
    // nullopt when the context has unsaved changes to the entity, the entity or a
    // name is unknown (or not stored), or the store's file cannot be read (error
    // filled then). Rows come in primary-key order; a value in the column of a
    // to-one relationship is the destination's primary key.
    static std::optional<SavedAttributes> read(const ns::Ref<ManagedObjectContext>& context,
                                               const std::string& entityName, const std::vector<std::string>& names,
                                               ns::Error* error = nullptr);

    std::size_t count() const { return keys_.size(); }
    std::int64_t primaryKey(std::size_t row) const { return keys_[row]; }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // The row of a primary key; npos when there is none.
    std::size_t rowOfKey(std::int64_t primaryKey) const;
    // column indexes the names as they were asked.
    const ns::Value& value(std::size_t row, std::size_t column) const { return values_[row * width_ + column]; }
    // The context's object of a row (a fault until used).
    ns::Ref<ManagedObject> object(std::size_t row) const;

private:
    ns::Ref<ManagedObjectContext> context_;
    std::string entityName_;
    std::string storeIdentifier_;
    std::size_t width_ = 0;
    std::vector<std::int64_t> keys_;
    std::vector<ns::Value> values_;
};

} // namespace cd
