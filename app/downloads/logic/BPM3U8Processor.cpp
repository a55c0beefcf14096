#include "downloads/logic/BPM3U8Processor.h"

#include <map>
#include <set>

#include "downloads/logic/BPDownload.h"
#include "foundation/ASCII.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "foundation/URL.h"

namespace {

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Escapes what a URL may not hold (spaces, quotes, non-ASCII), keeping "%" escapes.
std::string escapeInvalid(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::optional<std::string> resolve(const std::string& reference, const ns::Ref<ns::URL>& base) {
    auto u = ns::URL::URLWithString(reference, base);
    if (!u) u = ns::URL::URLWithString(escapeInvalid(reference), base);
    if (!u || !u->hasAuthority()) return std::nullopt;
    return u->absoluteString();
}

bool isMediaExtension(const std::string& ext) {
    static const std::set<std::string> media = {"ts",  "tsv", "tsa",  "aac",  "ac3",  "ec3",  "eac3", "mp3",
                                                "mp4", "m4s", "m4a",  "m4v",  "mov",  "fmp4", "cmfv", "cmfa",
                                                "cmft", "vtt", "webvtt", "mpg", "mpeg", "m2ts", "mts", "ogg",
                                                "webm", "mkv", "flac", "opus", "mp2", "m2t"};
    return media.count(ext) != 0;
}

// The value of a quoted attribute (URI="...") and where it sits in the line.
struct Attribute {
    std::size_t valueStart = std::string::npos, valueEnd = std::string::npos;
    std::string value;
};

Attribute findQuoted(const std::string& line, const char* name) {
    Attribute a;
    std::string key = std::string(name) + "=\"";
    std::size_t from = line.find(':');
    if (from == std::string::npos) return a;
    std::size_t pos = from;
    while ((pos = line.find(key, pos)) != std::string::npos) {
        char before = line[pos - 1];
        if (before == ':' || before == ',') break;
        pos += key.size();
    }
    if (pos == std::string::npos) return a;
    std::size_t start = pos + key.size();
    std::size_t end = line.find('"', start);
    if (end == std::string::npos) return a;
    a.valueStart = start;
    a.valueEnd = end;
    a.value = line.substr(start, end - start);
    return a;
}

// "n[@o]"; false when malformed.
bool parseByteRange(const std::string& text, std::int64_t& length, std::optional<std::int64_t>& offset) {
    auto num = [](const std::string& t, std::int64_t& out) {
        if (t.empty() || t.size() > 18) return false;
        std::int64_t x = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return false;
            x = x * 10 + (c - '0');
        }
        out = x;
        return true;
    };
    auto at = text.find('@');
    if (!num(trim(text.substr(0, at)), length) || length <= 0) return false;
    if (at != std::string::npos) {
        std::int64_t o = 0;
        if (!num(trim(text.substr(at + 1)), o)) return false;
        offset = o;
    }
    return true;
}

} // namespace

std::optional<std::string> BPM3U8Processor::pathExtensionForURL(const std::string& url) {
    auto u = ns::URL::URLWithString(url);
    if (!u) u = ns::URL::URLWithString(escapeInvalid(url));
    if (!u) return std::nullopt;
    return u->pathExtension();
}

namespace {

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    // A final newline does not make one more (empty) line.
    if (!lines.empty() && lines.back().empty() && !text.empty() && text.back() == '\n') lines.pop_back();
    return lines;
}

// The attributes of a tag line ("#TAG:A=1,B="x,y""), quotes removed.
std::map<std::string, std::string> attributesOf(const std::string& line) {
    std::map<std::string, std::string> out;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return out;
    std::size_t p = colon + 1;
    while (p < line.size()) {
        std::size_t eq = line.find('=', p);
        if (eq == std::string::npos) break;
        std::string name = trim(line.substr(p, eq - p));
        std::size_t q = eq + 1;
        std::string value;
        if (q < line.size() && line[q] == '"') {
            std::size_t end = line.find('"', q + 1);
            if (end == std::string::npos) end = line.size();
            value = line.substr(q + 1, end - q - 1);
            q = end + 1;
        } else {
            std::size_t end = line.find(',', q);
            if (end == std::string::npos) end = line.size();
            value = trim(line.substr(q, end - q));
            q = end;
        }
        out[name] = value;
        std::size_t comma = line.find(',', q);
        if (comma == std::string::npos) break;
        p = comma + 1;
    }
    return out;
}

