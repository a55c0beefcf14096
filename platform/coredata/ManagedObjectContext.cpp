/*
 * Keeps one in-memory object per stored row, records edits to those objects and writes them to the
 * persistent store as one save. A non-owning registry finds live objects by entity and primary
 * key, while the changed lists hold strong references so that unsaved work survives. Fetches and
 * faults turn rows into objects; edits enter the changed and pending lists, which feed change
 * notifications from the run loop and row and join-table writes at save time. Store queries can
 * also see unsaved edits through a provider built from the same lists. Save, rollback and reset
 * each empty the changed lists and settle every object's state.
 */
#include "coredata/ManagedObjectContext.h"

#include <algorithm>

#include "coredata/CoreDataErrors.h"
#include "coredata/PersistentStoreCoordinator.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/RunLoop.h"

namespace cd {
namespace {

ns::Value arrayOf(const std::vector<ns::Ref<ManagedObject>>& objects) {
    ns::Value::Array a;
    a.reserve(objects.size());
    for (const auto& o : objects) a.emplace_back(o);
    return ns::Value(a);
}

ns::Error contextError(std::int64_t code, const std::string& description) {
    return ns::Error(ns::CocoaErrorDomain, code, description);
}

} // namespace

ManagedObjectContext::ManagedObjectContext() = default;

ManagedObjectContext::~ManagedObjectContext() {
    // Objects can outlive their context; they must not point at it afterwards.
    registry_.forEach([](std::uint64_t, ManagedObject* o) { o->context_ = nullptr; });
    // Walks the changed lists as well as the registry, since they are separate records of objects.
    // Entries can be null because removeChanged leaves holes behind, hence the check.
    for (auto& list : changed_)
        for (auto& o : list)
            if (o) o->context_ = nullptr;
}

// Registered objects belong to the old coordinator's store, so they are all detached before the
// switch. The reset has to come first: it posts its notification only when a coordinator is
// already set, so the very first assignment on a new context stays silent. Setting the same
// coordinator again keeps all objects and edits.
void ManagedObjectContext::setPersistentStoreCoordinator(const ns::Ref<PersistentStoreCoordinator>& coordinator) {
    if (coordinator_ == coordinator) return;
    reset();
    coordinator_ = coordinator;
}

ns::Ref<PersistentStore> ManagedObjectContext::store() const { return coordinator_ ? coordinator_->store() : nullptr; }

// --- Registry ---------------------------------------------------------------------

void ManagedObjectContext::registerObject(ManagedObject& o) { registry_.set(keyOf(o.entity_.get(), o.pk_), &o); }

// Erases the entry only if it still points at this very object. Another object may have been
// registered under the same key in the meantime, and that one must stay findable.
void ManagedObjectContext::unregisterObject(ManagedObject& o) {
    registry_.eraseIf(keyOf(o.entity_.get(), o.pk_), [&](ManagedObject* r) { return r == &o; });
}

// Turns the raw registry pointer into a strong reference before handing it out, so the object
// can't vanish while the caller uses it. An unknown key gives null.
ns::Ref<ManagedObject> ManagedObjectContext::registered(std::uint64_t key) const {
    ManagedObject* const* p = registry_.find(key);
    return p ? (*p)->ref() : nullptr;
}

// Cuts an object loose from the context. It does not touch the changed or pending lists, so
// callers take the object off those themselves, either one by one or through takeChanged and
// clearPending.
void ManagedObjectContext::forget(ManagedObject& o) {
    o.objectID(); // keep the identity for callers that still hold the object
    unregisterObject(o);
    o.context_ = nullptr;
    o.state_ = ManagedObject::State::Detached;
}

ns::Ref<ManagedObject> ManagedObjectContext::objectFor(const EntityDescription* entity, std::int64_t pk) {
    return materialize(entity, pk, nullptr);
}

// The single place where rows become objects, which is what keeps one object per key. With a row
// the object is filled and the row is consumed; without one it becomes a fault that fulfillFault
// loads later. The coordinator must be set.
ns::Ref<ManagedObject> ManagedObjectContext::materialize(const EntityDescription* entity, std::int64_t pk,
                                                         PersistentStore::Row* row) {
    if (auto o = registered(keyOf(entity, pk))) {
        // Only a fault accepts the incoming row. An object that already has values keeps them, so
        // a fetch never overwrites unsaved edits.
        if (o->fault_ && row) hydrate(*o, std::move(*row));
        return o;
    }
    // A new object takes the row as it is made, rather than nulls to be replaced.
    auto o = ManagedObject::instantiate(coordinator_->managedObjectModel()->entities()[static_cast<std::size_t>(entity->index())],
                                        row);
    o->pk_ = pk;
    o->context_ = this;
    o->state_ = ManagedObject::State::Clean;
    o->fault_ = !row;
    registerObject(*o);
    // Runs after registration and state setup, so a hook that looks this key up in the context
    // finds this same object.
    if (row) o->awakeFromFetch();
    return o;
}

// Makes the row the object's current state. An empty committed_ means that values_ matches what
// was read, so any earlier snapshot has to go along with the rowChanged_ flag. The batch is
// dropped because the object no longer needs loading.
void ManagedObjectContext::hydrate(ManagedObject& o, PersistentStore::Row&& row) {
    o.values_ = std::move(row);
    o.fault_ = false;
    o.committed_.clear();
    o.rowChanged_ = false;
    o.batch_.reset();
    o.awakeFromFetch();
}

// Loads a fault's values, trying its fetch batch first and its own row second. Without a store the
// object stays a fault and can be loaded later.
void ManagedObjectContext::fulfillFault(ManagedObject& o) {
    auto st = store();
    if (!st) return;
    ns::Error e;
    if (o.batch_) {
        // Fill the object's whole batch at once.
        auto batch = o.batch_;
        std::size_t size = std::max<std::size_t>(1, batch->size);
        // Rounds the index down to the start of its batch. With a size of 20 and index 47, start
        // is 40 and the loop covers 40 to 59, or fewer if the key list ends sooner. The max above
        // keeps a size of 0 from dividing by zero.
        std::size_t start = o.batchIndex_ - o.batchIndex_ % size;
        std::vector<std::int64_t> keys;
        for (std::size_t i = start; i < std::min(start + size, batch->keys.size()); ++i) {
            auto m = registered(keyOf(o.entity_.get(), batch->keys[i]));
            // Keys whose objects have been released or already loaded are left out, so the query
            // reads only rows that someone still waits for.
            if (m && m->fault_) keys.push_back(batch->keys[i]);
        }
        std::vector<std::pair<std::int64_t, PersistentStore::Row>> rows;
        if (st->fetchRows(*o.entity_, keys, rows, &e)) {
            for (auto& [pk, row] : rows) {
                // Looked up again because hydrate runs awakeFromFetch on earlier objects, and such
                // a hook may have loaded or released this one.
                if (auto m = registered(keyOf(o.entity_.get(), pk)))
                    if (m->fault_) hydrate(*m, std::move(row));
            }
        }
        o.batch_.reset();
        // If the batch query failed or did not return this row, the object is still a fault and
        // falls through to the single-row read below.
        if (!o.fault_) return;
    }
    PersistentStore::Row row;
    if (st->fetchRow(*o.entity_, o.pk_, row, &e)) {
        hydrate(o, std::move(row));
        return;
    }
    // The row is gone (or unreadable): the object reads as empty rather than failing every access.
    ns::log("ManagedObjectContext: could not fulfill a fault for {}{}", o.objectID()->URIRepresentation(),
            e.code() ? ": " + e.localizedDescription() : std::string());
    // One null per slot keeps values_ indexable like a loaded row. Clearing the fault flag stops
    // later accesses from querying the store and logging again.
    o.values_.assign(o.entity_->slots().size(), ns::Value());
    o.fault_ = false;
}

// Loads the targets of one to-one relationship for all objects fetched together with this one, so
// that walking a list costs one query instead of one per item. It is purely an optimization: if it
// returns early or the query fails, the targets are still loaded one at a time as faults.
void ManagedObjectContext::prefetchToOne(const ManagedObject& o, int slot) {
    auto group = o.group_;
    auto st = store();
    if (!group || !st) return;
    // Each slot is tried once per group and turn. The turn number goes up when the prefetched
    // objects are released, so an older entry no longer matches and the slot can be read again.
    for (auto& [s, turn] : group->prefetched)
        if (s == slot && turn == prefetchTurn_) return;
    group->prefetched.emplace_back(slot, prefetchTurn_);
    const EntityDescription* dest = o.entity_->slots()[static_cast<std::size_t>(slot)].relationship->destinationEntity();
    std::vector<std::int64_t> keys;
    for (std::int64_t pk : group->keys) {
        auto sibling = registered(keyOf(group->entity, pk));
        // Siblings that are gone or still faults are skipped, since reading their slot would need
        // a query of its own.
        if (!sibling || sibling->fault_) continue;
        const ns::Value& v = sibling->values_[static_cast<std::size_t>(slot)];
        if (v.isNull()) continue;
        std::int64_t key = v.asInt();
        // A key of 0 counts as no target. Targets already loaded are skipped, while those present
        // only as faults are read so that materialize can fill them.
        auto existing = key ? registered(keyOf(dest, key)) : nullptr;
        if (key && (!existing || existing->fault_)) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    // Many siblings may point at the same target: keys 7, 3, 7 become 3, 7. The sort is required
    // because unique removes only adjacent duplicates.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (keys.empty()) return;
    std::vector<std::pair<std::int64_t, PersistentStore::Row>> rows;
    ns::Error e;
    if (!st->fetchRows(*dest, keys, rows, &e)) return;
    // Held for this turn only: a list reads what it needs at once, and nothing
    // keeps objects alive for longer than their users do.
    if (prefetched_.empty()) {
        std::weak_ptr<ns::Object> weak = weak_from_this();
        ns::RunLoop::current().performBlock([weak] {
            if (auto self = std::static_pointer_cast<ManagedObjectContext>(weak.lock())) {
                // The objects are moved to a local first, so when they are destroyed at the end of
                // this scope the member list is already empty and the turn already advanced.
                auto drop = std::move(self->prefetched_);
                self->prefetched_.clear();
                ++self->prefetchTurn_;
            }
        });
    }
    prefetched_.reserve(prefetched_.size() + rows.size());
    // What was read together reads its own relationships together too.
    auto next = std::make_shared<ManagedObject::FetchGroup>();
    next->entity = dest;
    for (auto& [pk, row] : rows) {
        auto object = materialize(dest, pk, &row);
        next->keys.push_back(pk);
        // An object that already belongs to a group keeps it. The others join the new group, so
        // following their own to-one relationships is batched in the same way.
        if (!object->group_) object->group_ = next;
        prefetched_.push_back(std::move(object));
    }
}

// Fills a to-many key set from the store, with unsaved changes merged in through the pending
// provider. An Inserted object has no stored rows yet, so its set starts empty without a query.
void ManagedObjectContext::loadToMany(ManagedObject& o, int index) {
    const RelationshipDescription* rel = o.entity_->toManyRelationships()[static_cast<std::size_t>(index)];
    ManagedObject::KeySet set;
    auto st = store();
    if (st && o.state_ != ManagedObject::State::Inserted) {
        std::vector<std::int64_t> keys;
        ns::Error e;
        if (!st->fetchToMany(*rel, o.pk_, pendingProvider(), keys, &e))
            ns::log("ManagedObjectContext: could not read {}.{}: {}", o.entity_->name(), rel->name(),
                    e.localizedDescription());
        for (auto k : keys) set.add(k);
    }
    auto& t = o.toMany_[static_cast<std::size_t>(index)];
    // The snapshot is the baseline that collectChanges compares with to find added and removed
    // join rows. It is copied from the same set, so only later edits show up as differences.
    // Relationships without a join table need none.
    if (rel->usesJoinTable()) t.snapshot = std::make_unique<ManagedObject::KeySet>(set);
    t.set = std::move(set);
    t.loaded = true;
}

// --- Changes ----------------------------------------------------------------------

void ManagedObjectContext::objectDidChange(ManagedObject& o) {
    ++changeCount_;
    if (o.state_ != ManagedObject::State::Clean) return;
    o.state_ = ManagedObject::State::Updated;
    auto ref = o.ref();
    addChanged(ref);
    addPending(ref, PendingUpdated);
    scheduleProcessing();
}

// Adds the object to its entity's list and stores its position in changedSlot_, which makes
// removal possible without a search. An object with a slot is already listed, so repeated calls do
// nothing.
void ManagedObjectContext::addChanged(const ns::Ref<ManagedObject>& ref) {
    ManagedObject& o = *ref;
    if (o.changedSlot_ != ManagedObject::kNoSlot) return;
    auto e = static_cast<std::size_t>(o.entity_->index());
    if (changed_.size() <= e) {
        changed_.resize(e + 1);
        changedUnordered_.resize(e + 1);
    }
    auto& list = changed_[e];
    // New keys of an entity grow, so appending mostly keeps the list in order.
    if (!list.empty() && (!list.back() || list.back()->pk_ > o.pk_)) changedUnordered_[e] = true;
    o.changedSlot_ = static_cast<std::uint32_t>(list.size());
    list.push_back(ref);
    ++changedCount_;
}

// Takes the object off its list without moving the others, whose changedSlot_ values must stay
// valid. The last entry is popped; any other becomes a null hole, and the unordered flag makes
// orderChanged compact the list later. Returns null if the object wasn't listed.
ns::Ref<ManagedObject> ManagedObjectContext::removeChanged(ManagedObject& o) {
    if (o.changedSlot_ == ManagedObject::kNoSlot) return nullptr;
    auto e = static_cast<std::size_t>(o.entity_->index());
    auto& list = changed_[e];
    std::size_t slot = o.changedSlot_;
    o.changedSlot_ = ManagedObject::kNoSlot;
    --changedCount_;
    // Handed to the caller, so the object outlives this call.
    ns::Ref<ManagedObject> held = std::move(list[slot]);
    if (slot + 1 == list.size())
        list.pop_back();
    else
        changedUnordered_[e] = true;
    return held;
}

// Brings every flagged list back to ascending primary keys without holes, then renumbers the slots
// to match the new positions. Since each hole sets the flag, no list contains null afterwards, and
// code that dereferences the entries directly depends on that.
void ManagedObjectContext::orderChanged() const {
    for (std::size_t e = 0; e < changed_.size(); ++e) {
        if (!changedUnordered_[e]) continue;
        changedUnordered_[e] = false;
        auto& list = changed_[e];
        std::erase_if(list, [](const ns::Ref<ManagedObject>& o) { return !o; });
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->pk_ < b->pk_; });
        for (std::size_t i = 0; i < list.size(); ++i) list[i]->changedSlot_ = static_cast<std::uint32_t>(i);
    }
}

