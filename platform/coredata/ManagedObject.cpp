#include "coredata/ManagedObject.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "coredata/ManagedObjectContext.h"
#include "coredata/ManagedObjectModel.h"
#include "coredata/PersistentStoreCoordinator.h"
#include "foundation/Log.h"

namespace cd {
namespace {

std::mutex& classMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::function<ns::Ref<ManagedObject>()>>& classes() {
    static std::map<std::string, std::function<ns::Ref<ManagedObject>()>> c;
    return c;
}

std::int64_t nextTemporaryKey() {
    static std::atomic<std::int64_t> n{0};
    return ++n;
}

} // namespace

// --- KeySet -----------------------------------------------------------------------

void ManagedObject::KeySet::index() const {
    for (; indexed_ < order_.size(); ++indexed_)
        if (order_[indexed_]) position_.insert(static_cast<std::uint64_t>(order_[indexed_]), indexed_);
}

bool ManagedObject::KeySet::contains(std::int64_t pk) const {
    if (pk > max_ || pk == 0) return false;
    index();
    return position_.contains(static_cast<std::uint64_t>(pk));
}

bool ManagedObject::KeySet::add(std::int64_t pk) {
    if (pk <= max_ && contains(pk)) return false;
    if (pk > max_) max_ = pk;
    order_.push_back(pk);
    ++count_;
    return true;
}

bool ManagedObject::KeySet::remove(std::int64_t pk) {
    if (!contains(pk)) return false;
    auto key = static_cast<std::uint64_t>(pk);
    order_[*position_.find(key)] = 0;
    position_.erase(key);
    --count_;
    if (order_.size() > 32 && count_ * 2 < order_.size()) {
        std::erase(order_, 0);
        position_.clear();
        indexed_ = 0;
    }
    return true;
}

std::vector<std::int64_t> ManagedObject::KeySet::keys() const {
    std::vector<std::int64_t> out;
    out.reserve(count_);
    for (auto k : order_)
        if (k) out.push_back(k);
    return out;
}

// --- Creation ---------------------------------------------------------------------

ManagedObject::ManagedObject() = default;
ManagedObject::~ManagedObject() {
    if (context_) context_->unregisterObject(*this);
}

void ManagedObject::registerClass(const std::string& className, std::function<ns::Ref<ManagedObject>()> factory) {
    std::lock_guard l(classMutex());
    classes()[className] = std::move(factory);
}

ns::Ref<ManagedObject> ManagedObject::instantiate(const ns::Ref<EntityDescription>& entity,
                                                  std::vector<ns::Value>* values) {
    std::function<ns::Ref<ManagedObject>()> factory;
    {
        std::lock_guard l(classMutex());
        auto it = classes().find(entity->managedObjectClassName());
        if (it != classes().end()) factory = it->second;
    }
    ns::Ref<ManagedObject> o = factory ? factory() : nullptr;
    if (!o) o = ns::make<ManagedObject>();
    o->entity_ = entity;
    o->model_ = entity->managedObjectModel();
    if (values)
        o->values_ = std::move(*values);
    else
        o->values_.assign(entity->slots().size(), ns::Value());
    o->toMany_.resize(entity->toManyRelationships().size());
    return o;
}

ns::Ref<ManagedObject> ManagedObject::initWithEntity(const ns::Ref<EntityDescription>& entity,
                                                     const ns::Ref<ManagedObjectContext>& context) {
    if (!entity || entity->index() < 0) {
        ns::log("ManagedObject: an entity of a sealed model is needed");
        return nullptr;
    }
    std::vector<ns::Value> values;
    values.reserve(entity->slots().size());
    for (const auto& slot : entity->slots())
        values.push_back(slot.attribute ? slot.attribute->defaultValue() : ns::Value());
    auto o = instantiate(entity, &values);
    for (auto& t : o->toMany_) t.loaded = true;
    if (context) context->insertObject(o);
    return o;
}

// --- Identity and state -----------------------------------------------------------

ns::Ref<ManagedObjectContext> ManagedObject::managedObjectContext() const {
    return context_ ? context_->self<ManagedObjectContext>() : nullptr;
}

ns::Ref<ManagedObjectID> ManagedObject::objectID() const {
    if (!id_) {
        if (pk_ && context_ && context_->persistentStoreCoordinator())
            id_ = context_->persistentStoreCoordinator()->objectIDFor(entity_.get(), pk_);
        else
            return ns::make<ManagedObjectID>(entity_, "", pk_ ? pk_ : nextTemporaryKey(), pk_ == 0);
    }
    return id_;
}

void ManagedObject::fireFault() const {
    if (fault_ && context_) context_->fulfillFault(const_cast<ManagedObject&>(*this));
}

bool ManagedObject::sameContext(const ManagedObject* other) const {
    return other && context_ && other->context_ == context_;
}

// --- Values -----------------------------------------------------------------------

ns::Value ManagedObject::valueForKey(const std::string& key) const {
    auto ref = entity_->propertyNamed(key);
    switch (ref.kind) {
    case EntityDescription::PropertyRef::Attribute:
        fireFault();
        return values_[static_cast<std::size_t>(ref.index)];
    case EntityDescription::PropertyRef::ToOne: return ns::Value(toOneObject(ref.index));
    case EntityDescription::PropertyRef::ToMany: {
        ns::Value::Array out;
        for (auto& o : toManyObjects(ref.index)) out.emplace_back(o);
        return ns::Value(out);
    }
    default: return ns::Value();
    }
}

void ManagedObject::setValueForKey(const std::string& key, const ns::Value& value) {
    auto ref = entity_->propertyNamed(key);
    switch (ref.kind) {
    case EntityDescription::PropertyRef::Attribute: {
        const auto* attr = entity_->slots()[static_cast<std::size_t>(ref.index)].attribute;
        ns::Value v = attr->coerce(value);
        if (!attr->accepts(v)) {
            ns::log("ManagedObject: {}.{} does not take the value {}", entity_->name(), key, value.description());
            return;
        }
        fireFault();
        if (values_[static_cast<std::size_t>(ref.index)] == v &&
            values_[static_cast<std::size_t>(ref.index)].type() == v.type())
            return;
        writeSlot(ref.index, std::move(v));
        return;
    }
    case EntityDescription::PropertyRef::ToOne: {
        auto target = value.as<ManagedObject>();
        if (!value.isNull() && !target) {
            ns::log("ManagedObject: {}.{} takes an object", entity_->name(), key);
            return;
        }
        setToOne(*entity_->slots()[static_cast<std::size_t>(ref.index)].relationship, target.get());
        return;
    }
    case EntityDescription::PropertyRef::ToMany: {
        std::vector<ns::Ref<ManagedObject>> objects;
        for (const auto& v : value.asArray())
            if (auto o = v.as<ManagedObject>()) objects.push_back(o);
        setObjects(key, objects);
        return;
    }
    default: ns::log("ManagedObject: {} has no property {}", entity_->name(), key);
    }
}

std::string ManagedObject::stringForKey(const std::string& key) const { return valueForKey(key).asString(); }
std::int64_t ManagedObject::integerForKey(const std::string& key) const { return valueForKey(key).asInt(); }
double ManagedObject::doubleForKey(const std::string& key) const { return valueForKey(key).asDouble(); }
bool ManagedObject::boolForKey(const std::string& key) const { return valueForKey(key).asBool(); }

std::optional<ns::Date> ManagedObject::dateForKey(const std::string& key) const {
    ns::Value v = valueForKey(key);
    if (!v.isDate()) return std::nullopt;
    return v.asDate();
}

ns::Bytes ManagedObject::dataForKey(const std::string& key) const { return valueForKey(key).asData(); }

bool ManagedObject::kvcGet(const std::string& key, ns::Value& out) const {
    if (entity_->propertyNamed(key).kind == EntityDescription::PropertyRef::None) return false;
    out = valueForKey(key);
    return true;
}

bool ManagedObject::kvcSet(const std::string& key, const ns::Value& value) {
    if (entity_->propertyNamed(key).kind == EntityDescription::PropertyRef::None) return false;
    setValueForKey(key, value);
    return true;
}

void ManagedObject::writeSlot(int slot, ns::Value v) {
    if ((state_ == State::Clean || state_ == State::Updated) && committed_.empty()) committed_ = values_;
    values_[static_cast<std::size_t>(slot)] = std::move(v);
    if (entity_->slots()[static_cast<std::size_t>(slot)].stored) rowChanged_ = true;
    if (context_) context_->objectDidChange(*this);
}

// --- Relationships ----------------------------------------------------------------

std::int64_t ManagedObject::toOneKey(int slot) const {
    fireFault();
    const ns::Value& v = values_[static_cast<std::size_t>(slot)];
    return v.isNull() ? 0 : v.asInt();
}

ns::Ref<ManagedObject> ManagedObject::toOneObject(int slot) const {
    std::int64_t pk = toOneKey(slot);
    if (!pk || !context_) return nullptr;
    auto object = context_->objectFor(entity_->slots()[static_cast<std::size_t>(slot)].relationship->destinationEntity(), pk);
    if (object && object->fault_ && !object->batch_ && group_ && group_->keys.size() > 1) context_->prefetchToOne(*this, slot);
    return object;
}

ManagedObject::KeySet& ManagedObject::loadedToMany(int index) const {
    auto& t = toMany_[static_cast<std::size_t>(index)];
    if (!t.loaded && context_) context_->loadToMany(const_cast<ManagedObject&>(*this), index);
    t.loaded = true;
    return t.set;
}

void ManagedObject::resetToMany() {
    for (auto& t : toMany_) t = ToMany();
}

std::vector<ns::Ref<ManagedObject>> ManagedObject::toManyObjects(int index) const {
    std::vector<ns::Ref<ManagedObject>> out;
    if (!context_) {
        return out;
    }
    const KeySet& s = loadedToMany(index);
    const EntityDescription* dest = entity_->toManyRelationships()[static_cast<std::size_t>(index)]->destinationEntity();
    out.reserve(s.size());
    // The faults among them fill in one read when the first of them fires: a caller
    // walking the set (a folder's children by name) reads every member.
    std::shared_ptr<FaultBatch> batch;
    for (auto k : s.keys()) {
        auto o = context_->objectFor(dest, k);
        if (o->fault_ && !o->batch_ && s.size() > 1) {
            if (!batch) batch = std::make_shared<FaultBatch>();
            o->batch_ = batch;
            o->batchIndex_ = batch->keys.size();
            batch->keys.push_back(k);
        }
        out.push_back(std::move(o));
    }
    if (batch) batch->size = batch->keys.size();
    return out;
}

ns::Ref<ManagedObject> ManagedObject::relatedObject(const std::string& key) const {
    auto ref = entity_->propertyNamed(key);
    if (ref.kind != EntityDescription::PropertyRef::ToOne) return nullptr;
    return toOneObject(ref.index);
}

std::vector<ns::Ref<ManagedObject>> ManagedObject::relatedObjects(const std::string& key) const {
    auto ref = entity_->propertyNamed(key);
    if (ref.kind != EntityDescription::PropertyRef::ToMany) return {};
    return toManyObjects(ref.index);
}

void ManagedObject::markToManyChanged(int index) {
    toMany_[static_cast<std::size_t>(index)].changed = true;
    if (context_) context_->objectDidChange(*this);
}

void ManagedObject::toManyAddKey(int index, std::int64_t pk) {
    auto& t = toMany_[static_cast<std::size_t>(index)];
    if (t.loaded && !t.set.add(pk)) return;
    markToManyChanged(index);
}

void ManagedObject::toManyRemoveKey(int index, std::int64_t pk) {
    auto& t = toMany_[static_cast<std::size_t>(index)];
    if (t.loaded && !t.set.remove(pk)) return;
    markToManyChanged(index);
}

void ManagedObject::setToOne(const RelationshipDescription& rel, ManagedObject* target) {
    if (!context_) {
        ns::log("ManagedObject: {}.{} cannot be linked before the object is in a context", entity_->name(), rel.name());
        return;
    }
    if (target && (!sameContext(target) || target->entity_.get() != rel.destinationEntity())) {
        ns::log("ManagedObject: {}.{} takes an object of {} in the same context", entity_->name(), rel.name(),
                rel.destinationEntityName());
        return;
    }
    const int slot = rel.storageIndex();
    std::int64_t oldPk = toOneKey(slot);
    std::int64_t newPk = target ? target->pk_ : 0;
    if (oldPk == newPk) return;
    const RelationshipDescription* inv = rel.inverseRelationship();
    if (inv) {
        if (oldPk) {
            auto old = context_->objectFor(rel.destinationEntity(), oldPk);
            if (inv->isToMany())
                old->toManyRemoveKey(inv->storageIndex(), pk_);
            else if (old->toOneKey(inv->storageIndex()) == pk_)
                old->writeSlot(inv->storageIndex(), ns::Value());
        }
        if (target) {
            if (inv->isToMany()) {
                target->toManyAddKey(inv->storageIndex(), pk_);
            } else {
                std::int64_t previous = target->toOneKey(inv->storageIndex());
                if (previous && previous != pk_) {
                    auto p = context_->objectFor(entity_.get(), previous);
                    if (p->toOneKey(slot) == target->pk_) p->writeSlot(slot, ns::Value());
                }
                target->writeSlot(inv->storageIndex(), ns::Value(pk_));
            }
        }
    }
    writeSlot(slot, newPk ? ns::Value(newPk) : ns::Value());
}

void ManagedObject::addToMany(const RelationshipDescription& rel, ManagedObject* target) {
    if (!target || !sameContext(target) || target->entity_.get() != rel.destinationEntity()) {
        ns::log("ManagedObject: {}.{} takes objects of {} in the same context", entity_->name(), rel.name(),
                rel.destinationEntityName());
        return;
    }
    const RelationshipDescription* inv = rel.inverseRelationship();
    if (inv && !inv->isToMany()) {
        target->setToOne(*inv, this);
        return;
    }
    KeySet& s = loadedToMany(rel.storageIndex());
    if (!s.add(target->pk_)) return;
    markToManyChanged(rel.storageIndex());
    if (inv) target->toManyAddKey(inv->storageIndex(), pk_);
}

void ManagedObject::removeFromToMany(const RelationshipDescription& rel, ManagedObject* target) {
    if (!target || !sameContext(target)) return;
    const RelationshipDescription* inv = rel.inverseRelationship();
    if (inv && !inv->isToMany()) {
        if (target->toOneKey(inv->storageIndex()) == pk_) target->setToOne(*inv, nullptr);
        return;
    }
    KeySet& s = loadedToMany(rel.storageIndex());
    if (!s.remove(target->pk_)) return;
    markToManyChanged(rel.storageIndex());
    if (inv) target->toManyRemoveKey(inv->storageIndex(), pk_);
}

void ManagedObject::setObjectForKey(const std::string& key, const ns::Ref<ManagedObject>& object) {
    auto ref = entity_->propertyNamed(key);
    if (ref.kind != EntityDescription::PropertyRef::ToOne) {
        ns::log("ManagedObject: {} has no to-one relationship {}", entity_->name(), key);
        return;
    }
    setToOne(*entity_->slots()[static_cast<std::size_t>(ref.index)].relationship, object.get());
}

std::size_t ManagedObject::countOfObjectsForKey(const std::string& key) const {
    auto ref = entity_->propertyNamed(key);
    if (ref.kind != EntityDescription::PropertyRef::ToMany || !context_) return 0;
    return loadedToMany(ref.index).size();
}

bool ManagedObject::containsObject(const std::string& key, const ns::Ref<ManagedObject>& object) const {
    auto ref = entity_->propertyNamed(key);
    if (ref.kind != EntityDescription::PropertyRef::ToMany || !object || !sameContext(object.get())) return false;
    if (object->entity_.get() != entity_->toManyRelationships()[static_cast<std::size_t>(ref.index)]->destinationEntity())
        return false;
    return loadedToMany(ref.index).contains(object->pk_);
}

void ManagedObject::addObject(const std::string& key, const ns::Ref<ManagedObject>& object) {
    auto ref = entity_->propertyNamed(key);
    if (ref.kind != EntityDescription::PropertyRef::ToMany) {
        ns::log("ManagedObject: {} has no to-many relationship {}", entity_->name(), key);
        return;
    }
    if (!context_) {
        ns::log("ManagedObject: {}.{} cannot be linked before the object is in a context", entity_->name(), key);
        return;
    }
    addToMany(*entity_->toManyRelationships()[static_cast<std::size_t>(ref.index)], object.get());
}

void ManagedObject::removeObject(const std::string& key, const ns::Ref<ManagedObject>& object) {
    auto ref = entity_->propertyNamed(key);
    if (ref.kind != EntityDescription::PropertyRef::ToMany || !context_) return;
    removeFromToMany(*entity_->toManyRelationships()[static_cast<std::size_t>(ref.index)], object.get());
}

void ManagedObject::setObjects(const std::string& key, const std::vector<ns::Ref<ManagedObject>>& objects) {
    auto ref = entity_->propertyNamed(key);
    if (ref.kind != EntityDescription::PropertyRef::ToMany || !context_) return;
    const auto& rel = *entity_->toManyRelationships()[static_cast<std::size_t>(ref.index)];
    std::unordered_map<const ManagedObject*, bool> wanted;
    for (const auto& o : objects) wanted[o.get()] = true;
    for (const auto& o : toManyObjects(ref.index))
        if (!wanted.count(o.get())) removeFromToMany(rel, o.get());
    for (const auto& o : objects) addToMany(rel, o.get());
}

// --- Changes ----------------------------------------------------------------------

ns::Value::Dictionary ManagedObject::changedValues() const {
    ns::Value::Dictionary out;
    if (state_ == State::Detached || fault_) return out;
    const auto& slots = entity_->slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        bool changed = state_ == State::Inserted ? !values_[i].isNull()
                                                 : !committed_.empty() && !(values_[i] == committed_[i] &&
                                                                            values_[i].type() == committed_[i].type());
        if (!changed) continue;
        out[slots[i].name()] = slots[i].attribute ? values_[i] : ns::Value(toOneObject(static_cast<int>(i)));
    }
    const auto& rels = entity_->toManyRelationships();
    for (std::size_t i = 0; i < rels.size(); ++i) {
        bool changed = toMany_[i].changed || (state_ == State::Inserted && toMany_[i].loaded && toMany_[i].set.size() > 0);
        if (!changed) continue;
        ns::Value::Array a;
        for (auto& o : toManyObjects(static_cast<int>(i))) a.emplace_back(o);
        out[rels[i]->name()] = ns::Value(a);
    }
    return out;
}

