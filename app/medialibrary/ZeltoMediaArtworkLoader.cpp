#include "medialibrary/ZeltoMediaArtworkLoader.h"

#include <chrono>
#include <map>
#include <thread>

#include "core/BPUtils.h"
#include "core/ZQServiceHosts.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Assert.h"
#include "foundation/JSON.h"
#include "foundation/Localized.h"
#include "foundation/Perform.h"
#include "foundation/PercentEscapes.h"
#include "foundation/RegularExpression.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/URLConnection.h"
#include "medialibrary/ZeltoMediaServiceHosts.h"

namespace {

using RequestRef = std::shared_ptr<ZeltoMediaArtworkLoader::Request>;

constexpr const char* kBrowserAgent = "Mozilla/5.0";

// A synchronous GET that fails on anything but a whole 2xx answer within limit.
// agent: the User-Agent to send, or empty for the connection's own.
std::optional<ns::Bytes> fetch(const std::string& address, const std::string& agent, std::size_t limit,
                               ns::Error& error) {
    auto url = ns::URL::URLWithString(address);
    if (!BPUtils::isWebURL(url)) {
        error = ZeltoMediaArtworkLoader::error("Failed");
        return std::nullopt;
    }
    auto request = ns::MutableURLRequest::requestWithURL(url);
    if (!agent.empty()) request->setValue(agent, "User-Agent");
    ns::Ref<ns::URLResponse> response;
    ns::Error failure;
    auto body = ns::URLConnection::sendSynchronousRequest(request, &response, &failure);
    if (!body) {
        error = failure;
        return std::nullopt;
    }
    auto http = ns::cast<ns::HTTPURLResponse>(response);
    if (http && (http->statusCode() < 200 || http->statusCode() > 299)) {
        error = ns::Error(ZeltoMediaArtworkLoaderErrorDomain, -1,
                          ns::Value::dict({{ns::LocalizedDescriptionKey, ns::localized("Failed", "ZeltoMedia")},
                                           {"statusCode", http->statusCode()}}));
        return std::nullopt;
    }
    if (body->size() > limit) {
        error = ZeltoMediaArtworkLoader::error("Failed");
        return std::nullopt;
    }
    return body;
}

ns::Value fetchJSON(const std::string& address, const std::string& agent, ns::Error& error) {
    auto body = fetch(address, agent, ZeltoMediaArtworkLoader::kMaxAnswerSize, error);
    return body ? ZeltoMediaArtworkLoader::parseJSON(*body) : ns::Value();
}

// The image at address; a failed download or data that is no image records its error.
ns::Ref<ui::Image> fetchImage(const std::string& address, const std::string& agent, ns::Error& error) {
    auto body = fetch(address, agent, ZeltoMediaArtworkLoader::kMaxImageSize, error);
    if (!body) return nullptr;
    auto image = body->empty() ? nullptr : ui::Image::imageWithData(*body);
    if (!image) error = ZeltoMediaArtworkLoader::error("Invalid image data");
    return image;
}

const std::map<char32_t, const char*>& latinLetters() {
    static const std::map<char32_t, const char*> table = {
        {0x430, "a"}, {0x431, "b"},  {0x432, "v"},  {0x433, "g"},   {0x434, "d"},  {0x435, "e"},  {0x436, "zh"},
        {0x437, "z"}, {0x438, "i"},  {0x439, "j"},  {0x43A, "k"},   {0x43B, "l"},  {0x43C, "m"},  {0x43D, "n"},
        {0x43E, "o"}, {0x43F, "p"},  {0x440, "r"},  {0x441, "s"},   {0x442, "t"},  {0x443, "u"},  {0x444, "f"},
        {0x445, "h"}, {0x446, "ts"}, {0x447, "ch"}, {0x448, "sh"},  {0x449, "sch"}, {0x44A, "\""}, {0x44B, "y"},
        {0x44C, "'"}, {0x44D, "e"},  {0x44E, "yu"}, {0x44F, "ya"},  {0x451, "yo"},
    };
    return table;
}

} // namespace

