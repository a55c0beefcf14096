#include "files/DArchive.h"

#include <sys/stat.h>

#include <filesystem>

#include "files/DArchivePaths.h"
#include "foundation/ASCII.h"
#include "foundation/FileNames.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "foundation/Perform.h"
#include "foundation/Thread.h"

namespace {

std::string cantExtract() { return ns::localized("Can't extract file", "Trovane"); }

bool existsAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

void DArchive::processWithPath(const std::string& path, const std::optional<std::string>& destinationFolder,
                               ns::Ref<DArchiveDelegate> target) {
    processWithPath(path, destinationFolder, std::move(target), std::nullopt);
}

void DArchive::processWithPath(const std::string& path, const std::optional<std::string>& destinationFolder,
                               ns::Ref<DArchiveDelegate> target, const std::optional<std::string>& password) {
    auto job = ns::make<DArchive>(path, destinationFolder, std::move(target), password);
    job->start();
}

DArchive::DArchive(const std::string& path, const std::optional<std::string>& destinationFolder,
                   ns::Ref<DArchiveDelegate> target, const std::optional<std::string>& password)
    : path_(path), password_(password), target_(std::move(target)) {
    if (destinationFolder && !destinationFolder->empty()) {
        folder_ = *destinationFolder;
    } else {
        // An archive without extension would name itself: never unpack over it.
        std::string derived = ns::strings::deletingPathExtension(path);
        if (derived == path) derived += " folder";
        folder_ = ns::freeFolderPath(derived);
    }
    removeFolderOnError_ = !existsAt(folder_);
    workFolder_ = darchive::workingFolderFor(folder_);
}

void DArchive::start() {
    darchive::sweepStaleWorkingFolders(ns::strings::deletingLastPathComponent(workFolder_));
    std::string lower = ns::ascii::lowercased(path_);
    if (ns::strings::hasSuffix(lower, "rar") || ns::strings::hasSuffix(lower, "cbr"))
        detach(&DArchive::unrarInBackground);
    else if (ns::strings::hasSuffix(lower, "tar") || ns::strings::hasSuffix(lower, "toc"))
        detach(&DArchive::untarInBackground);
    else
        detach(&DArchive::unzipInBackground);
}

void DArchive::detach(void (DArchive::*method)()) {
    auto job = self<DArchive>();
    auto thread = ns::make<ns::Thread>([job, method] { ((*job).*method)(); });
    thread->setName("DArchive");
    thread->start();
}

bool DArchive::tryNextUnarchiver() {
    if (!isUnrar_)
        detach(&DArchive::unrarInBackground);
    else if (!isUntar_)
        detach(&DArchive::untarInBackground);
    else if (!isUnzip_)
        detach(&DArchive::unzipInBackground);
    else
        return false;
    return true;
}

void DArchive::clearFolder() {
    darchive::clearNoSpace();
    darchive::removeTree(workFolder_);
}

void DArchive::unrarInBackground() {
    isUnrar_ = true;
    clearFolder();
    auto rar = ns::make<RarArchive>();
    rar->setDelegate(this);
    rar->setArchivePath(path_);
    rar->unrarFileTo(workFolder_, true, password_ ? password_->c_str() : nullptr);
}

void DArchive::untarInBackground() {
    isUntar_ = true;
    clearFolder();
    ns::Error error;
    if (!createFilesAndDirectoriesAtPath(workFolder_, path_, &error, this))
        ErrorMessage(error.code() == TarTooFarErrorCode ? darchive::tooFarMessage() : cantExtract());
    else
        succeed();
}

void DArchive::unzipInBackground() {
    isUnzip_ = true;
    clearFolder();
    auto zip = ns::make<Zolvex>();
    zip->setDelegate(this);
    if (!zip->UnzipOpenFile(path_)) {
        ErrorMessage(cantExtract());
        return;
    }
    if ((!password_ || password_->empty()) && zip->isNeedPassword()) {
        zip->UnzipCloseFile();
        NeedPassword();
        return;
    }
    zip->setPassword(password_.value_or(""));
    std::error_code ec;
    std::filesystem::create_directories(workFolder_, ec);
    bool ok = std::filesystem::is_directory(workFolder_) && zip->UnzipFileTo(workFolder_, true);
    zip->UnzipCloseFile();
    if (ok)
        succeed();
    else
        ErrorMessage(zip->expandedTooFar() ? darchive::tooFarMessage() : cantExtract());
}

void DArchive::VolumeNotFound(const std::string& volumeName) {
    ErrorMessage(ns::localized("Volume not found", "Trovane") + ".\n " + volumeName);
}

void DArchive::NeedPassword() { ErrorMessage(DArchiveNeedPasswordMessage); }

void DArchive::ErrorMessage(const std::string& message) {
    // Only the working folder is ever this job's own: the destination appears when whole.
    darchive::removeTree(workFolder_);
    if (message == cantExtract() && darchive::noSpaceNoted()) {
        // Another extractor would only fill the disk again.
        callBack(false, darchive::diskFullMessage());
        return;
    }
    if (message == cantExtract() && tryNextUnarchiver()) return;
    callBack(false, message);
}

void DArchive::ExtractProgress(float fraction) {
    if (!target_ || delivered_) return;
    auto target = target_;
    ns::performOnMainThread([target, fraction] { target->extractProgress(ns::Value(static_cast<double>(fraction))); },
                            true);
}

void DArchive::Complete() { succeed(); }

void DArchive::succeed() {
    if (delivered_) return;
    std::error_code ec;
    std::filesystem::create_directories(workFolder_, ec);
    if (!darchive::publishWorkingFolder(workFolder_, folder_)) {
        ns::log("DArchive: {}: the unpacked files could not be moved to {}", path_, folder_);
        callBack(false, cantExtract());
        return;
    }
    callBack(true, std::nullopt);
}

bool DArchive::OverWriteOperation(const std::string&) { return true; }

void DArchive::callBack(bool success, const std::optional<std::string>& message) {
    // One outcome per job, whatever an extractor reports after it.
    if (delivered_.exchange(true)) return;
    if (!success) ns::log("DArchive: {} failed: {}", path_, message.value_or(""));
    auto job = self<DArchive>();
    ns::performOnMainThread(
        [job, success, message] {
            if (job->target_) job->target_->extractCompleted(success, job->folder_, message);
            job->target_.reset();
        },
        false);
}
