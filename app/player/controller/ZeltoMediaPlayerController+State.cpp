// The state file (list, queue, modes, fade length, equaliser presets), the
// resume points in user defaults and the per-class equaliser presets.
#include <algorithm>
#include <map>
#include <set>

#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "player/controller/ZeltoMediaPlayerController.h"

namespace {
std::string stateFolder() {
    return ns::strings::appendingPathComponent(
        ns::strings::appendingPathComponent(ns::Container::libraryDirectory(), "Private Documents"), "AudioPlayer");
}
} // namespace

std::string ZeltoMediaPlayerController::settingsFilePath() {
    return ns::strings::appendingPathComponent(stateFolder(), "ZeltoMediaPlayerControllerSettings.plist");
}

void ZeltoMediaPlayerController::save() {
    if (saveTimer_) saveTimer_->invalidate();
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    saveTimer_ = ns::Timer::scheduledTimer(0.1, false, [weak](ns::Timer&) {
        if (auto s = weak.lock()) {
            s->saveTimer_ = nullptr;
            s->writeState();
        }
    });
}

void ZeltoMediaPlayerController::writeState() {
    // The snapshot, on the main thread.
    std::vector<std::string> files;
    std::vector<bool> hasPath;
    for (auto& item : items_) {
        std::string p = item ? item->path() : "";
        files.push_back(p);
        hasPath.push_back(!p.empty());
    }
    auto queue = queue_;
    unsigned position = position_;
    bool shuffle = useShuffle_;
    unsigned repeat = repeatMode_;
    auto presets = eqPresets_;
    double fade = fadeInValue_;
    std::string playlistName = playlist_ ? playlist_->title() : "";
    bool bound = playlist_ != nullptr;
    auto item = currentItem();
    double duration = item ? item->duration() : 0;
    float fraction = item && duration > 0 ? static_cast<float>(currentItemTime() / duration) : 0.0f;
    std::string path = settingsFilePath();
    ns::dispatch::async(queue__, [=] {
        // Pathless entries are left out; the queue and the current position follow them.
        std::vector<unsigned> missingBefore(files.size() + 1, 0);
        for (std::size_t i = 0; i < files.size(); ++i) missingBefore[i + 1] = missingBefore[i] + (hasPath[i] ? 0 : 1);
        ns::Value::Array outQueue, outFiles;
        for (unsigned v : queue)
            if (v < files.size() && hasPath[v]) outQueue.push_back(ns::Value(v - missingBefore[v]));
        for (std::size_t i = 0; i < files.size(); ++i)
            if (hasPath[i]) outFiles.push_back(ns::Value(files[i]));
        NS_ASSERT(outQueue.size() == outFiles.size());
        // The current position is renumbered like the queue entry it names.
        unsigned current = position;
        if (position != kNotFound && position < queue.size()) {
            unsigned kept = 0;
            bool found = false;
            for (unsigned q = 0; q < queue.size(); ++q) {
                unsigned v = queue[q];
                bool keeps = v < files.size() && hasPath[v];
                if (q == position) {
                    found = keeps;
                    break;
                }
                if (keeps) ++kept;
            }
            current = found ? kept : kNotFound;
        }
        ns::Value::Dictionary d;
        d["repeatMode"] = ns::Value(repeat);
        d["shuffleMode"] = ns::Value(shuffle);
        d["fadeInValue"] = ns::Value(fade);
        d["currentTrack"] = ns::Value(current);
        d["files"] = ns::Value(outFiles);
        d["queue"] = ns::Value(outQueue);
        d["eqPresets"] = ns::Value(presets);
        d["currentPosition"] = ns::Value(fraction);
        if (bound) d["playlistName"] = ns::Value(playlistName);
        ns::PropertyList::writeFile(ns::Value(d), path, ns::PropertyList::Format::XML);
    });
}

void ZeltoMediaPlayerController::waitForBackgroundWrites() {
    if (saveTimer_) {
        saveTimer_->invalidate();
        saveTimer_ = nullptr;
        writeState();
    }
    ns::dispatch::sync(queue__, [] {});
}

ns::Value ZeltoMediaPlayerController::readSettings() {
    auto& fm = ns::FileManager::defaultManager();
    std::string folder = stateFolder();
    bool dir = false;
    // The folder is the player's own: no other account may read or change it.
    ns::Error error;
    bool ready = (fm.fileExistsAtPath(folder, &dir) && dir) || fm.createDirectoryAtPath(folder, true, &error);
    if (!ready || !fm.setAttributes(ns::Value::dict({{ns::FilePosixPermissions, ns::Value(0700)}}), folder, &error))
        ns::log("ZeltoMediaPlayerController: cannot prepare {}: {}", folder, error.description());
    auto v = ns::PropertyList::readFile(settingsFilePath());
    return v.isDict() ? v : ns::Value();
}

