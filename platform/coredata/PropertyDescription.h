#pragma once
// What attributes and relationships of an entity have in common.
#include <string>

#include "foundation/Object.h"

namespace cd {

class EntityDescription;

class PropertyDescription : public ns::Object {
public:
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    bool isOptional() const { return optional_; }
    void setOptional(bool optional) { optional_ = optional; }
    // Kept in memory only, never stored.
    bool isTransient() const { return transient_; }
    void setTransient(bool transient) { transient_ = transient; }
    // The store keeps an index on the column.
    bool isIndexed() const { return indexed_; }
    void setIndexed(bool indexed) { indexed_ = indexed; }

    ns::Ref<EntityDescription> entity() const { return entity_.lock(); }
    virtual bool isRelationship() const { return false; }

private:
    friend class EntityDescription;
    std::string name_;
    bool optional_ = true;
    bool transient_ = false;
    bool indexed_ = false;
    ns::Weak<EntityDescription> entity_;
};

} // namespace cd
