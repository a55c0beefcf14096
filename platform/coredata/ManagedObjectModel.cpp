#include "coredata/ManagedObjectModel.h"

#include <algorithm>
#include <sys/stat.h>

#include "coredata/CoreDataErrors.h"
#include "foundation/ASCII.h"
#include "foundation/Assert.h"
#include "foundation/Digest.h"
#include "foundation/JSON.h"

namespace cd {
namespace {

ns::Error modelError(const std::string& why) {
    return ns::Error(ns::CocoaErrorDomain, ns::FileReadCorruptFileError, "The model is not valid: " + why);
}

// Names become SQL identifiers: keep them plain, and keep Z_ for the store's own columns.
bool validName(const std::string& s) {
    if (s.empty() || s.size() > 128) return false;
    if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return ns::ascii::lowercased(s).rfind("z_", 0) != 0;
}

bool readFile(const std::string& path, std::string& out, ns::Error* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        ns::setError(error, ns::Error::posix(errno, path));
        return false;
    }
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

} // namespace

ns::Ref<ManagedObjectModel> ManagedObjectModel::modelWithContentsOfFile(const std::string& path, ns::Error* error) {
    std::string file = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) file = path + "/model.json";
    std::string text;
    if (!readFile(file, text, error)) return nullptr;
    ns::Error parseError;
    ns::Value description = ns::JSON::parse(text, &parseError);
    if (!description.isDict()) {
        ns::Error e = modelError("not a JSON object (" + parseError.localizedDescription() + ")");
        e.userInfo()[ns::FilePathErrorKey] = file;
        ns::setError(error, e);
        return nullptr;
    }
    ns::Error e;
    auto model = modelWithDescription(description, &e);
    if (!model) {
        e.userInfo()[ns::FilePathErrorKey] = file;
        ns::setError(error, e);
    }
    return model;
}

ns::Ref<ManagedObjectModel> ManagedObjectModel::modelWithDescription(const ns::Value& description, ns::Error* error) {
    auto fail = [&](const std::string& why) -> ns::Ref<ManagedObjectModel> {
        ns::setError(error, modelError(why));
        return nullptr;
    };
    if (!description.isDict()) return fail("the description is not a dictionary");
    auto model = ns::make<ManagedObjectModel>();
    std::set<std::string> ids;
    for (const auto& v : description["versionIdentifiers"].asArray())
        if (v.isString()) ids.insert(v.asString());
    model->setVersionIdentifiers(ids);
    const ns::Value& entities = description["entities"];
    if (!entities.isDict()) return fail("\"entities\" must be a dictionary");
    for (const auto& [name, e] : entities.asDict()) {
        if (!e.isDict()) return fail("entity " + name + " must be a dictionary");
        auto entity = ns::make<EntityDescription>(name);
        if (e["class"].isString()) entity->setManagedObjectClassName(e["class"].asString());
        for (const auto& [aname, a] : e["attributes"].asDict()) {
            if (!a.isDict()) return fail("attribute " + name + "." + aname + " must be a dictionary");
            AttributeType type = AttributeDescription::typeNamed(a["type"].asString());
            if (type == UndefinedAttributeType)
                return fail("attribute " + name + "." + aname + " has an unknown type \"" + a["type"].asString() + "\"");
            auto attr = entity->addAttribute(aname, type, a["optional"].asBool(true));
            attr->setTransient(a["transient"].asBool(false));
            attr->setIndexed(a["indexed"].asBool(false));
            if (a.contains("default")) {
                ns::Value d = attr->coerce(a["default"]);
                if (!attr->accepts(d)) return fail("attribute " + name + "." + aname + " has a default of the wrong kind");
                attr->setDefaultValue(d);
            }
        }
        for (const auto& [rname, r] : e["relationships"].asDict()) {
            if (!r.isDict()) return fail("relationship " + name + "." + rname + " must be a dictionary");
            bool ok = true;
            DeleteRule rule = RelationshipDescription::ruleNamed(r["deleteRule"].asString("nullify"), &ok);
            if (!ok) return fail("relationship " + name + "." + rname + " has an unknown delete rule");
            auto rel = entity->addRelationship(rname, r["destination"].asString(), r["toMany"].asBool(false),
                                               r["inverse"].asString(), rule);
            rel->setOptional(r["optional"].asBool(true));
            rel->setTransient(r["transient"].asBool(false));
            rel->setIndexed(true);
        }
        model->addEntity(entity);
    }
    if (!model->seal(error)) return nullptr;
    return model;
}

void ManagedObjectModel::addEntity(const ns::Ref<EntityDescription>& entity) {
    NS_ASSERT(!sealed_);
    entity->model_ = self<ManagedObjectModel>();
    entities_.push_back(entity);
}

ns::Ref<EntityDescription> ManagedObjectModel::entityNamed(const std::string& name) const {
    for (const auto& e : entities_)
        if (e->name() == name) return e;
    return nullptr;
}

std::map<std::string, ns::Ref<EntityDescription>> ManagedObjectModel::entitiesByName() const {
    std::map<std::string, ns::Ref<EntityDescription>> out;
    for (const auto& e : entities_) out[e->name()] = e;
    return out;
}

