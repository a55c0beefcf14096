#include "coredata/FetchedResultsController.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "coredata/PersistentStoreCoordinator.h"
#include "foundation/Log.h"
#include "foundation/Strings.h"

namespace cd {
namespace {

void collectKeyPaths(const ns::Predicate& p, std::vector<std::string>& out) {
    if (p.kind() == ns::Predicate::Kind::Compound) {
        for (const auto& s : p.subpredicates()) collectKeyPaths(*s, out);
        return;
    }
    if (p.kind() != ns::Predicate::Kind::Comparison) return;
    for (const auto* e : {&p.leftExpression(), &p.rightExpression()})
        if (e->type == ns::Predicate::Expression::KeyPath) out.push_back(e->keyPath);
}

void addEntitiesAlong(const EntityDescription* entity, const std::string& keyPath, std::set<std::string>& out) {
    std::size_t start = 0;
    while (entity) {
        std::size_t dot = keyPath.find('.', start);
        std::string key = keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const RelationshipDescription* rel = entity->relationshipNamed(key);
        if (!rel) return;
        entity = rel->destinationEntity();
        out.insert(entity->name());
        if (dot == std::string::npos) return;
        start = dot + 1;
    }
}

// Positions (in order) of a longest increasing run of values.
std::vector<std::size_t> longestIncreasing(const std::vector<std::size_t>& values) {
    std::vector<std::size_t> tails, tailIndex, previous(values.size(), SIZE_MAX);
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto it = std::lower_bound(tails.begin(), tails.end(), values[i]);
        std::size_t pos = static_cast<std::size_t>(it - tails.begin());
        if (it == tails.end()) {
            tails.push_back(values[i]);
            tailIndex.push_back(i);
        } else {
            *it = values[i];
            tailIndex[pos] = i;
        }
        if (pos > 0) previous[i] = tailIndex[pos - 1];
    }
    std::vector<std::size_t> out;
    if (tailIndex.empty()) return out;
    for (std::size_t i = tailIndex.back(); i != SIZE_MAX; i = previous[i]) out.push_back(i);
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace

FetchedResultsController::FetchedResultsController(ns::Ref<FetchRequest> request, ns::Ref<ManagedObjectContext> context,
                                                   std::string sectionNameKeyPath, std::string cacheName)
    : request_(std::move(request)), context_(std::move(context)), sectionKeyPath_(std::move(sectionNameKeyPath)),
      cacheName_(std::move(cacheName)) {}

FetchedResultsController::~FetchedResultsController() {
    if (observing_) ns::NotificationCenter::defaultCenter().removeObserver(token_);
}

std::string FetchedResultsController::sectionNameOf(const ns::Ref<ManagedObject>& object) const {
    if (sectionKeyPath_.empty()) return "";
    ns::Value v = ns::Predicate::valueForKeyPath(ns::Value(object), sectionKeyPath_);
    if (v.isNull()) return "";
    if (v.isString() || v.isNumber()) return v.asString();
    return v.description();
}

std::string FetchedResultsController::sectionIndexTitleForSectionName(const std::string& name) {
    if (auto d = delegate())
        if (auto t = d->controllerSectionIndexTitleForSectionName(*this, name)) return *t;
    std::u32string cps = ns::strings::toUTF32(name);
    if (cps.empty()) return "";
    return ns::strings::uppercase(ns::strings::fromCodePoint(cps[0]));
}

bool FetchedResultsController::fetchInto(Snapshot& out, ns::Error* error) {
    if (!request_ || !context_) {
        ns::setError(error, ns::Error(ns::CocoaErrorDomain, 134060, "The controller has no request or context."));
        return false;
    }
    auto objects = context_->executeFetchRequest(request_, error);
    if (!objects) return false;
    std::map<std::string, std::size_t> byName;
    for (auto& o : *objects) {
        std::string name = sectionNameOf(o);
        auto it = byName.find(name);
        if (it == byName.end()) {
            it = byName.emplace(name, out.sections.size()).first;
            out.sections.push_back(ns::make<FetchedResultsSectionInfo>(name, sectionIndexTitleForSectionName(name)));
        }
        out.sections[it->second]->objects_.push_back(o);
    }
    for (const auto& s : out.sections)
        for (const auto& o : s->objects_) out.objects.push_back(o);
    return true;
}

bool FetchedResultsController::performFetch(ns::Error* error) {
    Snapshot s;
    if (!fetchInto(s, error)) {
        objects_.clear();
        sections_.clear();
        return false;
    }
    objects_ = std::move(s.objects);
    sections_ = std::move(s.sections);
    entities_.clear();
    entities_.insert(request_->entityName());
    if (auto coordinator = context_->persistentStoreCoordinator()) {
        if (auto entity = coordinator->managedObjectModel()->entityNamed(request_->entityName())) {
            std::vector<std::string> paths;
            if (request_->predicate()) collectKeyPaths(*request_->predicate(), paths);
            for (const auto& d : request_->sortDescriptors()) paths.push_back(d.key());
            if (!sectionKeyPath_.empty()) paths.push_back(sectionKeyPath_);
            for (const auto& p : paths) addEntitiesAlong(entity.get(), p, entities_);
        }
    }
    observe();
    return true;
}

void FetchedResultsController::observe() {
    if (observing_) return;
    observing_ = true;
    ns::Weak<FetchedResultsController> weak = self<FetchedResultsController>();
    token_ = ns::NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContextObjectsDidChangeNotification, ns::Value(context_), [weak](const ns::Notification& n) {
            if (auto c = weak.lock()) c->contextDidChange(n);
        });
}

void FetchedResultsController::contextDidChange(const ns::Notification& n) {
    auto d = delegate();
    if (!d) return;
    std::unordered_set<const ManagedObject*> changed;
    bool relevant = n.userInfo[InvalidatedAllObjectsKey].asBool();
    for (const char* key : {InsertedObjectsKey, UpdatedObjectsKey, DeletedObjectsKey, RefreshedObjectsKey,
                            InvalidatedObjectsKey}) {
        for (const auto& v : n.userInfo[key].asArray()) {
            auto o = v.as<ManagedObject>();
            if (!o || !entities_.count(o->entity()->name())) continue;
            relevant = true;
            if (std::string(key) == UpdatedObjectsKey || std::string(key) == RefreshedObjectsKey) changed.insert(o.get());
        }
    }
    if (!relevant) return;
    Snapshot next;
    ns::Error e;
    if (!fetchInto(next, &e)) {
        ns::log("FetchedResultsController: the fetch failed: {}", e.localizedDescription());
        return;
    }

    struct Place {
        ns::IndexPath path;
        std::size_t flat;
        const std::string* section;
    };
    auto places = [](const Snapshot& s) {
        std::unordered_map<const ManagedObject*, Place> out;
        std::size_t flat = 0;
        for (std::size_t si = 0; si < s.sections.size(); ++si) {
            const auto& objs = s.sections[si]->objects_;
            for (std::size_t r = 0; r < objs.size(); ++r)
                out[objs[r].get()] = {ns::IndexPath::indexPathForRow(static_cast<int>(r), static_cast<int>(si)), flat++,
                                      &s.sections[si]->name_};
        }
        return out;
    };
    Snapshot old{objects_, sections_};
    auto before = places(old);
    auto after = places(next);

    struct Change {
        ns::Ref<ManagedObject> object;
        std::optional<ns::IndexPath> from, to;
        FetchedResultsChangeType type;
    };
    std::vector<Change> changes;
    std::vector<std::pair<ns::Ref<FetchedResultsSectionInfo>, std::pair<std::size_t, FetchedResultsChangeType>>>
        sectionChanges;
    std::set<std::string> oldNames, newNames;
    for (const auto& s : old.sections) oldNames.insert(s->name());
    for (const auto& s : next.sections) newNames.insert(s->name());
    for (std::size_t i = 0; i < old.sections.size(); ++i)
        if (!newNames.count(old.sections[i]->name()))
            sectionChanges.push_back({old.sections[i], {i, FetchedResultsChangeDelete}});
    for (std::size_t i = 0; i < next.sections.size(); ++i)
        if (!oldNames.count(next.sections[i]->name()))
            sectionChanges.push_back({next.sections[i], {i, FetchedResultsChangeInsert}});

    for (const auto& o : old.objects)
        if (!after.count(o.get())) changes.push_back({o, before[o.get()].path, std::nullopt, FetchedResultsChangeDelete});
    for (const auto& o : next.objects)
        if (!before.count(o.get())) changes.push_back({o, std::nullopt, after[o.get()].path, FetchedResultsChangeInsert});
    // Objects present before and after: those that left their section, or fall out of
    // the longest run that kept its order, moved; the rest that changed were updated.
    std::vector<ns::Ref<ManagedObject>> kept;
    std::vector<std::size_t> keptFlat;
    for (const auto& o : old.objects) {
        auto it = after.find(o.get());
        if (it == after.end()) continue;
        const Place& a = before[o.get()];
        if (*a.section != *it->second.section) {
            changes.push_back({o, a.path, it->second.path, FetchedResultsChangeMove});
            continue;
        }
        kept.push_back(o);
        keptFlat.push_back(it->second.flat);
    }
    std::vector<bool> stays(kept.size(), false);
    for (auto i : longestIncreasing(keptFlat)) stays[i] = true;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const ManagedObject* o = kept[i].get();
        if (!stays[i])
            changes.push_back({kept[i], before[o].path, after[o].path, FetchedResultsChangeMove});
        else if (changed.count(o))
            changes.push_back({kept[i], before[o].path, after[o].path, FetchedResultsChangeUpdate});
    }