// The tag line with its URI attribute replaced by name.
std::string withURI(const std::string& line, const std::string& name) {
    Attribute uri = findQuoted(line, "URI");
    if (uri.valueStart == std::string::npos) return line;
    return line.substr(0, uri.valueStart) + name + line.substr(uri.valueEnd);
}

// The attribute of a variant that names the group of a rendition type.
std::string groupAttributeFor(const std::string& type) {
    if (type == "AUDIO" || type == "VIDEO" || type == "SUBTITLES" || type == "CLOSED-CAPTIONS") return type;
    return "";
}

} // namespace

bool BPM3U8Processor::parseMaster(const std::vector<std::string>& lines, const ns::Ref<ns::URL>& base, Parsed& r) {
    // The first variant is followed.
    bool streamInf = false;
    std::string firstEntry, variantTag;
    for (const auto& raw : lines) {
        std::string line = trim(raw);
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (startsWith(line, "#EXT-X-STREAM-INF")) {
                if (!streamInf) variantTag = line;
                streamInf = true;
            }
            continue;
        }
        if (firstEntry.empty()) firstEntry = line;
        if (streamInf) {
            firstEntry = line;
            break;
        }
    }
    if (firstEntry.empty()) {
        r.error = "playlist without entries";
        return true;
    }
    auto firstURL = resolve(firstEntry, base);
    if (!firstURL) {
        r.error = "playlist entry is not a URL: " + firstEntry;
        return true;
    }
    if (!streamInf && ns::ascii::lowercased(pathExtensionForURL(*firstURL).value_or("")) != "m3u8") return false;
    r.ok = true;
    r.isMaster = true;
    r.variantURL = *firstURL;
    if (!streamInf) return true;

    // The local master: the chosen variant with the renditions of its groups.
    auto groups = attributesOf(variantTag);
    std::map<std::string, int> perType;
    bool variantWritten = false, variantNext = false;
    std::string& out = r.master;
    for (const auto& raw : lines) {
        std::string line = trim(raw);
        if (line.empty()) continue;
        if (line[0] != '#') {
            if (variantNext) {
                out += kLocalVariantName;
                out += '\n';
                variantWritten = true;
            }
            variantNext = false;
            continue;
        }
        if (startsWith(line, "#EXT-X-STREAM-INF")) {
            variantNext = !variantWritten && line == variantTag;
            if (variantNext) out += line + "\n";
            continue;
        }
        // Other variants' views and session data would reach out of the copy.
        if (startsWith(line, "#EXT-X-I-FRAME-STREAM-INF") || startsWith(line, "#EXT-X-SESSION-KEY") ||
            startsWith(line, "#EXT-X-SESSION-DATA") || startsWith(line, "#EXT-X-CONTENT-STEERING"))
            continue;
        if (startsWith(line, "#EXT-X-MEDIA:")) {
            auto media = attributesOf(line);
            std::string attribute = groupAttributeFor(media["TYPE"]);
            if (attribute.empty() || groups.count(attribute) == 0 || groups[attribute] != media["GROUP-ID"]) continue;
            auto uri = media.find("URI");
            if (uri == media.end()) {
                out += line + "\n"; // carried inside the variant's own stream
                continue;
            }
            auto url = resolve(uri->second, base);
            if (!url) {
                r.ok = false;
                r.error = "rendition URI is not a URL: " + uri->second;
                return true;
            }
            std::string type = ns::ascii::lowercased(media["TYPE"]);
            std::string prefix = type + std::to_string(perType[type]++);
            Rendition rendition;
            rendition.URL = *url;
            rendition.type = media["TYPE"];
            rendition.name = media["NAME"];
            rendition.playlistName = prefix + ".m3u";
            rendition.segmentPrefix = prefix + "-";
            r.renditions.push_back(rendition);
            out += withURI(line, rendition.playlistName) + "\n";
            continue;
        }
        out += line + "\n";
    }
    return true;
}

