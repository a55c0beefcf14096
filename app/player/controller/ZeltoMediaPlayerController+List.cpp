// The list side: item list, play queue, shuffle and repeat, the bound
// playlist, removal of deleted library items, broken flags and done mode.
#include <algorithm>
#include <set>

#include "foundation/Assert.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "player/controller/ZeltoMediaRandomGenerator.h"
#include "uikit/Application.h"

using Items = ZeltoMediaPlayerController::Items;

void ZeltoMediaPlayerController::checkInvariants() const {
    NS_ASSERT(items_.size() == queue_.size() && items_.size() == broken_.size());
}

void ZeltoMediaPlayerController::setInUse(const Items& items, bool on) {
    for (auto& i : items)
        if (i) i->setIsUsedInPlayer(on);
}

void ZeltoMediaPlayerController::postCurrentItemChange() {
    cachedCover_ = nullptr;
    if (ui::Application::sharedApplication()->applicationState() != ui::ApplicationState::Active) return;
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidChangeCurrentItemNotification,
                                                 ns::Value(self()));
}

void ZeltoMediaPlayerController::postItemsChange() {
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidChangeItemsNotification, ns::Value(self()));
}

void ZeltoMediaPlayerController::postBrokenStatus() {
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidChangeItemsBrokenStatusNotification,
                                                 ns::Value(self()));
}

void ZeltoMediaPlayerController::postSettings(const std::string& key, const ns::Value& value) {
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidChangeSettingsNotification,
                                                 ns::Value(self()), ns::Value::dict({{key, value}}));
}

void ZeltoMediaPlayerController::postDidUpdateBoolSetting(const std::string& key, bool value) {
    postSettings(key, ns::Value(value));
}

int ZeltoMediaPlayerController::firstListIndexOf(const ns::Ref<ZeltoMediaItem>& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == item) return static_cast<int>(i);
    return -1;
}

// --- replacing the list and binding a playlist ---

void ZeltoMediaPlayerController::replaceList(const Items& items) {
    setInUse(items_, false);
    items_ = items;
    broken_.assign(items_.size(), false);
    setInUse(items_, true);
    queue_.resize(items_.size());
    for (unsigned i = 0; i < queue_.size(); ++i) queue_[i] = i;
    position_ = kNotFound;
    applyShuffleIfNeeded(false);
    save();
    updateTitleInfo();
    postCurrentItemChange();
    postItemsChange();
    checkInvariants();
}

void ZeltoMediaPlayerController::unbindPlaylist() {
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : playlistTokens_) center.removeObserver(t);
    playlistTokens_.clear();
    playlist_ = nullptr;
}

void ZeltoMediaPlayerController::setItems(const Items& items) {
    if (playlist_) unbindPlaylist();
    Items keep = items;
    stop();
    replaceList(keep);
}

void ZeltoMediaPlayerController::bindPlaylistObservers() {
    auto& center = ns::NotificationCenter::defaultCenter();
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    playlistTokens_.push_back(center.addObserver(
        ZeltoMediaEnginePlaylistsListDidChangeNotification, ns::Value(), [weak](const ns::Notification&) {
            auto s = weak.lock();
            if (s && s->playlist_ && s->playlist_->wasDeleted()) s->setItems({});
        }));
    playlistTokens_.push_back(center.addObserver(ZeltoMediaPlaylistDidChangeNotification, ns::Value(playlist_),
                                                 [weak](const ns::Notification& n) {
                                                     if (auto s = weak.lock()) s->playlistDidChange(n);
                                                 }));
}

void ZeltoMediaPlayerController::setPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist) {
    auto keep = playlist;
    stop();
    if (playlist_) unbindPlaylist();
    if (!keep || keep->isDeleted() || keep->wasDeleted()) {
        replaceList({});
        return;
    }
    playlist_ = keep;
    replaceList(keep->items());
    bindPlaylistObservers();
}

// --- the current entry ---

ns::Ref<ZeltoMediaItem> ZeltoMediaPlayerController::currentItem() const {
    if (position_ == kNotFound || position_ >= queue_.size()) return nullptr;
    unsigned index = queue_[position_];
    return index < items_.size() ? items_[index] : nullptr;
}

unsigned ZeltoMediaPlayerController::zeroBasedIndexOfCurrentlyPlayedItemInItems() const {
    if (position_ == kNotFound || position_ >= queue_.size()) return kNotFound;
    unsigned index = queue_[position_];
    return index < items_.size() ? index : kNotFound;
}