ns::Value::Dictionary ManagedObject::committedValuesForKeys(const std::vector<std::string>& keys) const {
    ns::Value::Dictionary out;
    if (state_ == State::Inserted) return out;
    fireFault();
    const auto& base = committed_.empty() ? values_ : committed_;
    const auto& slots = entity_->slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!keys.empty() && std::find(keys.begin(), keys.end(), slots[i].name()) == keys.end()) continue;
        if (slots[i].attribute) {
            out[slots[i].name()] = base[i];
        } else {
            std::int64_t pk = base[i].isNull() ? 0 : base[i].asInt();
            out[slots[i].name()] =
                pk && context_ ? ns::Value(context_->objectFor(slots[i].relationship->destinationEntity(), pk)) : ns::Value();
        }
    }
    return out;
}

std::string ManagedObject::description() const {
    std::string s = "<" + entity_->name() + " " + objectID()->URIRepresentation() + ">";
    if (fault_) return s + " (fault)";
    s += " {";
    const auto& slots = entity_->slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        s += " " + slots[i].name() + " = ";
        if (slots[i].attribute)
            s += values_[i].description();
        else
            s += values_[i].isNull() ? "nil" : entity_->slots()[i].relationship->destinationEntityName() + "/p" +
                                                   values_[i].asString();
        s += ";";
    }
    return s + " }";
}

} // namespace cd