BPM3U8Processor::Parsed BPM3U8Processor::parse(const std::string& text, const std::string& baseURL, Naming* naming) {
    Parsed r;
    auto base = ns::URL::URLWithString(baseURL);
    if (!base) {
        r.error = "playlist URL is not a URL: " + baseURL;
        return r;
    }
    std::vector<std::string> lines = splitLines(text);
    if (parseMaster(lines, base, r)) return r;
    Naming ownNaming;
    parseMedia(lines, base, naming ? *naming : ownNaming, r);
    return r;
}

namespace {

// The attributes of an "#EXT-X-MAP" line other than URI and BYTERANGE, each led by a comma.
std::string otherMapAttributes(const std::string& line) {
    std::string out;
    std::string attrs = line.substr(11);
    std::size_t p = 0;
    while (p < attrs.size()) {
        std::size_t q = p;
        bool quoted = false;
        while (q < attrs.size() && (quoted || attrs[q] != ',')) {
            if (attrs[q] == '"') quoted = !quoted;
            ++q;
        }
        std::string attr = trim(attrs.substr(p, q - p));
        if (!attr.empty() && !startsWith(attr, "URI=") && !startsWith(attr, "BYTERANGE=")) out += "," + attr;
        p = q + 1;
    }
    return out;
}

// Writes the local copy of a media playlist line by line and gathers the links it names.
class MediaPlaylistWriter {
public:
    MediaPlaylistWriter(const ns::Ref<ns::URL>& base, BPM3U8Processor::Naming& naming, BPM3U8Processor::Parsed& r)
        : base_(base), naming_(naming), r_(r), out_(r.m3u8) {}

    // Each returns false once the playlist has failed.
    bool tagLine(const std::string& line) {
        if (startsWith(line, "#EXT-X-BYTERANGE:")) return byteRangeLine(line);
        if (startsWith(line, "#EXT-X-KEY:")) return keyLine(line);
        if (startsWith(line, "#EXT-X-MAP:")) return mapLine(line);
        out_ += line;
        out_ += '\n';
        return true;
    }

    bool segmentLine(const std::string& line) {
        if (segment_ >= BPM3U8Processor::kMaxFiles)
            return fail("the playlist lists more than " + std::to_string(BPM3U8Processor::kMaxFiles) + " segments");
        auto url = resolve(line, base_);
        if (!url) return fail("segment is not a URL: " + line);
        std::string ext = ns::ascii::lowercased(BPM3U8Processor::pathExtensionForURL(*url).value_or(""));
        if (!isMediaExtension(ext)) ext = "ts";
        std::string name = naming_.segmentPrefix + std::to_string(segment_++) + "." + ext;
        std::int64_t offset = 0, length = 0;
        if (pendingLength_ > 0) {
            length = pendingLength_;
            offset = pendingOffset_ >= 0 ? pendingOffset_ : sliceEnds_[*url];
            sliceEnds_[*url] = offset + length;
            pendingLength_ = 0;
            pendingOffset_ = -1;
        }
        addLink(*url, name, offset, length);
        out_ += name;
        out_ += '\n';
        return true;
    }

    void finish() {
        if (segment_ == 0) {
            fail("playlist without segments");
            return;
        }
        for (const auto& link : r_.links)
            if (!BPDownload::isFetchableURL(link["URL"].asString())) {
                fail("not an http or https URL: " + link["URL"].asString());
                return;
            }
        r_.ok = true;
    }

private:
    void addLink(const std::string& url, const std::string& name, std::int64_t offset, std::int64_t length) {
        ns::Value link = ns::Value::dict();
        link["URL"] = url;
        link["fileName"] = name;
        if (length > 0) {
            link["byteRangeOffset"] = offset;
            link["byteRangeLength"] = length;
        }
        r_.links.push_back(std::move(link));
    }

    bool fail(std::string why) {
        r_.ok = false;
        r_.error = std::move(why);
        r_.links.clear();
        r_.m3u8.clear();
        return false;
    }

