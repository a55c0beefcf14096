#include "shell/ZQTabBarController+Filing.h"

#include <unistd.h>

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "core/widgets/RIButtonItem.h"
#include "core/widgets/UIAlertView+Blocks.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "downloads/logic/BPDownload.h"
#include "downloads/logic/BPDownloadFileTypes.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/BPM3U8Download.h"
#include "downloads/logic/BPMultipleDownload.h"
#include "foundation/FileNames.h"
#include "foundation/Assert.h"
#include "foundation/DataIO.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaTagReader.h"

namespace {

using Filing = ZQTabBarControllerFiling;
using Move = std::pair<std::string, std::string>; // from, to (absolute)

struct FilingState : ns::Object {
    std::int32_t renameAlertIsShowing = 0;
};

ns::Ref<FilingState> state() { return ns::Singleton<FilingState>::get(); }

// The moves of the filing run one at a time, whichever thread makes them.
std::mutex& moveLock() {
    static std::mutex m;
    return m;
}

bool existsAt(const std::string& path) {
    auto& fm = ns::FileManager::defaultManager();
    return fm.fileExistsAtPath(path) || fm.isSymbolicLinkAtPath(path);
}

bool moveFile(const std::string& from, const std::string& to, ns::Error* error) {
    std::lock_guard lock(moveLock());
    try {
        return ns::FileManager::defaultManager().moveItemAtPath(from, to, error);
    } catch (const std::exception& e) {
        if (error) *error = ns::Error(ns::CocoaErrorDomain, ns::FileWriteUnknownError, e.what());
        return false;
    }
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void postReload() { ns::NotificationCenter::defaultCenter().post(FILEMANAGER_FORCE_RELOAD_ITEMS); }

std::string text(const char* english) { return ns::localized(english, "Trovane"); }

void showRenameNotice() {
    auto ok = RIButtonItem::itemWithLabel(text("OK"));
    ok->setAction([] { Filing::renameNoticeAnswered(false); });
    auto dontShow = RIButtonItem::itemWithLabel(text("Don't show"));
    dontShow->setAction([] { Filing::renameNoticeAnswered(true); });
    auto alert = UIAlertViewBlocks::initWithTitle(
        "", text("The download(s) were automatically renamed. You can disable this option in Settings"), ok,
        {dontShow});
    alert->setTag(Filing::kRenameAlertTag);
    state()->renameAlertIsShowing = 1;
    alert->show();
}

// A file that could not be filed stays in the work folder; its download turns to
// the error status, which keeps it listed and its state file, so it can be retried.
void reportFailedMove(const ns::Ref<BPDownload>& download, const std::string& path, const ns::Error& error) {
    ns::log("filing: {} could not be moved: {}", path, error.localizedDescription());
    download->changeStatus(BPDownloadStatusError, error);
    auto ok = RIButtonItem::itemWithLabel(text("OK"));
    std::string message = text("The downloaded file could not be saved.");
    if (!error.localizedDescription().empty()) {
        message += '\n';
        message += error.localizedDescription();
    }
    UIAlertViewBlocks::initWithTitle(text("Error"), message, ok, {})->show();
}

// The folder's library row (and directory) when the library has none yet.
bool ensureFolderRow(const std::string& folder) {
    if (ZeltoMediaFolder::folderForPath(folder)) return false;
    ZeltoMediaFolder::create(folder);
    return true;
}

ns::Value moveListOf(const std::vector<Move>& moves) {
    ns::Value list = ns::Value::array();
    for (const auto& [from, to] : moves) {
        ns::Value entry = ns::Value::dict();
        entry["from"] = BPUtils::relativePathFromAbsolutePath(from);
        entry["to"] = BPUtils::relativePathFromAbsolutePath(to);
        list.push(std::move(entry));
    }
    return list;
}

ns::Error filingError(const std::string& why) {
    return ns::Error(ns::CocoaErrorDomain, ns::FileWriteUnknownError, why);
}

// A multi-part download always names its folder; one that does not goes to Documents,
// as a single file does.
std::string destinationFolder(const ns::Ref<BPMultipleDownload>& download) {
    const auto& saveDirectory = download->saveDirectory();
    if (saveDirectory && !saveDirectory->empty()) return withoutTrailingSlash(*saveDirectory);
    return withoutTrailingSlash(BPUtils::documentsFolder());
}

void onMain(const std::function<void()>& block) { ns::dispatch::sync(ns::dispatch::mainQueue(), block); }

void removeEmptiedSourceFolders(const std::vector<Move>& moves);

// The background part of an HLS filing.
void moveSegments(const std::vector<Move>& moves, bool listWritten, const std::string& playlist,
                  const std::string& listPath) {
    bool allMoved = true;
    int moved = 0;
    // A segment's closing calls and the next one's bracket go over in one wait: the
    // main thread makes the same calls in the same order, but each hand-over waits
    // for the other thread to be scheduled, which a loaded machine makes slow.
    if (!moves.empty()) onMain([] { ZeltoMediaEngine::sharedEngine()->willMakeSomeFileOperation(); });
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const auto& [from, to] = moves[i];
        ns::Error error;
        if (!moveFile(from, to, &error)) {
            ns::log("filing: segment {} could not be moved: {}", from, error.localizedDescription());
            onMain([] { ZeltoMediaEngine::sharedEngine()->didFailFileOperation(); });
            allMoved = false;
            break;
        }
        bool reload = ++moved == 5, next = i + 1 < moves.size();
        onMain([&to = to, reload, next] {
            auto engine = ZeltoMediaEngine::sharedEngine();
            engine->didMakeSomeFileOperation();
            engine->addItemAtPath(to);
            if (reload) postReload();
            if (next) engine->willMakeSomeFileOperation();
        });
    }
    onMain([&] {
        auto engine = ZeltoMediaEngine::sharedEngine();
        if (allMoved) {
            engine->addItemAtPath(playlist);
            if (auto item = engine->itemForPath(playlist)) item->updateM3U8Size();
        }
        // After a failed move the list stays, so that the next launch retries.
        if (listWritten && allMoved) ns::FileManager::defaultManager().removeItemAtPath(listPath);
        if (allMoved) removeEmptiedSourceFolders(moves);
        postReload();
    });
}

bool hasParentComponent(const std::string& relative) {
    for (const auto& c : ns::strings::pathComponents(relative))
        if (c == "..") return true;
    return false;
}

bool isBelow(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// A move list entry is replayed only from the download work folder (a file right
// inside it) to somewhere below Documents.
std::optional<Move> acceptedMove(const ns::Value& entry) {
    if (!entry.isDict() || !entry["from"].isString() || !entry["to"].isString()) return std::nullopt;
    std::string fromRel = entry["from"].asString(), toRel = entry["to"].asString();
    if (fromRel.empty() || toRel.empty() || hasParentComponent(fromRel) || hasParentComponent(toRel))
        return std::nullopt;
    std::string from = BPUtils::absolutePathFromRelativePath(fromRel);
    std::string to = BPUtils::absolutePathFromRelativePath(toRel);
    if (from.empty() || to.empty()) return std::nullopt;
    from = ns::strings::standardizingPath(from);
    to = ns::strings::standardizingPath(to);
    std::string unfinished = withoutTrailingSlash(ns::strings::standardizingPath(BPDownload::unfinishedFolder()));
    std::string docs = withoutTrailingSlash(ns::strings::standardizingPath(BPUtils::documentsFolder()));
    // Right inside the work folder, or inside a download's own folder there.
    if (!isBelow(from, unfinished)) return std::nullopt;
    std::size_t slash = from.find('/', unfinished.size() + 1);
    if (slash != std::string::npos && from.find('/', slash + 1) != std::string::npos) return std::nullopt;
    if (!isBelow(to, docs)) return std::nullopt;
    if (ns::FileManager::defaultManager().isSymbolicLinkAtPath(from)) return std::nullopt;
    return Move{from, to};
}

// The download's own folder in the work folder goes once its files have moved out.
void removeEmptiedSourceFolders(const std::vector<Move>& moves) {
    std::string unfinished = withoutTrailingSlash(ns::strings::standardizingPath(BPDownload::unfinishedFolder()));
    std::set<std::string> folders;
    for (const auto& [from, to] : moves) {
        std::string folder = ns::strings::deletingLastPathComponent(from);
        if (isBelow(folder, unfinished)) folders.insert(folder);
    }
    for (const auto& folder : folders) ::rmdir(folder.c_str());
}

void drainMainRunLoop() {
    while (ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0, true) == ns::RunLoop::HandledSource) {
    }
}

// Replays one list; entries whose move failed stay in it for the next launch.
void replayList(const std::string& path) {
    auto& fm = ns::FileManager::defaultManager();
    auto engine = ZeltoMediaEngine::sharedEngine();
    ns::Value list = ns::PropertyList::readFile(path);
    ns::Value kept = ns::Value::array();
    std::set<std::string> segmentFolders;
    std::vector<Move> replayed;
    if (list.isArray()) {
        for (const auto& entry : list.asArray()) {
            auto move = acceptedMove(entry);
            if (!move) {
                ns::log("filing: refused move list entry in {}", path);
                continue;
            }
            const auto& [from, to] = *move;
            segmentFolders.insert(ns::strings::deletingLastPathComponent(to));
            replayed.push_back(*move);
            if (fm.fileExistsAtPath(from)) {
                ns::Error error;
                if (moveFile(from, to, &error)) {
                    engine->addItemAtPath(to);
                } else {
                    ns::log("filing: replayed move of {} failed: {}", from, error.localizedDescription());
                    kept.push(entry);
                }
            } else if (fm.fileExistsAtPath(to)) {
                // Moved before the interruption, perhaps not yet registered.
                engine->addItemAtPath(to);
            }
            drainMainRunLoop();
        }
    }
    if (!kept.asArray().empty()) {
        ns::PropertyList::writeFile(kept, path, ns::PropertyList::Format::XML);
        return;
    }
    ns::Error error;
    if (!fm.removeItemAtPath(path, &error))
        ns::log("ZQTabBarController: cannot remove {}: {}", path, error.description());
    removeEmptiedSourceFolders(replayed);
    // The playlists were left unregistered until their segments were in place.
    std::string docs = withoutTrailingSlash(ns::strings::standardizingPath(BPUtils::documentsFolder()));
    for (const auto& folder : segmentFolders) {
        std::string playlist = folder + ".m3u8";
        if (!isBelow(playlist, docs) || !fm.fileExistsAtPath(playlist)) continue;
        engine->addItemAtPath(playlist);
        if (auto item = engine->itemForPath(playlist)) item->updateM3U8Size();
    }
}

} // namespace