void ZeltoMediaPlayerController::setCurrentItem(const ns::Ref<ZeltoMediaItem>& item) {
    if (item && item == currentItem()) return;
    if (!item && !currentItem()) return;
    stop();
    position_ = kNotFound;
    int index = firstListIndexOf(item);
    if (index >= 0) {
        for (unsigned q = 0; q < queue_.size(); ++q)
            if (queue_[q] == static_cast<unsigned>(index)) {
                position_ = q;
                break;
            }
    }
    save();
    updateTitleInfo();
    postCurrentItemChange();
}

void ZeltoMediaPlayerController::setCurrentItemIndex(unsigned index) {
    if (index >= queue_.size()) return;
    unsigned p = index;
    if (useShuffle_) {
        for (unsigned q = 0; q < queue_.size(); ++q)
            if (queue_[q] == index) {
                p = q;
                break;
            }
    }
    if (p == position_) return;
    stop();
    position_ = p;
    save();
    updateTitleInfo();
    postCurrentItemChange();
}

// --- moving ---

bool ZeltoMediaPlayerController::moveToTheNextItem(bool force) {
    NS_ASSERT(!lowPlayer_);
    if (items_.empty()) {
        position_ = kNotFound;
        return false;
    }
    auto oldItem = currentItem();
    unsigned oldIndex = zeroBasedIndexOfCurrentlyPlayedItemInItems();
    bool result = true;
    bool none = position_ == kNotFound || position_ >= queue_.size();
    bool last = !none && position_ + 1 >= queue_.size();
    // A forced move goes round like repeat-all.
    if (!force && repeatMode_ == 1) {
        if (none) position_ = 0;
    } else if (force || repeatMode_ == 2) {
        if (none || last) {
            position_ = 0;
            applyShuffleIfNeeded(false);
        } else {
            ++position_;
        }
    } else {
        if (none) {
            position_ = 0;
            applyShuffleIfNeeded(false);
        } else if (last) {
            position_ = kNotFound;
            result = false;
        } else {
            ++position_;
        }
    }
    if (currentItem() != oldItem || zeroBasedIndexOfCurrentlyPlayedItemInItems() != oldIndex) {
        save();
        updateTitleInfo();
        postCurrentItemChange();
    }
    return result;
}

bool ZeltoMediaPlayerController::moveToThePreviousItem() {
    NS_ASSERT(!lowPlayer_);
    if (items_.empty()) {
        position_ = kNotFound;
        return false;
    }
    auto oldItem = currentItem();
    unsigned oldIndex = zeroBasedIndexOfCurrentlyPlayedItemInItems();
    unsigned p = (position_ == kNotFound || position_ >= queue_.size()) ? 0 : position_;
    if (p == 0) {
        position_ = static_cast<unsigned>(queue_.size() - 1);
        applyShuffleIfNeeded(true);
    } else {
        position_ = p - 1;
    }
    if (currentItem() != oldItem || zeroBasedIndexOfCurrentlyPlayedItemInItems() != oldIndex) {
        save();
        updateTitleInfo();
        postCurrentItemChange();
    }
    return true;
}

// --- shuffle ---

std::vector<unsigned> ZeltoMediaPlayerController::shuffled(std::vector<unsigned> order,
                                                           const ns::Ref<ZeltoMediaItem>& keepOff) {
    auto gen = ZeltoMediaRandomGenerator::sharedGenerator();
    std::set<ZeltoMediaItem*> distinct;
    for (auto& i : items_) distinct.insert(i.get());
    for (;;) {
        std::vector<unsigned> drawn;
        drawn.reserve(order.size());
        while (!order.empty()) {
            std::size_t k = gen->generate() % order.size();
            drawn.push_back(order[k]);
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(k));
        }
        order = std::move(drawn);
        // The kept item must not open the new order (when another item could).
        if (!keepOff || distinct.size() < 2 || order.empty() || order[0] >= items_.size() ||
            items_[order[0]] != keepOff)
            return order;
    }
}

void ZeltoMediaPlayerController::applyShuffleIfNeeded(bool keep) {
    unsigned L = zeroBasedIndexOfCurrentlyPlayedItemInItems();
    ns::Ref<ZeltoMediaItem> C = keep ? currentItem() : nullptr;
    if (queue_.size() < 2) return;
    if (useShuffle_) {
        queue_ = shuffled(queue_, C);
        if (L != kNotFound) {
            auto it = std::find(queue_.begin(), queue_.end(), L);
            if (it != queue_.end()) {
                queue_.erase(it);
                queue_.insert(queue_.begin(), L);
            }
            position_ = 0;
        }
    } else {
        for (unsigned i = 0; i < queue_.size(); ++i) queue_[i] = i;
        position_ = L;
    }
    save();
    if (currentItem() != C || zeroBasedIndexOfCurrentlyPlayedItemInItems() != L) {
        updateTitleInfo();
        postCurrentItemChange();
    }
}