// Hands over all changed objects by entity index and then by primary key, leaving the lists empty.
// Ownership moves to the result, so the objects live at least as long as the caller keeps it.
// Their state is untouched and must be settled by the caller.
std::vector<ns::Ref<ManagedObject>> ManagedObjectContext::takeChanged() {
    orderChanged();
    std::vector<ns::Ref<ManagedObject>> out;
    out.reserve(changedCount_);
    for (auto& list : changed_) {
        for (auto& o : list) {
            o->changedSlot_ = ManagedObject::kNoSlot;
            out.push_back(std::move(o));
        }
        list.clear();
    }
    changedCount_ = 0;
    return out;
}

void ManagedObjectContext::addPending(const ns::Ref<ManagedObject>& o, Pending which) {
    ++changeCount_;
    // The flag bit on the object prevents a second entry for the same kind of change without
    // searching the list.
    if (o->pending_ & which) return;
    o->pending_ |= which;
    // The flag doubles as the list index: shifting 1, 2 or 4 right by one gives 0, 1 or 2.
    pending_[which >> 1].push_back(o);
}

// Clears each object's bit together with its list entry. A bit left behind would make addPending
// ignore that object's next change.
void ManagedObjectContext::clearPending() {
    for (std::uint8_t which : {PendingInserted, PendingUpdated, PendingDeleted}) {
        auto& list = pending_[which >> 1];
        for (auto& o : list) o->pending_ &= static_cast<std::uint8_t>(~which);
        list.clear();
    }
}

