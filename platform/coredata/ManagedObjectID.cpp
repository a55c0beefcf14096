#include "coredata/ManagedObjectID.h"

#include "coredata/EntityDescription.h"

namespace cd {

ManagedObjectID::ManagedObjectID(ns::Ref<EntityDescription> entity, std::string storeIdentifier,
                                 std::int64_t primaryKey, bool temporary)
    : entity_(std::move(entity)), store_(std::move(storeIdentifier)), pk_(primaryKey), temporary_(temporary) {}

std::string ManagedObjectID::URIRepresentation() const {
    std::string name = entity_ ? entity_->name() : "";
    if (temporary_) return "x-coredata:///" + name + "/t" + store_ + std::to_string(pk_);
    return "x-coredata://" + store_ + "/" + name + "/p" + std::to_string(pk_);
}

bool ManagedObjectID::isEqual(const ManagedObjectID& other) const {
    if (this == &other) return true;
    if (temporary_ || other.temporary_) return false;
    return pk_ == other.pk_ && store_ == other.store_ && entity_ && other.entity_ &&
           entity_->name() == other.entity_->name();
}

std::string ManagedObjectID::description() const { return "<" + URIRepresentation() + ">"; }

} // namespace cd