ns::Error ZeltoMediaArtworkLoader::error(const char* description) {
    return ns::Error(ZeltoMediaArtworkLoaderErrorDomain, -1, ns::localized(description, "ZeltoMedia"));
}

ZeltoMediaArtworkLoader::ZeltoMediaArtworkLoader() = default;

ZeltoMediaArtworkLoader::~ZeltoMediaArtworkLoader() {
    ns::Ref<ns::Thread> thread;
    {
        std::lock_guard l(lock_);
        thread = thread_;
    }
    if (thread) {
        queueCondition_.lock();
        stopping_ = true;
        thread->cancel();
        queueCondition_.broadcast();
        queueCondition_.unlock();
        while (!thread->isFinished()) thread->waitUntilFinished(0.1);
    }
    queueCondition_.lock();
    auto left = std::move(queue_);
    queue_.clear();
    queueCondition_.unlock();
    for (auto& r : left)
        if (r->block) r->block(r->title, r->artist, nullptr, error("Canceled"));
}

ns::Ref<ZeltoMediaArtworkLoader> ZeltoMediaArtworkLoader::sharedLoader() {
    return ns::Singleton<ZeltoMediaArtworkLoader>::get();
}

std::int32_t ZeltoMediaArtworkLoader::mode() const {
    std::lock_guard l(lock_);
    return mode_;
}

void ZeltoMediaArtworkLoader::setMode(std::int32_t mode) {
    NS_ASSERT(mode == ZeltoMediaArtworkLoaderDiscogsMode || mode == ZeltoMediaArtworkLoaderMixedMode);
    std::lock_guard l(lock_);
    mode_ = mode;
}

bool ZeltoMediaArtworkLoader::requestCoverForTitle(const std::optional<std::string>& title,
                                                   const std::optional<std::string>& artist,
                                                   const std::optional<std::string>& album, CompletionBlock block) {
    if (!title || !artist || !block) return false;
    {
        std::lock_guard l(lock_);
        if (!thread_) {
            // The loader outlives its thread: the destructor waits for it.
            thread_ = ns::make<ns::Thread>([this] { queue(); });
            thread_->setName("ZeltoMediaArtworkLoader");
            thread_->start();
        }
    }
    auto r = std::make_shared<Request>();
    r->mode = mode();
    r->title = *title;
    r->artist = *artist;
    r->album = album;
    r->block = std::move(block);
    enqueue(std::move(r));
    return true;
}

void ZeltoMediaArtworkLoader::enqueue(std::shared_ptr<Request> request) {
    queueCondition_.lock();
    if (singleRequestMode())
        for (auto& waiting : queue_) waiting->cancel = true;
    queue_.push_back(std::move(request));
    queueCondition_.signal();
    queueCondition_.unlock();
}

ns::Value ZeltoMediaArtworkLoader::parseJSON(const ns::Bytes& data) {
    ns::Error error;
    ns::Value v = ns::JSON::parse(data, &error);
    return error.code() != 0 ? ns::Value() : v;
}

void ZeltoMediaArtworkLoader::complete(const std::shared_ptr<Request>& request) {
    ns::assertMainThread();
    auto block = std::move(request->block);
    request->block = nullptr;
    if (block) block(request->title, request->artist, request->image, request->image ? ns::Error() : request->error);
}

void ZeltoMediaArtworkLoader::queue() {
    for (;;) {
        queueCondition_.lock();
        while (queue_.empty() && !stopping_) queueCondition_.wait();
        if (stopping_) {
            queueCondition_.unlock();
            return;
        }
        auto r = queue_.front();
        queue_.pop_front();
        queueCondition_.unlock();

        if (r->cancel) {
            r->error = error("Failed");
            ns::performOnMainThread([r] { complete(r); }, false);
            continue;
        }
        process(r);
    }
}