ns::Value ManagedObjectContext::pendingArray(Pending which) const {
    std::vector<ManagedObject*> objects;
    // The bit decides, not the list: an entry whose bit has been cleared since is stale and is
    // left out.
    for (const auto& o : pending_[which >> 1])
        if (o->pending_ & which) objects.push_back(o.get());
    std::sort(objects.begin(), objects.end(), [](const ManagedObject* a, const ManagedObject* b) {
        return keyOf(a->entity_.get(), a->pk_) < keyOf(b->entity_.get(), b->pk_);
    });
    // An object whose bit was cleared and set again is in the list twice. The sort above puts the
    // two entries side by side so that unique can drop one.
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    ns::Value::Array a;
    a.reserve(objects.size());
    for (auto* o : objects) a.emplace_back(o->ref());
    return ns::Value(a);
}

// Puts off the change notification to the run loop, so a burst of edits is reported once. The flag
// limits queuing to one block per round, and the weak reference lets the context go away before
// the block runs.
void ManagedObjectContext::scheduleProcessing() {
    if (processingScheduled_) return;
    processingScheduled_ = true;
    ns::Weak<ManagedObjectContext> weak = self<ManagedObjectContext>();
    ns::RunLoop::current().performBlock([weak] {
        if (auto c = weak.lock())
            if (c->processingScheduled_) c->processPendingChanges();
    });
}

void ManagedObjectContext::processPendingChanges() {
    // Cleared first so that a block still queued does nothing when processing was called directly,
    // as save does, and so that changes made by observers schedule a new round.
    processingScheduled_ = false;
    if (pending_[0].empty() && pending_[1].empty() && pending_[2].empty()) return;
    auto& center = ns::NotificationCenter::defaultCenter();
    ns::Value sender(self<ManagedObjectContext>());
    if (!center.hasObserver(ManagedObjectContextObjectsDidChangeNotification, sender)) {
        // Nobody listens: the arrays of a large batch would only be built to be thrown away.
        clearPending();
        return;
    }
    ns::Value info = ns::Value(ns::Value::Dictionary{});
    const std::pair<Pending, const char*> lists[] = {
        {PendingInserted, InsertedObjectsKey}, {PendingUpdated, UpdatedObjectsKey}, {PendingDeleted, DeletedObjectsKey}};
    bool any = false;
    for (const auto& [which, key] : lists) {
        ns::Value a = pendingArray(which);
        if (a.empty()) continue;
        info[key] = std::move(a);
        any = true;
    }
    // Emptied before posting, because observers may change objects. Their changes then collect in
    // fresh lists instead of being wiped after the post.
    clearPending();
    if (any) center.post(ManagedObjectContextObjectsDidChangeNotification, sender, info);
}

