#include "transfer/wifi/MyHTTPConnection.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "foundation/FileNames.h"
#include "foundation/Base64.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/RunLoop.h"
#include "foundation/Strings.h"
#include "net/HTTPDataResponse.h"
#include "net/HTTPErrorResponse.h"
#include "net/HTTPFileResponse.h"
#include "net/URLPath.h"
#include "uikit/Image.h"

namespace {

// Uploads are written under this prefix: hidden from the index until they are whole.
constexpr const char* kUploadPrefix = ".upload-";

// A name holding one of these is not listed (nor one that begins with ".").
constexpr const char* kHiddenWords[] = {"thumbs", ".tmp", ".plist", "lastVisited.lv"};

// The connections alive now, whose working files a sweep must leave alone.
std::mutex& liveLock() {
    static std::mutex m;
    return m;
}

std::set<const MyHTTPConnection*>& liveConnections() {
    static std::set<const MyHTTPConnection*> live;
    return live;
}

// The longest file name the file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

std::mutex& wordLock() {
    static std::mutex m;
    return m;
}

std::string& adWord() {
    static std::string word = "adcache";
    return word;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// At most max bytes of s, not cutting a UTF-8 sequence.
std::string cutUTF8(const std::string& s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// Resolved, the path stays inside the root (a symlink leading out is not listed).
bool staysUnder(const std::string& path, const std::string& root) {
    char* real = ::realpath(path.c_str(), nullptr);
    char* realRoot = ::realpath(root.c_str(), nullptr);
    bool inside = real && realRoot &&
                  (std::string(real) == realRoot || std::string(real).rfind(std::string(realRoot) + "/", 0) == 0);
    std::free(real);
    std::free(realRoot);
    return inside;
}

// "host[:port]" of an absolute URL, lower-cased; "" when there is none.
std::string authorityOf(const std::string& url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    std::size_t start = scheme + 3;
    std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    for (char& c : authority) c = char(std::tolower(static_cast<unsigned char>(c)));
    return authority;
}

std::string iconBase64(const std::string& path) {
    if (path.empty()) return "";
    ns::Bytes png = ui::PNGRepresentation(ui::Image::imageWithContentsOfFile(path));
    return png.empty() ? "" : ns::Base64::encode(png);
}

} // namespace

MyHTTPConnection::MyHTTPConnection(ns::Weak<HTTPServer> server) : owner_(std::move(server)) {
    std::lock_guard l(liveLock());
    liveConnections().insert(this);
}

MyHTTPConnection::~MyHTTPConnection() {
    {
        std::lock_guard l(liveLock());
        liveConnections().erase(this);
    }
    discardUploads();
}

int MyHTTPConnection::removeLeftoverUploads(const std::string& folder) {
    if (folder.empty()) return 0;
    std::set<std::string> owned;
    {
        std::lock_guard l(liveLock());
        for (const MyHTTPConnection* conn : liveConnections())
            if (conn->writer_)
                for (const auto& f : conn->writer_->files())
                    if (!f.path.empty()) owned.insert(f.path);
    }
    int removed = 0;
    ns::Error error;
    for (const std::string& name : ns::FileManager::defaultManager().contentsOfDirectoryAtPath(folder, &error)) {
        if (name.rfind(kUploadPrefix, 0) != 0) continue;
        std::string path = folder + "/" + name;
        struct stat st {};
        if (owned.count(path) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    if (removed) ns::log("MyHTTPConnection: removed {} unfinished upload(s) of an earlier run", removed);
    return removed;
}

std::string MyHTTPConnection::root() const {
    auto owner = owner_.lock();
    return owner ? owner->documentRoot() : "";
}

std::string MyHTTPConnection::advertisingNameWord() {
    std::lock_guard l(wordLock());
    return adWord();
}

void MyHTTPConnection::setAdvertisingNameWord(const std::string& word) {
    std::lock_guard l(wordLock());
    adWord() = word;
}

bool MyHTTPConnection::isBrowseable(const std::string&) { return true; }

bool MyHTTPConnection::supportsMethod(const std::string& method, const std::string& path) {
    return method == "POST" || HTTPConnection::supportsMethod(method, path);
}

bool MyHTTPConnection::isItemEnabled(const std::string& name) {
    if (name.empty() || name.front() == '.') return false;
    for (const char* hidden : kHiddenWords)
        if (name.find(hidden) != std::string::npos) return false;
    std::string word = advertisingNameWord();
    return word.empty() || name.find(word) == std::string::npos;
}

std::string MyHTTPConnection::hiddenNameWords() {
    std::vector<std::string> words(std::begin(kHiddenWords), std::end(kHiddenWords));
    if (std::string word = advertisingNameWord(); !word.empty()) words.push_back(word);
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + ("\"" + words[i] + "\"");
    return out;
}

bool MyHTTPConnection::supportsPOST(const std::string&, std::int64_t) {
    discardUploads();
    sawFormPart_ = false;
    refusal_.clear();
    refusalStatus_ = 400;
    return true;
}

bool MyHTTPConnection::isListedPath(const std::string& path) const {
    std::string rootPath = root();
    if (path.compare(0, rootPath.size(), rootPath) != 0) return false;
    std::string rest = path.substr(rootPath.size());
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = rest.find('/', at);
        if (end == std::string::npos) end = rest.size();
        if (end > at && !isItemEnabled(rest.substr(at, end - at))) return false;
        at = end + 1;
    }
    // As in the index: nothing a link leads to outside the root.
    return staysUnder(path, rootPath);
}

bool MyHTTPConnection::isCrossOrigin() const {
    std::string host = header("Host");
    for (char& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name : {"Origin", "Referer"}) {
        std::string value = header(name);
        if (value.empty()) continue;
        // "null" is what a sandboxed or local page sends: not this server's page either.
        if (authorityOf(value).empty() || authorityOf(value) != host) return true;
    }
    return false;
}

std::string MyHTTPConnection::escapedHTML(std::string_view text) { return ns::strings::escapingHTML(text); }

std::string MyHTTPConnection::uploadFileName(const std::string& sentName) {
    std::string s = sentName;
    std::size_t slash = s.find_last_of("/\\");
    if (slash != std::string::npos) s.erase(0, slash + 1);
    s = ns::strings::sanitizedUTF8(s);
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) out += (c < 0x20 || c == 0x7f) ? '_' : char(c);
    while (!out.empty() && out.front() == ' ') out.erase(0, 1);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out == "." || out == "..") return "";
    if (out.size() > kMaxNameBytes) {
        std::string ext = ns::strings::pathExtension(out);
        if (!ext.empty() && ext.size() < 32)
            out = cutUTF8(ns::strings::deletingPathExtension(out), kMaxNameBytes - ext.size() - 1) + "." + ext;
        else
            out = cutUTF8(out, kMaxNameBytes);
    }
    return out;
}

// Links carry each name escaped twice where it holds a quote ("%22" first, then
// the whole path escaped), which the two decodings in serving undo.
std::string MyHTTPConnection::entryURL(const std::string& relativeFolder, const std::string& name) const {
    std::string joined = relativeFolder + "/" + ns::strings::replacingOccurrences(name, "\"", "%22");
    std::string escaped = net::percentEncodePath(joined);
    std::string host = HTTPServerLinkHost();
    // Without a known address the link stays on the host the page came from.
    if (host.empty()) return escaped;
    auto owner = owner_.lock();
    std::uint16_t port = owner ? owner->linkPort() : 8080;
    return "http://" + host + ":" + std::to_string(port) + escaped;
}

std::string MyHTTPConnection::createBrowseableIndex(const std::string& folderPath) {
    auto owner = owner_.lock();
    std::string rootPath = root();
    std::string relative =
        folderPath.compare(0, rootPath.size(), rootPath) == 0 ? folderPath.substr(rootPath.size()) : folderPath;
    std::string parent;
    if (!relative.empty()) parent = relative.substr(0, relative.rfind('/') + 1);
    supportsPOST(folderPath, 0);

    std::string page = "<html><head>";
    page += "<meta http-equiv=\"Content-type\" content=\"text/html;charset=UTF-8\">";
    page += "<title>" + (owner ? owner->brsTitle() : "") + "</title>";
    page += "<style>html {background-color:#eeeeee} body { background-color:#FFFFFF; "
            "font-family:Tahoma,Arial,Helvetica,sans-serif; font-size:18x; margin-left:15%; margin-right:15%; "
            "border:3px groove #006600; padding:15px; } </style>";
    page += "</head><body>";
    page += "<img src=\"data:image/png;base64," + iconBase64(owner ? owner->brsIconFilePath() : "") + "\"> " +
            escapedHTML(owner ? owner->name() : "") + "\n";
    page += "<h1>" + (owner ? owner->headerTitle() : "") + "</h1>";
    page += "<bq>" + (owner ? owner->headerText() : "") + "</bq>";
    page += "<p>";
    page += "<a href=\".." + escapedHTML(net::percentEncodePath(parent)) + "\">..</a><br />\n";

    ns::Error listError;
    auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(folderPath, &listError);
    if (!listError.domain().empty())
        ns::log("MyHTTPConnection: cannot list {}: {}", folderPath, listError.description());
    for (const std::string& name : names) {
        if (!isItemEnabled(name)) continue;
        std::string path = folderPath + "/" + name;
        if (!staysUnder(path, rootPath)) continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) continue;
        bool folder = S_ISDIR(st.st_mode);
        char size[64];
        std::snprintf(size, sizeof size, "%8.1f", double(st.st_size) / 1024.0);
        ns::Date modified = ns::Date::fromUnix(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
        page += "<a href=\"" + escapedHTML(entryURL(relative, name)) + "\">" +
                escapedHTML(folder ? name + "/" : name) + "</a>\t\t(" + size + " Kb, " + modified.description() +
                ")<br />\n";
    }
    page += "</p>";
    if (folderPath == rootPath) {
        page += "<form action=\"\" method=\"post\" enctype=\"multipart/form-data\" name=\"form1\" id=\"form1\">";
        page += "<label>upload file";
        page += "<input type=\"file\" name=\"file\" id=\"file\" />";
        page += "</label>";
        page += "<label>";
        page += "<input type=\"submit\" name=\"button\" id=\"button\" value=\"Submit\" />";
        page += "</label>";
        page += "</form>";
    }
    page += "</body></html>";
    return page;
}

namespace {
// Answers come as they are, never sniffed into a page; a served file that is a
// page runs sandboxed: no script in this server's origin. The index pages are
// this server's own (names escaped, no script) and keep their origin, or their
// upload form would post from an opaque one.
ns::Ref<net::HTTPResponse> guarded(ns::Ref<net::HTTPResponse> response, bool servedFile) {
    response->setHeader("X-Content-Type-Options", "nosniff");
    if (servedFile) response->setHeader("Content-Security-Policy", "sandbox");
    return response;
}
} // namespace

// GET and HEAD; a POST, once its upload is stored, is answered as a GET of its URI.
ns::Ref<net::HTTPResponse> MyHTTPConnection::httpResponseForMethod(const std::string&, const std::string& uri) {
    bool hadBody = requestContentLength() != 0;
    std::string rootPath = root();
    std::string p = uri.substr(0, uri.find_first_of("?#"));
    if (p.empty()) p = "/";

    // Decoded once, as sent; decoded twice, as the index links escape names.
    // Either form leaving the root refuses the request (and what it uploaded).
    std::optional<std::string> once, twice;
    if (!rootPath.empty()) once = net::resolvePathUnderRoot(rootPath, p);
    if (once) {
        std::string rest = once->substr(rootPath.size());
        if (rest.find('%') != std::string::npos) {
            twice = net::resolvePathUnderRoot(rootPath, rest);
            if (!twice) once.reset();
        }
    }
    if (!once) {
        discardUploads();
        return nullptr;
    }

    // What the request names: a listed file, or a folder whose index this
    // server writes (a folder's address never serves a file of its own).
    bool endsInSlash = p.back() == '/';
    std::string file, folder;
    for (const auto& candidate : {once, twice}) {
        if (!candidate || !file.empty() || endsInSlash) continue;
        if (isRegularFile(*candidate) && isListedPath(*candidate)) file = *candidate;
    }
    if (file.empty()) {
        if (p == "/") folder = rootPath;
        else if (isFolder(*once) && isListedPath(*once)) folder = *once;
        else if (twice && isFolder(*twice) && isListedPath(*twice)) folder = *twice;
        if (!folder.empty() && !isBrowseable(folder)) folder.clear();
    }
    bool found = !file.empty() || !folder.empty();

    if (hadBody) {
        // Nothing of an upload is kept unless it is answered with success.
        if (isCrossOrigin()) {
            discardUploads();
            return ns::make<net::HTTPErrorResponse>(403, "Uploads come only from this server's own page.");
        }
        if (!sawFormPart_) {
            discardUploads();
            return ns::make<net::HTTPErrorResponse>(400, "The upload is not a multipart/form-data body.");
        }
        if (!refusal_.empty()) {
            discardUploads();
            return ns::make<net::HTTPErrorResponse>(refusalStatus_, refusal_);
        }
        if (!found) {
            discardUploads();
            return nullptr;
        }
        completeUploads();
    }

    if (!file.empty()) return guarded(ns::make<net::HTTPFileResponse>(file), true);
    // A folder that is not there (or is not listed) has no index.
    if (folder.empty()) return nullptr;
    return guarded(ns::make<net::HTTPDataResponse>(createBrowseableIndex(folder), "text/html; charset=utf-8"), false);
}

// --- Uploads ---

bool MyHTTPConnection::prepareForBodyWithSize(std::int64_t size) {
    ++bodyGeneration_;
    return supportsPOST(path(), size);
}

bool MyHTTPConnection::parsesFormBody(const std::string& method, const std::string&) { return method == "POST"; }

void MyHTTPConnection::formPartBegan(const net::FormPart& part) {
    sawFormPart_ = true;
    writing_ = false;
    if (!part.isFile() || !refusal_.empty() || isCrossOrigin()) return;
    // A name that breaks the header apart cannot be what the user chose.
    if (part.filename.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) {
        refusal_ = "The file name holds a control character.";
        return;
    }
    std::string name = uploadFileName(part.filename);
    std::string rootPath = root();
    if (rootPath.empty()) return;
    // A name was sent but nothing of it can name a file (a cut-off quoted name, "..").
    if (name.empty()) {
        refusal_ = "The file name \"" + ns::strings::sanitizedUTF8(part.filename) + "\" cannot be stored.";
        return;
    }
    // Stored under a name the index hides, the file would be neither listed nor
    // served (and the library may take it for one of its working files).
    if (!isItemEnabled(name)) {
        refusal_ = "The file \"" + name + "\" was not stored: names that begin with \".\" or contain " +
                   hiddenNameWords() + " are kept out of this list. Rename the file and send it again.";
        return;
    }
    // Hidden (not listed) and in the same folder, so the final move is a rename.
    if (!writer_) writer_ = std::make_unique<net::MultipartFileWriter>(rootPath, 1 << 20, kUploadPrefix);
    if (!writer_->began(part)) {
        failUpload(*writer_->error());
        return;
    }
    finalPaths_.push_back(rootPath + "/" + name);
    writing_ = true;
}

void MyHTTPConnection::formPartData(const net::FormPart&, std::string_view data) {
    if (writing_ && !writer_->data(data)) failUpload(*writer_->error());
}

void MyHTTPConnection::formPartEnded(const net::FormPart&) {
    if (!writing_) return;
    writing_ = false;
    if (!writer_->ended()) failUpload(*writer_->error());
}

void MyHTTPConnection::finishBody() {
    // A body that did not end cleanly is answered 400 without asking for a
    // response; whatever it left unclaimed goes on the next turn.
    std::uint64_t generation = bodyGeneration_;
    ns::Weak<MyHTTPConnection> weak = self<MyHTTPConnection>();
    ns::RunLoop::main().performBlock([weak, generation] {
        auto conn = weak.lock();
        if (conn && conn->bodyGeneration_ == generation) conn->discardUploads();
    });
}

void MyHTTPConnection::failUpload(ns::Error error) {
    std::string where = finalPaths_.empty() ? root() : finalPaths_.back();
    bool full = error.domain() == ns::POSIXErrorDomain && (error.code() == ENOSPC || error.code() == EDQUOT);
    ns::log("MyHTTPConnection: upload to {} failed: {}", where,
            full ? ns::Error(BPNOSPACELEFT, 0).description() : error.localizedDescription());
    discardUploads();
    // The rest of the body is read and dropped, then the page says why.
    if (full) {
        refusalStatus_ = 507;
        refusal_ = "The upload was not stored: the device's disk is full. Free some space and send it again.";
    } else {
        refusalStatus_ = 500;
        refusal_ = "The upload was not stored: " + error.localizedDescription();
    }
}

void MyHTTPConnection::completeUploads() {
    std::vector<std::string> stored;
    if (writer_) {
        const auto& files = writer_->files();
        for (std::size_t i = 0; i < files.size() && i < finalPaths_.size(); ++i) {
            if (!files[i].complete || files[i].path.empty()) continue;
            auto placed = ns::moveToFreeFilePath(files[i].path, finalPaths_[i]);
            if (!placed) {
                ns::log("MyHTTPConnection: cannot store {}: {}", finalPaths_[i],
                        ns::Error::posix(errno, finalPaths_[i]).localizedDescription());
                continue;
            }
            writer_->forget(i);
            stored.push_back(*placed);
        }
    }
    discardUploads();
    for (const std::string& path : stored) {
        ns::Value info;
        info[WIFI_TRANSFER_FILE_PATH] = path;
        ns::NotificationCenter::defaultCenter().post(WIFI_TRANSFER_UPLOAD_COMPLETE, ns::Value(), info);
    }
}

void MyHTTPConnection::discardUploads() {
    writer_.reset();
    finalPaths_.clear();
    writing_ = false;
}

void MyHTTPConnection::willDisconnectWithError(const ns::Error& error) {
    discardUploads();
    HTTPConnection::willDisconnectWithError(error);
}

void MyHTTPConnection::didClose() { discardUploads(); }
