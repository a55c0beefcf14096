#include "medialibrary/ZeltoMediaReadAhead.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>

#include "ffmpeg/FFmpegLibraries.h"
#include "foundation/Singletons.h"
#include "media/AssetImageGenerator.h"
#include "media/URLAsset.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaArtwork.h"
#include "uikit/Image.h"

ZeltoMediaReadAhead& ZeltoMediaReadAhead::shared() {
    static ZeltoMediaReadAhead* instance = [] {
        static ZeltoMediaReadAhead r;
        // A test's paths are not the next test's.
        ns::Singletons::registerReset([] { r.cancelAll(); });
        return &r;
    }();
    return *instance;
}

ZeltoMediaReadAhead::~ZeltoMediaReadAhead() {
    {
        std::lock_guard l(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
}

std::size_t ZeltoMediaReadAhead::workerCount() {
    // A few cores: the main thread applies while these read, and the machine
    // has other work to do.
    unsigned n = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(n / 2, 2, 6);
}

ZeltoMediaVideoFacts ZeltoMediaReadAhead::readVideoFacts(const std::string& path) {
    ZeltoMediaVideoFacts f;
    // One open and probe of the file serves the asset and its frame.
    auto asset = av::URLAsset::assetForFrameWithPath(path);
    if (!asset || !asset->isReadable()) return f;
    f.readable = true;
    double s = asset->duration().seconds();
    f.duration = std::isfinite(s) && s > 0 ? s : 0;
    auto generator = av::AssetImageGenerator::assetImageGeneratorWithAsset(asset);
    generator->setAppliesPreferredTrackTransform(true);
    ns::Error error;
    auto frame = generator->copyCGImageAtTime(av::Time::makeWithSeconds(f.duration / 2, 600), nullptr, &error);
    if (!frame) return f;
    auto image = ui::Image::imageWithCGImage(frame);
    f.artwork = ui::PNGRepresentation(image);
    // The thumbnail from the frame's own pixels: the PNG holds the same ones.
    if (!f.artwork.empty()) f.thumb = ZeltoMediaArtwork::thumbnailPNG(image);
    return f;
}

void ZeltoMediaReadAhead::readVideo(const std::string& path) {
    std::lock_guard l(mutex_);
    if (stop_ || entries_.count(path)) return;
    if (workers_.empty()) {
        // FFmpeg's libraries are opened on this thread before any worker starts,
        // so what their dependencies allocate as they load is not tied to a
        // worker thread that ends.
        ffmpeg::load();
        for (std::size_t i = 0; i < workerCount(); ++i) workers_.emplace_back([this] { work(); });
    }
    entries_[path].generation = generation_;
    waiting_.push_back(path);
    wake_.notify_one();
}

void ZeltoMediaReadAhead::work() {
    pthread_setname_np(pthread_self(), "ZeltoReadAhead");
    std::unique_lock l(mutex_);
    while (true) {
        wake_.wait(l, [this] { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        std::string path = std::move(waiting_.front());
        waiting_.pop_front();
        auto it = entries_.find(path);
        if (it == entries_.end() || it->second.state != State::Waiting) continue;
        it->second.state = State::Reading;
        std::uint64_t generation = it->second.generation;
        l.unlock();
        ns::Date before, after;
        std::uint64_t sizeBefore = 0, sizeAfter = 0;
        bool statBefore = ZeltoMediaUtils::fileFacts(path, &before, &sizeBefore);
        ZeltoMediaVideoFacts facts = readVideoFacts(path);
        bool statAfter = ZeltoMediaUtils::fileFacts(path, &after, &sizeAfter);
        l.lock();
        it = entries_.find(path);
        if (it == entries_.end() || it->second.generation != generation) continue;
        it->second.state = State::Done;
        it->second.unchanged = statBefore && statAfter && before == after && sizeBefore == sizeAfter;
        it->second.date = before;
        it->second.size = sizeBefore;
        it->second.facts = std::move(facts);
        done_.notify_all();
    }
}

std::optional<ZeltoMediaVideoFacts> ZeltoMediaReadAhead::takeVideo(const std::string& path, const ns::Date& date,
                                                                    std::uint64_t size) {
    std::unique_lock l(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end()) return std::nullopt;
    if (it->second.state == State::Waiting) {
        // Read by the caller now; the worker skips it.
        entries_.erase(it);
        return std::nullopt;
    }
    std::uint64_t generation = it->second.generation;
    done_.wait(l, [&] {
        auto e = entries_.find(path);
        return e == entries_.end() || e->second.generation != generation || e->second.state == State::Done;
    });
    it = entries_.find(path);
    if (it == entries_.end() || it->second.generation != generation) return std::nullopt;
    Entry entry = std::move(it->second);
    entries_.erase(it);
    if (!entry.unchanged || !(entry.date == date) || entry.size != size) return std::nullopt;
    return std::move(entry.facts);
}

void ZeltoMediaReadAhead::cancelAll() {
    std::lock_guard l(mutex_);
    ++generation_;
    waiting_.clear();
    entries_.clear();
    done_.notify_all();
}

std::size_t ZeltoMediaReadAhead::count() {
    std::lock_guard l(mutex_);
    return entries_.size();
}

bool ZeltoMediaReadAhead::isRead(const std::string& path) {
    std::lock_guard l(mutex_);
    auto it = entries_.find(path);
    return it != entries_.end() && it->second.state == State::Done;
}
