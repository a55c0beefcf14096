// The brackets that every file operation under the media folders goes through,
// and the bracketed copy, move and remove of NSFileManager+ZeltoMediaEngine.h.
#include "foundation/Assert.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "medialibrary/NSFileManager+ZeltoMediaEngine.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlayerServices.h"

namespace {

// Each will and did method opens or closes its bracket even for a path that fails this test; only
// the work on rows and player is skipped.
bool isAbsolute(const std::string& p) { return !p.empty() && p[0] == '/'; }

// False for a missing path as well as for a file. A folder that has been moved or removed
// therefore no longer counts as one, so callers that need the answer later must take it first.
bool isDirectory(const std::string& p) {
    bool dir = false;
    return ns::FileManager::defaultManager().fileExistsAtPath(p, &dir) && dir;
}

// Points a row at its new file without touching the folder object, which the callers set
// themselves through setFolder.
void setItemPath(ZeltoMediaItem& item, const std::string& source, const std::string& destination) {
    std::string rel = ZeltoMediaUtils::pathRelativeToApplication(destination);
    item.setRelativePath(rel);
    item.setRelativeFolder(ns::strings::deletingLastPathComponent(rel));
    std::string oldExt = ns::strings::pathExtension(source), newExt = ns::strings::pathExtension(destination);
    // The comparison is case-sensitive but the stored value is lower case: going from a.mp3 to
    // a.MP3 enters the branch and stores "mp3" again, while a.mp3 to b.mp3 skips it.
    if (oldExt != newExt) item.setLowerCaseExtension(ns::strings::lowercase(newExt));
}

} // namespace

// Brackets nest. The first opening takes the count from 0 to 1 and shuts the monitor down; one
// inside it goes from 1 to 2 and finds the monitor already stopped.
void ZeltoMediaEngine::openFileOperation() {
    // The scanner thread only makes the folders of rows it finds missing; the
    // monitor and the bracket's count belong to the main thread.
    if (isScannerThread()) {
        // This branch returns before the main-thread assertion and leaves the count alone, so
        // closeFileOperation must skip the scanner thread as well to stay balanced.
        work().addFolders.clear();
        return;
    }
    ns::assertMainThread();
    // The brackets bring the library in line themselves: the monitor need not see the operation.
    if (fileOperationsStackCounter_ == 0 && isFileMonitorRunning()) shutdownFileMonitor();
    // Raised only after the test for 0 above, which is how the outermost opening is recognised.
    ++fileOperationsStackCounter_;
    NS_ASSERT(fileOperationsStackCounter_ != 0);
    // Folders may be renamed, moved or removed inside the bracket.
    mainWork_.addFolders.clear();
}

// Each opening on the main thread needs exactly one close, whether the operation succeeded or
// failed. With two open brackets the first close goes from 2 to 1 and changes nothing; the second
// reaches 0 and may start the monitor.
void ZeltoMediaEngine::closeFileOperation() {
    if (isScannerThread()) return;
    NS_ASSERT(fileOperationsStackCounter_ != 0);
    --fileOperationsStackCounter_;
    // setupFileMonitor starts with a fresh inotify queue, so changes made inside the bracket are
    // not reported by it. The did methods have to bring the rows up to date themselves.
    if (fileOperationsStackCounter_ == 0 && enableLiveSyncUpdate_) setupFileMonitor();
}

void ZeltoMediaEngine::willMakeSomeFileOperation() { openFileOperation(); }
void ZeltoMediaEngine::didMakeSomeFileOperation() { closeFileOperation(); }

// Takes the place of the matching did method after a failure: the bracket is closed, the rows stay
// as they were, and a player stopped for a move is not started again.
void ZeltoMediaEngine::didFailFileOperation() {
    closeFileOperation();
    forgetPlayerResume();
}

void ZeltoMediaEngine::forgetPlayerResume() {
    playerWasStopped_ = false;
    playerWasPausedWhenStopped_ = false;
    playerSeekPositionWhenStopped_ = 0;
}

// Records nothing for a resume, unlike stopPlayerForMove, because the file is about to be removed.
void ZeltoMediaEngine::stopPlayerIfCurrent(const ns::Ref<ZeltoMediaItem>& item) {
    auto player = ZeltoMediaPlayerServices::installed();
    if (player && item && player->currentItem() == item) player->stop();
}

