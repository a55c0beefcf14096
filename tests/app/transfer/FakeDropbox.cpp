/*
 * Runs an HTTP server inside the test process that plays Dropbox: the OAuth sign-in, the token
 * endpoint and a set of /2/ account and file calls. Requests enter through handle, which takes the
 * mutex, serves the sign-in paths, checks the bearer token, plays back a queued failure if there
 * is one, and otherwise goes on to dispatch. Remote files are real files under the "root"
 * directory, while revisions, tokens, upload sessions and odd entries live in maps. The private
 * helpers reached from handle take no lock of their own and rely on the one it holds. Tests point
 * the app here with install or installUnlinked, then set up and inspect state through the public
 * methods, which lock for the maps they touch.
 */
#include "FakeDropbox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/Base64.h"
#include "foundation/Digest.h"
#include "foundation/JSON.h"
#include "foundation/PercentEscapes.h"
#include "foundation/Strings.h"
#include "support/RunLoopHelpers.h"
#include "foundation/UserDefaults.h"
#include "transfer/dropbox/DropboxSession.h"

namespace fs = std::filesystem;

namespace fixtures {

// Alternates between the run loop helpers and the condition for at most about 60 seconds. The
// condition is evaluated many times, and once more for the result, so it must tolerate repeated
// calls; one that turns true right at the deadline still counts as success.
bool waitFor(const std::function<bool()>& cond) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond() && std::chrono::steady_clock::now() < deadline) {
        if (!support::runUntil(cond, 0.02)) support::advance(0.05);
    }
    return cond();
}

