#pragma once
// A data model: its entities, version identifiers and version hash. Built in code
// or read from a model resource (a ".momd" folder holding "model.json", or the
// JSON file itself):
//
//   {"versionIdentifiers": ["1"],
//    "entities": {"Book": {"class": "Book",
//        "attributes": {"title": {"type": "string", "optional": true, "indexed": true,
//                                 "default": "", "transient": false}},
//        "relationships": {"shelf": {"destination": "Shelf", "inverse": "books",
//                                    "toMany": false, "deleteRule": "nullify"}}}}}
//
// Attribute types: string, integer16, integer32, integer64, double, float, boolean,
// date (default in reference-date seconds), binary, transformable. Delete rules:
// nullify, cascade, deny, noAction.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "coredata/EntityDescription.h"
#include "foundation/Error.h"
#include "foundation/Value.h"

namespace cd {

class ManagedObjectModel : public ns::Object {
public:
    ManagedObjectModel() = default;

    // A malformed or inconsistent model gives null and an error.
    static ns::Ref<ManagedObjectModel> modelWithContentsOfFile(const std::string& path, ns::Error* error = nullptr);
    static ns::Ref<ManagedObjectModel> modelWithDescription(const ns::Value& description, ns::Error* error = nullptr);

    void addEntity(const ns::Ref<EntityDescription>& entity);
    const std::vector<ns::Ref<EntityDescription>>& entities() const { return entities_; }
    ns::Ref<EntityDescription> entityNamed(const std::string& name) const;
    std::map<std::string, ns::Ref<EntityDescription>> entitiesByName() const;

    const std::set<std::string>& versionIdentifiers() const { return versionIdentifiers_; }
    void setVersionIdentifiers(std::set<std::string> ids) { versionIdentifiers_ = std::move(ids); }

    // Checks names, resolves destinations and inverses and fixes the layout. The
    // model is immutable afterwards; sealing again does nothing. A coordinator seals
    // its model.
    bool seal(ns::Error* error = nullptr);
    bool isSealed() const { return sealed_; }

    // Valid once sealed.
    std::map<std::string, std::string> entityVersionHashesByName() const;
    const std::string& versionHash() const { return versionHash_; }

private:
    std::vector<ns::Ref<EntityDescription>> entities_;
    std::set<std::string> versionIdentifiers_;
    bool sealed_ = false;
    std::string versionHash_;
};

} // namespace cd