ns::Ref<ManagedObject> ManagedObjectContext::insertNewObject(const std::string& entityName) {
    if (!store()) {
        ns::log("ManagedObjectContext: cannot insert a {} without a store", entityName);
        return nullptr;
    }
    auto entity = coordinator_->managedObjectModel()->entityNamed(entityName);
    if (!entity) {
        ns::log("ManagedObjectContext: the model has no entity named {}", entityName);
        return nullptr;
    }
    return ManagedObject::initWithEntity(entity, self<ManagedObjectContext>());
}

// Adopts an object that has no context and no key yet. Its entity must come from the same model as
// this context's coordinator; otherwise the call is logged and changes nothing. Inserting an
// object already in this context is silently ignored.
void ManagedObjectContext::insertObject(const ns::Ref<ManagedObject>& o) {
    if (!o || o->context_ == this) return;
    auto st = store();
    if (!st || o->context_ || o->pk_ != 0 || !o->entity_->managedObjectModel() ||
        o->entity_->managedObjectModel() != coordinator_->managedObjectModel()) {
        ns::log("ManagedObjectContext: the object cannot be inserted here");
        return;
    }
    // The key is assigned at insertion rather than at save, so the registry, relationships and the
    // changed lists can refer to the new object right away. It has to precede registerObject and
    // addChanged, which both read pk_.
    o->pk_ = st->allocatePrimaryKey(*o->entity_);
    o->context_ = this;
    o->state_ = ManagedObject::State::Inserted;
    o->fault_ = false;
    // Drops an identity that may have been cached before the object had its key.
    o->id_.reset();
    // Nothing is stored for a new object, so marking the sets as loaded keeps them from being read
    // from the store.
    for (auto& t : o->toMany_) t.loaded = true;
    registerObject(*o);
    addChanged(o);
    addPending(o, PendingInserted);
    scheduleProcessing();
    // Called last, when the object is registered and Inserted. Values set by the hook are then
    // saved with the insert, as objectDidChange leaves the state alone.
    o->awakeFromInsert();
}

void ManagedObjectContext::deleteObject(const ns::Ref<ManagedObject>& o) {
    if (!o || o->context_ != this) return;
    std::set<ManagedObject*> visiting;
    deleteRecursively(*o, visiting);
}

// Marks one object as deleted, unlinks it from its neighbours and follows cascade rules. The
// visiting set ends cycles such as a parent and child that cascade to each other.
void ManagedObjectContext::deleteRecursively(ManagedObject& o, std::set<ManagedObject*>& visiting) {
    if (!visiting.insert(&o).second) return;
    if (o.state_ == ManagedObject::State::Deleted || o.state_ == ManagedObject::State::Detached) return;
    // The values must be in memory before the object is marked: they are copied to committed_
    // below for a rollback, and the relationship loop reads them.
    o.fireFault();
    o.prepareForDeletion();
    // Keeps the object alive through the function, since removeChanged may give up the context's
    // last strong reference.
    auto ref = o.self<ManagedObject>();
    bool inserted = o.state_ == ManagedObject::State::Inserted;
    // An object that was never saved has no row to delete, so it just leaves the lists and is
    // forgotten at the end. A stored one stays on the changed list until the save writes its
    // deletion.
    if (inserted) {
        removeChanged(o);
        removePending(o, PendingInserted);
    } else {
        // An empty snapshot means the row is unedited, so the current values are the ones to
        // restore. An existing snapshot is kept because it predates the edits.
        if (o.committed_.empty()) o.committed_ = o.values_;
        addChanged(ref);
        removePending(o, PendingUpdated);
        addPending(ref, PendingDeleted);
        scheduleProcessing();
    }
    o.state_ = ManagedObject::State::Deleted;

    for (const auto& relRef : o.entity_->relationships()) {
        const RelationshipDescription& rel = *relRef;
        // Both rules leave the other side as it is. Deny is enforced in validateForSave instead,
        // which allows the targets to be deleted later within the same save.
        if (rel.deleteRule() == DenyDeleteRule || rel.deleteRule() == NoActionDeleteRule) continue;
        std::vector<ns::Ref<ManagedObject>> targets;
        if (rel.isToMany()) {
            targets = o.toManyObjects(rel.storageIndex());
        } else if (auto t = o.toOneObject(rel.storageIndex())) {
            targets.push_back(t);
        }
        const RelationshipDescription* inv = rel.inverseRelationship();
        for (const auto& t : targets) {
            // Removes the target's link back. A to-one link is cleared only while it still points
            // here: when deleting key 5, a slot holding 5 becomes null and one holding 8 stays.
            if (inv) {
                if (inv->isToMany())
                    t->toManyRemoveKey(inv->storageIndex(), o.pk_);
                else if (t->toOneKey(inv->storageIndex()) == o.pk_)
                    t->writeSlot(inv->storageIndex(), ns::Value());
            }
            if (rel.deleteRule() == CascadeDeleteRule) deleteRecursively(*t, visiting);
        }
    }
    // Waits until the loop is done, because forget clears the context pointer and changes the
    // state while relationships are still being read and unlinked.
    if (inserted) forget(o);
}

// Translates the changed lists into row and join-table writes, for a save or for a query that must
// see unsaved edits. A null entities or joinTables pointer means no restriction, while an empty
// joinTables set means no join rows. The row entries point into each object's values_, so the
// objects must stay alive and unmodified while the result is in use.
void ManagedObjectContext::collectChanges(const std::set<const EntityDescription*>* entities,
                                          const std::set<std::string>* joinTables, PersistentStore::Changes& out) {
    auto addObject = [&](ManagedObject& o) {
        using W = PersistentStore::RowWrite;
        switch (o.state_) {
        case ManagedObject::State::Inserted: out.rows.push_back({W::Insert, o.entity_.get(), o.pk_, &o.values_}); break;
        case ManagedObject::State::Updated:
            // An object can be Updated through a to-many change alone. Then its row is unchanged
            // and only join rows are written.
            if (o.rowChanged_ && !o.fault_) out.rows.push_back({W::Update, o.entity_.get(), o.pk_, &o.values_});
            break;
        case ManagedObject::State::Deleted: out.rows.push_back({W::Delete, o.entity_.get(), o.pk_, nullptr}); break;
        default: break;
        }
    };
    // Required before the loops below, which dereference entries without a null check.
    orderChanged();
    if (entities) {
        for (const EntityDescription* e : *entities) {
            auto i = static_cast<std::size_t>(e->index());
            if (i < changed_.size())
                for (auto& o : changed_[i]) addObject(*o);
        }
    } else {
        forEachChanged([&](const ns::Ref<ManagedObject>& o) { addObject(*o); });
    }
    if (joinTables && joinTables->empty()) return;
    forEachChanged([&](const ns::Ref<ManagedObject>& o) {
        if (o->state_ == ManagedObject::State::Deleted) return;
        const auto& rels = o->entity_->toManyRelationships();
        for (std::size_t i = 0; i < rels.size(); ++i) {
            const RelationshipDescription* rel = rels[i];
            if (!rel->usesJoinTable() || !o->toMany_[i].loaded) continue;
            if (joinTables && !joinTables->count(rel->joinTableName())) continue;
            const ManagedObject::KeySet* before = o->toMany_[i].snapshot.get();
            const ManagedObject::KeySet& now = o->toMany_[i].set;
            // Compares the current keys with the snapshot. With 1, 2 before and 2, 3 now, 3 is
            // added and 1 removed. Without a snapshot, as for a new object, every key counts as
            // added.
            for (auto t : now.keys())
                if (!before || !before->contains(t)) out.joins.push_back({rel, o->pk_, t, true});
            if (before)
                for (auto t : before->keys())
                    if (!now.contains(t)) out.joins.push_back({rel, o->pk_, t, false});
        }
    });
}

