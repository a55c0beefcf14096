#pragma once
// A to-one or to-many link from one entity to another, with its inverse and what
// deleting the source does to the destination.
#include <string>

#include "coredata/PropertyDescription.h"

namespace cd {

enum DeleteRule { NoActionDeleteRule = 0, NullifyDeleteRule = 1, CascadeDeleteRule = 2, DenyDeleteRule = 3 };

class RelationshipDescription : public PropertyDescription {
public:
    RelationshipDescription() = default;
    RelationshipDescription(std::string name, std::string destination, bool toMany, std::string inverse = "",
                            DeleteRule rule = NullifyDeleteRule)
        : destinationName_(std::move(destination)), inverseName_(std::move(inverse)), toMany_(toMany), rule_(rule) {
        setName(std::move(name));
    }

    bool isRelationship() const override { return true; }
    bool isToMany() const { return toMany_; }
    void setToMany(bool toMany) { toMany_ = toMany; }
    DeleteRule deleteRule() const { return rule_; }
    void setDeleteRule(DeleteRule rule) { rule_ = rule; }
    const std::string& destinationEntityName() const { return destinationName_; }
    void setDestinationEntityName(std::string name) { destinationName_ = std::move(name); }
    const std::string& inverseRelationshipName() const { return inverseName_; }
    void setInverseRelationshipName(std::string name) { inverseName_ = std::move(name); }

    // Resolved when the model is sealed.
    EntityDescription* destinationEntity() const { return destination_; }
    RelationshipDescription* inverseRelationship() const { return inverse_; }

    // Store layout, set when the model is sealed: the slot of a to-one relationship or
    // the position of a to-many one among the entity's to-many relationships.
    int storageIndex() const { return index_; }
    // A to-many relationship whose inverse is to-many or missing lives in a join table
    // (Z_SRC, Z_DST); the other to-many relationships are the inverse's foreign keys.
    bool usesJoinTable() const { return toMany_ && (!inverse_ || inverse_->isToMany()); }
    const std::string& joinTableName() const { return joinTable_; }
    // True when this side's owner is the join table's Z_SRC column.
    bool isJoinSource() const { return joinSource_; }

    static DeleteRule ruleNamed(const std::string& name, bool* ok = nullptr);
    static const char* nameOfRule(DeleteRule rule);

private:
    friend class ManagedObjectModel;
    std::string destinationName_;
    std::string inverseName_;
    bool toMany_ = false;
    DeleteRule rule_ = NullifyDeleteRule;
    EntityDescription* destination_ = nullptr;
    RelationshipDescription* inverse_ = nullptr;
    int index_ = -1;
    std::string joinTable_;
    bool joinSource_ = true;
};

} // namespace cd