void ZeltoMediaArtworkLoader::process(const std::shared_ptr<Request>& r) {
    r->error = error("Failed");
    std::string title = r->titleLowercased.value_or(r->title);
    std::string artist = r->artistLowercased.value_or(r->artist);
    if (r->mode == ZeltoMediaArtworkLoaderMixedMode) {
        processMixed(*r, title, artist);
    } else if (r->mode == ZeltoMediaArtworkLoaderDiscogsMode) {
        // Replaced by its lower-cased copy, which completes in its stead.
        if (!processDiscogs(r, title, artist)) return;
    }
    ns::performOnMainThread([r] { complete(r); }, false);
}

void ZeltoMediaArtworkLoader::processMixed(Request& r, const std::string& title, const std::string& artist) {
    bool gaveUp = false;
    if (r.album && coverFromMusicBrainz(r, artist, *r.album, gaveUp)) return;
    std::string siteArtist = isWindows1251(artist) ? transliterate(artist) : artist;
    std::string siteTitle = isWindows1251(title) ? transliterate(title) : title;
    coverFromAlbumArtSite(r, siteArtist, siteTitle);
}

std::string ZeltoMediaArtworkLoader::applicationUserAgent() {
    auto bundle = ns::Bundle::mainBundle();
    std::string name = bundle->objectForInfoDictionaryKey("CFBundleName").asString();
    if (name.empty()) name = "Trovane";
    std::string version = bundle->shortVersion();
    return name + "/" + (version.empty() ? "1.0" : version) + " ( " + ZQServiceHosts::makerServerURL("/Nuvalk/support/") +
           " )";
}