void ZeltoMediaPlayerController::setUseShuffle(bool on) {
    if (on == useShuffle_) return;
    useShuffle_ = on;
    applyShuffleIfNeeded(true);
    postSettings("useShuffle", ns::Value(on));
}

void ZeltoMediaPlayerController::setRepeatMode(unsigned mode) {
    if (mode == repeatMode_) return;
    repeatMode_ = mode;
    save();
    postSettings("repeatMode", ns::Value(mode != 0));
}

// --- broken flags ---

bool ZeltoMediaPlayerController::itemAtIndexIsBroken(unsigned index) const {
    return index < broken_.size() && broken_[index];
}

bool ZeltoMediaPlayerController::currentItemIsBroken() const {
    auto item = currentItem();
    if (!item) return false;
    int i = firstListIndexOf(item);
    return i >= 0 && broken_[static_cast<std::size_t>(i)];
}

bool ZeltoMediaPlayerController::allFilesAreBroken() const {
    return !broken_.empty() && std::all_of(broken_.begin(), broken_.end(), [](bool b) { return b; });
}

void ZeltoMediaPlayerController::setBrokenOfCurrent(bool broken) {
    int i = firstListIndexOf(currentItem());
    if (i >= 0) broken_[static_cast<std::size_t>(i)] = broken;
}

// --- following the bound playlist ---

void ZeltoMediaPlayerController::playlistDidChange(const ns::Notification& n) {
    if (!playlist_) return;
    auto finish = [this] {
        save();
        updateTitleInfo();
        postCurrentItemChange();
        postItemsChange();
        checkInvariants();
    };
    if (playlist_->items().empty()) {
        stop();
        setInUse(items_, false);
        items_.clear();
        queue_.clear();
        broken_.clear();
        position_ = kNotFound;
        finish();
        return;
    }
    std::string type = n.userInfo[ZeltoMediaPlaylistChangeTypeKey].asString();
    const ns::Value& target = n.userInfo[ZeltoMediaPlaylistTargetItemKey];
    if (type == ZeltoMediaPlaylistChangeDidAddItemsValue) {
        if (!target.isArray()) return;
        unsigned n0 = static_cast<unsigned>(items_.size());
        std::vector<unsigned> added;
        for (auto& v : target.asArray()) {
            auto item = v.as<ZeltoMediaItem>();
            if (!item) continue;
            item->setIsUsedInPlayer(true);
            items_.push_back(item);
            broken_.push_back(false);
            added.push_back(n0++);
        }
        if (useShuffle_ && added.size() >= 2) added = shuffled(added, nullptr);
        queue_.insert(queue_.end(), added.begin(), added.end());
        finish();
    } else if (type == ZeltoMediaPlaylistChangeDidRemoveItemsValue) {
        bool loaded = playing_, wasPaused = paused_;
        std::vector<unsigned> indices;
        if (target.isNumber()) {
            double d = target.asDouble(-1);
            if (d >= 0 && d < static_cast<double>(items_.size())) indices.push_back(static_cast<unsigned>(d));
        } else if (auto item = target.as<ZeltoMediaItem>()) {
            unsigned before = 0;
            for (unsigned i = 0; i < items_.size(); ++i)
                if (items_[i] == item) indices.push_back(i - before++);
        }
        bool currentWent = false;
        for (unsigned i : indices) {
            if (i >= items_.size()) continue;
            if (i == zeroBasedIndexOfCurrentlyPlayedItemInItems()) {
                currentWent = true;
                if (loaded) {
                    clearResumePointOfKind(currentItem());
                    stop();
                    currentSeekPosition_ = 0;
                }
            }
            unsigned q = i;
            if (useShuffle_) q = static_cast<unsigned>(std::find(queue_.begin(), queue_.end(), i) - queue_.begin());
            items_[i]->setIsUsedInPlayer(false);
            items_.erase(items_.begin() + i);
            broken_.erase(broken_.begin() + i);
            if (q < queue_.size()) queue_.erase(queue_.begin() + q);
            for (auto& v : queue_)
                if (v > i) --v;
            if (position_ != kNotFound) {
                if (q == position_ && q >= queue_.size()) position_ = queue_.empty() ? kNotFound : position_ - 1;
                else if (q < position_) --position_;
            }
        }
        setInUse(items_, true);
        if (currentWent && loaded) {
            play();
            if (wasPaused) pause();
        }
        finish();
    } else if (type == ZeltoMediaPlaylistChangeOrderDidChangeValue) {
        double fd = n.userInfo[ZeltoMediaPlaylistChangeOrderFromKey].asDouble(-1);
        double td = n.userInfo[ZeltoMediaPlaylistChangeOrderToKey].asDouble(-1);
        if (fd < 0 || td < 0 || fd >= items_.size() || td >= items_.size()) return;
        unsigned f = static_cast<unsigned>(fd), t = static_cast<unsigned>(td);
        auto item = items_[f];
        bool flag = broken_[f];
        items_.erase(items_.begin() + f);
        items_.insert(items_.begin() + t, item);
        broken_.erase(broken_.begin() + f);
        broken_.insert(broken_.begin() + t, flag);
        if (useShuffle_) {
            for (auto& v : queue_) {
                if (v == f) v = t;
                else if (f < t && v > f && v <= t) --v;
                else if (f > t && v >= t && v < f) ++v;
            }
        } else if (position_ != kNotFound) {
            unsigned P = position_;
            if (P == f) position_ = t;
            else if (f < P && P <= t) position_ = P - 1;
            else if (t <= P && P < f) position_ = P + 1;
        }
        finish();
    }
}