    bool byteRangeLine(const std::string& line) {
        std::int64_t length = 0;
        std::optional<std::int64_t> offset;
        if (!parseByteRange(line.substr(17), length, offset)) return fail("malformed " + line);
        pendingLength_ = length;
        pendingOffset_ = offset ? *offset : -1;
        return true; // the local segment is the slice itself
    }

    // "#EXT-X-KEY": the key file once per URL.
    bool keyLine(const std::string& line) {
        Attribute uri = findQuoted(line, "URI");
        if (uri.valueStart == std::string::npos) {
            out_ += line + "\n";
            return true;
        }
        auto url = resolve(uri.value, base_);
        if (!url) return fail("key URI is not a URL: " + uri.value);
        auto it = naming_.keyNames.find(*url);
        if (it == naming_.keyNames.end()) {
            std::string name = "key" + std::to_string(naming_.keys++) + ".key";
            it = naming_.keyNames.emplace(*url, name).first;
            addLink(*url, name, 0, 0);
        }
        out_.append(line, 0, uri.valueStart).append(it->second).append(line, uri.valueEnd);
        out_ += '\n';
        return true;
    }

    // "#EXT-X-MAP": the initialisation section once per URL and slice.
    bool mapLine(const std::string& line) {
        Attribute uri = findQuoted(line, "URI");
        if (uri.valueStart == std::string::npos) return fail("malformed " + line);
        auto url = resolve(uri.value, base_);
        if (!url) return fail("map URI is not a URL: " + uri.value);
        std::int64_t length = 0, offset = 0;
        Attribute range = findQuoted(line, "BYTERANGE");
        if (range.valueStart != std::string::npos) {
            std::optional<std::int64_t> o;
            if (!parseByteRange(range.value, length, o)) return fail("malformed " + line);
            offset = o.value_or(0);
        }
        std::string keyOfMap = *url + "#" + std::to_string(offset) + "+" + std::to_string(length);
        auto it = naming_.mapNames.find(keyOfMap);
        if (it == naming_.mapNames.end()) {
            std::string ext = ns::ascii::lowercased(BPM3U8Processor::pathExtensionForURL(*url).value_or(""));
            if (!isMediaExtension(ext)) ext = "mp4";
            std::string name = "init" + std::to_string(naming_.maps++) + "." + ext;
            it = naming_.mapNames.emplace(keyOfMap, name).first;
            addLink(*url, name, offset, length);
        }
        out_ += "#EXT-X-MAP:URI=\"" + it->second + "\"" + otherMapAttributes(line) + "\n";
        return true;
    }

    const ns::Ref<ns::URL>& base_;
    BPM3U8Processor::Naming& naming_;
    BPM3U8Processor::Parsed& r_;
    std::string& out_;
    std::map<std::string, std::int64_t> sliceEnds_; // per URL, where the last slice ended
    std::int64_t pendingLength_ = 0, pendingOffset_ = -1; // pendingLength_ 0: no slice announced
    int segment_ = 0;
};

} // namespace

void BPM3U8Processor::parseMedia(const std::vector<std::string>& lines, const ns::Ref<ns::URL>& base, Naming& naming,
                                 Parsed& r) {
    MediaPlaylistWriter writer(base, naming, r);
    for (const auto& raw : lines) {
        std::string line = trim(raw);
        bool going = line.empty() || line[0] == '#' ? writer.tagLine(line) : writer.segmentLine(line);
        if (!going) return;
    }
    writer.finish();
}

BPM3U8Processor::~BPM3U8Processor() { stop(); }

void BPM3U8Processor::process() {
    if (ns::ascii::lowercased(pathExtensionForURL(currentURL_).value_or("")) == "m3u8") {
        processURL();
        return;
    }
    currentResolver_ = ns::make<BPRedirectLinkResolver>(currentURL_);
    currentResolver_->setDelegate(this);
    auto keep = self<BPM3U8Processor>();
    currentResolver_->resolve();
}

