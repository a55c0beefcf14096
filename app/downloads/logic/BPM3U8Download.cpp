#include "downloads/logic/BPM3U8Download.h"

#include "downloads/logic/BPDownloadManager.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"

BPM3U8Download::~BPM3U8Download() { dropProcessor(); }

void BPM3U8Download::initWithM3U8URL(const std::string& url, const std::string& fileName,
                                     const std::string& saveDirectory) {
    beginNew(saveDirectory, fileName);
    URL_ = url;
    saveState();
}

ns::Value BPM3U8Download::currentState() const {
    ns::Value state = BPMultipleDownload::currentState();
    if (m3u8Content_) state["m3u8Content"] = *m3u8Content_;
    if (!URL_.empty()) state["URL"] = URL_;
    return state;
}

bool BPM3U8Download::restoreState(const std::string& path) {
    ns::Value state = ns::PropertyList::readFile(path);
    if (!readState(state, path) || !state["URL"].isString()) return false;
    URL_ = state["URL"].asString();
    if (state["m3u8Content"].isString()) m3u8Content_ = state["m3u8Content"].asString();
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

void BPM3U8Download::m3u8ProcessorReady(BPM3U8Processor& processor, const ns::Value& userInfo) {
    if (&processor != m3u8Processor_.get()) return;
    auto keep = self<BPDownload>();
    auto held = m3u8Processor_; // it is inside its own callback
    dropProcessor();
    m3u8Content_ = userInfo["m3u8"].asString();
    downloads_.clear();
    const auto& links = userInfo["links"].asArray();
    downloads_.reserve(links.size());
    std::string folder = unfinishedFolder();
    ns::FileManager::defaultManager().createDirectoryAtPath(folder, true);
    for (const auto& link : links) {
        ns::Value part = link;
        part["tmpFilePath"] = newPartTempFile(link["fileName"].asString(), folder);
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
    if (error) ns::log("BPM3U8Download {}: {}", saveFileName_, error->localizedDescription());
    // No error object: a playlist that cannot be resolved is no connection problem.
    changeStatus(BPDownloadStatusError);
}