std::map<std::string, std::string> ManagedObjectModel::entityVersionHashesByName() const {
    std::map<std::string, std::string> out;
    for (const auto& e : entities_) out[e->name()] = e->versionHash();
    return out;
}

bool ManagedObjectModel::seal(ns::Error* error) {
    if (sealed_) return true;
    auto fail = [&](const std::string& why) {
        ns::setError(error, modelError(why));
        return false;
    };
    std::set<std::string> entityNames;
    for (const auto& e : entities_) {
        if (!validName(e->name())) return fail("\"" + e->name() + "\" is not a usable entity name");
        if (!entityNames.insert(ns::ascii::lowercased(e->name())).second) return fail("entity " + e->name() + " is defined twice");
        std::set<std::string> names;
        for (const auto& a : e->attributes())
            if (!validName(a->name()) || !names.insert(ns::ascii::lowercased(a->name())).second)
                return fail("attribute " + e->name() + "." + a->name() + " has an unusable or repeated name");
        for (const auto& r : e->relationships())
            if (!validName(r->name()) || !names.insert(ns::ascii::lowercased(r->name())).second)
                return fail("relationship " + e->name() + "." + r->name() + " has an unusable or repeated name");
    }
    // Resolve destinations and inverses.
    for (const auto& e : entities_) {
        for (const auto& r : e->relationships()) {
            auto dest = entityNamed(r->destinationEntityName());
            if (!dest) return fail("relationship " + e->name() + "." + r->name() + " points to an unknown entity");
            r->destination_ = dest.get();
            r->inverse_ = nullptr;
            if (!r->inverseRelationshipName().empty()) {
                RelationshipDescription* inv = dest->relationshipNamed(r->inverseRelationshipName());
                if (!inv) return fail("relationship " + e->name() + "." + r->name() + " has an unknown inverse");
                if (!inv->inverseRelationshipName().empty() &&
                    (inv->inverseRelationshipName() != r->name() || inv->destinationEntityName() != e->name()))
                    return fail("relationships " + e->name() + "." + r->name() + " and " + dest->name() + "." +
                                inv->name() + " disagree about their inverses");
                r->inverse_ = inv;
            }
        }
    }
    // Inverses named on one side only are made mutual.
    for (const auto& e : entities_)
        for (const auto& r : e->relationships())
            if (r->inverse_ && !r->inverse_->inverse_) {
                r->inverse_->inverse_ = r.get();
                r->inverse_->inverseName_ = r->name();
            }
    // Layout and hashes.
    std::vector<std::string> entityHashes;
    for (std::size_t i = 0; i < entities_.size(); ++i) {
        auto& e = *entities_[i];
        e.index_ = static_cast<int>(i);
        e.slots_.clear();
        e.toMany_.clear();
        e.byName_.clear();
        std::string canonical = "E:" + e.name() + ";";
        std::vector<std::string> parts;
        for (const auto& a : e.attributes()) {
            EntityDescription::Slot s;
            s.attribute = a.get();
            s.stored = !a->isTransient();
            e.byName_[a->name()] = {EntityDescription::PropertyRef::Attribute, static_cast<int>(e.slots_.size())};
            e.slots_.push_back(s);
            if (s.stored) parts.push_back("A:" + a->name() + ":" + AttributeDescription::nameOfType(a->attributeType()));
        }
        for (const auto& r : e.relationships()) {
            if (r->isToMany()) {
                r->index_ = static_cast<int>(e.toMany_.size());
                e.byName_[r->name()] = {EntityDescription::PropertyRef::ToMany, r->index_};
                e.toMany_.push_back(r.get());
            } else {
                EntityDescription::Slot s;
                s.relationship = r.get();
                s.stored = !r->isTransient();
                r->index_ = static_cast<int>(e.slots_.size());
                e.byName_[r->name()] = {EntityDescription::PropertyRef::ToOne, r->index_};
                e.slots_.push_back(s);
            }
            if (!r->isTransient())
                parts.push_back("R:" + r->name() + ":" + r->destinationEntityName() + ":" + (r->isToMany() ? "*" : "1") +
                                ":" + r->inverseRelationshipName());
            if (r->usesJoinTable()) {
                // One table per pair: named after the side that sorts first.
                std::string mine = e.name() + "_" + r->name();
                std::string theirs = r->inverse_ ? r->destinationEntityName() + "_" + r->inverse_->name() : mine;
                r->joinSource_ = mine <= theirs;
                r->joinTable_ = "Z_" + (r->joinSource_ ? mine : theirs);
            }
        }
        std::sort(parts.begin(), parts.end());
        for (const auto& p : parts) canonical += p + ";";
        e.versionHash_ = ns::Digest::hex(ns::Digest::Algorithm::SHA256, canonical);
        entityHashes.push_back(e.name() + "=" + e.versionHash_ + ";");
    }
    std::sort(entityHashes.begin(), entityHashes.end());
    std::string all;
    for (const auto& h : entityHashes) all += h;
    versionHash_ = ns::Digest::hex(ns::Digest::Algorithm::SHA256, all);
    sealed_ = true;
    return true;
}

} // namespace cd