// Called for every item of a moved folder. Items other than the current one return early, so they
// cannot overwrite the state saved for the one that was playing.
void ZeltoMediaEngine::stopPlayerForMove(const ns::Ref<ZeltoMediaItem>& item) {
    auto player = ZeltoMediaPlayerServices::installed();
    if (!player || !item || player->currentItem() != item) return;
    // A player that allows files to move under it carries on undisturbed, and one that is not
    // playing has nothing to resume.
    if (player->isSafeFileMovingAllowed() || !player->isPlaying()) return;
    playerWasStopped_ = true;
    // The paused state and the position are read before stop(), since they describe the playback
    // that stop() ends.
    playerWasPausedWhenStopped_ = player->isPaused();
    playerSeekPositionWhenStopped_ = player->currentItemTime();
    player->stop();
}

// The notification goes out for each completed move, even when no player was stopped. Rows must
// already carry their new paths when this is called.
void ZeltoMediaEngine::resumePlayerAfterMove() {
    postSingleNotificationWithName(ZeltoMediaEngineItemsDidMoveNotification, ns::Value(self<ZeltoMediaEngine>()));
    if (!playerWasStopped_) return;
    // Cleared before the player is looked up, so the resume is used up even if no player is
    // installed any more.
    playerWasStopped_ = false;
    if (auto player = ZeltoMediaPlayerServices::installed()) {
        // Playback must run again before it can be positioned, and the pause comes last. A player
        // stopped at position 83 while paused gets play, a seek to 83, then pause.
        player->play();
        player->seekToAbsolute(playerSeekPositionWhenStopped_);
        playerSeekPositionWhenStopped_ = 0;
        if (playerWasPausedWhenStopped_) {
            playerWasPausedWhenStopped_ = false;
            player->pause();
        }
    }
}

// --- copies ---

void ZeltoMediaEngine::willCopyItemAtPath(const std::string&, const std::string&) { openFileOperation(); }

// The parent is tested because the destination is a file; the folder variant below tests the
// destination itself.
void ZeltoMediaEngine::didCopyItemAtPath(const std::string&, const std::string& destination) {
    closeFileOperation();
    if (isAbsolute(destination) && isMediaFolder(ns::strings::deletingLastPathComponent(destination)))
        addItemAtPath(destination);
}

void ZeltoMediaEngine::willCopyItemsAtFolderPath(const std::string&, const std::string&) { openFileOperation(); }

void ZeltoMediaEngine::didCopyItemsAtFolderPath(const std::string&, const std::string& destination) {
    closeFileOperation();
    if (isAbsolute(destination) && isMediaFolder(destination)) addItemsAtFolderPath(destination);
}

// --- removals ---

void ZeltoMediaEngine::willRemoveItemAtPath(const std::string& path) {
    // Opened ahead of the path check because didRemoveItemAtPath closes ahead of its own check; a
    // relative path would otherwise leave the count unbalanced.
    openFileOperation();
    if (!isAbsolute(path)) return;
    NS_ASSERT(!isDirectory(path) && "should called for files only");
    stopPlayerIfCurrent(itemForPath(path));
}

// Runs only after the file is really gone, so a failed removal keeps its row. A path without a row
// needs nothing more.
void ZeltoMediaEngine::didRemoveItemAtPath(const std::string& path) {
    closeFileOperation();
    if (!isAbsolute(path)) return;
    if (auto item = itemForPath(path)) item->remove();
}

void ZeltoMediaEngine::willRemoveItemsAtFolderPath(const std::string& path) {
    openFileOperation();
    if (!isAbsolute(path)) return;
    NS_ASSERT(isDirectory(path) && "should called for folder only");
    for (auto& item : itemsForFolderPath(path)) stopPlayerIfCurrent(item);
}

void ZeltoMediaEngine::didRemoveItemsAtFolderPath(const std::string& path) {
    closeFileOperation();
    if (!isAbsolute(path)) return;
    for (auto& item : itemsForFolderPath(path, true)) item->remove();
}

// --- moves ---

void ZeltoMediaEngine::willMoveItemAtPath(const std::string& source, const std::string&) {
    openFileOperation();
    if (!isAbsolute(source)) return;
    NS_ASSERT(!isDirectory(source) && "should called for files only");
    stopPlayerForMove(itemForPath(source));
}