namespace {

using Response = support::TestHTTPResponse;

Response json(const ns::Value& v, int status = 200) {
    return Response::text(ns::JSON::write(v), "application/json", status);
}

// Only the summary tells one failure from another; the ".tag" is "path" in every case, even for
// upload session errors.
Response conflict(const std::string& summary) {
    return json(ns::Value::dict({{"error_summary", summary}, {"error", ns::Value::dict({{".tag", "path"}})}}), 409);
}

// Parses both query strings and form bodies. A pair without "=" gets an empty value, a pair that
// fails to decode is dropped, and a repeated key keeps its last value: "a=1&b&a=2" gives a="2" and
// b="".
std::map<std::string, std::string> formOf(const std::string& body) {
    std::map<std::string, std::string> out;
    for (auto& pair : ns::strings::componentsSeparatedByString(body, "&")) {
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        auto k = ns::strings::removingFormEncoding(pair.substr(0, eq));
        auto v = ns::strings::removingFormEncoding(eq == std::string::npos ? "" : pair.substr(eq + 1));
        if (k && v) out[*k] = *v;
    }
    return out;
}

// Enough for text placed inside a double-quoted attribute, which is where authorize uses it; ">"
// and the apostrophe cannot end such a value and pass through unchanged.
std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Computes the PKCE S256 challenge: the digest in the URL-safe Base64 alphabet without padding. A
// SHA-256 digest is 32 bytes, which encode to 44 characters including one "=", leaving the 43 that
// authorize insists on.
std::string s256(const std::string& verifier) {
    std::string b = ns::Base64::encode(ns::Digest::digest(ns::Digest::Algorithm::SHA256, verifier));
    std::string out;
    for (char c : b) out += c == '+' ? '-' : c == '/' ? '_' : c;
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

// The OAuth endpoints report errors in this flat shape, unlike the "error_summary" form that
// conflict builds for file calls.
Response oauthError(const std::string& error, const std::string& description, int status = 400) {
    return json(ns::Value::dict({{"error", error}, {"error_description", description}}), status);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// The handler captures this, so the object has to stay at one address for as long as the server
// can call it.
FakeDropbox::FakeDropbox() : dir_("fake-dropbox") {
    fs::create_directories(dir_.file("root"));
    server_.setFallback([this](const Request& req) { return handle(req); });
}

// Drops the trailing slash so that callers can append a path that starts with one, as
// installUnlinked does.
std::string FakeDropbox::url() const {
    std::string u = server_.url("/");
    return u.substr(0, u.size() - 1);
}

// Linking has to come second, because installUnlinked ends by unlinking every account. kToken is
// not recorded in accessTokens_ here; handle accepts it by a separate comparison, so
// expireAccessTokens leaves it working.
void FakeDropbox::install() {
    installUnlinked();
    DropboxSession::sharedSession()->linkWithAccessToken(kToken);
}

// All four hosts resolve to this one server, which tells the calls apart by path alone. The values
// go into the standard defaults, which the whole process shares, so they outlast the call.
void FakeDropbox::installUnlinked() {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    for (const char* key : {DropboxAPIHostURLKey, DropboxContentHostURLKey, DropboxAuthorizeHostURLKey, DropboxTokenHostURLKey})
        defaults->setObject(ns::Value(url()), key);
    defaults->setObject(ns::Value(kAppKey), DropboxAppKeyKey);
    // Never loaded by the sign-in; were it, this server would see it.
    defaults->setObject(ns::Value(url() + "/dropbox-auth"), DropboxRedirectURIKey);
    DropboxSession::sharedSession()->unlinkAll();
}

// Tokens are flagged rather than erased, so that handle can answer "expired_access_token" for them
// and "invalid_access_token" for ones it has no record of. Refresh tokens are untouched, so a
// client can still obtain a new access token.
void FakeDropbox::expireAccessTokens() {
    std::lock_guard l(mutex_);
    for (auto& [t, good] : accessTokens_) good = false;
}

// Access tokens already handed out keep working; the effect shows at the next refresh, which gets
// "invalid_grant".
void FakeDropbox::revokeRefreshTokens() {
    std::lock_guard l(mutex_);
    for (auto& [t, good] : refreshTokens_) good = false;
}

std::vector<std::string> FakeDropbox::accessTokensGiven() const {
    std::lock_guard l(mutex_);
    return accessOrder_;
}

std::vector<std::string> FakeDropbox::refreshTokensGiven() const {
    std::lock_guard l(mutex_);
    return refreshOrder_;
}

// Needs mutex_ held by the caller. The counter is shared with codes and refresh tokens, so numbers
// are unique across all three but not consecutive within one kind: a sign-in starting at 1 yields
// code-1, refresh-2 and access-3. The refresh token is remembered so that revoke can find its
// relatives.
std::string FakeDropbox::giveAccessToken(const std::string& refresh) {
    std::string t = "access-" + std::to_string(nextToken_++);
    accessTokens_[t] = true;
    accessOrder_.push_back(t);
    if (!refresh.empty()) refreshOf_[t] = refresh;
    return t;
}

std::vector<std::string> FakeDropbox::revokedTokens() const {
    std::lock_guard l(mutex_);
    return revoked_;
}

// Revoking one access token ends the whole grant: its refresh token is disabled and every other
// access token issued from it joins the revoked list. A token with no refresh token behind it,
// such as kToken, takes only itself down.
Response FakeDropbox::revoke(const std::string& token) {
    revoked_.push_back(token);
    auto it = refreshOf_.find(token);
    if (it != refreshOf_.end()) {
        std::string refresh = it->second;
        refreshTokens_[refresh] = false;
        for (auto& [access, of] : refreshOf_)
            if (of == refresh && access != token) revoked_.push_back(access);
    }
    return Response::text("null", "application/json");
}

// Missing parameters read as empty strings from the map and so fail these comparisons. No state is
// kept between showing this page and the decision.
Response FakeDropbox::authorize(const Request& req) {
    auto q = formOf(req.query);
    if (q["client_id"] != kAppKey) return Response::text("<html><body>Unknown application</body></html>", "text/html", 400);
    if (q["response_type"] != "code" || q["code_challenge_method"] != "S256" || q["code_challenge"].size() != 43 ||
        q["redirect_uri"].empty())
        return Response::text("<html><body>Bad request</body></html>", "text/html", 400);
    // The form carries the request's values through the browser, and decide reads them back from
    // the post to build the grant and the redirect.
    std::string fields;
    for (const char* k : {"code_challenge", "redirect_uri", "state", "client_id"})
        fields += "<input type=\"hidden\" name=\"" + std::string(k) + "\" value=\"" + htmlEscape(q[k]) + "\">";
    return Response::text("<html><body><h1>Sign in to Dropbox</h1><form method=\"post\" action=\"/oauth2/authorize/decide\">" +
                              fields +
                              "<button name=\"decision\" value=\"allow\">Allow</button> "
                              "<button name=\"decision\" value=\"deny\">Deny</button></form></body></html>",
                          "text/html");
}

Response FakeDropbox::decide(const Request& req) {
    auto f = formOf(req.body);
    std::string to = f["redirect_uri"] + (f["redirect_uri"].find('?') == std::string::npos ? "?" : "&");
    if (f["decision"] == "allow") {
        std::string code = "code-" + std::to_string(nextToken_++);
        // The challenge, client and redirect address are stored with the code, since token must
        // compare the last step of the sign-in against what the first one sent.
        codes_[code] = Grant{f["code_challenge"], f["client_id"], f["redirect_uri"], false};
        to += "code=" + code;
    } else {
        to += "error=access_denied&error_description=The+user+chose+not+to+give+access";
    }
    to += "&state=" + ns::strings::percentEncode(f["state"]);
    Response r = Response::text("", "text/html", 302);
    r.header("Location", to);
    return r;
}

Response FakeDropbox::token(const Request& req) {
    auto f = formOf(req.body);
    if (f["client_id"] != kAppKey) return oauthError("invalid_client", "unknown client", 400);
    if (f["grant_type"] == "authorization_code") {
        auto it = codes_.find(f["code"]);
        if (it == codes_.end() || it->second.used) return oauthError("invalid_grant", "code doesn't exist or has expired");
        // Marked as used before the remaining checks, so a wrong redirect address or verifier
        // spends the code as well and a retry with it is refused.
        it->second.used = true;
        if (it->second.redirect != f["redirect_uri"]) return oauthError("invalid_grant", "redirect_uri mismatch");
        // Hashing the verifier has to reproduce the challenge sent at the start, which ties the
        // exchange to the client that opened the sign-in.
        if (s256(f["code_verifier"]) != it->second.challenge) return oauthError("invalid_grant", "invalid code verifier");
        std::string refresh = "refresh-" + std::to_string(nextToken_++);
        refreshTokens_[refresh] = true;
        refreshOrder_.push_back(refresh);
        return json(ns::Value::dict({{"access_token", giveAccessToken(refresh)},
                                     {"token_type", "bearer"},
                                     {"expires_in", kExpiresIn},
                                     {"refresh_token", refresh},
                                     {"account_id", "dbid:fake"}}));
    }
    // The answer holds no new refresh token, so the client must keep the one it has. Earlier
    // access tokens stay valid alongside the new one.
    if (f["grant_type"] == "refresh_token") {
        auto it = refreshTokens_.find(f["refresh_token"]);
        if (it == refreshTokens_.end() || !it->second) return oauthError("invalid_grant", "refresh token is invalid or revoked");
        return json(ns::Value::dict(
            {{"access_token", giveAccessToken(it->first)}, {"token_type", "bearer"}, {"expires_in", kExpiresIn}}));
    }
    return oauthError("unsupported_grant_type", "grant_type is not supported");
}

// Plain concatenation: a remote path starts with "/", and the empty string stands for the top
// folder.
std::string FakeDropbox::diskPath(const std::string& remotePath) const { return dir_.file("root") + remotePath; }

std::string FakeDropbox::put(const std::string& remotePath, const std::string& content) {
    std::string p = diskPath(remotePath);
    fs::create_directories(fs::path(p).parent_path());
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the revision moves on.
    std::ofstream(p, std::ios::binary) << content;
    std::lock_guard l(mutex_);
    bumpRev(remotePath);
    return p;
}

std::string FakeDropbox::putFile(const std::string& remotePath, const std::string& localFile) {
    return put(remotePath, readAll(localFile));
}

void FakeDropbox::makeFolder(const std::string& remotePath) { fs::create_directories(diskPath(remotePath)); }
bool FakeDropbox::exists(const std::string& remotePath) const { return fs::exists(diskPath(remotePath)); }
bool FakeDropbox::isFolder(const std::string& remotePath) const { return fs::is_directory(diskPath(remotePath)); }
std::string FakeDropbox::content(const std::string& remotePath) const { return readAll(diskPath(remotePath)); }

// Revision 7 reads "0157a000007". A path that was never written through put or an upload has none
// and gives an empty string, which includes folders.
std::string FakeDropbox::rev(const std::string& remotePath) const {
    std::lock_guard l(mutex_);
    auto it = revs_.find(remotePath);
    if (it == revs_.end()) return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "0157a%06d", it->second);
    return buf;
}

// One counter serves all paths, so no two writes share a revision, even when the same content is
// written again. The caller holds mutex_.
void FakeDropbox::bumpRev(const std::string& path) { revs_[path] = nextRev_++; }

void FakeDropbox::setQuota(std::int64_t allocated, std::int64_t used) {
    std::lock_guard l(mutex_);
    allocated_ = allocated;
    used_ = used;
}
void FakeDropbox::setDisplayName(const std::string& name) {
    std::lock_guard l(mutex_);
    displayName_ = name;
}
// Stays in force for each later download of a file on disk until changed; odd entries are sent
// without the stall.
void FakeDropbox::stallDownloads(double seconds, std::int64_t afterBytes) {
    std::lock_guard l(mutex_);
    stallSeconds_ = seconds;
    stallAfter_ = afterBytes;
}
// Must be at least 1: with 0 a listing of a non-empty folder would make no progress while still
// reporting more.
void FakeDropbox::setPageSize(std::size_t n) {
    std::lock_guard l(mutex_);
    pageSize_ = n;
}

// Failures queue up per exact request path, such as "/2/files/upload", and are used in order, one
// per request. Repeated calls add to the queue, and the body is sent as given.
void FakeDropbox::failNext(const std::string& endpoint, int status, const std::string& body, int times) {
    std::lock_guard l(mutex_);
    for (int i = 0; i < times; ++i) failures_[endpoint].push_back({status, body});
}

// Odd entries exist only in memory, so their names need not be ones the disk could hold. The
// folder must be spelled as in the listing request, and must exist on disk for the listing to
// reach them.
void FakeDropbox::addOddEntry(const std::string& folder, const std::string& name, const std::string& content) {
    std::lock_guard l(mutex_);
    odd_[folder][name] = content;
}

// The pointer refers into odd_, so it is good only while the caller holds mutex_ and the entry is
// not replaced.
const std::string* FakeDropbox::oddContent(const std::string& path) const {
    for (auto& [folder, entries] : odd_)
        for (auto& [name, content] : entries)
            if (folder + "/" + name == path) return &content;
    return nullptr;
}

std::string FakeDropbox::oddJSON(const std::string& path, const std::string& content) const {
    return ns::JSON::write(ns::Value::dict({{".tag", "file"},
                                            {"name", path.substr(path.rfind('/') + 1)},
                                            {"path_display", path},
                                            {"path_lower", path},
                                            {"size", static_cast<std::int64_t>(content.size())},
                                            {"rev", "0157a999999"},
                                            {"server_modified", "2024-03-05T10:20:30Z"}}));
}

// Reads revs_ directly because its callers already hold mutex_, which rev would try to take again.
// The path must exist, since asking for the size of a missing file throws. The fixed modification
// time keeps answers repeatable, and a file without a recorded revision shows "0157a000000".
std::string FakeDropbox::entryJSON(const std::string& path) const {
    std::string p = diskPath(path);
    std::string name = fs::path(path).filename().string();
    ns::Value v = ns::Value::dict({{"name", name}, {"path_display", path}, {"path_lower", path}});
    if (fs::is_directory(p)) {
        v[".tag"] = "folder";
    } else {
        v[".tag"] = "file";
        v["size"] = static_cast<std::int64_t>(fs::file_size(p));
        auto it = revs_.find(path);
        char buf[32];
        std::snprintf(buf, sizeof buf, "0157a%06d", it == revs_.end() ? 0 : it->second);
        v["rev"] = buf;
        v["server_modified"] = "2024-03-05T10:20:30Z";
    }
    return ns::JSON::write(v);
}

Response FakeDropbox::entryAnswer(const std::string& path) const {
    // Odd entries are looked up first, so one hides a disk file with the same path.
    if (auto odd = oddContent(path)) return Response::text(oddJSON(path, *odd), "application/json");
    if (!fs::exists(diskPath(path))) return conflict("path/not_found/..");
    return Response::text(entryJSON(path), "application/json");
}

Response FakeDropbox::handle(const Request& req) {
    std::lock_guard l(mutex_);
    if (req.path == "/oauth2/authorize") return authorize(req);
    if (req.path == "/oauth2/authorize/decide" && req.method == "POST") return decide(req);
    if (req.path == "/oauth2/token" && req.method == "POST") {
        // Playing the failure before token looks at the request leaves the code or refresh token
        // unspent, so the same request can succeed on a retry.
        auto f = failures_.find(req.path);
        if (f != failures_.end() && !f->second.empty()) {
            Failure failure = f->second.front();
            f->second.pop_front();
            return Response::text(failure.body, "application/json", failure.status);
        }
        return token(req);
    }
    if (req.path == "/dropbox-auth") return Response::text("<html><body>Redirect address loaded</body></html>", "text/html");
    std::string auth = req.header("Authorization");
    std::string given = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : "";
    auto issued = accessTokens_.find(given);
    // Expiry is tested before revocation, so a token that is both is reported as expired. The
    // difference matters to a client: only the expired answer suggests that refreshing will help.
    bool takenBack = std::find(revoked_.begin(), revoked_.end(), given) != revoked_.end();
    if (issued != accessTokens_.end() && !issued->second)
        return json(ns::Value::dict({{"error_summary", "expired_access_token/.."},
                                     {"error", ns::Value::dict({{".tag", "expired_access_token"}})}}),
                    401);
    if (takenBack || (given != kToken && issued == accessTokens_.end()))
        return json(ns::Value::dict({{"error_summary", "invalid_access_token/.."},
                                     {"error", ns::Value::dict({{".tag", "invalid_access_token"}})}}),
                    401);
    // Comes after the token checks, so a request refused with 401 does not use up a queued
    // failure.
    auto f = failures_.find(req.path);
    if (f != failures_.end() && !f->second.empty()) {
        Failure failure = f->second.front();
        f->second.pop_front();
        return Response::text(failure.body, "application/json", failure.status);
    }
    return dispatch(req.path, req);
}

// Shared by the single upload and the end of an upload session. The mode is either a bare string
// such as "add" or an object such as {".tag":"update","update":"0157a000007"}; a tag other than
// those two replaces whatever file is there.
Response FakeDropbox::writeFile(const std::string& path, const std::string& modeJSON, const std::string& data) {
    ns::Value mode = ns::JSON::parse(modeJSON);
    std::string p = diskPath(path);
    bool exists = fs::exists(p);
    if (exists && fs::is_directory(p)) return conflict("path/conflict/folder/.");
    std::string tag = mode.isString() ? mode.asString() : mode[".tag"].asString();
    if (tag == "add" && exists) return conflict("path/conflict/file/.");
    // An update succeeds only if the caller names the current revision. The existence test is
    // needed as well, because delete_v2 leaves the old revision in revs_.
    if (tag == "update") {
        auto it = revs_.find(path);
        char buf[32];
        std::snprintf(buf, sizeof buf, "0157a%06d", it == revs_.end() ? 0 : it->second);
        if (!exists || mode["update"].asString() != buf) return conflict("path/conflict/file/.");
    }
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
    // The revision has to advance before entryJSON runs, or the answer would report the previous
    // one.
    bumpRev(path);
    return Response::text(entryJSON(path), "application/json");
}

Response FakeDropbox::dispatch(const std::string& endpoint, const Request& req) {
    // Calls that carry file bytes in the body, or return them, put their JSON arguments in this
    // header; the others send the arguments as the body.
    bool contentCall = req.hasHeader("Dropbox-API-Arg");
    ns::Value arg = ns::JSON::parse(contentCall ? req.header("Dropbox-API-Arg") : req.body);
    if (endpoint == "/2/auth/token/revoke") return revoke(req.header("Authorization").substr(7));
    if (endpoint == "/2/users/get_current_account")
        return json(ns::Value::dict({{"account_id", "dbid:fake"},
                                     {"name", ns::Value::dict({{"display_name", displayName_}})}}));
    if (endpoint == "/2/users/get_space_usage")
        return json(ns::Value::dict(
            {{"used", used_}, {"allocation", ns::Value::dict({{".tag", "individual"}, {"allocated", allocated_}})}}));
    if (endpoint == "/2/files/get_metadata") return entryAnswer(arg["path"].asString());
    if (endpoint == "/2/files/list_folder" || endpoint == "/2/files/list_folder/continue") {
        std::string path;
        std::size_t offset = 0;
        if (endpoint == "/2/files/list_folder") {
            path = arg["path"].asString();
        } else {
            // A cursor is the folder path, a newline and the index of the next name, so the server
            // remembers nothing between pages. With a page size of 2 and five names, the pages end
            // at 2, 4 and 5, and only the last has has_more false.
            std::string cursor = arg["cursor"].asString();
            auto nl = cursor.find('\n');
            path = cursor.substr(0, nl);
            offset = std::stoul(cursor.substr(nl + 1));
        }
        std::string p = diskPath(path);
        if (!fs::is_directory(p)) return conflict("path/not_found/..");
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(p)) names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, and each page reads the folder afresh; without
        // sorting, an index in the cursor could skip or repeat names.
        std::sort(names.begin(), names.end());
        ns::Value::Array entries;
        std::size_t end = std::min(names.size(), offset + pageSize_);
        for (std::size_t i = offset; i < end; ++i) entries.push_back(ns::JSON::parse(entryJSON(path + "/" + names[i])));
        // Odd entries ride on the last page, on top of the page size, and are not counted in the
        // cursor.
        if (end == names.size() && odd_.count(path))
            for (auto& [name, content] : odd_.at(path))
                entries.push_back(ns::JSON::parse(oddJSON(path + "/" + name, content)));
        return json(ns::Value::dict({{"entries", ns::Value(entries)},
                                     {"cursor", path + "\n" + std::to_string(end)},
                                     {"has_more", end < names.size()}}));
    }
    if (endpoint == "/2/files/download") {
        std::string path = arg["path"].asString();
        if (auto odd = oddContent(path)) {
            Response r = Response::text(*odd, "application/octet-stream");
            r.header("Dropbox-API-Result", oddJSON(path, *odd));
            return r;
        }
        std::string p = diskPath(path);
        if (!fs::exists(p) || fs::is_directory(p)) return conflict("path/not_found/..");
        Response r = Response::file(p, "application/octet-stream");
        r.header("Dropbox-API-Result", entryJSON(path));
        r.stallSeconds = stallSeconds_;
        r.stallAfterBytes = stallAfter_;
        return r;
    }
    if (endpoint == "/2/files/upload") return writeFile(arg["path"].asString(), ns::JSON::write(arg["mode"]), req.body);
    if (endpoint == "/2/files/upload_session/start") {
        std::string id = "session-" + std::to_string(nextSession_++);
        sessions_[id] = req.body;
        return json(ns::Value::dict({{"session_id", id}}));
    }
    if (endpoint == "/2/files/upload_session/append_v2" || endpoint == "/2/files/upload_session/finish") {
        std::string id = arg["cursor"]["session_id"].asString();
        auto s = sessions_.find(id);
        if (s == sessions_.end()) return conflict("not_found/.");
        // The offset must equal the bytes already held. After a start with 100 bytes the next call
        // has to say 100; sending that same 100-byte chunk twice fails, as the session then holds
        // 200.
        if (arg["cursor"]["offset"].asInt() != static_cast<std::int64_t>(s->second.size()))
            return conflict("incorrect_offset/.");
        s->second += req.body;
        if (endpoint == "/2/files/upload_session/append_v2") return Response::text("null", "application/json");
        // The bytes are moved out first because erasing ends the life of the entry. The session is
        // gone even if the write then reports a conflict, so a client has to start a new one.
        std::string data = std::move(s->second);
        sessions_.erase(s);
        return writeFile(arg["commit"]["path"].asString(), ns::JSON::write(arg["commit"]["mode"]), data);
    }
    if (endpoint == "/2/files/create_folder_v2") {
        std::string path = arg["path"].asString();
        if (fs::exists(diskPath(path))) return conflict("path/conflict/folder/.");
        fs::create_directories(diskPath(path));
        return Response::text("{\"metadata\":" + entryJSON(path) + "}", "application/json");
    }
    if (endpoint == "/2/files/delete_v2") {
        std::string path = arg["path"].asString();
        if (!fs::exists(diskPath(path))) return conflict("path_lookup/not_found/.");
        // Described before removal, since entryJSON reads the type and size from disk. A folder
        // goes with everything in it.
        std::string entry = entryJSON(path);
        fs::remove_all(diskPath(path));
        return Response::text("{\"metadata\":" + entry + "}", "application/json");
    }
    return Response::error(404);
}

} // namespace fixtures
