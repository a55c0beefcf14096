#include "coredata/EntityDescription.h"

#include "coredata/ManagedObjectContext.h"
#include "coredata/ManagedObjectModel.h"
#include "coredata/PersistentStoreCoordinator.h"
#include "foundation/Assert.h"

namespace cd {

EntityDescription::EntityDescription(std::string name) : name_(std::move(name)) {}

ns::Ref<EntityDescription> EntityDescription::entityForName(const std::string& name,
                                                            const ns::Ref<ManagedObjectContext>& context) {
    if (!context || !context->persistentStoreCoordinator()) return nullptr;
    return context->persistentStoreCoordinator()->managedObjectModel()->entityNamed(name);
}

ns::Ref<ManagedObject> EntityDescription::insertNewObjectForEntityForName(const std::string& name,
                                                                           const ns::Ref<ManagedObjectContext>& context) {
    return context ? context->insertNewObject(name) : nullptr;
}

ns::Ref<AttributeDescription> EntityDescription::addAttribute(const std::string& name, AttributeType type,
                                                              bool optional, ns::Value defaultValue) {
    auto a = ns::make<AttributeDescription>(name, type);
    a->setOptional(optional);
    a->setDefaultValue(std::move(defaultValue));
    addProperty(a);
    return a;
}

ns::Ref<RelationshipDescription> EntityDescription::addRelationship(const std::string& name,
                                                                    const std::string& destination, bool toMany,
                                                                    const std::string& inverse, DeleteRule rule) {
    auto r = ns::make<RelationshipDescription>(name, destination, toMany, inverse, rule);
    addProperty(r);
    return r;
}

void EntityDescription::addProperty(const ns::Ref<PropertyDescription>& property) {
    NS_ASSERT(index_ < 0); // the model is not sealed yet
    property->entity_ = self<EntityDescription>();
    if (auto r = ns::cast<RelationshipDescription>(property))
        relationships_.push_back(r);
    else if (auto a = ns::cast<AttributeDescription>(property))
        attributes_.push_back(a);
}

AttributeDescription* EntityDescription::attributeNamed(const std::string& name) const {
    for (const auto& a : attributes_)
        if (a->name() == name) return a.get();
    return nullptr;
}

RelationshipDescription* EntityDescription::relationshipNamed(const std::string& name) const {
    for (const auto& r : relationships_)
        if (r->name() == name) return r.get();
    return nullptr;
}

EntityDescription::PropertyRef EntityDescription::propertyNamed(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? PropertyRef() : it->second;
}

} // namespace cd