// The returned function captures this context by plain pointer, so it must not be kept beyond the
// context's life. With no changed objects it leaves the output untouched.
PersistentStore::PendingProvider ManagedObjectContext::pendingProvider() {
    return [this](const std::set<const EntityDescription*>& entities, const std::set<std::string>& joinTables,
                  PersistentStore::Changes& out) {
        if (changedCount_) collectChanges(&entities, &joinTables, out);
    };
}

// Checks all changed objects and gathers every problem instead of stopping at the first. A single
// problem becomes the error itself, with its code lifted out of the dictionary; several are
// wrapped in one error that lists them as details.
bool ManagedObjectContext::validateForSave(ns::Error* error) {
    std::vector<ns::Value> problems;
    auto problem = [&](std::int64_t code, const ns::Ref<ManagedObject>& o, const std::string& key,
                       const std::string& text) {
        problems.push_back(ns::Value::dict({{"code", code},
                                            {ns::LocalizedDescriptionKey, text},
                                            {ValidationObjectErrorKey, ns::Value(o)},
                                            {ValidationKeyErrorKey, key}}));
    };
    forEachChanged([&](const ns::Ref<ManagedObject>& o) {
        if (o->state_ == ManagedObject::State::Deleted) {
            for (const auto& rel : o->entity_->relationships()) {
                if (rel->deleteRule() != DenyDeleteRule) continue;
                // Targets deleted in the same save don't count, so deleting an owner together with
                // everything it refers to passes a deny rule.
                std::size_t live = 0;
                if (rel->isToMany()) {
                    for (auto& t : o->toManyObjects(rel->storageIndex()))
                        if (t->state_ != ManagedObject::State::Deleted) ++live;
                } else if (auto t = o->toOneObject(rel->storageIndex())) {
                    if (t->state_ != ManagedObject::State::Deleted) ++live;
                }
                if (live)
                    problem(ValidationRelationshipDeniedDeleteError, o, rel->name(),
                            "The " + o->entity_->name() + " cannot be deleted while its " + rel->name() +
                                " relationship is not empty.");
            }
            return;
        }
        // A fault has no loaded values to check, and testing its slots would report nulls that
        // aren't the stored values.
        if (o->fault_) return;
        const auto& slots = o->entity_->slots();
        for (std::size_t i = 0; i < slots.size(); ++i) {
            bool optional = slots[i].attribute ? slots[i].attribute->isOptional() : slots[i].relationship->isOptional();
            if (!optional && slots[i].stored && o->values_[i].isNull())
                problem(ValidationMissingMandatoryPropertyError, o, slots[i].name(),
                        o->entity_->name() + "." + slots[i].name() + " is a required value.");
        }
    });
    if (problems.empty()) return true;
    if (problems.size() == 1) {
        ns::Value info = problems[0];
        std::int64_t code = info["code"].asInt();
        info.remove("code");
        ns::setError(error, ns::Error(ns::CocoaErrorDomain, code, info));
    } else {
        ns::Value::Array details(problems.begin(), problems.end());
        ns::setError(error, ns::Error(ns::CocoaErrorDomain, ValidationMultipleErrorsError,
                                      ns::Value::dict({{ns::LocalizedDescriptionKey, "Multiple validation errors occurred."},
                                                       {DetailedErrorsKey, ns::Value(details)}})));
    }
    return false;
}