// Keeps the existing row and redirects it instead of removing one and adding another. The row is
// looked up by the old path, so this has to happen before setItemPath.
void ZeltoMediaEngine::didMoveItemAtPath(const std::string& source, const std::string& destination) {
    closeFileOperation();
    if (!isAbsolute(source) || !isAbsolute(destination)) return;
    auto item = itemForPath(source);
    if (!item) {
        // A resume left pending here would restart the player at a later, unrelated move.
        forgetPlayerResume();
        return;
    }
    item->setFolder(ZeltoMediaFolder::folderForPath(ns::strings::deletingLastPathComponent(destination), true));
    setItemPath(*item, source, destination);
    if (item->isVideo()) {
        std::string name = ns::strings::deletingPathExtension(ns::strings::lastPathComponent(destination));
        // A video's title follows its file name: Trip.mp4 renamed to Beach.mp4 gives "Beach". A
        // move that only changes the folder normally finds the names equal and skips the update.
        if (name != item->standardTitle()) {
            item->beginUpdate();
            item->setSafeTitle(name);
            item->endUpdate();
        }
    }
    resumePlayerAfterMove();
}

void ZeltoMediaEngine::willMoveItemsAtFolderPath(const std::string& source, const std::string&) {
    openFileOperation();
    if (!isAbsolute(source)) return;
    bool dir = false;
    // A source that does not exist passes; only an existing one that is not a folder trips the
    // assertion.
    NS_ASSERT((!ns::FileManager::defaultManager().fileExistsAtPath(source, &dir) || dir) &&
              "should called for folder only");
    for (auto& item : itemsForFolderPath(source, true)) stopPlayerForMove(item);
}

// Rebuilds each item's path by cutting the source folder off its old folder and appending the rest
// to the destination, so the tree below the moved folder keeps its shape.
void ZeltoMediaEngine::didMoveItemsAtFolderPath(const std::string& source, const std::string& destination) {
    closeFileOperation();
    if (!isAbsolute(source) || !isAbsolute(destination)) return;
    bool media = isMediaFolder(destination);
    auto destinationRow = ZeltoMediaFolder::folderForPath(destination, true);
    // Brought into the same form as oldFolder below, because the two are matched by length alone.
    // Trailing slashes would make that length too great.
    std::string sourceRel = ZeltoMediaUtils::normalized(ZeltoMediaUtils::pathRelativeToApplication(source));
    while (sourceRel.size() > 1 && sourceRel.back() == '/') sourceRel.pop_back();
    for (auto& item : itemsForFolderPath(source, true)) {
        if (!media) {
            item->remove();
            continue;
        }
        // Read before setItemPath gives the row its new path.
        std::string name = item->lastPathComponent();
        std::string oldFolder = ZeltoMediaUtils::normalized(item->relativeFolder());
        // With sourceRel "Media/Rock" (10 characters) and oldFolder "Media/Rock/Live", substr(10)
        // gives "/Live", and the loop below strips it to "Live". Equal folders give an empty
        // string: the item lay directly in the moved folder. The prefix is not compared, so this
        // relies on the listed items lying under source.
        std::string below = oldFolder.size() > sourceRel.size() ? oldFolder.substr(sourceRel.size()) : std::string();
        while (!below.empty() && below.front() == '/') below.erase(below.begin());
        std::string newPath;
        if (!below.empty()) {
            std::string newFolder = ns::strings::appendingPathComponent(destination, below);
            newPath = ns::strings::appendingPathComponent(newFolder, name);
            item->setFolder(ZeltoMediaFolder::folderForPath(newFolder, true));
        } else {
            newPath = ns::strings::appendingPathComponent(destination, name);
            // Items directly in the moved folder share the one row fetched before the loop.
            item->setFolder(destinationRow);
        }
        setItemPath(*item, item->path(), newPath);
        if (item->isVideo()) {
            std::string title = ns::strings::deletingPathExtension(name);
            if (title != item->standardTitle()) {
                item->beginUpdate();
                item->setTitle(title);
                item->endUpdate();
            }
        }
    }
    // Called once after the loop, so a folder of many items posts one notification and resumes the
    // player after its row has been updated.
    resumePlayerAfterMove();
}

// --- NSFileManager(ZeltoMediaEngine) ---

namespace {

// Null makes the functions below fall back to the plain file manager, with no bracket and no row
// work.
ns::Ref<ZeltoMediaEngine> usableEngine() {
    auto engine = ZeltoMediaEngine::existingEngine();
    return engine && engine->isInitialized() ? engine : nullptr;
}

} // namespace