void ZQTabBarControllerFiling::addObservers(const ns::Ref<ns::Object>& target) {
    ns::Weak<ns::Object> weak = target;
    ns::NotificationCenter::defaultCenter().addObserver(weak, DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, ns::Value(),
                                                        &Filing::finishedSingleDownload);
}

bool ZQTabBarControllerFiling::renameAlertIsShowing() { return state()->renameAlertIsShowing != 0; }

void ZQTabBarControllerFiling::renameNoticeAnswered(bool dontShow) {
    state()->renameAlertIsShowing = 0;
    if (dontShow) ns::UserDefaults::standardUserDefaults()->setInteger(1, AUTORENAME_DONTSHOWAGAIN);
}

std::string ZQTabBarControllerFiling::moveListFolder() { return withoutTrailingSlash(BPDownload::restoreFolder()); }

void ZQTabBarControllerFiling::finishedSingleDownload(const ns::Notification& n) {
    ns::assertMainThread();
    auto download = n.object.as<BPDownload>();
    if (!download) return;
    if (auto multi = ns::cast<BPMultipleDownload>(download)) {
        finishedMultipleDownload(multi);
        return;
    }
    if (!n.userInfo.isDict() || !n.userInfo["filePath"].isString()) return;
    std::string tmp = n.userInfo["filePath"].asString();
    if (tmp.empty()) return;
    // Nothing to file (another observer filed it already): nothing to retry either.
    if (!existsAt(tmp)) {
        ns::log("filing: {} is gone", tmp);
        return;
    }

    std::string folder;
    const auto& saveDirectory = download->saveDirectory();
    if (saveDirectory && !saveDirectory->empty()) {
        folder = withoutTrailingSlash(*saveDirectory);
        if (ensureFolderRow(folder)) postReload();
    } else {
        folder = withoutTrailingSlash(BPUtils::documentsFolder());
    }

    bool audio = BPDownloadFileTypes::typeOfFile(tmp) == BPDownloadFileTypeAudio;
    bool autoRename = MDSettings::instance()->autoRenameOnDownload() != 0 && audio;
    std::string name = autoRename ? fileNameByTag(tmp).value_or("") : download->originalFileName();
    std::string destination = uniqueFilePath(ns::strings::appendingPathComponent(folder, BPDownload::safeFileName(name)));

    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->willMakeSomeFileOperation();
    ns::Error error;
    if (!moveFile(tmp, destination, &error)) {
        engine->didFailFileOperation();
        reportFailedMove(download, tmp, error);
        return;
    }
    engine->didMakeSomeFileOperation();
    engine->addItemAtPath(destination);
    auto item = engine->itemForPath(destination);
    if (!item) return;
    ns::NotificationCenter::defaultCenter().post(ZELTOMEDIA_DOWNLOAD_ITEM_ADDED, ns::Value(item));

    if (autoRename && ns::UserDefaults::standardUserDefaults()->integerForKey(AUTORENAME_DONTSHOWAGAIN) == 0 &&
        state()->renameAlertIsShowing == 0)
        showRenameNotice();
}

