#include "DownloadTestSupport.h"

#include <cstdlib>
#include <fstream>

#include "foundation/Digest.h"
#include "support/PatternFile.h"
#include "support/RunLoopHelpers.h"

namespace dltest {

namespace {
const char* kNames[] = {DOWNLOADMANAGER_UPDATE_UI_NOTIFICATION,  DOWNLOADMANAGER_STARTED_SINGLE_DOWNLOAD,
                        DOWNLOADMANAGER_STOPPED_SINGLE_DOWNLOAD, DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD,
                        DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, DOWNLOADMANAGER_DOWNLOAD_SIZE_DETECTED,
                        BPDownloadFileHandleOperationExceptionNotification};

std::string shortName(const std::string& n) {
    std::string prefix = "DOWNLOADMANAGER_";
    std::string s = n.rfind(prefix, 0) == 0 ? n.substr(prefix.size()) : n;
    if (s == "UPDATE_UI_NOTIFICATION") return "UPDATE_UI";
    auto pos = s.find("_SINGLE_DOWNLOAD");
    if (pos != std::string::npos) s = s.substr(0, pos);
    return s;
}
} // namespace

NotificationLog::NotificationLog() {
    for (const char* n : kNames)
        tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
            n, ns::Value(), [this](const ns::Notification& note) {
                entries.push_back({note.name, note.object, note.userInfo});
            }));
}

NotificationLog::~NotificationLog() {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
}

std::vector<std::string> NotificationLog::names(bool withUpdates) const {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        std::string s = shortName(e.name);
        if (s == "UPDATE_UI") {
            if (!withUpdates) continue;
            s += " " + std::to_string(e.object.asInt(-1));
        }
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> NotificationLog::namesFor(const ns::Ref<BPDownload>& d) const {
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (e.object.isObject() && e.object.asObject().get() == d.get()) out.push_back(shortName(e.name));
    return out;
}

ns::Ref<RecordingServices> installServices() {
    auto s = ns::make<RecordingServices>();
    BPDownloadServices::setShared(s);
    return s;
}

std::string writePatternFile(const std::string& path, std::int64_t size) {
    return support::writePatternFile(path, size, 0x9E3779B97F4A7C15ull ^ std::uint64_t(size));
}

std::string sha1OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    ns::Digest digest(ns::Digest::Algorithm::SHA1);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        if (in.gcount() > 0) digest.update(buf.data(), std::size_t(in.gcount()));
    }
    return digest.finishHex();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool runUntilSettled(const ns::Ref<BPDownload>& d, double seconds) {
    return support::runUntil(
        [&] { return d->status() != BPDownloadStatusWaiting && d->status() != BPDownloadStatusActive; }, seconds);
}

std::int64_t bigTestBytes(std::int64_t defaultMB) {
    std::int64_t mb = defaultMB;
#if defined(__SANITIZE_ADDRESS__)
    mb = std::min<std::int64_t>(mb, 16);
#endif
    if (const char* env = std::getenv("TROVANE_BIG_TEST_MB")) {
        long long v = std::atoll(env);
        if (v > 0) mb = v;
    }
    return mb * 1024 * 1024;
}

} // namespace dltest
