/*
 * Runs Dropbox work (browsing, deleting, listing, measuring space, uploading, downloading) as job
 * objects that keep themselves alive. The static entry points create a job through begin(), which
 * stores a strong reference in self_ until end() gives it up. A job then moves in small steps: a
 * client callback or a delayed call tests running_, tells the delegate through tell(), and starts
 * the next step. Uploads use up pathArray_ in the circle loadMetadata, uploadNext, sendFile;
 * downloads use up entries_ in downloadNext. The user name, the current job and the queue of
 * playlist songs are shared by the whole process, and begin() asserts the main thread.
 */
#include "transfer/dropbox/DropboxUtil.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/statvfs.h>

#include "core/DReachability.h"
#include "core/ZQIdleTimerManager.h"
#include "core/settings/MDSettings.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PercentEscapes.h"
#include "foundation/Perform.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "transfer/dropbox/PlaylistUtil.h"

namespace fs = std::filesystem;

namespace {

std::string T(const std::string& key) { return ns::localized(key, "Trovane"); }

// One instance serves all jobs. The current job is held weakly, so being current does not keep it
// alive; that is the task of self_. The playlist queue belongs to the process, not to a single
// job.
struct ClassState {
    std::optional<std::string> userName;
    ns::Weak<DropboxUtil> workedUtil;
    std::optional<std::vector<std::string>> playlistQueue;
};

ClassState& state() {
    static ClassState s;
    return s;
}

// The length test comes first so that a string shorter than the prefix fails at once. Case is
// ignored because Dropbox treats paths that differ only in case as the same.
bool hasPrefixCI(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() &&
           ns::strings::lowercase(s.substr(0, prefix.size())) == ns::strings::lowercase(prefix);
}

bool noOverwrite() { return ns::UserDefaults::standardUserDefaults()->boolForKey(DROPBOXNOOVERWRITEEXISTINGFILES); }

// Gives 0 for a folder, a missing file or a failed query, so sums over local paths count file
// bytes only and never throw.
std::int64_t localSize(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return 0;
    auto n = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(n);
}

bool isLocalFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The code matches the one showAlertWithError returns early on, so a cancelled job passed there
// raises no alert.
ns::Error cancellationError() { return ns::Error(DropboxCancelErrorDomain, -999, ns::Value::dict()); }

// The remote folder and name of a path ("/Files/a/b.mp3" -> "/Files/a", "b.mp3").
std::pair<std::string, std::string> splitRemote(const std::string& path) {
    // A path without a slash is placed in the root: "b.mp3" gives "/" and "b.mp3". For "/b.mp3"
    // the slash is at 0, where substr would give an empty folder, so "/" is returned instead.
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"/", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

// Class-level values.

std::optional<std::string> DropboxUtil::userName() { return state().userName; }
void DropboxUtil::setUserName(std::optional<std::string> name) { state().userName = std::move(name); }
// Returns the name as it was before the call. With needReplace false this is a plain read and the
// name argument is ignored.
std::optional<std::string> DropboxUtil::userName(const std::optional<std::string>& name, bool needReplace) {
    auto old = state().userName;
    if (needReplace) state().userName = name;
    return old;
}
ns::Ref<DropboxUtil> DropboxUtil::workedUtil() { return state().workedUtil.lock(); }
void DropboxUtil::setWorkedUtil(const ns::Ref<DropboxUtil>& util) { state().workedUtil = util; }
// Same exchange for the current job. The old one comes back as a strong reference, or null when
// none is running or it has already gone.
ns::Ref<DropboxUtil> DropboxUtil::workedUtil(const ns::Ref<DropboxUtil>& util, bool needReplace) {
    auto old = workedUtil();
    if (needReplace) setWorkedUtil(util);
    return old;
}

std::string DropboxUtil::documentsPath() { return ns::Container::documentsDirectory(); }
// Lies under the caches folder and is only named here; the playlist jobs create it before use, and
// clearPlaylistsCache removes it with all its contents.
std::string DropboxUtil::playlistFolder() { return ns::Container::cachesDirectory() + "/" + DropboxPlaylistFolder; }

std::string DropboxUtil::stringByAddingPercentEscapesForCharacters(const std::string& chars, const std::string& s) {
    return PlaylistUtil::stringByAddingPercentEscapesForCharacters(chars, s);
}
std::string DropboxUtil::stringByRemovingPercentEscapes(const std::string& s) {
    // Escapes that do not make UTF-8 (or a stray "%") leave the text as it is;
    // and no byte that is not UTF-8 goes on into a title or a file name.
    if (auto decoded = ns::strings::removingPercentEncoding(s); decoded && ns::strings::isValidUTF8(*decoded))
        return *decoded;
    return ns::strings::sanitizedUTF8(s);
}

// Maps Documents + "/Music/a.mp3" to "/Files/Music/a.mp3", with the characters of
// kUploadEscapedCharacters escaped. A path outside Documents is kept whole below "/Files". The
// result always starts with the six characters "/Files", which uploadName relies on when it cuts
// them off.
std::string DropboxUtil::remoteFilePath(const std::string& localPath) {
    std::string docs = documentsPath();
    std::string rel = ns::strings::hasPrefix(localPath, docs) ? localPath.substr(docs.size()) : localPath;
    if (rel.empty() || rel[0] != '/') rel = "/" + rel;
    return "/Files" + stringByAddingPercentEscapesForCharacters(kUploadEscapedCharacters, rel);
}

namespace {

// root + rel when rel names a place below root: no "." or ".." step, no NUL, and
// no folder on the way that is (or passes through) a link leading out of root.
// "" otherwise. The last step itself is replaced when the file arrives, never followed.
std::string placeInside(const std::string& root, const std::string& rel) {
    // C file calls stop at a NUL, so the path opened would be shorter than the one checked here.
    if (rel.find('\0') != std::string::npos) return "";
    auto parts = ns::strings::componentsSeparatedByString(rel, "/");
    // Whole steps are compared, so a file named "..a" or "a..b" is still accepted.
    for (const auto& part : parts)
        if (part == "." || part == "..") return "";
    std::error_code ec;
    // The root itself may be reached through a link, so its resolved form is what the folders
    // below are compared with. If it cannot be resolved, only the checks on the text above have
    // been applied.
    const fs::path base = fs::canonical(root, ec);
    if (ec) return root + rel;
    // Compares path steps, not characters: with base "/x/Docs", "/x/Docs/a" is inside while
    // "/x/Docs2/a" is not. Every step of base has to match.
    auto inside = [&](const fs::path& p) {
        auto [b, q] = std::mismatch(base.begin(), base.end(), p.begin(), p.end());
        (void)q;
        return b == base.end();
    };
    fs::path walk = root;
    // Stops before the last step. Empty steps come from a leading or doubled slash and name no
    // folder.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        walk /= parts[i];
        // symlink_status looks at the link, not its target, so a link pointing nowhere counts as
        // existing. canonical then fails on it and the path is refused, instead of being taken for
        // a folder still to be made.
        auto st = fs::symlink_status(walk, ec);
        if (ec || !fs::exists(st)) break; // made below as plain folders
        fs::path real = fs::canonical(walk, ec);
        if (ec || !inside(real)) return "";
    }
    return root + rel;
}

} // namespace

// Reverse of remoteFilePath: drops the six characters of "/Files" by count, so their case does not
// matter, then removes the escapes. "/Files/My%20Song.mp3" becomes Documents + "/My Song.mp3".
// Unescaping has to come before placeInside, otherwise "%2E%2E" would pass the check and turn into
// ".." afterwards. An empty result means the name was refused, and callers must test for it.
std::string DropboxUtil::localFilePath(const std::string& remotePath) {
    std::string rel = remotePath.size() > 6 ? remotePath.substr(6) : std::string();
    return placeInside(documentsPath(), stringByRemovingPercentEscapes(rel));
}

// Drops the ten characters of "/Playlists". Unlike localFilePath it leaves escapes as they are.
// Empty again means refused.
std::string DropboxUtil::localPlaylistPath(const std::string& remotePath) {
    std::string rel = remotePath.size() > 10 ? remotePath.substr(10) : std::string();
    return placeInside(playlistFolder(), rel);
}

std::int64_t DropboxUtil::localFreeSpace() {
    struct statvfs st {};
    // A failed query counts as no room at all, so checkDownloadSize then asks before any file that
    // is not empty.
    if (statvfs(documentsPath().c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.f_bsize) * static_cast<std::int64_t>(st.f_bavail);
}

// Units change at powers of 1024 and the larger ones show one decimal: 1023 gives "1023 B", 1536
// gives "1.5 KB". A negative size falls into the first branch and is printed in bytes.
std::string DropboxUtil::sizeString(std::int64_t size) {
    char buf[64];
    if (size < 1024) std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(size));
    else if (size < 1048576) std::snprintf(buf, sizeof buf, "%.1f KB", double(size) / 1024);
    else if (size < 1073741824) std::snprintf(buf, sizeof buf, "%.1f MB", double(size) / 1048576);
    else std::snprintf(buf, sizeof buf, "%.1f GB", double(size) / 1073741824);
    return buf;
}

// Codes in the URL error domain are not HTTP statuses, so that domain is excluded before 401 and
// 403 are compared.
bool DropboxUtil::isAccessRefused(const ns::Error& error) {
    return error.domain() != ns::URLErrorDomain && (error.code() == 401 || error.code() == 403);
}

// The order decides the text. With no network every error reads as a missing connection, and the
// URL domain is handled before codes are read as HTTP statuses.
std::string DropboxUtil::errorMessage(const ns::Error& error) {
    auto reach = DReachability::instance();
    if (!reach->isWIFI() && !reach->isWWAN()) return T("No internet connection");
    if (error.domain() == ns::URLErrorDomain) return T("Connection error");
    auto code = error.code();
    const ns::Value& info = error.userInfo();
    if (code == 401 || code == 403) return T("Access token revoked or expired. Need re-authenticate.");
    if (code == 404) {
        std::string text = T("Path '%@' not found");
        auto at = text.find("%@");
        if (at != std::string::npos) text.replace(at, 2, info["path"].asString());
        return text;
    }
    // Has to stand before the 5xx range, which would otherwise report a full storage as a server
    // error.
    if (code == 507) return T("Dropbox was unable to complete this action because of a storage quota limit");
    if (code >= 500 && code <= 599) return T("Server error");
    // The server's own text is used when no status matched, preceded by the path if there is one;
    // the error's description is the last resort.
    if (info["error"].isString() && info["path"].isString() && !info["path"].asString().empty())
        return info["path"].asString() + "\n" + info["error"].asString();
    if (info["error"].isString()) return info["error"].asString();
    return error.description();
}

void DropboxUtil::showAlertWithError(const ns::Error& error) {
    // Cancelling is the user's own choice, so nothing is shown for it.
    if (error.code() == -999) return;
    ZeltoMediaAlertView::showAlertWithTitle(T("Dropbox"), errorMessage(error), T("OK"), {});
}

// Job life.

DropboxUtil::DropboxUtil(DropboxJobType type) : type_(type) {}

DropboxUtil::~DropboxUtil() {
    // The client can be null here, since listAllFiles drops it.
    if (restClient_) restClient_->cancelAllRequests();
}

// Makes a running job that owns itself, so a caller may ignore the returned reference. The cycle
// through self_ is broken only by end(), which is why each way out of a job has to reach it.
// becomeCurrent is false for work that should not take the place of the transfer that
// stopCurrentTransfer would stop.
ns::Ref<DropboxUtil> DropboxUtil::begin(DropboxJobType type, Delegate delegate, bool becomeCurrent) {
    ns::assertMainThread();
    auto job = ns::make<DropboxUtil>(type);
    job->delegate_ = std::move(delegate);
    job->restClient_ = ns::make<DropboxRestClient>();
    job->self_ = job;
    job->running_ = true;
    if (becomeCurrent) setWorkedUtil(job);
    if (MDSettings::instance()->disableSleepOnDownload()) {
        ZQIdleTimerManager::instance()->disableIdleTimer();
        // Remembered per job, so that end() undoes exactly what was done here even if the setting
        // is changed in the meantime.
        job->keptAwake_ = true;
    }
    return job;
}

// Harmless when called twice: the first call clears running_, and callbacks that arrive later see
// that and return. The delegate is not told here, so callers do it beforehand.
void DropboxUtil::end() {
    if (!running_) return;
    running_ = false;
    if (keptAwake_) {
        ZQIdleTimerManager::instance()->enableIdleTimer();
        keptAwake_ = false;
    }
    // A newer job may have become current since; only this job's own entry is cleared.
    if (workedUtil().get() == this) setWorkedUtil(nullptr);
    // Let go on the next pass, outside the callback that ended the job.
    auto keep = std::move(self_);
    self_.reset();
    // The block holds the last self reference until it runs. Its target is null, not this, so
    // cancelling the job's delayed steps does not cancel the release.
    if (keep) ns::performSelector(nullptr, "release", 0, [keep]() mutable { keep.reset(); });
}

// Stops without a word to the delegate, which is dropped first so that nothing set off by the
// cancelling can reach it. Requests and delayed steps go next, then end() settles the shared
// state. The local reference keeps the object valid for the parentListing_ access after end().
void DropboxUtil::stopTransfer() {
    delegate_.reset();
    if (restClient_) restClient_->cancelAllRequests();
    ns::cancelPreviousPerformRequestsWithTarget(this);
    auto keep = self<DropboxUtil>();
    end();
    // A listing waits for the folder job it started: it stops with it.
    if (auto parent = parentListing_.lock()) parent->stopTransfer();
}

void DropboxUtil::stopCurrentTransfer() {
    if (auto job = workedUtil()) job->stopTransfer();
}

// The job itself is the target, so stopTransfer can cancel all its waiting steps with one call.
void DropboxUtil::after(double delay, const char* step, std::function<void()> block) {
    ns::performSelector(this, step, delay, std::move(block));
}

// Folder and delete jobs.

ns::Ref<DropboxUtil> DropboxUtil::updateFolder(const std::string& path, Delegate delegate) {
    auto job = begin(DropboxJobTypeFolder, std::move(delegate));
    job->loadFolder(path);
    return job;
}

void DropboxUtil::loadFolder(const std::string& path) {
    folderPath_ = path;
    auto keep = self<DropboxUtil>();
    // The callback holds keep as well as this, so the job outlives the request even if everyone
    // else lets go. The other requests below follow the same pattern.
    restClient_->loadMetadata(path, [this, keep, path](const ns::Ref<DropboxMetadata>& m, const ns::Error* e) {
        if (!running_) return;
        if (!e) {
            tell([&](auto& d) { d.dropboxMetadataDidLoad(m); });
            return end();
        }
        std::string errorPath = e->userInfo()["path"].asString();
        // The app's top folders may not exist on the server yet, so a 404 at or below "/Files" or
        // "/Playlists", or one that names no path, is reported as an empty folder and not as an
        // error.
        if (e->domain() != ns::URLErrorDomain && e->code() == 404 &&
            (errorPath.empty() || hasPrefixCI(errorPath, "/Files") || hasPrefixCI(errorPath, "/Playlists"))) {
            auto empty = ns::make<DropboxMetadata>(path, true);
            tell([&](auto& d) { d.dropboxMetadataDidLoad(empty); });
            return end();
        }
        // Copied so that the calls below do not depend on the callback's pointer.
        ns::Error error = *e;
        // Null metadata is the sign of failure; a listing that waits on this job ends when it
        // receives it.
        tell([&](auto& d) { d.dropboxMetadataDidLoad(nullptr); });
        showAlertWithError(error);
        if (isAccessRefused(error)) tell([&](auto& d) { d.dropboxNeedReauthenticate(); });
        end();
    });
}

ns::Ref<DropboxUtil> DropboxUtil::deleteDropboxPath(const std::string& path, Delegate delegate) {
    auto job = begin(DropboxJobTypeFolder, std::move(delegate));
    job->deletePath(path);
    return job;
}

// Success reports the path with a null error, failure reports no path with the error. In both
// cases the delegate hears before end().
void DropboxUtil::deletePath(const std::string& path) {
    auto keep = self<DropboxUtil>();
    restClient_->deletePath(path, [this, keep, path](const ns::Error* e) {
        if (!running_) return;
        if (!e) {
            tell([&](auto& d) { d.dropboxFile(path, nullptr); });
            return end();
        }
        ns::Error error = *e;
        if (isAccessRefused(error)) tell([&](auto& d) { d.dropboxNeedReauthenticate(); });
        showAlertWithError(error);
        tell([&](auto& d) { d.dropboxFile(std::nullopt, &error); });
        end();
    });
}

// Folder listing.

ns::Ref<DropboxUtil> DropboxUtil::listAllFiles(const DropboxEntries& entries, Delegate delegate) {
    // The listing sends no requests itself, so its client is dropped; a separate folder job loads
    // each folder. With no folders among the entries the listing completes before this function
    // returns.
    auto job = begin(DropboxJobTypeFolder, std::move(delegate));
    job->restClient_.reset();
    job->content_ = entries;
    job->tell([](auto& d) { d.dropboxRequestListBegun(); });
    job->listNextFile();
    return job;
}

// Moves files from the front of content_ to allFiles_ until a folder turns up, starts a job for it
// and returns; dropboxMetadataDidLoad picks up from there. For [a, F] with F holding x and y, the
// contents go to the front one by one, so the result is a, y, x.
void DropboxUtil::listNextFile() {
    while (!content_.empty()) {
        auto entry = content_.front();
        content_.erase(content_.begin());
        if (!entry->isDirectory()) {
            allFiles_.push_back(entry);
            continue;
        }
        auto folderJob = updateFolder(entry->path(), ns::Weak<DropboxProgressDelegate>(self<DropboxUtil>()));
        // The folder job is now the current one, so stopping the current transfer reaches the
        // listing only through this link.
        folderJob->parentListing_ = self<DropboxUtil>();
        return;
    }
    auto files = allFiles_;
    tell([&](auto& d) { d.dropboxRequestListComplete(files); });
    end();
}

// Called by the folder job, for which this listing is the delegate. A failed folder ends the whole
// listing with no list instead of a partial one.
void DropboxUtil::dropboxMetadataDidLoad(const ns::Ref<DropboxMetadata>& metadata) {
    if (!running_) return;
    if (!metadata) {
        tell([](auto& d) { d.dropboxRequestListComplete(std::nullopt); });
        return end();
    }
    // Put at the front, so a folder's contents are worked through before its siblings.
    for (auto& item : metadata->contents()) content_.insert(content_.begin(), item);
    // On the next pass: the folder job that called is still ending.
    auto keep = self<DropboxUtil>();
    after(0, "listNextFile", [this, keep] {
        if (running_) listNextFile();
    });
}

// Space job.

ns::Ref<DropboxUtil> DropboxUtil::requestSpaceRequired(const std::vector<std::string>& localPaths, Delegate delegate) {
    auto job = begin(DropboxJobTypeSpaceRequired, std::move(delegate));
    job->pathArray_ = localPaths;
    job->startSpace();
    return job;
}

// Asks for the free space once, then adds up the paths one request at a time. A result of -1 and
// -1 tells the delegate that the figures could not be found.
void DropboxUtil::startSpace() {
    freeSpace_ = 0;
    requiredSpace_ = 0;
    tell([](auto& d) { d.dropboxRequestSpaceRequiredBegun(); });
    auto keep = self<DropboxUtil>();
    restClient_->loadAccountInfo([this, keep](const std::optional<DropboxAccountInfo>& info, const ns::Error* e) {
        if (!running_) return;
        if (e) {
            ns::Error error = *e;
            tell([](auto& d) { d.dropboxRequestSpaceRequiredComplete(-1, -1); });
            if (isAccessRefused(error)) tell([](auto& d) { d.dropboxNeedReauthenticate(); });
            showAlertWithError(error);
            return end();
        }
        // Files of the user's own and shared files both use up the quota: 2000 in total with 500
        // and 300 used leaves 1200.
        freeSpace_ = info->quotaTotal - info->quotaNormal - info->quotaShared;
        updateSpaceRequired();
    });
}

// Takes one path per round and is called again from the callback until none are left. A folder
// adds 0, so its files count only if they are listed too.
void DropboxUtil::updateSpaceRequired() {
    if (pathArray_.empty()) {
        auto freeBytes = freeSpace_, required = requiredSpace_;
        tell([&](auto& d) { d.dropboxRequestSpaceRequiredComplete(freeBytes, required); });
        return end();
    }
    std::string item = pathArray_.front();
    pathArray_.erase(pathArray_.begin());
    std::string folder = playlistFolder();
    // Paths in the playlist cache live under "/Playlists" on the server, all others under
    // "/Files".
    std::string remote = hasPrefixCI(item, folder) ? "/Playlists" + item.substr(folder.size()) : remoteFilePath(item);
    requiredSpace_ += localSize(item);
    auto keep = self<DropboxUtil>();
    restClient_->loadMetadata(remote, [this, keep](const ns::Ref<DropboxMetadata>& m, const ns::Error* e) {
        if (!running_) return;
        if (!e) {
            // An upload that replaces a file needs only the difference: 5 MB over an existing 3 MB
            // adds 2 MB. The full size was added before the request, so the old size is taken off
            // here.
            if (!noOverwrite() && !m->isDirectory() && !m->isDeleted()) requiredSpace_ -= m->totalBytes();
            return updateSpaceRequired();
        }
        // Nothing on the server to replace, so the full local size stands.
        if (e->domain() != ns::URLErrorDomain && e->code() == 404) return updateSpaceRequired();
        ns::Error error = *e;
        tell([](auto& d) { d.dropboxRequestSpaceRequiredComplete(-1, -1); });
        showAlertWithError(error);
        end();
    });
}

// User name.

void DropboxUtil::updateUserName() {
    // The name is blank while the request runs and nullopt if it fails, so the old one is not
    // shown in the meantime.
    setUserName(std::string());
    // No delegate, and not made current, so a transfer in progress stays the one that can be
    // stopped.
    auto job = begin(DropboxJobTypeUserName, {}, false);
    job->startUserName();
}

void DropboxUtil::startUserName() {
    auto keep = self<DropboxUtil>();
    restClient_->loadAccountInfo([this, keep](const std::optional<DropboxAccountInfo>& info, const ns::Error* e) {
        if (!running_) return;
        if (e) {
            setUserName(std::nullopt);
            return end();
        }
        setUserName(info->displayName);
        // Ended before the notification is posted, so observers that start new work find this job
        // finished.
        end();
        ns::NotificationCenter::defaultCenter().post(DropboxDidUpdateUserNameNotification);
    });
}

// Uploads.

ns::Ref<DropboxUtil> DropboxUtil::uploadFiles(const std::vector<std::string>& localPaths, Delegate delegate) {
    // The type given here is only a start; loadMetadata sets it again for each path, so one job
    // may carry both songs and playlists.
    auto job = begin(DropboxJobTypeUploadFiles, std::move(delegate));
    job->pathArray_ = localPaths;
    job->loadMetadata();
    return job;
}

ns::Ref<DropboxUtil> DropboxUtil::uploadPlaylists(const std::vector<std::string>& localPaths, Delegate delegate) {
    auto job = begin(DropboxJobTypeUploadPlaylists, std::move(delegate));
    job->pathArray_ = localPaths;
    job->loadMetadata();
    return job;
}

// The path below the remote top folder, with its leading slash. A playlist in the cache keeps its
// subfolders, one from elsewhere keeps only its file name, and a file gets the escaped form from
// remoteFilePath.
std::string DropboxUtil::uploadName(const std::string& localPath) const {
    if (type_ == DropboxJobTypeUploadPlaylists) {
        std::string folder = playlistFolder();
        return hasPrefixCI(localPath, folder) ? localPath.substr(folder.size()) : "/" + fs::path(localPath).filename().string();
    }
    return remoteFilePath(localPath).substr(6);
}

// Depends on type_, so it is right only after loadMetadata has set the type for this path.
std::string DropboxUtil::uploadRemotePath(const std::string& localPath) const {
    return (type_ == DropboxJobTypeUploadPlaylists ? "/Playlists" : "/Files") + uploadName(localPath);
}

// Head of the upload loop: looks up what the server has at the place of the front path. The path
// stays in pathArray_ until uploadNext or sendFile takes it out, and an empty array means the job
// is done.
void DropboxUtil::loadMetadata() {
    if (!running_) return;
    if (pathArray_.empty()) {
        if (type_ == DropboxJobTypeUploadPlaylists) clearPlaylistsCache();
        tell([](auto& d) { d.dropboxTransferCompleteWithError(nullptr); });
        return end();
    }
    const std::string item = pathArray_.front();
    // Has to come before uploadName and uploadRemotePath, which both read the type.
    type_ = ns::strings::hasPrefix(item, documentsPath()) ? DropboxJobTypeUploadFiles : DropboxJobTypeUploadPlaylists;
    std::string name = uploadName(item);
    if (isLocalFolder(item)) tell([&](auto& d) { d.dropboxUploadFolderBegun(name); });
    else tell([&](auto& d) { d.dropboxFileTransferBegun(item); });
    auto keep = self<DropboxUtil>();
    restClient_->loadMetadata(uploadRemotePath(item), [this, keep](const ns::Ref<DropboxMetadata>& m, const ns::Error* e) {
        if (!running_) return;
        // A 404 only means that the target is new, and the upload goes on with null metadata. Any
        // other error ends the job.
        if (e && !(e->domain() != ns::URLErrorDomain && e->code() == 404)) {
            ns::Error error = *e;
            tell([&](auto& d) { d.dropboxTransferCompleteWithError(&error); });
            return end();
        }
        metadata_ = e ? nullptr : m;
        uploadNext();
    });
}

// Chooses what to do with the front path. A remote folder of that name counts as finished, a local
// folder is created, an existing file may be kept, and the rest is sent after a space check. Each
// branch that goes on removes the path once; leaving it would repeat the same item, removing it
// twice would lose one.
void DropboxUtil::uploadNext() {
    const std::string item = pathArray_.front();
    const std::string name = uploadName(item);
    const std::string remote = uploadRemotePath(item);
    const bool localFolder = isLocalFolder(item);
    const bool remoteExists = metadata_ && !metadata_->isDeleted();
    auto keep = self<DropboxUtil>();
    // Going through a delayed call lets the stack unwind, so a long run of skipped items does not
    // nest ever deeper.
    auto next = [this, keep] { after(0.1, "loadMetadata", [this, keep] { loadMetadata(); }); };
    if (remoteExists && metadata_->isDirectory()) {
        pathArray_.erase(pathArray_.begin());
        if (localFolder) tell([&](auto& d) { d.dropboxUploadFolderComplete(name); });
        else tell([&](auto& d) { d.dropboxFileTransferComplete(name); });
        return next();
    }
    if (localFolder) {
        pathArray_.erase(pathArray_.begin());
        restClient_->createFolder(remote, [this, keep](const ns::Ref<DropboxMetadata>& m, const ns::Error* e) {
            if (!running_) return;
            if (e) {
                ns::Error error = *e;
                tell([&](auto& d) { d.dropboxTransferCompleteWithError(&error); });
                return end();
            }
            std::string path = m->path();
            tell([&](auto& d) { d.dropboxUploadFolderComplete(path); });
            loadMetadata();
        });
        return;
    }
    // Only plain files honour the no-overwrite setting; playlists are sent again even when they
    // exist.
    if (type_ == DropboxJobTypeUploadFiles && remoteExists && noOverwrite()) {
        pathArray_.erase(pathArray_.begin());
        tell([&](auto& d) { d.dropboxFileTransferComplete(name); });
        return next();
    }
    restClient_->loadAccountInfo([this, keep, item, name, remote](const std::optional<DropboxAccountInfo>& info,
                                                                  const ns::Error* e) {
        if (!running_) return;
        if (e) {
            ns::Error error = *e;
            showAlertWithError(error);
            tell([&](auto& d) { d.dropboxTransferCompleteWithError(&error); });
            return end();
        }
        freeSpace_ = info->quotaTotal - info->quotaNormal - info->quotaShared;
        // Only growth counts: 5 MB over an existing 3 MB needs 2 MB. A smaller replacement gives a
        // negative number, which passes the check.
        std::int64_t needed = localSize(item) - (metadata_ && !metadata_->isDeleted() ? metadata_->totalBytes() : 0);
        checkUploadSize(
            needed, name, freeSpace_, [this, keep, item, remote] { sendFile(item, remote); },
            [this, keep] { cancelled(); });
    });
}

void DropboxUtil::sendFile(const std::string& localPath, const std::string& remotePath) {
    // The space question may be answered after the job was stopped.
    if (!running_) return;
    auto [folder, name] = splitRemote(remotePath);
    // Names the revision being replaced; it stays blank when no live file is there.
    std::string rev = metadata_ && !metadata_->isDeleted() && !metadata_->isDirectory() ? metadata_->rev() : "";
    std::int64_t size = localSize(localPath);
    // From here on the path is no longer queued, so localPath must not refer to the element of
    // pathArray_ itself; it is still read below.
    pathArray_.erase(pathArray_.begin());
    auto keep = self<DropboxUtil>();
    if (size < kChunkedUploadSize) {
        restClient_->uploadFile(
            name, folder, rev, localPath,
            [this, keep](double f) {
                if (running_) tell([&](auto& d) { d.dropboxFileTransferProgress(static_cast<float>(f)); });
            },
            [this, keep, remotePath](const ns::Ref<DropboxMetadata>&, const ns::Error* e) {
                if (!running_) return;
                if (e) return failUpload(*e);
                tell([&](auto& d) { d.dropboxFileTransferComplete(remotePath); });
                after(0.1, "loadMetadata", [this, keep] { loadMetadata(); });
            });
        return;
    }
    // The state of a chunked upload lives in fields because it has to last over many callbacks. A
    // cleared fileChunk_ marks the first chunk, for which no upload id exists yet.
    fileSize_ = size;
    fileOffset_ = 0;
    fileLocalPath_ = localPath;
    fileChunk_.clear();
    fileRevision_ = rev;
    uploadChunkErrorCount_ = 0;
    sendChunk();
}

void DropboxUtil::sendChunk() {
    auto keep = self<DropboxUtil>();
    restClient_->uploadFileChunk(fileChunk_, fileOffset_, fileLocalPath_,
                                 [this, keep](const std::string& uploadId, std::int64_t offset, const ns::Error* e) {
                                     if (!running_) return;
                                     if (e) {
                                         // The counter starts at 0 and values 0, 1 and 2 allow a
                                         // retry, so three failures in a row are repeated from the
                                         // same offset and the fourth ends the job. A chunk that
                                         // succeeds sets it back.
                                         if (uploadChunkErrorCount_ <= 2) {
                                             ++uploadChunkErrorCount_;
                                             return sendChunk();
                                         }
                                         return failUpload(*e);
                                     }
                                     float fraction = fileSize_ > 0 ? float(double(offset) / double(fileSize_)) : 1.f;
                                     tell([&](auto& d) { d.dropboxFileTransferProgress(fraction); });
                                     // Later chunks and the commit have to carry the id returned
                                     // here to belong to the same upload.
                                     fileChunk_ = uploadId;
                                     uploadChunkErrorCount_ = 0;
                                     // The next chunk starts where the reply says, not at an
                                     // offset worked out locally.
                                     fileOffset_ = offset;
                                     if (offset < fileSize_) return sendChunk();
                                     commitChunks();
                                 });
}

// Turns the sent chunks into a file. The remote path is worked out again from fileLocalPath_,
// which gives the same result because type_ does not change until the next loadMetadata.
void DropboxUtil::commitChunks() {
    fileSize_ = 0;
    fileOffset_ = 0;
    std::string remotePath = uploadRemotePath(fileLocalPath_);
    auto [folder, name] = splitRemote(remotePath);
    auto keep = self<DropboxUtil>();
    restClient_->uploadFileChunkCommit(fileChunk_, name, folder, fileRevision_,
                                       [this, keep, remotePath](const ns::Ref<DropboxMetadata>&, const ns::Error* e) {
                                           if (!running_) return;
                                           if (e) return failUpload(*e);
                                           tell([&](auto& d) { d.dropboxFileTransferComplete(remotePath); });
                                           after(0.1, "loadMetadata", [this, keep] { loadMetadata(); });
                                       });
}

// One failed file ends the whole upload; paths still queued are not tried.
void DropboxUtil::failUpload(const ns::Error& error) {
    if (type_ == DropboxJobTypeUploadPlaylists) clearPlaylistsCache();
    tell([&](auto& d) { d.dropboxTransferCompleteWithError(&error); });
    end();
}

void DropboxUtil::clearPlaylistsCache() {
    std::error_code ec;
    // The error code form does not throw, and a folder that is already gone is no error.
    fs::remove_all(playlistFolder(), ec);
}

// Downloads and playlist listings.

ns::Ref<DropboxUtil> DropboxUtil::downloadFiles(const DropboxEntries& entries, Delegate delegate) {
    auto job = begin(DropboxJobTypeDownloadFiles, std::move(delegate));
    job->entries_ = entries;
    job->downloadNext();
    return job;
}

ns::Ref<DropboxUtil> DropboxUtil::downloadPlaylists(const DropboxEntries& entries, Delegate delegate) {
    auto job = begin(DropboxJobTypeDownloadPlaylists, std::move(delegate));
    // Allows the user to skip an entry that the server no longer has, instead of ending the job.
    job->canSkip_ = true;
    std::error_code ec;
    fs::create_directories(playlistFolder(), ec);
    job->entries_ = entries;
    job->downloadNext();
    return job;
}

// Shares downloadNext with real downloads: the playlist files are fetched so they can be read,
// while the songs they name are only collected.
ns::Ref<DropboxUtil> DropboxUtil::listPlaylistsFiles(const DropboxEntries& entries, Delegate delegate) {
    auto job = begin(DropboxJobTypeListPlaylistFiles, std::move(delegate));
    std::error_code ec;
    fs::create_directories(playlistFolder(), ec);
    job->tell([](auto& d) { d.dropboxRequestListBegun(); });
    job->entries_ = entries;
    job->downloadNext();
    return job;
}

std::string DropboxUtil::downloadLocalPath(const std::string& remotePath) const {
    if (type_ == DropboxJobTypeDownloadFiles) return localFilePath(remotePath);
    return localPlaylistPath(remotePath);
}

// The one way out for downloads, with null for success. Refused names are gathered in a single
// alert here instead of one for each file.
void DropboxUtil::completeTransfer(const ns::Error* error) {
    if (!refusedNames_.empty()) {
        std::string names;
        for (auto& n : refusedNames_) names += "\n" + n;
        refusedNames_.clear();
        ZeltoMediaAlertView::showAlertWithTitle(
            T("Dropbox"), T("These names lead outside Documents and were not downloaded:") + names, T("OK"), {});
    }
    tell([&](auto& d) { d.dropboxTransferCompleteWithError(error); });
    end();
}

void DropboxUtil::cancelled() {
    auto error = cancellationError();
    completeTransfer(&error);
}

// Head of the download loop, always working on the front of entries_. Each branch removes that
// entry before it comes back here, or the same one would be handled forever.
void DropboxUtil::downloadNext() {
    if (!running_) return;
    if (entries_.empty()) return completeTransfer(nullptr);
    metadata_ = entries_.front();
    const std::string remote = metadata_->path();
    const bool inFiles = hasPrefixCI(remote, "/Files");
    // Songs found are added behind the playlists, so a "/Files" entry at the front means every
    // playlist has been read. [P1, P2] becomes [P2, a], then [a, b], and that is the result.
    if (type_ == DropboxJobTypeListPlaylistFiles && inFiles) {
        auto found = entries_;
        tell([&](auto& d) { d.dropboxRequestListComplete(found); });
        return end();
    }
    // Set again for each entry, because a playlist download mixes playlists with the songs they
    // bring in.
    if (type_ != DropboxJobTypeListPlaylistFiles)
        type_ = inFiles ? DropboxJobTypeDownloadFiles : DropboxJobTypeDownloadPlaylists;
    const std::string local = downloadLocalPath(remote);
    auto keep = self<DropboxUtil>();
    if (local.empty()) {
        // A name that would land outside its folder: left out, and said at the end.
        ns::log("Dropbox: not downloading {}: its name leads outside the folder", remote);
        refusedNames_.push_back(stringByRemovingPercentEscapes(remote));
        entries_.erase(entries_.begin());
        return after(0.1, "downloadNext", [this, keep] { downloadNext(); });
    }
    if (metadata_->isDirectory()) {
        tell([&](auto& d) { d.dropboxCreateLocalFolder(local); });
        entries_.erase(entries_.begin());
        return downloadNextMetadata();
    }
    // An existing file that is to be kept is still reported as begun and complete, so the delegate
    // sees the same sequence as for a real download.
    if (type_ == DropboxJobTypeDownloadFiles && ns::FileManager::defaultManager().fileExistsAtPath(local) && noOverwrite()) {
        entries_.erase(entries_.begin());
        std::string rel = remote.substr(6);
        tell([&](auto& d) { d.dropboxFileTransferBegun(local); });
        tell([&](auto& d) { d.dropboxFileTransferComplete(rel); });
        return after(0.1, "downloadNext", [this, keep] { downloadNext(); });
    }
    std::string parent = fs::path(local).parent_path().string();
    if (!isLocalFolder(parent)) tell([&](auto& d) { d.dropboxCreateLocalFolder(parent); });
    if (type_ != DropboxJobTypeListPlaylistFiles) tell([&](auto& d) { d.dropboxFileTransferBegun(local); });
    // Used only in the question about space. The min keeps substr from throwing on a path shorter
    // than ten characters.
    std::string name = remote.substr(inFiles ? 6 : std::min<std::size_t>(10, remote.size()));
    auto entry = metadata_;
    checkDownloadSize(
        entry->totalBytes(), name,
        [this, keep, entry, local] {
            if (!running_) return;
            // Removed only once the size check lets the download go on, and only if it is still at
            // the front.
            if (!entries_.empty() && entries_.front() == entry) entries_.erase(entries_.begin());
            restClient_->loadFile(
                entry->path(), local,
                [this, keep](double f) {
                    if (running_) tell([&](auto& d) { d.dropboxFileTransferProgress(static_cast<float>(f)); });
                },
                [this, keep](const std::string& path, const ns::Error* e) {
                    if (!running_) return;
                    if (e) {
                        // The entry has already been removed, so skipping simply goes on with the
                        // next one.
                        if (canSkip_ && e->domain() != ns::URLErrorDomain && e->code() == 404) {
                            return askAlertWithError(
                                *e, [this, keep] { downloadNext(); }, [this, keep] { cancelled(); });
                        }
                        return completeTransfer(e);
                    }
                    tell([&](auto& d) { d.dropboxFileTransferComplete(path); });
                    if (type_ == DropboxJobTypeDownloadFiles)
                        return after(0.1, "downloadNext", [this, keep] { downloadNext(); });
                    // A playlist is not finished with its own file: the songs it names are looked
                    // up before the next entry.
                    loadPlaylistContents(path);
                });
        },
        [this, keep] { cancelled(); });
}

// metadata_ still holds the folder that downloadNext has just removed from entries_. Its contents
// go to the front, so they are handled before the folder's siblings.
void DropboxUtil::downloadNextMetadata() {
    auto keep = self<DropboxUtil>();
    std::string folderPath = metadata_->path();
    restClient_->loadMetadata(folderPath, [this, keep, folderPath](const ns::Ref<DropboxMetadata>& m,
                                                                   const ns::Error* e) {
        if (!running_) return;
        if (e) return completeTransfer(e);
        for (auto& item : m->contents())
            entries_.insert(entries_.begin(), item->copyWithPath(folderPath + "/" + item->filename()));
        downloadNext();
    });
}

// The songs are read from the local copy just downloaded, replacing whatever queue was there.
void DropboxUtil::loadPlaylistContents(const std::string& exchangeFile) {
    state().playlistQueue = PlaylistUtil::downloadablePathsForPlaylist(exchangeFile);
    loadNextPlaylistEntry();
}

// Looks up one queued song per round; an empty or absent queue leads back to downloadNext. Any
// error, a missing song included, drops the queue and ends the job.
void DropboxUtil::loadNextPlaylistEntry() {
    if (!running_) return;
    auto& queue = state().playlistQueue;
    if (!queue || queue->empty()) {
        queue.reset();
        return downloadNext();
    }
    std::string path = queue->front();
    queue->erase(queue->begin());
    auto keep = self<DropboxUtil>();
    restClient_->loadMetadata(path, [this, keep](const ns::Ref<DropboxMetadata>& m, const ns::Error* e) {
        if (!running_) return;
        if (e) {
            state().playlistQueue.reset();
            return completeTransfer(e);
        }
        // A listing adds at the back, since downloadNext takes a "/Files" entry at the front as
        // the end of the playlists. A download adds at the front, so the songs come before the
        // next playlist.
        if (type_ == DropboxJobTypeListPlaylistFiles) entries_.push_back(m);
        else entries_.insert(entries_.begin(), m);
        loadNextPlaylistEntry();
    });
}

// Questions.

namespace {

// "Not enough free space" with the size asked for and the room there is; Continue goes on anyway.
void askForSpace(std::string message, std::int64_t size, const std::string& name, std::int64_t freeSpace,
                 std::function<void()> completion, std::function<void()> cancel) {
    std::string what = "\"" + name + "\" " + DropboxUtil::sizeString(size);
    // Each round fills the first "%@" left, so the order matters: name and size first, then the
    // free space. A translation without a placeholder is left as it is.
    for (const std::string& part : {what, DropboxUtil::sizeString(freeSpace)}) {
        auto at = message.find("%@");
        if (at != std::string::npos) message.replace(at, 2, part);
    }
    // The handler holds copies of both callbacks, and these hold the job, so it lives on while the
    // alert waits for an answer.
    ZeltoMediaAlertView::showAlertWithTitle(
        T("Not enough free space"), message,
        [completion, cancel](ZeltoMediaAlertView& alert, std::uint32_t index) {
            if (static_cast<int>(index) == alert.cancelButtonIndex()) cancel();
            else completion();
        },
        T("Cancel"), {T("Continue")});
}

} // namespace

void DropboxUtil::checkUploadSize(std::int64_t size, const std::string& name, std::int64_t freeSpace,
                                  std::function<void()> completion, std::function<void()> cancel) {
    // An exact fit is accepted. completion then runs at once, inside this call, with no alert.
    if (size <= freeSpace) return completion();
    askForSpace(T("You've selected %@ to upload, but you have only %@ on your Dropbox storage"), size, name,
                freeSpace, std::move(completion), std::move(cancel));
}

void DropboxUtil::checkDownloadSize(std::int64_t size, const std::string& name, std::function<void()> completion,
                                    std::function<void()> cancel) {
    // Measured anew for each file, as earlier downloads have used up space.
    std::int64_t freeBytes = localFreeSpace();
    if (size <= freeBytes) return completion();
    askForSpace(T("You've selected %@ to download, but you have only %@ on your device"), size, name, freeBytes,
                std::move(completion), std::move(cancel));
}

// Exactly one of the two callbacks runs for a button pressed: the cancel button gives up the job,
// the other goes on without the entry.
void DropboxUtil::askAlertWithError(const ns::Error& error, std::function<void()> skip, std::function<void()> cancel) {
    ZeltoMediaAlertView::showAlertWithTitle(
        T("Dropbox"), errorMessage(error),
        [skip, cancel](ZeltoMediaAlertView& alert, std::uint32_t index) {
            if (static_cast<int>(index) == alert.cancelButtonIndex()) cancel();
            else skip();
        },
        T("Cancel"), {T("Skip")});
}