void ZeltoMediaPlayerController::loadShuffleAndRepeat(const ns::Value& settings) {
    useShuffle_ = settings["shuffleMode"].asBool();
    double r = settings["repeatMode"].asDouble(0);
    repeatMode_ = r >= 3 ? 2 : r <= 0 ? 0 : static_cast<unsigned>(r);
}

void ZeltoMediaPlayerController::loadItemsAndQueue(const ns::Value& settings) {
    position_ = kNotFound;
    const auto& queue = settings["queue"];
    const auto& files = settings["files"];
    if (!queue.isArray() || !files.isArray() || queue.size() != files.size()) return;
    auto engine = ZeltoMediaEngine::sharedEngine();
    std::map<std::string, ns::Ref<ZeltoMediaItem>> byPath;
    for (auto& item : engine->items()) byPath.emplace(item->path(), item);
    std::size_t n = files.size();
    Items slots(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& f = files.at(i);
        if (!f.isString()) return;
        std::string path = f.asString();
        if (path.rfind("ipod-library://", 0) != 0) path = ZeltoMediaUtils::absolutePathFromRelativeToApplication(ZeltoMediaUtils::pathRelativeToApplication(path));
        auto it = byPath.find(path);
        if (it == byPath.end()) continue;
        if (!queue.at(i).isNumber()) return;
        slots[i] = it->second;
    }
    std::vector<unsigned> emptyBefore(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) emptyBefore[i + 1] = emptyBefore[i] + (slots[i] ? 0 : 1);
    std::vector<unsigned> renumbered;
    // Entries that name a missing slot go; the current position follows them.
    double savedTrack = settings["currentTrack"].asDouble(kNotFound);
    unsigned current = savedTrack < 0 ? kNotFound : static_cast<unsigned>(std::min<double>(savedTrack, kNotFound));
    unsigned renumberedCurrent = kNotFound;
    for (std::size_t q = 0; q < n; ++q) {
        double d = queue.at(q).asDouble(-1);
        if (d < 0 || d >= n || !slots[static_cast<std::size_t>(d)]) continue;
        unsigned v = static_cast<unsigned>(d);
        if (q == current) renumberedCurrent = static_cast<unsigned>(renumbered.size());
        renumbered.push_back(v - emptyBefore[v]);
    }
    Items list;
    for (auto& s : slots)
        if (s) list.push_back(s);
    setInUse(items_, false);
    items_ = list;
    setInUse(items_, true);
    broken_.assign(items_.size(), false);
    queue_ = renumbered;
    // A queue that does not name every entry exactly once empties the list.
    std::set<unsigned> seen;
    bool valid = queue_.size() == items_.size();
    for (unsigned v : queue_)
        if (v >= items_.size() || !seen.insert(v).second) valid = false;
    if (!valid) {
        setInUse(items_, false);
        items_.clear();
        broken_.clear();
        queue_.clear();
        return;
    }
    checkInvariants();
    const auto& name = settings["playlistName"];
    if (name.isString()) {
        for (auto& p : ZeltoMediaEnginePlaylists::playlists(*engine)) {
            if (p->title() != name.asString()) continue;
            if (p->items() == items_) {
                playlist_ = p;
                bindPlaylistObservers();
            }
            break;
        }
    }
    if (!items_.empty()) {
        unsigned last = static_cast<unsigned>(queue_.size() - 1);
        if (current == kNotFound) position_ = last;
        else position_ = std::min(renumberedCurrent == kNotFound ? current : renumberedCurrent, last);
    }
}

// --- resume points ---

void ZeltoMediaPlayerController::loadLastPosition() {
    auto d = ns::UserDefaults::standardUserDefaults();
    auto take = [&](const char* key, std::string& path, double& position) {
        auto v = d->objectForKey(key);
        if (!v.isDict() || !v["relativePath"].isString() || !v["position"].isNumber()) return;
        path = v["relativePath"].asString();
        position = v["position"].asDouble();
    };
    take(ZeltoMediaPlayerAudioPart, lastAudioPath_, lastAudioPosition_);
    take(ZeltoMediaPlayerVideoPart, lastVideoPath_, lastVideoPosition_);
}

void ZeltoMediaPlayerController::savePosition() {
    if (playing_) forceSavePosition();
}

void ZeltoMediaPlayerController::forceSavePosition() { forceSavePositionValue(currentItemTime()); }

void ZeltoMediaPlayerController::forceSavePositionValue(double seconds) {
    auto item = currentItem();
    if (!item) return;
    if (item->isAudio()) {
        lastAudioPath_ = item->relativePath();
        lastAudioPosition_ = seconds;
    } else if (item->isVideo()) {
        lastVideoPath_ = item->relativePath();
        lastVideoPosition_ = seconds;
    }
    savePositionToFile();
}