// Runs the save in fixed steps: report pending changes, run willSave hooks, validate, write, then
// mark objects clean and announce the result. If validation or the write fails, the changed lists
// and object states are kept, so the caller can correct the problem and save again, or roll back.
bool ManagedObjectContext::save(ns::Error* error) {
    // Hooks and observers run during a save and might call save themselves. Such a nested call is
    // refused with an error.
    if (saving_) {
        ns::setError(error, contextError(CoreDataError, "The context is already saving."));
        return false;
    }
    processPendingChanges();
    auto st = store();
    // With nothing changed the store still gets an empty save. A context that has neither changes
    // nor a store succeeds.
    if (!hasChanges()) return st ? st->save({}, error) : true;
    if (!st) {
        ns::setError(error, contextError(CoreDataError, "The context has no store to save to."));
        return false;
    }
    saving_ = true;
    ns::NotificationCenter::defaultCenter().post(ManagedObjectContextWillSaveNotification,
                                                 ns::Value(self<ManagedObjectContext>()));
    // The hooks work from a copy because willSave may edit, insert or delete objects, which alters
    // the changed lists while they would be iterated. Validation follows the hooks so that it
    // covers their edits too.
    std::vector<ns::Ref<ManagedObject>> hooks;
    hooks.reserve(changedCount_);
    forEachChanged([&](const ns::Ref<ManagedObject>& o) {
        if (o->state_ != ManagedObject::State::Deleted) hooks.push_back(o);
    });
    for (auto& o : hooks) o->willSave();
    hooks.clear();
    if (!validateForSave(error)) {
        saving_ = false;
        return false;
    }
    PersistentStore::Changes changes;
    collectChanges(nullptr, nullptr, changes);
    if (!st->save(changes, error)) {
        saving_ = false;
        return false;
    }
    auto changed = takeChanged();
    // What each object was in this save, for the hooks and the notification.
    std::vector<ManagedObject::State> was;
    was.reserve(changed.size());
    for (auto& o : changed) {
        // Recorded before the state is overwritten; the didSave order and the notification lists
        // depend on it.
        was.push_back(o->state_);
        if (o->state_ == ManagedObject::State::Deleted) {
            forget(*o);
            continue;
        }
        o->state_ = ManagedObject::State::Clean;
        o->committed_.clear();
        o->rowChanged_ = false;
        const auto& rels = o->entity_->toManyRelationships();
        for (std::size_t i = 0; i < rels.size(); ++i) {
            auto& t = o->toMany_[i];
            t.changed = false;
            // The saved set becomes the new baseline, so the next save writes only join rows that
            // change after this one.
            if (rels[i]->usesJoinTable() && t.loaded) t.snapshot = std::make_unique<ManagedObject::KeySet>(t.set);
        }
    }
    // Changes the willSave hooks made after processing are part of this save.
    clearPending();
    // Lowered before the didSave hooks and the notification, so code reacting to a finished save
    // can start another.
    saving_ = false;
    using S = ManagedObject::State;
    for (S state : {S::Inserted, S::Updated, S::Deleted})
        for (std::size_t i = 0; i < changed.size(); ++i)
            if (was[i] == state) changed[i]->didSave();
    auto& center = ns::NotificationCenter::defaultCenter();
    ns::Value sender(self<ManagedObjectContext>());
    if (center.hasObserver(ManagedObjectContextDidSaveNotification, sender)) {
        auto arrayIn = [&](S state) {
            ns::Value::Array a;
            for (std::size_t i = 0; i < changed.size(); ++i)
                if (was[i] == state) a.emplace_back(changed[i]);
            return ns::Value(a);
        };
        ns::Value info = ns::Value::dict({{InsertedObjectsKey, arrayIn(S::Inserted)},
                                          {UpdatedObjectsKey, arrayIn(S::Updated)},
                                          {DeletedObjectsKey, arrayIn(S::Deleted)}});
        center.post(ManagedObjectContextDidSaveNotification, sender, info);
    }
    return true;
}

// Undoes all unsaved changes. New objects are detached, while updated and deleted ones return to
// their committed values. Deleted objects that were stored are still in the registry, so resetting
// their state is enough to bring them back.
void ManagedObjectContext::rollback() {
    ++changeCount_;
    std::vector<ns::Ref<ManagedObject>> refreshed, invalidated;
    auto changed = takeChanged();
    for (auto& o : changed) {
        if (o->state_ == ManagedObject::State::Inserted) {
            invalidated.push_back(o);
            forget(*o);
            continue;
        }
        // An empty snapshot means no row value needs restoring, for example when only a to-many
        // list was edited.
        if (!o->committed_.empty()) o->values_ = std::move(o->committed_);
        o->committed_.clear();
        o->state_ = ManagedObject::State::Clean;
        o->rowChanged_ = false;
        o->resetToMany();
        refreshed.push_back(o);
    }
    clearPending();
    if (refreshed.empty() && invalidated.empty()) return;
    ns::Value info = ns::Value(ns::Value::Dictionary{});
    if (!refreshed.empty()) info[RefreshedObjectsKey] = arrayOf(refreshed);
    if (!invalidated.empty()) info[InvalidatedObjectsKey] = arrayOf(invalidated);
    ns::NotificationCenter::defaultCenter().post(ManagedObjectContextObjectsDidChangeNotification,
                                                 ns::Value(self<ManagedObjectContext>()), info);
}

// Detaches every object and discards all unsaved changes, leaving the coordinator in place.
// Objects that callers still hold keep their values but no longer belong to a context.
void ManagedObjectContext::reset() {
    ++changeCount_;
    registry_.forEach([](std::uint64_t, ManagedObject* o) {
        o->context_ = nullptr;
        o->state_ = ManagedObject::State::Detached;
    });
    // Taken before anything is cleared, so the notification goes out only if there was something
    // to invalidate.
    bool had = !registry_.empty() || changedCount_ > 0;
    registry_.clear();
    clearPending();
    auto changed = takeChanged();
    for (auto& o : changed) {
        o->context_ = nullptr;
        o->state_ = ManagedObject::State::Detached;
    }
    changed.clear();
    if (had && coordinator_)
        ns::NotificationCenter::defaultCenter().post(ManagedObjectContextObjectsDidChangeNotification,
                                                     ns::Value(self<ManagedObjectContext>()),
                                                     ns::Value::dict({{InvalidatedAllObjectsKey, true}}));
}

// --- Identities -------------------------------------------------------------------

ns::Ref<ManagedObject> ManagedObjectContext::objectWithID(const ns::Ref<ManagedObjectID>& id) {
    auto st = store();
    if (!id || !st || id->isTemporaryID() || id->storeIdentifier() != st->identifier() || !id->entity()) return nullptr;
    auto entity = coordinator_->managedObjectModel()->entityNamed(id->entity()->name());
    if (!entity || entity.get() != id->entity().get()) return nullptr;
    return objectFor(entity.get(), id->primaryKey());
}

// Unlike objectWithID, it confirms a fault by reading its row at once. An object that is already
// loaded is returned without asking the store.
ns::Ref<ManagedObject> ManagedObjectContext::existingObjectWithID(const ns::Ref<ManagedObjectID>& id, ns::Error* error) {
    auto o = objectWithID(id);
    if (!o) {
        ns::setError(error, contextError(ManagedObjectReferentialIntegrityError,
                                         "The object identity does not belong to this context's store."));
        return nullptr;
    }
    if (o->fault_) {
        auto st = store();
        PersistentStore::Row row;
        ns::Error e;
        if (!st->fetchRow(*o->entity_, o->pk_, row, &e)) {
            // No row was obtained, so the fault is taken out of the registry; otherwise later
            // lookups would keep finding it. An error code from the store is passed on, and a code
            // of 0 is reported as a missing object.
            unregisterObject(*o);
            o->context_ = nullptr;
            o->state_ = ManagedObject::State::Detached;
            ns::setError(error, e.code() ? e
                                         : contextError(ManagedObjectReferentialIntegrityError,
                                                        "No object exists for " + id->URIRepresentation() + "."));
            return nullptr;
        }
        hydrate(*o, std::move(row));
    }
    return o;
}

