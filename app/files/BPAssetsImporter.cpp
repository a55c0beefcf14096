#include "files/BPAssetsImporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>

#include <fmt/format.h>

#include "files/DArchivePaths.h"
#include "foundation/Assert.h"
#include "foundation/Date.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "system/PhotoAlbum.h"

namespace {

// A new file of its own: never an existing file, never through a link. Names
// that clash (two assets in the same instant) get a counter.
int createUniqueFile(const std::string& folder, const std::string& stem, const std::string& ext, std::string& path) {
    for (int n = 0; n < 1000; ++n) {
        std::string name = n == 0 ? fmt::format("{}.{}", stem, ext) : fmt::format("{}-{}.{}", stem, n, ext);
        path = ns::strings::appendingPathComponent(folder, name);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

std::string BPAssetsImporter::extensionFromAssetURL(const std::string& assetURL) {
    std::string ext;
    auto at = assetURL.find("ext=");
    if (at != std::string::npos)
        for (char c : assetURL.substr(at + 4)) {
            if (c == '&' || c == '#') break;
            if (std::isalnum(static_cast<unsigned char>(c)) && ext.size() < 16) ext += c;
        }
    return ext.empty() ? "dat" : ext;
}

void BPAssetsImporter::importAssets(const std::vector<ns::Value>& assets, const std::string& folder) {
    ns::assertMainThread();
    if (assets.empty()) return;
    if (running_.exchange(true)) {
        ns::log("BPAssetsImporter: an import is already running");
        return;
    }
    assets_ = assets;
    assetsCount_ = assets.size();
    doneCount_ = 0;
    needStop_ = 0;
    album_ = sys::PhotoAlbum::sharedAlbum();
    importNext(folder);
}

void BPAssetsImporter::importNext(const std::string& folder) {
    auto self = this->self<BPAssetsImporter>();
    ns::dispatch::async(ns::dispatch::globalQueue(), [self, folder] {
        std::string url = self->assets_[self->doneCount_][kReferenceURLKey].asString();
        self->importSingleAsset(url, folder);
    });
}

std::string BPAssetsImporter::importSingleAsset(const std::string& assetURL, const std::string& folder) {
    std::string stem = fmt::format("{:f}", ns::Date::now().timeIntervalSinceReferenceDate());
    std::string ext = extensionFromAssetURL(assetURL);
    auto album = album_ ? album_ : sys::PhotoAlbum::sharedAlbum();
    auto asset = album->assetForURL(assetURL);
    if (!asset) {
        // The library does not know the asset: go on with the others.
        ns::log("BPAssetsImporter: no asset for {}", assetURL);
        skipAsset(folder);
        return "";
    }
    std::string path;
    int fd = createUniqueFile(folder, stem, ext, path);
    if (fd < 0) {
        ns::log("BPAssetsImporter: cannot create a file in {}", folder);
        endOnMainQueue();
        return "";
    }
    std::int64_t copied = 0;
    while (!needStop_) {
        auto block = album->readAsset(*asset, copied, kBlockSize);
        if (!block || block->empty()) break;
        if (!darchive::writeAll(fd, reinterpret_cast<const char*>(block->data()), block->size())) break;
        copied += static_cast<std::int64_t>(block->size());
    }
    ::close(fd);
    if (copied < asset->size) {
        ::unlink(path.c_str());
        endOnMainQueue();
        return path;
    }
    assetImported(path, folder);
    return path;
}

void BPAssetsImporter::assetImported(const std::string& path, const std::string& folder) {
    std::size_t done = ++doneCount_;
    if (done >= assetsCount_) {
        endOnMainQueue();
        return;
    }
    onMainQueue([](BPAssetsImporter& self, const std::string& p) {
        if (auto d = self.delegate()) d->assetImported(self, p);
    }, path);
    importNext(folder);
}

void BPAssetsImporter::skipAsset(const std::string& folder) {
    std::size_t done = ++doneCount_;
    if (done >= assetsCount_ || needStop_) endOnMainQueue();
    else importNext(folder);
}

void BPAssetsImporter::endOnMainQueue() {
    onMainQueue([](BPAssetsImporter& self, const std::string&) {
        self.running_ = false;
        if (auto d = self.delegate()) d->assetsImportingDone(self);
    }, "");
}

void BPAssetsImporter::onMainQueue(void (*call)(BPAssetsImporter&, const std::string&), std::string path) {
    auto self = this->self<BPAssetsImporter>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [self, call, path = std::move(path)] { call(*self, path); });
}