    objects_ = std::move(next.objects);
    sections_ = std::move(next.sections);
    if (changes.empty() && sectionChanges.empty()) return;
    auto self = this->self<FetchedResultsController>();
    d->controllerWillChangeContent(*this);
    for (const auto& [info, where] : sectionChanges) d->controllerDidChangeSection(*this, info, where.first, where.second);
    for (const auto& c : changes) d->controllerDidChangeObject(*this, c.object, c.from, c.type, c.to);
    d->controllerDidChangeContent(*this);
}

std::vector<std::string> FetchedResultsController::sectionIndexTitles() const {
    std::vector<std::string> out;
    for (const auto& s : sections_) {
        if (s->indexTitle().empty()) continue;
        if (std::find(out.begin(), out.end(), s->indexTitle()) == out.end()) out.push_back(s->indexTitle());
    }
    return out;
}

std::size_t FetchedResultsController::sectionForSectionIndexTitle(const std::string& title, std::size_t) const {
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i]->indexTitle() == title) return i;
    return static_cast<std::size_t>(ns::NotFound);
}

ns::Ref<ManagedObject> FetchedResultsController::objectAtIndexPath(const ns::IndexPath& indexPath) const {
    if (indexPath.length() < 2 || indexPath.section() < 0 || indexPath.row() < 0) return nullptr;
    auto s = static_cast<std::size_t>(indexPath.section());
    auto r = static_cast<std::size_t>(indexPath.row());
    if (s >= sections_.size() || r >= sections_[s]->objects_.size()) return nullptr;
    return sections_[s]->objects_[r];
}

std::optional<ns::IndexPath> FetchedResultsController::indexPathForObject(const ns::Ref<ManagedObject>& object) const {
    if (!object) return std::nullopt;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const auto& objs = sections_[s]->objects_;
        for (std::size_t r = 0; r < objs.size(); ++r)
            if (objs[r] == object) return ns::IndexPath::indexPathForRow(static_cast<int>(r), static_cast<int>(s));
    }
    return std::nullopt;
}

} // namespace cd