void ZQTabBarControllerFiling::finishedMultipleDownload(const ns::Ref<BPMultipleDownload>& download) {
    if (auto hls = ns::cast<BPM3U8Download>(download)) {
        finishedM3U8Download(hls);
        return;
    }
    std::string folder = destinationFolder(download);
    ensureFolderRow(folder);
    std::string name = ns::strings::deletingPathExtension(BPDownload::safeFileName(download->saveFileName()));
    std::string parts = uniqueFolderPath(ns::strings::appendingPathComponent(folder, BPDownload::safeFileName(name)));
    auto row = ZeltoMediaFolder::create(parts);
    if (!row) {
        // Nothing moved: the parts stay where their state says, for a retry. The
        // folder was free, so an empty one there is this filing's own.
        ::rmdir(parts.c_str());
        reportFailedMove(download, parts, filingError(text("The folder could not be created.")));
        postReload();
        return;
    }
    row->setIsSystem(true);
    postReload();
    auto engine = ZeltoMediaEngine::sharedEngine();
    std::vector<Move> moved;
    for (const auto& part : download->downloads()) {
        engine->willMakeSomeFileOperation();
        std::string from = part["tmpFilePath"].asString();
        // Parts may share a name.
        std::string to = uniqueFilePath(
            ns::strings::appendingPathComponent(parts, BPDownload::safeFileName(part["fileName"].asString())));
        ns::Error error;
        if (!moveFile(from, to, &error)) {
            engine->didFailFileOperation();
            // Back into the work folder, so that a retry finds every part where its
            // state says; the emptied folder goes only when nothing stayed in it.
            bool restored = true;
            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                restored = moveFile(it->second, it->first, nullptr) && restored;
            if (restored && row) row->remove();
            reportFailedMove(download, from, error);
            postReload();
            return;
        }
        engine->didMakeSomeFileOperation();
        moved.emplace_back(from, to);
    }
    for (const auto& [from, to] : moved) engine->addItemAtPath(to);
    postReload();
}

