#include "downloads/logic/BPM3U8Download.h"

#include <unistd.h>

#include "downloads/logic/BPDownloadManager.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"

namespace {
constexpr const char* kErrorDomain = "BPM3U8DownloadErrorDomain";

ns::Error downloadError(const std::string& description) {
    ns::Value info = ns::Value::dict();
    info[ns::LocalizedDescriptionKey] = description;
    return ns::Error(kErrorDomain, 1, info);
}
} // namespace

BPM3U8Download::~BPM3U8Download() { dropProcessor(); }

void BPM3U8Download::initWithM3U8URL(const std::string& url, const std::string& fileName,
                                     const std::string& saveDirectory) {
    beginNew(saveDirectory, fileName);
    URL_ = url;
    saveState();
}

ns::Value BPM3U8Download::currentState() const {
    ns::Value state = BPMultipleDownload::currentState();
    if (partsInSideFile())
        state["downloadsFile"] = ns::strings::lastPathComponent(partsFilePath());
    else if (m3u8Content_)
        state["m3u8Content"] = *m3u8Content_;
    if (!URL_.empty()) state["URL"] = URL_;
    if (!segmentFolder_.empty()) state["segmentFolder"] = relativePath(segmentFolder_);
    return state;
}

void BPM3U8Download::saveState() {
    if (partsInSideFile() && !partsFileWritten_ && !restoreFilePath_.empty()) {
        // Written once per parts list, before the state file that names it.
        ns::Value side = ns::Value::dict();
        side["downloads"] = storedParts();
        if (m3u8Content_) side["m3u8Content"] = *m3u8Content_;
        ns::Error error;
        if (ns::PropertyList::writeFile(side, partsFilePath(), ns::PropertyList::Format::Binary, &error))
            partsFileWritten_ = true;
        else
            ns::log("BPM3U8Download: cannot write {}: {}", partsFilePath(), error.description());
    }
    BPMultipleDownload::saveState();
}

void BPM3U8Download::deleteStateFile() const {
    BPMultipleDownload::deleteStateFile();
    auto& fm = ns::FileManager::defaultManager();
    if (!restoreFilePath_.empty() && fm.fileExistsAtPath(partsFilePath())) fm.removeItemAtPath(partsFilePath());
}

void BPM3U8Download::deleteTemporaryFiles() const {
    BPMultipleDownload::deleteTemporaryFiles();
    // Only an emptied folder goes: whatever else is in it is not ours to delete.
    if (!segmentFolder_.empty()) ::rmdir(segmentFolder_.c_str());
}

bool BPM3U8Download::restoreState(const std::string& path) {
    ns::Value state = ns::PropertyList::readFile(path);
    if (!state.isDict() || !state["URL"].isString()) return false;
    std::string unfinished = unfinishedFolder();
    if (state["segmentFolder"].isString()) {
        segmentFolder_ = absolutePath(state["segmentFolder"].asString());
        if (!isInside(segmentFolder_, unfinished)) return false;
    }
    ns::Value side;
    if (state.contains("downloadsFile")) {
        std::string name = state["downloadsFile"].asString();
        if (name.empty() || name.find('/') != std::string::npos) return false;
        side = ns::PropertyList::readFile(ns::strings::appendingPathComponent(ns::strings::deletingLastPathComponent(path), name));
        if (!side.isDict() || !side["downloads"].isArray()) return false;
        state["downloads"] = side["downloads"];
    }
    if (!readState(state, path, segmentFolder_)) return false;
    partsFileWritten_ = side.isDict();
    URL_ = state["URL"].asString();
    const ns::Value& content = side.isDict() ? side["m3u8Content"] : state["m3u8Content"];
    if (content.isString()) m3u8Content_ = content.asString();
    if (!downloads_.empty())
        if (auto size = sizeOfFile(downloads_[std::size_t(index_)]["tmpFilePath"].asString())) downloadedSize_ = *size;
    if (status_ == BPDownloadStatusActive) {
        start();
        // start does not announce a status that already was 1.
        if (status_ == BPDownloadStatusActive)
            ns::NotificationCenter::defaultCenter().post(DOWNLOADMANAGER_STARTED_SINGLE_DOWNLOAD,
                                                         ns::Value(self<BPDownload>()));
    }
    return true;
}

void BPM3U8Download::dropProcessor() {
    if (!m3u8Processor_) return;
    auto p = std::move(m3u8Processor_);
    m3u8Processor_ = nullptr;
    p->setDelegate(nullptr);
    p->stop();
}