// --- deleted library items ---

void ZeltoMediaPlayerController::itemIsBeingDeleted(const ns::Ref<ZeltoMediaItem>& item) {
    if (item && item == currentItem()) clearResumePointOfKind(item);
}

void ZeltoMediaPlayerController::removeItemFromList(const ns::Ref<ZeltoMediaItem>& item) {
    if (!item || !item->isUsedInPlayer()) return;
    std::size_t oldCount = items_.size();
    auto oldCurrent = currentItem();
    unsigned oldPosition = position_;
    bool loaded = playing_, wasPaused = paused_;
    for (unsigned i = 0; i < items_.size();) {
        if (items_[i] != item) {
            ++i;
            continue;
        }
        if (item == currentItem()) {
            if (playing_) {
                removalSaved_ = true;
                removalWasPlaying_ = loaded;
                removalWasPaused_ = wasPaused;
                stop();
            }
            position_ = kNotFound;
        }
        Items old = items_;
        items_.erase(items_.begin() + i);
        setInUse(old, false);
        setInUse(items_, true);
        broken_.erase(broken_.begin() + i);
        unsigned q = static_cast<unsigned>(std::find(queue_.begin(), queue_.end(), i) - queue_.begin());
        if (position_ != kNotFound && position_ >= q) position_ = position_ == 0 ? kNotFound : position_ - 1;
        if (q < queue_.size()) queue_.erase(queue_.begin() + q);
        for (auto& v : queue_)
            if (v > i) --v;
    }
    if (position_ != kNotFound && position_ >= queue_.size()) position_ = kNotFound;
    if (oldPosition != kNotFound && position_ == kNotFound && oldPosition < queue_.size()) position_ = oldPosition;
    checkInvariants();
    auto engine = ZeltoMediaEngine::existingEngine();
    if (!engine || !engine->isScanning() || ZeltoMediaEngine::numberOfQueuedDeleteOperation() == 1)
        restoreStateAfterRemove();
    if (items_.size() != oldCount) postItemsChange();
    if (currentItem() != oldCurrent) {
        updateTitleInfo();
        postCurrentItemChange();
    }
}

void ZeltoMediaPlayerController::restoreStateAfterRemove() {
    if (!removalSaved_) return;
    removalSaved_ = false;
    if (removalWasPlaying_ && currentItem()) {
        play();
        if (removalWasPaused_) pause();
    }
    removalWasPlaying_ = removalWasPaused_ = false;
}

// --- done mode ---

bool ZeltoMediaPlayerController::updateDoneMode() {
    bool on = false;
    if (!items_.empty() && items_.back()->isVideo() && doneModeCallback_) on = doneModeCallback_();
    setDoneMode(on);
    return doneMode_;
}

void ZeltoMediaPlayerController::setDoneMode(bool on) {
    bool changed = on != doneMode_;
    doneMode_ = on;
    if (!changed) return;
    setRepeatMode(0);
    setUseShuffle(false);
    auto item = currentItem();
    if (on && item && item->isVideo() && playing_ && !paused_) pause();
    postSettings("doneMode", ns::Value(on));
}

void ZeltoMediaPlayerController::shiftDownQueueForIndex(unsigned i) {
    for (auto& v : queue_)
        if (v >= i) --v;
}

void ZeltoMediaPlayerController::shiftUpQueueForIndex(unsigned i) {
    for (auto& v : queue_)
        if (v >= i) ++v;
}
