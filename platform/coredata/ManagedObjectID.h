#pragma once
// The identity of a managed object: entity and primary key in one store. It is
// fixed when the object is inserted, so it stays the same across saves and
// launches; its URI form is "x-coredata://<store UUID>/<entity>/p<key>".
// An object that belongs to no context yet has a temporary identity.
#include <cstdint>
#include <string>

#include "foundation/Object.h"

namespace cd {

class EntityDescription;

class ManagedObjectID : public ns::Object {
public:
    ManagedObjectID(ns::Ref<EntityDescription> entity, std::string storeIdentifier, std::int64_t primaryKey,
                    bool temporary = false);

    ns::Ref<EntityDescription> entity() const { return entity_; }
    bool isTemporaryID() const { return temporary_; }
    std::string URIRepresentation() const;
    const std::string& storeIdentifier() const { return store_; }
    std::int64_t primaryKey() const { return pk_; }

    bool isEqual(const ManagedObjectID& other) const;
    std::string description() const override;

private:
    ns::Ref<EntityDescription> entity_;
    std::string store_;
    std::int64_t pk_;
    bool temporary_;
};

} // namespace cd