void ZeltoMediaPlayerController::savePositionToFile() {
    auto part = [](const std::string& path, double position) {
        if (path.empty()) return ns::Value::dict();
        return ns::Value::dict({{"relativePath", ns::Value(path)}, {"position", ns::Value(position)}});
    };
    ns::Value audio = part(lastAudioPath_, lastAudioPosition_), video = part(lastVideoPath_, lastVideoPosition_);
    auto defaults = ns::UserDefaults::standardUserDefaults();
    ns::dispatch::async(queue__, [defaults, audio, video] {
        defaults->setObject(audio, ZeltoMediaPlayerAudioPart);
        defaults->setObject(video, ZeltoMediaPlayerVideoPart);
    });
}

void ZeltoMediaPlayerController::setupSavePositionTimer() {
    if (positionTimer_) return;
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    positionTimer_ = ns::Timer::scheduledTimer(0.5, true, [weak](ns::Timer&) {
        if (auto s = weak.lock()) s->savePosition();
    });
    savePosition();
}

void ZeltoMediaPlayerController::stopSavePositionTimer() {
    if (positionTimer_) positionTimer_->invalidate();
    positionTimer_ = nullptr;
}

void ZeltoMediaPlayerController::removeAudioPositionFile() {
    lastAudioPath_.clear();
    lastAudioPosition_ = 0;
    // After the pending writes, so that an earlier one cannot bring the key back.
    ns::dispatch::sync(queue__, [] {});
    ns::UserDefaults::standardUserDefaults()->removeObjectForKey(ZeltoMediaPlayerAudioPart);
}

void ZeltoMediaPlayerController::removeVideoPositionFile() {
    lastVideoPath_.clear();
    lastVideoPosition_ = 0;
    ns::dispatch::sync(queue__, [] {});
    ns::UserDefaults::standardUserDefaults()->removeObjectForKey(ZeltoMediaPlayerVideoPart);
}

void ZeltoMediaPlayerController::clearResumePointOfKind(const ns::Ref<ZeltoMediaItem>& item) {
    if (!item) return;
    if (item->isAudio()) removeAudioPositionFile();
    else if (item->isVideo()) removeVideoPositionFile();
}

void ZeltoMediaPlayerController::removeLastPostionFile() { clearResumePointOfKind(currentItem()); }

double ZeltoMediaPlayerController::savedPositionForCurrentItem() {
    auto item = currentItem();
    if (!item) return 0;
    const std::string* path = item->isAudio() ? &lastAudioPath_ : item->isVideo() ? &lastVideoPath_ : nullptr;
    double position = item->isAudio() ? lastAudioPosition_ : lastVideoPosition_;
    if (!path || *path != item->relativePath()) return 0;
    if (position > 0 && position < item->duration()) return position;
    return 0;
}

void ZeltoMediaPlayerController::restorePostionIfNeeded() {
    auto item = currentItem();
    double position = savedPositionForCurrentItem();
    if (!item || position <= 0 || !lowPlayer_) return;
    if (item->isAudio()) {
        lowPlayer_->seek(position);
        return;
    }
    double duration = lowPlayer_->duration();
    if (duration != 0 && duration - position <= 1.5) return;
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    auto player = lowPlayer_;
    ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weak, player, position] {
        auto s = weak.lock();
        if (!s || s->lowPlayer_ != player) return;
        // Only now may the length be known: a point too near the end is dropped.
        double d = player->duration();
        if (d != 0 && d - position <= 1.5) return;
        player->seek(position);
    });
}

// --- equaliser presets ---

ns::Value ZeltoMediaPlayerController::equalizerPresetsForLowLevelPlayerClass(const std::string& cls) const {
    auto it = eqPresets_.find(cls);
    if (cls.empty() || it == eqPresets_.end()) return ns::Value();
    return it->second["presets"];
}

unsigned ZeltoMediaPlayerController::equalizerPresetIndexForLowLevelPlayerClass(const std::string& cls) const {
    auto it = eqPresets_.find(cls);
    if (cls.empty() || it == eqPresets_.end()) return 0;
    double d = it->second["current"].asDouble(0);
    return d < 0 ? 0 : static_cast<unsigned>(d);
}

void ZeltoMediaPlayerController::setEqualizerPresetIndex(unsigned index, const std::string& cls) {
    auto it = eqPresets_.find(cls);
    if (cls.empty() || it == eqPresets_.end()) return;
    if (equalizerPresetIndexForLowLevelPlayerClass(cls) == index) return;
    it->second["current"] = ns::Value(index);
    if (lowPlayer_ && lowPlayer_->className() == cls && lowPlayer_->responds(ZeltoMediaLowPlayerOptional::equalizerPresets))
        lowPlayer_->setCurrentEqualizerPresetAtIndex(index);
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidChangeEqualizerSettingsNotification,
                                                 ns::Value(self()));
}