// Pure lookup: it neither creates an object nor reads a row, so null can also mean that the object
// just isn't in memory.
ns::Ref<ManagedObject> ManagedObjectContext::objectRegisteredForID(const ns::Ref<ManagedObjectID>& id) const {
    auto st = store();
    if (!id || !st || id->isTemporaryID() || id->storeIdentifier() != st->identifier() || !id->entity()) return nullptr;
    return registered(keyOf(id->entity().get(), id->primaryKey()));
}

// Without merging, edits are dropped and the object becomes a fault again, read anew on next use.
// With merging, fresh stored values are taken in and local edits kept. Inserted and Deleted
// objects are left alone in both cases.
void ManagedObjectContext::refreshObject(const ns::Ref<ManagedObject>& o, bool mergeChanges) {
    if (!o || o->context_ != this) return;
    ++changeCount_;
    if (o->state_ == ManagedObject::State::Inserted || o->state_ == ManagedObject::State::Deleted) return;
    if (!mergeChanges) {
        o->willTurnIntoFault();
        removeChanged(*o);
        removePending(*o, PendingUpdated);
        o->state_ = ManagedObject::State::Clean;
        o->values_.assign(o->entity_->slots().size(), ns::Value());
        o->committed_.clear();
        o->rowChanged_ = false;
        o->fault_ = true;
        o->resetToMany();
        o->didTurnIntoFault();
        return;
    }
    if (o->fault_) return;
    PersistentStore::Row row;
    ns::Error e;
    if (!store() || !store()->fetchRow(*o->entity_, o->pk_, row, &e)) return;
    bool stillChanged = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Compares each slot with the snapshot to tell local edits from old values. With 1
        // committed, 2 edited and 3 now stored, 2 stays; had the value still been 1, it would
        // become 3.
        bool changed = !o->committed_.empty() && !(o->values_[i] == o->committed_[i]);
        if (changed)
            stillChanged = true;
        else
            o->values_[i] = row[i];
    }
    // The fresh row becomes the new snapshot, so a rollback returns to what is stored now. It can
    // be moved only here, since the loop copies from it.
    o->committed_ = stillChanged ? std::move(row) : std::vector<ns::Value>();
    const auto& rels = o->entity_->toManyRelationships();
    // Unedited to-many sets are dropped and read again when needed; edited ones keep their local
    // contents.
    for (std::size_t i = 0; i < rels.size(); ++i)
        if (!o->toMany_[i].changed) o->toMany_[i] = ManagedObject::ToMany();
}

// Turns a did-save notification into plain URI strings, the form that
// mergeChangesFromSavedObjectURIs accepts. Deleted objects still have an identity because forget
// creates it before detaching them. All three keys are present in the result, with an empty array
// where nothing applies.
ns::Value ManagedObjectContext::savedObjectURIs(const ns::Notification& didSave) {
    ns::Value::Dictionary out;
    for (const char* key : {InsertedObjectsKey, UpdatedObjectsKey, DeletedObjectsKey}) {
        ns::Value::Array uris;
        const ns::Value& list = didSave.userInfo[key];
        if (list.isArray())
            for (const auto& v : list.asArray())
                if (auto o = v.as<ManagedObject>())
                    if (auto id = o->objectID(); id && !id->isTemporaryID()) uris.emplace_back(id->URIRepresentation());
        out[key] = ns::Value(std::move(uris));
    }
    return ns::Value(std::move(out));
}

// Brings this context up to date with a save described by URIs. Deletions are handled first, then
// insertions and updates, and finally loaded objects whose relationships may be affected. Local
// edits on updated objects survive, because they are refreshed with merging.
void ManagedObjectContext::mergeChangesFromSavedObjectURIs(const ns::Value& uris) {
    auto st = store();
    if (!st || !coordinator_) return;
    ns::Error e;
    if (!st->refreshKeyCounters(&e)) ns::log("merge: {}", e.localizedDescription());
    std::set<const EntityDescription*> touched;
    auto idsOf = [&](const char* key) {
        std::vector<ns::Ref<ManagedObjectID>> ids;
        const ns::Value& list = uris[key];
        if (!list.isArray()) return ids;
        for (const auto& v : list.asArray())
            if (auto id = coordinator_->managedObjectIDForURIRepresentation(v.asString())) {
                // Entities are noted for all three lists, even for objects not in memory here,
                // since the search for stale relationships below depends on them.
                touched.insert(id->entity().get());
                ids.push_back(id);
            }
        return ids;
    };
    auto insertedIDs = idsOf(InsertedObjectsKey), updatedIDs = idsOf(UpdatedObjectsKey),
         deletedIDs = idsOf(DeletedObjectsKey);
    ns::Value::Array inserted, updated, deleted;
    for (auto& id : deletedIDs) {
        auto o = objectRegisteredForID(id);
        if (!o || o->state_ == ManagedObject::State::Inserted) continue;
        removeChanged(*o);
        removePending(*o, static_cast<Pending>(PendingInserted | PendingUpdated | PendingDeleted));
        forget(*o);
        deleted.emplace_back(o);
    }
    // Inserted objects appear as faults, so no rows are read until someone uses them. The array
    // holds them until the notification has been posted.
    for (auto& id : insertedIDs)
        if (auto o = objectWithID(id)) inserted.emplace_back(o);
    std::set<ManagedObject*> refreshed;
    for (auto& id : updatedIDs)
        if (auto o = objectRegisteredForID(id)) {
            refreshObject(o, true);
            refreshed.insert(o.get());
            updated.emplace_back(o);
        }
    // Objects that point at what changed may hold stale to-many lists.
    auto related = [&](const EntityDescription* entity) {
        if (touched.count(entity)) return true;
        for (const auto& r : entity->relationships())
            if (touched.count(r->destinationEntity())) return true;
        return false;
    };
    // Collected as strong references before refreshing, because refreshObject can change or
    // release objects while the registry is being walked. Objects refreshed above are skipped to
    // avoid a second read.
    std::vector<ns::Ref<ManagedObject>> stale;
    registry_.forEach([&](std::uint64_t, ManagedObject* o) {
        if (!o->fault_ && !refreshed.count(o) && related(o->entity_.get()))
            if (auto ref = registered(keyOf(o->entity_.get(), o->pk_))) stale.push_back(ref);
    });
    for (auto& o : stale) refreshObject(o, true);
    if (inserted.empty() && updated.empty() && deleted.empty()) return;
    ns::NotificationCenter::defaultCenter().post(
        ManagedObjectContextObjectsDidChangeNotification, ns::Value(self<ManagedObjectContext>()),
        ns::Value::dict({{InsertedObjectsKey, ns::Value(std::move(inserted))},
                         {UpdatedObjectsKey, ns::Value(std::move(updated))},
                         {DeletedObjectsKey, ns::Value(std::move(deleted))}}));
}

