#pragma once
// An object of the store: the values of its entity's attributes, its links to other
// objects (inverses kept in step), change tracking and faulting. Entities may have
// a subclass registered by class name whose typed accessors are one-liners:
//
//   class Book : public cd::ManagedObject {
//   public:
//       std::string title() const { return stringForKey("title"); }
//       void setTitle(const std::string& t) { setValueForKey("title", t); }
//       ns::Ref<Shelf> shelf() const { return objectForKey<Shelf>("shelf"); }
//   };
//   cd::ManagedObject::registerSubclass<Book>("Book");
//
// Key-value coding (ns::Properties, Object::kvcGet/kvcSet) reaches every property,
// so predicates and sort descriptors read key paths such as "shelf.title".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "coredata/EntityDescription.h"
#include "coredata/KeyMap.h"
#include "coredata/ManagedObjectID.h"
#include "foundation/Date.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace cd {

class ManagedObjectContext;
class ManagedObjectModel;

class ManagedObject : public ns::Object {
public:
    ManagedObject();
    ~ManagedObject() override;

    // A new object of the entity, inserted into the context when one is given; an
    // object without context can be inserted later with insertObject.
    static ns::Ref<ManagedObject> initWithEntity(const ns::Ref<EntityDescription>& entity,
                                                 const ns::Ref<ManagedObjectContext>& context);

    // Objects of entities whose class is className are made by factory.
    static void registerClass(const std::string& className, std::function<ns::Ref<ManagedObject>()> factory);
    template <class T> static void registerSubclass(const std::string& className) {
        registerClass(className, [] { return ns::make<T>(); });
    }

    ns::Ref<EntityDescription> entity() const { return entity_; }
    // Null once the object was deleted and saved, rolled back out of its context, or
    // its context is gone.
    ns::Ref<ManagedObjectContext> managedObjectContext() const;
    ns::Ref<ManagedObjectID> objectID() const;

    bool isInserted() const { return state_ == State::Inserted; }
    bool isUpdated() const { return state_ == State::Updated; }
    bool isDeleted() const { return state_ == State::Deleted; }
    bool isFault() const { return fault_; }
    bool hasChanges() const { return state_ != State::Clean && state_ != State::Detached; }
    // Properties whose values differ from the last saved ones (all set ones for a new object).
    ns::Value::Dictionary changedValues() const;
    // The last saved values of the keys (every property when keys is empty).
    ns::Value::Dictionary committedValuesForKeys(const std::vector<std::string>& keys = {}) const;

    // Attributes as values; to-one relationships as an object (or null); to-many
    // relationships as an array of objects in insertion order. Unknown keys read as
    // null and are ignored when set (with a log line).
    ns::Value valueForKey(const std::string& key) const;
    void setValueForKey(const std::string& key, const ns::Value& value);
    ns::Value primitiveValueForKey(const std::string& key) const { return valueForKey(key); }
    void setPrimitiveValueForKey(const std::string& key, const ns::Value& value) { setValueForKey(key, value); }

    // Typed reads for accessors; nil reads as empty, 0 or false.
    std::string stringForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<ns::Date> dateForKey(const std::string& key) const;
    ns::Bytes dataForKey(const std::string& key) const;
    bool isNilForKey(const std::string& key) const { return valueForKey(key).isNull(); }

    // To-one relationships.
    template <class T = ManagedObject> ns::Ref<T> objectForKey(const std::string& key) const {
        return std::dynamic_pointer_cast<T>(relatedObject(key));
    }
    void setObjectForKey(const std::string& key, const ns::Ref<ManagedObject>& object);

    // To-many relationships: sets that keep the order in which members were added.
    template <class T = ManagedObject> std::vector<ns::Ref<T>> objectsForKey(const std::string& key) const {
        std::vector<ns::Ref<T>> out;
        for (auto& o : relatedObjects(key))
            if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
        return out;
    }
    std::size_t countOfObjectsForKey(const std::string& key) const;
    bool containsObject(const std::string& key, const ns::Ref<ManagedObject>& object) const;
    void addObject(const std::string& key, const ns::Ref<ManagedObject>& object);
    void removeObject(const std::string& key, const ns::Ref<ManagedObject>& object);
    void setObjects(const std::string& key, const std::vector<ns::Ref<ManagedObject>>& objects);

    bool kvcGet(const std::string& key, ns::Value& out) const override;
    bool kvcSet(const std::string& key, const ns::Value& value) override;