bool mediaEngine_copyItemAtPath(const std::string& source, const std::string& destination, ns::Error* error) {
    ns::assertMainThread();
    auto& fm = ns::FileManager::defaultManager();
    auto engine = usableEngine();
    if (!engine) return fm.copyItemAtPath(source, destination, error);
    bool dir = isDirectory(source);
    // The folder whose contents change. Copying to /M/Rock/a.mp3 tests /M/Rock; the source folder
    // does not matter, since a copy leaves it as it was.
    std::string affected = dir ? destination : ns::strings::deletingLastPathComponent(destination);
    if (!engine->isMediaFolder(affected)) return fm.copyItemAtPath(source, destination, error);
    dir ? engine->willCopyItemsAtFolderPath(source, destination) : engine->willCopyItemAtPath(source, destination);
    // Either didFailFileOperation or the did method closes the bracket, never both.
    if (!fm.copyItemAtPath(source, destination, error)) {
        engine->didFailFileOperation();
        return false;
    }
    dir ? engine->didCopyItemsAtFolderPath(source, destination) : engine->didCopyItemAtPath(source, destination);
    return true;
}

bool mediaEngine_removeItemAtPath(const std::string& path, ns::Error* error) {
    ns::assertMainThread();
    auto& fm = ns::FileManager::defaultManager();
    auto engine = usableEngine();
    if (!engine) return fm.removeItemAtPath(path, error);
    // Taken before the removal and used again after it; asked afterwards, a removed folder would
    // look like a file and reach the wrong did method.
    bool dir = isDirectory(path);
    std::string affected = dir ? path : ns::strings::deletingLastPathComponent(path);
    if (!engine->isMediaFolder(affected)) return fm.removeItemAtPath(path, error);
    dir ? engine->willRemoveItemsAtFolderPath(path) : engine->willRemoveItemAtPath(path);
    if (!fm.removeItemAtPath(path, error)) {
        engine->didFailFileOperation();
        return false;
    }
    dir ? engine->didRemoveItemsAtFolderPath(path) : engine->didRemoveItemAtPath(path);
    return true;
}

// The library sees a move in one of three ways: between media folders the rows follow, into one it
// counts as a copy, and out of one as a removal.
bool mediaEngine_moveItemAtPath(const std::string& source, const std::string& destination, ns::Error* error) {
    ns::assertMainThread();
    auto& fm = ns::FileManager::defaultManager();
    auto engine = usableEngine();
    if (!engine) return fm.moveItemAtPath(source, destination, error);
    bool dir = isDirectory(source);
    std::string from = dir ? source : ns::strings::deletingLastPathComponent(source);
    std::string to = dir ? destination : ns::strings::deletingLastPathComponent(destination);
    // Both answers are fixed before the move and reused after it, so the did method always belongs
    // to the will method that opened the bracket.
    bool fromMedia = engine->isMediaFolder(from), toMedia = engine->isMediaFolder(to);
    if (!fromMedia && !toMedia) return fm.moveItemAtPath(source, destination, error);
    if (fromMedia && toMedia)
        dir ? engine->willMoveItemsAtFolderPath(source, destination) : engine->willMoveItemAtPath(source, destination);
    else if (toMedia)
        dir ? engine->willCopyItemsAtFolderPath(source, destination) : engine->willCopyItemAtPath(source, destination);
    else
        dir ? engine->willRemoveItemsAtFolderPath(source) : engine->willRemoveItemAtPath(source);
    if (!fm.moveItemAtPath(source, destination, error)) {
        engine->didFailFileOperation();
        return false;
    }
    if (fromMedia && toMedia)
        dir ? engine->didMoveItemsAtFolderPath(source, destination) : engine->didMoveItemAtPath(source, destination);
    else if (toMedia)
        dir ? engine->didCopyItemsAtFolderPath(source, destination) : engine->didCopyItemAtPath(source, destination);
    else
        dir ? engine->didRemoveItemsAtFolderPath(source) : engine->didRemoveItemAtPath(source);
    return true;
}

// A null URL becomes an empty path, and the path function decides the outcome; the two functions
// below do the same.
bool mediaEngine_copyItemAtURL(const ns::Ref<ns::URL>& source, const ns::Ref<ns::URL>& destination, ns::Error* error) {
    return mediaEngine_copyItemAtPath(source ? source->path() : "", destination ? destination->path() : "", error);
}

bool mediaEngine_moveItemAtURL(const ns::Ref<ns::URL>& source, const ns::Ref<ns::URL>& destination, ns::Error* error) {
    return mediaEngine_moveItemAtPath(source ? source->path() : "", destination ? destination->path() : "", error);
}

bool mediaEngine_removeItemAtURL(const ns::Ref<ns::URL>& url, ns::Error* error) {
    return mediaEngine_removeItemAtPath(url ? url->path() : "", error);
}