void BPM3U8Processor::redirectResolverReady(BPRedirectLinkResolver& resolver) {
    currentURL_ = resolver.redirectURL();
    auto keep = self<BPM3U8Processor>();
    auto old = currentResolver_;
    if (old) old->setDelegate(nullptr);
    currentResolver_ = nullptr;
    processURL();
}

void BPM3U8Processor::redirectResolverError(BPRedirectLinkResolver&) {
    auto keep = self<BPM3U8Processor>();
    auto old = currentResolver_;
    if (old) old->setDelegate(nullptr);
    currentResolver_ = nullptr;
    reportAboutError("the playlist address cannot be resolved");
}

void BPM3U8Processor::processURL() {
    if (currentURL_.empty()) {
        reportAboutError("no playlist URL");
        return;
    }
    if (!BPDownload::isFetchableURL(currentURL_)) {
        reportAboutError("not an http or https URL: " + currentURL_);
        return;
    }
    repeatCount_ += 1;
    currentContent_.clear();
    currentData_.clear();
    currentStatus_ = 200;
    auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(currentURL_),
                                                         ns::URLRequestUseProtocolCachePolicy, 30);
    request->setValue(BPDownload::userAgent(), "User-Agent");
    if (currentConnection_) currentConnection_->cancel();
    currentConnection_ = ns::URLConnection::connectionWithRequest(request, self<BPM3U8Processor>());
    if (!currentConnection_) reportAboutError("no connection for " + currentURL_);
}

void BPM3U8Processor::processContent() {
    if (variant_) {
        processRenditionContent();
        return;
    }
    if (currentContent_.empty()) {
        reportAboutError("empty or undecodable playlist at " + currentURL_);
        return;
    }
    Parsed parsed = parse(currentContent_, currentURL_, &naming_);
    if (!parsed.ok) {
        reportAboutError(parsed.error + " (" + currentURL_ + ")");
        return;
    }
    if (parsed.isMaster) {
        if (repeatCount_ >= kMaxPlaylistFetches) {
            reportAboutError("playlists nested too deep at " + currentURL_);
            return;
        }
        // The deepest master describes the variant that is finally fetched.
        renditions_ = std::move(parsed.renditions);
        localMaster_ = renditions_.empty() ? std::string() : std::move(parsed.master);
        if (renditions_.size() > std::size_t(kMaxRenditions)) {
            reportAboutError("the variant has more than " + std::to_string(kMaxRenditions) + " renditions");
            return;
        }
        currentURL_ = parsed.variantURL;
        processURL();
        return;
    }
    if (renditions_.empty()) {
        ns::Value info = ns::Value::dict();
        info["links"] = std::move(parsed.links);
        info["m3u8"] = std::move(parsed.m3u8);
        tellDelegateAboutM3U8Done(info);
        return;
    }
    variantURL_ = currentURL_;
    variant_ = std::move(parsed);
    links_ = std::move(variant_->links);
    ns::Value file = ns::Value::dict();
    file["fileName"] = kLocalVariantName;
    file["text"] = variant_->m3u8;
    file["URL"] = variantURL_;
    files_.push_back(std::move(file));
    renditionIndex_ = 0;
    fetchNextRendition();
}

void BPM3U8Processor::fetchNextRendition() {
    if (renditionIndex_ >= renditions_.size()) {
        finish();
        return;
    }
    const Rendition& rendition = renditions_[renditionIndex_];
    currentURL_ = rendition.URL;
    processURL();
}

void BPM3U8Processor::processRenditionContent() {
    const Rendition& rendition = renditions_[renditionIndex_];
    std::string what = ns::ascii::lowercased(rendition.type) + " rendition \"" + rendition.name + "\"";
    if (currentContent_.empty()) {
        reportAboutError("the " + what + " has an empty or undecodable playlist at " + currentURL_);
        return;
    }
    naming_.segmentPrefix = rendition.segmentPrefix;
    Parsed parsed = parse(currentContent_, currentURL_, &naming_);
    naming_.segmentPrefix.clear();
    if (!parsed.ok || parsed.isMaster) {
        reportAboutError("the " + what + " cannot be copied: " +
                         (parsed.ok ? std::string("its playlist is a master playlist") : parsed.error) + " (" +
                         currentURL_ + ")");
        return;
    }
    if (links_.size() + parsed.links.size() > std::size_t(kMaxFiles)) {
        reportAboutError("the copy would need more than " + std::to_string(kMaxFiles) + " files");
        return;
    }
    for (auto& link : parsed.links) links_.push_back(std::move(link));
    ns::Value file = ns::Value::dict();
    file["fileName"] = rendition.playlistName;
    file["text"] = std::move(parsed.m3u8);
    file["URL"] = currentURL_;
    files_.push_back(std::move(file));
    ++renditionIndex_;
    fetchNextRendition();
}