std::vector<ns::Ref<ManagedObject>> ManagedObjectContext::changedObjects(ManagedObject::State state) const {
    std::vector<ns::Ref<ManagedObject>> out;
    forEachChanged([&](const ns::Ref<ManagedObject>& o) {
        if (o->state_ == state) out.push_back(o);
    });
    return out;
}

std::vector<ns::Ref<ManagedObject>> ManagedObjectContext::insertedObjects() const {
    return changedObjects(ManagedObject::State::Inserted);
}

std::vector<ns::Ref<ManagedObject>> ManagedObjectContext::updatedObjects() const {
    return changedObjects(ManagedObject::State::Updated);
}

std::vector<ns::Ref<ManagedObject>> ManagedObjectContext::deletedObjects() const {
    return changedObjects(ManagedObject::State::Deleted);
}

// Includes faults as well as loaded objects. An object that can no longer give a strong reference
// is skipped, and sorting by key makes the order independent of the registry's.
std::vector<ns::Ref<ManagedObject>> ManagedObjectContext::registeredObjects() const {
    std::vector<ns::Ref<ManagedObject>> out;
    registry_.forEach([&](std::uint64_t, ManagedObject* o) {
        if (auto r = o->ref()) out.push_back(std::move(r));
    });
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return keyOf(a->entity_.get(), a->pk_) < keyOf(b->entity_.get(), b->pk_);
    });
    return out;
}

// --- Fetching ---------------------------------------------------------------------

std::optional<std::vector<ns::Ref<ManagedObject>>> ManagedObjectContext::executeFetchRequest(
    const ns::Ref<FetchRequest>& request, ns::Error* error) {
    auto st = store();
    if (!request || !st) {
        ns::setError(error, contextError(CoreDataError, request ? "The context has no store to fetch from."
                                                                : "No fetch request."));
        return std::nullopt;
    }
    auto entity = coordinator_->managedObjectModel()->entityNamed(request->entityName());
    if (!entity) {
        ns::setError(error, contextError(CoreDataError, "The model has no entity named \"" + request->entityName() + "\"."));
        return std::nullopt;
    }
    PersistentStore::Query q;
    q.entity = entity.get();
    q.predicate = request->predicate();
    q.sorts = request->sortDescriptors();
    q.limit = request->fetchLimit();
    q.offset = request->fetchOffset();
    // Asks for keys alone only if the caller accepts faults and gave a batch size; fulfillFault
    // then loads the rows in groups of that size.
    q.keysOnly = request->returnsObjectsAsFaults() && request->fetchBatchSize() > 0;
    PersistentStore::QueryResult r;
    if (!st->execute(q, request->includesPendingChanges() ? pendingProvider() : nullptr, r, error)) return std::nullopt;

    std::vector<ns::Ref<ManagedObject>> objects;
    objects.reserve(r.keys.size());
    // Keys without rows: every object not yet loaded becomes a fault that shares one batch. Its
    // index is its position in the fetched key list, which fulfillFault uses to find its
    // neighbours.
    if (r.rows.empty() && !r.keys.empty()) {
        auto batch = std::make_shared<ManagedObject::FaultBatch>();
        batch->keys = r.keys;
        batch->size = request->fetchBatchSize();
        for (std::size_t i = 0; i < r.keys.size(); ++i) {
            auto o = materialize(entity.get(), r.keys[i], nullptr);
            if (o->fault_) {
                o->batch_ = batch;
                o->batchIndex_ = i;
            }
            objects.push_back(std::move(o));
        }
    } else {
        for (std::size_t i = 0; i < r.keys.size(); ++i) objects.push_back(materialize(entity.get(), r.keys[i], &r.rows[i]));
        // Objects fetched together share a group for prefetchToOne. A single object has no
        // siblings to read ahead for.
        if (objects.size() > 1) {
            auto group = std::make_shared<ManagedObject::FetchGroup>();
            group->entity = entity.get();
            group->keys = r.keys;
            for (auto& o : objects) o->group_ = group;
        }
    }
    if (r.residual) {
        std::vector<ns::Ref<ManagedObject>> kept;
        for (auto& o : objects)
            if (r.residual->evaluateWithObject(ns::Value(o))) kept.push_back(std::move(o));
        objects = std::move(kept);
    }
    if (!r.sorted && !q.sorts.empty()) {
        ns::Value::Array values;
        values.reserve(objects.size());
        for (auto& o : objects) values.emplace_back(o);
        ns::SortDescriptor::sortArray(values, q.sorts);
        objects.clear();
        for (auto& v : values) objects.push_back(v.as<ManagedObject>());
    }
    if (!r.limited) {
        // The offset is clamped to the size, and a limit of 0 means no limit. With 25 objects,
        // offset 10 and limit 10 keep 10 to 19, while offset 30 gives an empty result.
        std::size_t from = std::min(q.offset, objects.size());
        std::size_t to = q.limit ? std::min(objects.size(), from + q.limit) : objects.size();
        objects = std::vector<ns::Ref<ManagedObject>>(objects.begin() + static_cast<std::ptrdiff_t>(from),
                                                      objects.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return objects;
}

// Asks the store for a bare count, which avoids creating objects. If the store can't count this
// query, the objects are fetched and counted instead. That fallback also serves a missing request,
// store or entity, so executeFetchRequest sets the error. Failure is reported as NotFound, not as
// 0.
std::size_t ManagedObjectContext::countForFetchRequest(const ns::Ref<FetchRequest>& request, ns::Error* error) {
    auto st = store();
    if (request && st) {
        auto entity = coordinator_->managedObjectModel()->entityNamed(request->entityName());
        if (entity) {
            PersistentStore::Query q;
            q.entity = entity.get();
            q.predicate = request->predicate();
            q.limit = request->fetchLimit();
            q.offset = request->fetchOffset();
            q.countOnly = true;
            PersistentStore::QueryResult r;
            if (!st->execute(q, request->includesPendingChanges() ? pendingProvider() : nullptr, r, error))
                return static_cast<std::size_t>(ns::NotFound);
            if (r.counted) return r.count;
        }
    }
    auto objects = executeFetchRequest(request, error);
    return objects ? objects->size() : static_cast<std::size_t>(ns::NotFound);
}

} // namespace cd