void BPM3U8Download::start() {
    if (!downloads_.empty()) {
        startPart();
        return;
    }
    m3u8Content_.reset();
    error_.reset();
    changeStatus(BPDownloadStatusActive);
    if (status_ != BPDownloadStatusActive) return;
    dropProcessor();
    m3u8Processor_ = ns::make<BPM3U8Processor>(URL_);
    m3u8Processor_->setDelegate(this);
    auto keep = self<BPDownload>();
    auto processor = m3u8Processor_;
    processor->process();
}

void BPM3U8Download::stop() {
    BPMultipleDownload::stop();
    dropProcessor();
}

void BPM3U8Download::freeze() {
    BPMultipleDownload::freeze();
    dropProcessor();
}

void BPM3U8Download::forceRestart() {
    if (status_ != BPDownloadStatusStopped && status_ != BPDownloadStatusError) return;
    partsFileWritten_ = false;
    auto& fm = ns::FileManager::defaultManager();
    if (!restoreFilePath_.empty() && fm.fileExistsAtPath(partsFilePath())) fm.removeItemAtPath(partsFilePath());
    BPMultipleDownload::forceRestart();
}

std::string BPM3U8Download::makeSegmentFolder(ns::Error* error) {
    auto& fm = ns::FileManager::defaultManager();
    std::string unfinished = unfinishedFolder();
    // When this fails, making the segment folder below fails too and says why.
    if (ns::Error folderError; !fm.createDirectoryAtPath(unfinished, true, &folderError))
        ns::log("BPM3U8Download: cannot create {}: {}", unfinished, folderError.description());
    if (!segmentFolder_.empty() && fm.fileExistsAtPath(segmentFolder_)) return segmentFolder_;
    std::string base = ns::strings::deletingPathExtension(saveFileName_);
    std::string folder = uniqueFolderPath(ns::strings::appendingPathComponent(unfinished, safeFileName(base)));
    if (!fm.createDirectoryAtPath(folder, false, error)) return "";
    return folder;
}

void BPM3U8Download::m3u8ProcessorReady(BPM3U8Processor& processor, const ns::Value& userInfo) {
    if (&processor != m3u8Processor_.get()) return;
    auto keep = self<BPDownload>();
    auto held = m3u8Processor_; // it is inside its own callback
    dropProcessor();
    ns::Error folderError;
    std::string folder = makeSegmentFolder(&folderError);
    if (folder.empty()) {
        changeStatus(BPDownloadStatusError, folderError);
        return;
    }
    segmentFolder_ = folder;
    m3u8Content_ = userInfo["m3u8"].asString();
    downloads_.clear();
    partsFileWritten_ = false;
    const auto& links = userInfo["links"].asArray();
    const auto& files = userInfo["files"].asArray();
    downloads_.reserve(links.size() + files.size());
    // The playlists made here (a variant and its renditions) are written at once.
    for (const auto& file : files) {
        ns::Value part = ns::Value::dict();
        part["URL"] = file["URL"];
        part["fileName"] = safeFileName(file["fileName"].asString());
        part["tmpFilePath"] = ns::strings::appendingPathComponent(folder, part["fileName"].asString());
        part["written"] = true;
        ns::Error error;
        if (!ns::DataIO::writeText(part["tmpFilePath"].asString(), file["text"].asString(), true, &error)) {
            changeStatus(BPDownloadStatusError, error);
            return;
        }
        downloads_.push_back(std::move(part));
    }
    for (const auto& link : links) {
        ns::Value part = link;
        // Names are unique within a playlist, and the folder is this download's own.
        part["fileName"] = safeFileName(link["fileName"].asString());
        part["tmpFilePath"] = ns::strings::appendingPathComponent(folder, part["fileName"].asString());
        downloads_.push_back(std::move(part));
    }
    index_ = 0;
    savedIndex_ = 0;
    fileSize_ = 0;
    saveState();
    start();
}

void BPM3U8Download::m3u8ProcessorError(BPM3U8Processor& processor, const std::optional<ns::Error>& error) {
    if (&processor != m3u8Processor_.get()) return;
    auto keep = self<BPDownload>();
    auto held = m3u8Processor_;
    dropProcessor();
    // No error object is announced: a playlist that cannot be resolved is no
    // connection problem. The reason stays with the download.
    failQuietly(error ? downloadError(error->localizedDescription())
                      : downloadError("The playlist could not be resolved"));
}