void ZQTabBarControllerFiling::finishedM3U8Download(const ns::Ref<BPM3U8Download>& download) {
    ns::assertMainThread();
    auto& fm = ns::FileManager::defaultManager();
    std::string folder = destinationFolder(download);
    if (!download->m3u8Content()) {
        reportFailedMove(download, folder, filingError(text("The playlist of the download is missing.")));
        return;
    }
    ensureFolderRow(folder);

    std::string name = BPDownload::safeFileName(download->saveFileName());
    if (ns::strings::pathExtension(name).empty()) name += ".m3u8";
    std::string base = ns::strings::deletingPathExtension(name);
    std::string playlist = ns::strings::appendingPathComponent(folder, name);
    std::string segments = ns::strings::deletingPathExtension(playlist);
    for (int i = 1; existsAt(playlist) || existsAt(segments); ++i) {
        std::string numbered = base + "(" + std::to_string(i) + ")";
        playlist = ns::strings::appendingPathComponent(folder, numbered + ".m3u8");
        segments = ns::strings::appendingPathComponent(folder, numbered);
    }
    // A filing that stops here leaves the segments where the download's state says
    // and nothing of its own in Documents, so that a retry files it whole.
    if (!ns::DataIO::writeText(playlist, *download->m3u8Content(), true)) {
        reportFailedMove(download, playlist, filingError(text("The playlist could not be written.")));
        return;
    }
    auto row = ZeltoMediaFolder::create(segments);
    if (!row) {
        fm.removeItemAtPath(playlist);
        ::rmdir(segments.c_str());
        reportFailedMove(download, segments, filingError(text("The folder could not be created.")));
        postReload();
        return;
    }
    row->setIsSystem(true);

    std::vector<Move> moves;
    for (const auto& part : download->downloads())
        moves.emplace_back(part["tmpFilePath"].asString(),
                           ns::strings::appendingPathComponent(segments, BPDownload::safeFileName(part["fileName"].asString())));
    std::string listFolder = moveListFolder();
    ns::Error error;
    if (!fm.createDirectoryAtPath(listFolder, true, &error))
        ns::log("ZQTabBarController: cannot create {}: {}", listFolder, error.description());
    std::string listPath = uniqueFilePath(ns::strings::appendingPathComponent(listFolder, "downloads_crash.restore"));
    bool written = ns::PropertyList::writeFile(moveListOf(moves), listPath, ns::PropertyList::Format::XML);
    // Without a list the segments are moved all the same; only a kill meanwhile
    // would leave them behind.
    ns::dispatch::async(ns::dispatch::globalQueue(ns::dispatch::Priority::Low),
                        [moves = std::move(moves), written, playlist, listPath] {
                            moveSegments(moves, written, playlist, listPath);
                        });
}

