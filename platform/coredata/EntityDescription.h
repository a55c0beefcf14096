#pragma once
// An entity of a model: its attributes and relationships, the class of its objects
// and, once its model is sealed, how its objects are laid out in memory and in the store.
#include <string>
#include <unordered_map>
#include <vector>

#include "coredata/AttributeDescription.h"
#include "coredata/RelationshipDescription.h"
#include "foundation/Object.h"

namespace cd {

class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;

class EntityDescription : public ns::Object {
public:
    explicit EntityDescription(std::string name = "");

    // The entity of that name in the context's model; null when there is none.
    static ns::Ref<EntityDescription> entityForName(const std::string& name,
                                                    const ns::Ref<ManagedObjectContext>& context);
    static ns::Ref<ManagedObject> insertNewObjectForEntityForName(const std::string& name,
                                                                   const ns::Ref<ManagedObjectContext>& context);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // The registered ManagedObject subclass its objects are made of (see
    // ManagedObject::registerSubclass); the entity name unless set.
    const std::string& managedObjectClassName() const { return className_.empty() ? name_ : className_; }
    void setManagedObjectClassName(std::string name) { className_ = std::move(name); }

    ns::Ref<AttributeDescription> addAttribute(const std::string& name, AttributeType type, bool optional = true,
                                               ns::Value defaultValue = ns::Value());
    ns::Ref<RelationshipDescription> addRelationship(const std::string& name, const std::string& destination,
                                                     bool toMany, const std::string& inverse = "",
                                                     DeleteRule rule = NullifyDeleteRule);
    void addProperty(const ns::Ref<PropertyDescription>& property);

    const std::vector<ns::Ref<AttributeDescription>>& attributes() const { return attributes_; }
    const std::vector<ns::Ref<RelationshipDescription>>& relationships() const { return relationships_; }
    // Null when the entity has no such property.
    AttributeDescription* attributeNamed(const std::string& name) const;
    RelationshipDescription* relationshipNamed(const std::string& name) const;

    ns::Ref<ManagedObjectModel> managedObjectModel() const { return model_.lock(); }
    // Hex SHA-256 of what the store layout depends on (names and kinds of properties).
    const std::string& versionHash() const { return versionHash_; }

    // Layout, valid once the model is sealed. A slot holds an attribute's value or a
    // to-one relationship's primary key.
    struct Slot {
        AttributeDescription* attribute = nullptr;
        RelationshipDescription* relationship = nullptr;
        bool stored = true;
        const std::string& name() const { return attribute ? attribute->name() : relationship->name(); }
    };
    struct PropertyRef {
        enum Kind { None, Attribute, ToOne, ToMany } kind = None;
        int index = -1; // slot, or position among to-many relationships
    };
    int index() const { return index_; }
    const std::vector<Slot>& slots() const { return slots_; }
    const std::vector<RelationshipDescription*>& toManyRelationships() const { return toMany_; }
    PropertyRef propertyNamed(const std::string& name) const;

private:
    friend class ManagedObjectModel;
    std::string name_;
    std::string className_;
    std::vector<ns::Ref<AttributeDescription>> attributes_;
    std::vector<ns::Ref<RelationshipDescription>> relationships_;
    ns::Weak<ManagedObjectModel> model_;
    std::string versionHash_;
    int index_ = -1;
    std::vector<Slot> slots_;
    std::vector<RelationshipDescription*> toMany_;
    std::unordered_map<std::string, PropertyRef> byName_;
};

} // namespace cd