void BPM3U8Processor::finish() {
    ns::Value info = ns::Value::dict();
    info["links"] = std::move(links_);
    info["m3u8"] = localMaster_;
    info["files"] = std::move(files_);
    links_.clear();
    files_.clear();
    tellDelegateAboutM3U8Done(info);
}

void BPM3U8Processor::stop() {
    if (currentResolver_) {
        currentResolver_->setDelegate(nullptr);
        currentResolver_->stop();
    }
    currentResolver_ = nullptr;
    if (currentConnection_) currentConnection_->cancel();
    currentConnection_ = nullptr;
    currentContent_.clear();
    currentData_.clear();
}

void BPM3U8Processor::tellDelegateAboutM3U8Done(const ns::Value& userInfo) {
    if (delegate_) delegate_->m3u8ProcessorReady(*this, userInfo);
}

void BPM3U8Processor::reportAboutError(const std::string& reason) {
    if (delegate_) delegate_->m3u8ProcessorError(*this, ns::Error("BPM3U8ProcessorErrorDomain", 1, reason));
}

ns::Ref<ns::URLRequest> BPM3U8Processor::willSendRequest(const ns::Ref<ns::URLConnection>&,
                                                         const ns::Ref<ns::URLRequest>& request,
                                                         const ns::Ref<ns::URLResponse>&) {
    if (!request || !request->URL() || !BPDownload::isFetchableURL(request->URL()->absoluteString())) return nullptr;
    return request;
}

void BPM3U8Processor::didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                                         const ns::Ref<ns::URLResponse>& response) {
    if (connection != currentConnection_) return;
    currentData_.clear();
    auto http = ns::cast<ns::HTTPURLResponse>(response);
    currentStatus_ = http ? http->statusCode() : 200;
    // Later references resolve against where the playlist was found.
    if (response && response->URL()) currentURL_ = response->URL()->absoluteString();
}

void BPM3U8Processor::didReceiveData(const ns::Ref<ns::URLConnection>& connection, const ns::Bytes& data) {
    if (connection != currentConnection_) return;
    if (currentData_.size() + data.size() > (64u << 20)) {
        currentConnection_->cancel();
        currentConnection_ = nullptr;
        currentData_.clear();
        reportAboutError("playlist larger than 64 MB at " + currentURL_);
        return;
    }
    currentData_.insert(currentData_.end(), data.begin(), data.end());
}

void BPM3U8Processor::connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& connection) {
    if (connection != currentConnection_) return;
    currentConnection_ = nullptr;
    auto keep = self<BPM3U8Processor>();
    if (currentStatus_ < 200 || currentStatus_ > 299) {
        currentData_.clear();
        std::string what = variant_ && renditionIndex_ < renditions_.size()
                               ? "the " + ns::ascii::lowercased(renditions_[renditionIndex_].type) + " rendition \"" +
                                     renditions_[renditionIndex_].name + "\": "
                               : std::string();
        reportAboutError(what + "HTTP " + std::to_string(currentStatus_) + " for " + currentURL_);
        return;
    }
    std::string text(currentData_.begin(), currentData_.end());
    currentData_.clear();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    currentContent_ = ns::strings::isValidUTF8(text) ? std::move(text) : std::string();
    processContent();
}

void BPM3U8Processor::didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) {
    if (connection != currentConnection_) return;
    currentConnection_ = nullptr;
    currentData_.clear();
    auto keep = self<BPM3U8Processor>();
    reportAboutError("playlist request failed: " + error.description());
}