std::string ZQTabBarControllerFiling::uniqueFilePath(const std::string& path) { return ns::freeFilePath(path); }

std::string ZQTabBarControllerFiling::uniqueFolderPath(const std::string& path) { return ns::freeFolderPath(path); }

std::optional<std::string> ZQTabBarControllerFiling::fileNameByTag(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    ns::Value tags = ZeltoMediaTagReader::tagsForPath(*path);
    std::string ext = ns::strings::pathExtension(*path);
    std::string title = tags.isDict() ? tags[ZeltoMediaTagReader::TitleTag].asString() : std::string();
    std::string artist = tags.isDict() ? tags[ZeltoMediaTagReader::ArtistTag].asString() : std::string();
    if (title.empty()) return ns::strings::lastPathComponent(*path);
    std::string name = artist.empty() ? title : artist + " - " + title;
    if (!ext.empty()) name += "." + ext;
    for (auto& c : name)
        if (c == '/') c = '_';
    return BPDownload::safeFileName(name);
}

std::optional<std::string> ZQTabBarControllerFiling::newFilePathByTag(const std::optional<std::string>& path) {
    auto name = fileNameByTag(path);
    if (!name) return std::nullopt;
    return ns::strings::appendingPathComponent(ns::strings::deletingLastPathComponent(*path), *name);
}

void ZQTabBarControllerFiling::processForgottenFiles(const ns::Ref<ui::Window>& window) {
    ns::assertMainThread();
    std::string folder = moveListFolder();
    auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(folder);
    ns::Ref<ZeltoMediaHud> hud;
    if (!names.empty() && window) {
        hud = ZeltoMediaHud::initWithWindow(window);
        window->addSubview(hud);
        hud->setLabelText(ns::localized("Updating media library...", "ZeltoMedia"));
        hud->setMode(ZeltoMediaHud::Indeterminate);
        hud->show(false);
    }
    for (const auto& name : names)
        if (ns::strings::hasSuffix(name, ".restore")) replayList(ns::strings::appendingPathComponent(folder, name));
    if (hud) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(true);
    }
}
