/*
 * Holds the dialog's choices in a shared singleton and turns them into queued downloads. The
 * folder is read from the user defaults on construction, kept container-relative, and made
 * absolute only when queue runs. queue takes one of two paths: a single URL gets its name from
 * savedName, while a batch derives each name from its link. A second singleton holds the name and
 * parent for the new-folder screen, so that choosing a parent there leaves the download folder
 * alone.
 */
#include "downloads/ui/BPDownloadSaveToManager.h"

#include "core/BPUtils.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/ui/BPDownloadHelper.h"
#include "foundation/ASCII.h"
#include "foundation/FileNames.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"

namespace s = ns::strings;

ns::Ref<BPDownloadSaveToManager> BPDownloadSaveToManager::instance() {
    return ns::Singleton<BPDownloadSaveToManager>::get();
}

std::string BPDownloadSaveToManager::documentsRelativePath() {
    return BPUtils::relativePathFromAbsolutePath(BPUtils::documentsFolder());
}

void BPDownloadSaveToManager::loadFolderFromDefaults() {
    std::string stored = ns::UserDefaults::standardUserDefaults()->stringForKey(DOWNLOAD_SAVE_TO_FOLDER);
    // An empty entry and the literal "/Documents" both stand for the Documents folder, whose
    // relative path is then worked out afresh.
    folderToSave_ = (!stored.empty() && stored != "/Documents") ? stored : documentsRelativePath();
}

void BPDownloadSaveToManager::saveFolderToDefaults() {
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(folderToSave_), DOWNLOAD_SAVE_TO_FOLDER);
}

std::optional<std::string> BPDownloadSaveToManager::savedName(const std::string& typedName, bool wholeNameOnly) const {
    std::string name = s::trimmingWhitespaceAndNewlines(typedName);
    if (name.empty()) return std::nullopt;
    // The extension is the text after the last dot, so ".mp4" has an empty stem.
    auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    // A typed ".mp4" passes the check above but has an empty stem. It is refused here unless
    // wholeNameOnly is set, in which case it stays ".mp4" when "mp4" is the proposed extension.
    if (!wholeNameOnly && s::trimmingWhitespaceAndNewlines(stem).empty()) return std::nullopt;
    // With "mp4" proposed, "clip" becomes "clip.mp4" and "clip.avi" becomes "clip.avi.mp4", while
    // "clip.MP4" is kept.
    std::string proposed = fileOriginalExtension_.value_or("");
    // An empty proposed extension leaves the typed name as it is.
    if (!proposed.empty() && ns::ascii::lowercased(extension) != ns::ascii::lowercased(proposed))
        name += "." + proposed;
    // Comes last, so that the appended extension is covered as well.
    return ns::safeFileName(name);
}

bool BPDownloadSaveToManager::queue(const std::string& typedName, bool wholeNameOnly) {
    std::string folder = BPUtils::absolutePathFromRelativePath(folderToSave_);
    auto manager = BPDownloadManager::instance();
    if (URL_) {
        auto name = savedName(typedName, wholeNameOnly);
        if (!name) {
            ZeltoMediaAlertView::showAlertWithTitle(ns::localized("Error", "BPBrowser"),
                                                    ns::localized("File name is empty", "BPBrowser"),
                                                    ns::localized("OK", "BPBrowser"), {});
            return false;
        }
        // Only web addresses go into the queue; the dialog stays and says why.
        if (!BPUtils::isWebURL(*URL_)) {
            showNotAWebAddress();
            return false;
        }
        fileName_ = *name;
        manager->queueDownload(*URL_, *name, folder);
        return true;
    }
    const auto urls = URLs_.value_or(std::vector<std::string>{});
    bool any = false;
    for (auto& url : urls) {
        // In a batch, an address that is not a web one is skipped without a message; the alert
        // below appears only if none qualified.
        if (!BPUtils::isWebURL(url)) continue;
        auto name = BPDownloadHelper::fileNameFromDirectLink(url);
        manager->queueDownload(url, name.value_or("untitled.mp4"), folder);
        any = true;
    }
    if (!urls.empty() && !any) {
        showNotAWebAddress();
        return false;
    }
    return true;
}

void BPDownloadSaveToManager::showNotAWebAddress() {
    ZeltoMediaAlertView::showAlertWithTitle(
        ns::localized("Error", "BPBrowser"),
        ns::localized("Only http and https addresses can be downloaded.", "BPBrowser"),
        ns::localized("OK", "BPBrowser"), {});
}

ns::Ref<BPDownloadSaveToNewFolderManager> BPDownloadSaveToNewFolderManager::instance() {
    return ns::Singleton<BPDownloadSaveToNewFolderManager>::get();
}

void BPDownloadSaveToNewFolderManager::loadFolderFromDefaults() {
    // The parent starts at the Documents folder and not at a stored one.
    folderToSave_ = BPDownloadSaveToManager::documentsRelativePath();
}

void BPDownloadSaveToNewFolderManager::saveFolderToDefaults() {
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(folderToSave_), DOWNLOAD_SAVE_TO_NEWFOLDER);
}