void ZeltoMediaArtworkLoader::waitForMusicBrainzTurn() {
    // The service asks for at most one request a second from an application.
    if (lastMusicBrainzRequest_) {
        double due = *lastMusicBrainzRequest_ + kMusicBrainzInterval;
        while (!stopping_ && ns::Clock::monotonic() < due)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    lastMusicBrainzRequest_ = ns::Clock::monotonic();
}

bool ZeltoMediaArtworkLoader::coverFromMusicBrainz(Request& r, const std::string& artist, const std::string& album,
                                                   bool& gaveUp) {
    std::string search = ZeltoMediaServiceHosts::musicBrainzURL() + "/ws/2/release/?query=%22" +
                         ns::strings::addingPercentEscapes(album) + "%22+artist:%22" +
                         ns::strings::addingPercentEscapes(artist) + "%22&fmt=json";
    ns::Value answer;
    waitForMusicBrainzTurn();
    try {
        ns::Error ignored;
        answer = fetchJSON(search, applicationUserAgent(), ignored);
    } catch (const std::exception&) {
        answer = ns::Value();
    }
    const ns::Value& releases = answer["releases"];
    if (!releases.isArray()) return false;
    for (auto& release : releases.asArray()) {
        const ns::Value& id = release["id"];
        if (!id.isString() || id.asString().empty()) continue;
        // The id goes into the path as one escaped segment, whatever it holds.
        ns::Error ignored;
        ns::Value covers = fetchJSON(ZeltoMediaServiceHosts::coverArtArchiveURL() + "/release/" +
                                         ns::strings::percentEncode(id.asString()),
                                     "", ignored);
        const ns::Value& images = covers["images"];
        if (!images.isArray()) continue;
        std::string address;
        bool found = false;
        for (auto& entry : images.asArray()) {
            if (entry["image"].isString()) {
                address = entry["image"].asString();
                found = true;
                break;
            }
        }
        if (!found) continue;
        if (!BPUtils::isWebURL(ns::URL::URLWithString(address))) continue;
        if (auto image = fetchImage(address, "", r.error)) {
            r.image = image;
            return true;
        }
        gaveUp = true;
        return false;
    }
    return false;
}

bool ZeltoMediaArtworkLoader::coverFromAlbumArtSite(Request& r, const std::string& artist, const std::string& title) {
    static const auto links = ns::RegularExpression::regularExpressionWithPattern(
        R"re(<a\s+?href="([^"]+?)"\s+?title="[^"]+?"\s+?class="thickbox")re",
        ns::RegularExpressionCaseInsensitive | ns::RegularExpressionDotMatchesLineSeparators);
    std::string key = ns::strings::addingPercentEscapes(artist) + "+-+" + ns::strings::addingPercentEscapes(title);
    for (const char* field : {"searchkey", "skey"}) {
        std::string address = ZeltoMediaServiceHosts::albumArtSiteURL() + "/index.php?" + field + "=" + key +
                              "&itempage=1&newsearch=1&searchindex=Music";
        auto body = fetch(address, "", kMaxAnswerSize, r.error);
        if (!body) continue;
        std::string page(body->begin(), body->end());
        if (!ns::strings::isValidUTF8(page)) {
            r.error = error("Failed");
            continue;
        }
        if (!links) continue;
        for (auto& match : links->matchesInString(page)) {
            if (auto image = fetchImage(match.stringAtIndex(1), "", r.error)) {
                r.image = image;
                return true;
            }
        }
    }
    return false;
}

bool ZeltoMediaArtworkLoader::processDiscogs(const std::shared_ptr<Request>& request, const std::string& title,
                                             const std::string& artist) {
    Request& r = *request;
    std::string host = ZeltoMediaServiceHosts::discogsURL();
    std::string search =
        host + ns::strings::addingPercentEscapes("/database/search?q=" + title + "&type=master&artist=" + artist);
    ns::Value answer = fetchJSON(search, kBrowserAgent, r.error);
    std::string address;
    if (answer.isDict()) {
        const ns::Value& results = answer["results"];
        if (!results.isArray()) return true;
        for (auto& result : results.asArray()) {
            if (!result.isDict() || !(result["id"].isInteger() || result["id"].isReal())) continue;
            ns::Value master = fetchJSON(host + "/masters/" + std::to_string(result["id"].asInt()), kBrowserAgent, r.error);
            if (!master.isDict() || !master["images"].isArray()) continue;
            for (auto& image : master["images"].asArray()) {
                if (image.isDict() && image["type"].isString() && image["type"].asString() == "primary" &&
                    image["uri"].isString()) {
                    address = image["uri"].asString();
                    break;
                }
            }
            if (!address.empty()) break;
        }
    }
    if (!address.empty())
        if (auto image = fetchImage(address, kBrowserAgent, r.error)) r.image = image;
    if (r.image) return true;
    if (!r.titleLowercased && !r.artistLowercased) {
        std::string lowTitle = ns::strings::lowercase(r.title), lowArtist = ns::strings::lowercase(r.artist);
        if (lowTitle != r.title || lowArtist != r.artist) {
            auto retry = std::make_shared<Request>(r);
            retry->titleLowercased = lowTitle;
            retry->artistLowercased = lowArtist;
            retry->cancel = false;
            retry->image = nullptr;
            retry->error = ns::Error();
            r.block = nullptr;
            enqueue(std::move(retry));
            return false;
        }
    }
    return true;
}

bool ZeltoMediaArtworkLoader::isWindows1251(const std::string& text) {
    std::size_t collected = 0, hits = 0;
    for (char16_t c : ns::strings::toUTF16(text)) {
        if (c == 0 || collected >= 1024) break;
        if (c < 128 || c > 255) continue;
        ++collected;
        if (c == 0xE0 || c == 0xE5 || c == 0xE8 || c == 0xEE) ++hits;
    }
    if (collected == 0) return false;
    // The four letters' shares, each as a percentage, added up.
    return hits * 100.0 / static_cast<double>(collected) > 20.0;
}

std::string ZeltoMediaArtworkLoader::transliterate(const std::string& text) {
    std::string out;
    auto& table = latinLetters();
    for (char32_t c : ns::strings::toUTF32(ns::strings::lowercase(text))) {
        auto it = table.find(c);
        out += it != table.end() ? std::string(it->second) : ns::strings::fromCodePoint(c);
    }
    return out;
}