    // Hooks for subclasses.
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void willSave() {}
    virtual void didSave() {}
    virtual void willTurnIntoFault() {}
    virtual void didTurnIntoFault() {}
    virtual void prepareForDeletion() {}

    std::string description() const override;

private:
    friend class ManagedObjectContext;

    enum class State : std::uint8_t { Clean, Inserted, Updated, Deleted, Detached };

    // An insertion-ordered set of primary keys. Keys added in rising order (new
    // objects) are only appended; the index of positions catches up when asked.
    struct KeySet {
        bool contains(std::int64_t pk) const;
        std::size_t size() const { return count_; }
        bool add(std::int64_t pk);
        bool remove(std::int64_t pk);
        std::vector<std::int64_t> keys() const;

    private:
        void index() const;
        std::vector<std::int64_t> order_; // 0 marks a removed member
        mutable KeyMap<std::size_t> position_;
        mutable std::size_t indexed_ = 0; // order_[0, indexed_) is in position_
        std::int64_t max_ = 0;
        std::size_t count_ = 0;
    };
    // One to-many relationship of the object.
    struct ToMany {
        KeySet set;
        // Membership of a join-table relationship as loaded or last saved.
        std::unique_ptr<KeySet> snapshot;
        bool loaded = false; // false: a fault
        bool changed = false;
    };

    // Faults of one fetch with a batch size are filled a batch at a time.
    struct FaultBatch {
        std::vector<std::int64_t> keys;
        std::size_t size = 0;
    };

    // The objects one fetch returned: the first to-one fault one of them fires
    // reads the destinations of all of them in one go (a list reads the same
    // relationship of every row). The context keeps what was read until the
    // run loop's next turn; each slot is read once per turn.
    struct FetchGroup {
        const EntityDescription* entity = nullptr;
        std::vector<std::int64_t> keys;
        std::vector<std::pair<int, std::uint64_t>> prefetched; // slot, context turn
    };

    // With values, the object takes them as its slots; without, every slot is null.
    static ns::Ref<ManagedObject> instantiate(const ns::Ref<EntityDescription>& entity,
                                              std::vector<ns::Value>* values = nullptr);
    // A Ref to the object; null while it is being destroyed.
    ns::Ref<ManagedObject> ref() const {
        return std::static_pointer_cast<ManagedObject>(std::const_pointer_cast<ns::Object>(weak_from_this().lock()));
    }
    void resetToMany();
    ns::Ref<ManagedObject> relatedObject(const std::string& key) const;
    std::vector<ns::Ref<ManagedObject>> relatedObjects(const std::string& key) const;
    std::vector<ns::Ref<ManagedObject>> toManyObjects(int index) const;
    ns::Ref<ManagedObject> toOneObject(int slot) const;
    std::int64_t toOneKey(int slot) const;

    void fireFault() const;
    KeySet& loadedToMany(int index) const;
    // Raw writes: record the change, no inverse maintenance.
    void writeSlot(int slot, ns::Value v);
    void toManyAddKey(int index, std::int64_t pk);
    void toManyRemoveKey(int index, std::int64_t pk);
    void markToManyChanged(int index);
    // Relationship edits with inverses.
    void setToOne(const RelationshipDescription& rel, ManagedObject* target);
    void addToMany(const RelationshipDescription& rel, ManagedObject* target);
    void removeFromToMany(const RelationshipDescription& rel, ManagedObject* target);
    bool sameContext(const ManagedObject* other) const;

    ns::Ref<EntityDescription> entity_;
    ns::Ref<ManagedObjectModel> model_;
    // Cleared by the context when it lets the object go or is destroyed.
    ManagedObjectContext* context_ = nullptr;
    std::int64_t pk_ = 0;
    mutable ns::Ref<ManagedObjectID> id_;
    State state_ = State::Detached;
    mutable bool fault_ = false;
    bool rowChanged_ = false;
    // Which of the context's lists of what changed since the last notification hold it.
    std::uint8_t pending_ = 0;
    // The object's place in the context's list of unsaved objects of its entity.
    std::uint32_t changedSlot_ = kNoSlot;
    static constexpr std::uint32_t kNoSlot = UINT32_MAX;
    mutable std::vector<ns::Value> values_;
    // The last saved slot values; empty while they equal values_.
    std::vector<ns::Value> committed_;
    mutable std::vector<ToMany> toMany_;
    std::shared_ptr<FaultBatch> batch_;
    std::size_t batchIndex_ = 0;
    std::shared_ptr<FetchGroup> group_;
};

} // namespace cd
