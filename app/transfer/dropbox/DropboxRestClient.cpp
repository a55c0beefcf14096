#include "transfer/dropbox/DropboxRestClient.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/JSON.h"
#include "foundation/Perform.h"
#include "foundation/URLConnection.h"
#include "foundation/URLResponse.h"
#include "foundation/Strings.h"
#include "foundation/UUID.h"

namespace fs = std::filesystem;

struct DropboxRestClient::Answer {
    int status = 0;
    ns::Bytes body;
    std::string resultHeader; // Dropbox-API-Result of a download
    std::optional<ns::Error> error;
};

namespace {

ns::Error makeError(std::int64_t code, const std::string& path, const std::string& text) {
    ns::Value info = ns::Value::dict();
    if (!path.empty()) info["path"] = path;
    if (!text.empty()) info["error"] = text;
    return ns::Error(DropboxErrorDomain, code, std::move(info));
}

std::string textOf(const ns::Bytes& body) { return std::string(body.begin(), body.end()); }

// The service's error answer as an error: its summary as text, a missing path as 404.
ns::Error errorForStatus(int status, const ns::Bytes& body, const std::string& path) {
    ns::Error parseError;
    ns::Value json = ns::JSON::parse(body, &parseError);
    std::string summary;
    if (json.isDict() && json["error_summary"].isString()) summary = json["error_summary"].asString();
    else if (json.isDict() && json["error"].isString()) summary = json["error"].asString();
    else if (!body.empty() && body.size() < 500) summary = textOf(body);
    else summary = ns::HTTPURLResponse::localizedStringForStatusCode(status);
    while (!summary.empty() && (summary.back() == '\n' || summary.back() == '\r' || summary.back() == '.'))
        summary.pop_back();
    std::int64_t code = status;
    if (status == 409 && (summary.find("not_found") != std::string::npos)) code = 404;
    return makeError(code, path, summary);
}

ns::Error invalidAnswer(const std::string& path) {
    return makeError(DropboxRestClient::kInvalidResponse, path, "The server's answer could not be read");
}

// Upload answers carry a file entry without its ".tag".
ns::Value withTag(ns::Value entry, const char* tag) {
    if (entry.isDict() && !entry.asDict().count(".tag")) entry[".tag"] = tag;
    return entry;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() != '/') return folder + "/" + name;
    return folder + name;
}

// The service names the root "" instead of "/".
std::string apiPath(const std::string& path) { return path == "/" ? std::string() : path; }

ns::Value writeMode(const std::string& parentRev) {
    if (parentRev.empty()) return "add";
    return ns::Value::dict({{".tag", "update"}, {"update", parentRev}});
}

ns::Value commitInfo(const std::string& path, const std::string& parentRev) {
    return ns::Value::dict(
        {{"path", path}, {"mode", writeMode(parentRev)}, {"autorename", false}, {"mute", true}});
}

bool readRange(const std::string& path, std::int64_t offset, std::int64_t length, ns::Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(offset);
    if (!in) return false;
    out.resize(static_cast<std::size_t>(length));
    in.read(reinterpret_cast<char*>(out.data()), length);
    out.resize(static_cast<std::size_t>(in.gcount()));
    return !in.bad();
}

// The part files of downloads running in this process.
std::set<std::string>& livePartFiles() {
    static std::set<std::string> files;
    return files;
}

constexpr const char* kPartPrefix = "dropbox-";
constexpr const char* kPartSuffix = ".part";

std::int64_t fileSize(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(n);
}

} // namespace

// One HTTP exchange; a download's body goes into a part file beside nothing
// the user sees (the container's tmp) until it is complete.
class DropboxRestClient::Request : public ns::Object, public ns::URLConnectionDelegate {
public:
    Request(DropboxRestClient* owner, std::string path, std::string downloadTo, ProgressCallback progress,
            AnswerCallback callback)
        : owner_(owner), path_(std::move(path)), downloadTo_(std::move(downloadTo)), progress_(std::move(progress)),
          callback_(std::move(callback)) {}
    ~Request() override { dropPartFile(); }

    void start(const ns::Ref<ns::URLRequest>& request) {
        connection_ = ns::URLConnection::connectionWithRequest(request, self<Request>());
    }
    void cancel() {
        if (connection_) connection_->cancel();
        connection_.reset();
        owner_ = nullptr;
        dropPartFile();
    }

    void didReceiveResponse(const ns::Ref<ns::URLConnection>&, const ns::Ref<ns::URLResponse>& response) override {
        auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
        answer_.status = http ? http->statusCode() : 0;
        expected_ = response ? response->expectedContentLength() : -1;
        received_ = 0;
        answer_.body.clear();
        if (http) answer_.resultHeader = http->valueForHTTPHeaderField("Dropbox-API-Result");
        if (!downloadTo_.empty() && answer_.status == 200) {
            partPath_ = ns::Container::temporaryDirectory() + kPartPrefix + ns::UUID().UUIDString() + kPartSuffix;
            livePartFiles().insert(partPath_);
            part_.open(partPath_, std::ios::binary | std::ios::trunc);
            if (!part_) failWrite();
        }
    }
    void didReceiveData(const ns::Ref<ns::URLConnection>&, const ns::Bytes& data) override {
        if (part_.is_open()) {
            part_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            if (!part_) return failWrite();
            received_ += static_cast<std::int64_t>(data.size());
            if (progress_ && expected_ > 0) progress_(std::min(1.0, double(received_) / double(expected_)));
        } else {
            answer_.body.insert(answer_.body.end(), data.begin(), data.end());
        }
    }
    void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>&) override {
        if (part_.is_open()) {
            part_.close();
            if (!part_ || !placeDownload()) return failWrite();
        }
        finish();
    }
    void didFailWithError(const ns::Ref<ns::URLConnection>&, const ns::Error& error) override {
        ns::Error e = error;
        if (e.userInfo().isNull()) e.userInfo() = ns::Value::dict();
        if (e.userInfo().isDict()) e.userInfo()["path"] = path_;
        answer_.error = e;
        finish();
    }

private:
    bool placeDownload() {
        std::error_code ec;
        fs::path target(downloadTo_);
        if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
        // rename replaces the old copy in one step; across file systems copy then rename.
        fs::rename(partPath_, target, ec);
        if (ec) {
            std::string beside = downloadTo_ + ".dropbox-part";
            fs::copy_file(partPath_, beside, fs::copy_options::overwrite_existing, ec);
            if (ec) return false;
            fs::rename(beside, target, ec);
            if (ec) {
                fs::remove(beside, ec);
                return false;
            }
            // The copy is in place: the part file goes (dropPartFile).
            return true;
        }
        livePartFiles().erase(partPath_);
        partPath_.clear();
        return true;
    }
    void failWrite() {
        if (connection_) connection_->cancel();
        answer_.error = ns::Error(ns::URLErrorDomain, ns::URLErrorCannotWriteToFile,
                                  ns::Value::dict({{"path", path_}, {"error", "The file could not be written"},
                                                   {ns::LocalizedDescriptionKey, "The file could not be written"}}));
        finish();
    }
    void dropPartFile() {
        if (part_.is_open()) part_.close();
        if (!partPath_.empty()) {
            std::error_code ec;
            fs::remove(partPath_, ec);
            livePartFiles().erase(partPath_);
            partPath_.clear();
        }
    }
    void finish() {
        auto keep = self<Request>();
        connection_.reset();
        dropPartFile();
        auto owner = owner_;
        owner_ = nullptr;
        if (!owner) return;
        auto callback = std::move(callback_);
        owner->finished(this);
        if (callback) callback(answer_);
    }

    DropboxRestClient* owner_;
    std::string path_, downloadTo_;
    ProgressCallback progress_;
    AnswerCallback callback_;
    ns::Ref<ns::URLConnection> connection_;
    Answer answer_;
    std::ofstream part_;
    std::string partPath_;
    std::int64_t expected_ = -1, received_ = 0;
};

int DropboxRestClient::removeLeftoverPartFiles() {
    int removed = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(ns::Container::temporaryDirectory(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!ns::strings::hasPrefix(name, kPartPrefix) || !ns::strings::hasSuffix(name, kPartSuffix)) continue;
        if (livePartFiles().count(it->path().string()) || !it->is_regular_file()) continue;
        std::error_code rc;
        if (fs::remove(it->path(), rc)) ++removed;
    }
    return removed;
}

DropboxRestClient::DropboxRestClient(ns::Ref<DropboxSession> session) : session_(std::move(session)) {}

DropboxRestClient::~DropboxRestClient() { cancelAllRequests(); }

std::string DropboxRestClient::headerSafeJSON(const ns::Value& value) {
    std::string json = ns::JSON::write(value);
    std::string out;
    for (std::size_t i = 0; i < json.size();) {
        unsigned char c = static_cast<unsigned char>(json[i]);
        if (c < 0x80) {
            if (c == 0x7f) out += "\\u007f";
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Decode one UTF-8 sequence (the writer only emits valid ones).
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        std::uint32_t cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < json.size(); ++k) cp = (cp << 6) | (json[i + k] & 0x3F);
        i += extra + 1;
        char buf[16];
        if (cp >= 0x10000) {
            cp -= 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", cp);
        }
        out += buf;
    }
    return out;
}

void DropboxRestClient::answerLater(const std::string& path, Answer answer, AnswerCallback callback) {
    auto keep = self<DropboxRestClient>();
    auto req = ns::make<Request>(this, path, "", nullptr, nullptr);
    requests_.insert(req);
    ns::Weak<Request> weak = req;
    ns::performSelector(req.get(), "answerLater", 0, [this, keep, weak, callback, answer] {
        auto r = weak.lock();
        if (!r || !requests_.count(r)) return;
        requests_.erase(r);
        callback(answer);
    });
}

void DropboxRestClient::start(const ns::Ref<ns::MutableURLRequest>& request, const std::string& path,
                              const std::string& downloadTo, ProgressCallback progress, AnswerCallback callback,
                              bool renewed) {
    if (!session_) {
        Answer a;
        a.error = makeError(kNotLinked, path, "No Dropbox account is linked");
        return answerLater(path, a, std::move(callback));
    }
    auto token = session_->accessToken();
    // An access token known to have run out is renewed before it is used.
    if (!renewed && session_->canRefresh() && (!token || session_->accessTokenExpired()))
        return renewThenStart(request, path, downloadTo, std::move(progress), std::move(callback), Answer());
    if (!token) {
        // Not linked: the same answer as a refused token, on the next pass as any answer.
        Answer a;
        a.error = makeError(kNotLinked, path, "No Dropbox account is linked");
        return answerLater(path, a, std::move(callback));
    }
    request->setValue("Bearer " + *token, "Authorization");
    request->setHTTPShouldHandleCookies(false);
    ns::Weak<DropboxRestClient> weakSelf = self<DropboxRestClient>();
    AnswerCallback checked = [weakSelf, request, path, downloadTo, progress, callback, renewed,
                              sent = *token](const Answer& a) {
        auto client = weakSelf.lock();
        if (client && !renewed && a.status == 401 && client->session_) {
            // Renewed meanwhile by another call: this one just goes again.
            auto now = client->session_->accessToken();
            if (now && *now != sent) return client->start(request, path, downloadTo, progress, callback, true);
            // A refused token is renewed once, silently, when there is a way to.
            if (client->session_->canRefresh())
                return client->renewThenStart(request, path, downloadTo, progress, callback, a);
        }
        callback(a);
    };
    auto req = ns::make<Request>(this, path, downloadTo, std::move(progress), std::move(checked));
    requests_.insert(req);
    req->start(request);
}

void DropboxRestClient::renewThenStart(const ns::Ref<ns::MutableURLRequest>& request, const std::string& path,
                                       const std::string& downloadTo, ProgressCallback progress,
                                       AnswerCallback callback, Answer refusal) {
    // Stands for the call while the renewal runs, so that cancelling silences it.
    auto req = ns::make<Request>(this, path, "", nullptr, nullptr);
    requests_.insert(req);
    ns::Weak<Request> weakReq = req;
    ns::Weak<DropboxRestClient> weakSelf = self<DropboxRestClient>();
    session_->refreshAccessToken([weakSelf, weakReq, request, path, downloadTo, progress, callback,
                                  refusal](bool refused, const ns::Error* error) mutable {
        auto client = weakSelf.lock();
        auto r = weakReq.lock();
        if (!client || !r || !client->requests_.count(r)) return;
        client->requests_.erase(r);
        if (refused) {
            // Only now is the account's access gone: the caller hears the refusal.
            if (!refusal.status) refusal.error = makeError(kNotLinked, path, "Access token revoked or expired");
            return callback(refusal);
        }
        if (error) {
            Answer a;
            ns::Error e = *error;
            if (e.domain() != ns::URLErrorDomain)
                e = makeError(kInvalidResponse, path, error->userInfo()["error"].isString()
                                                          ? error->userInfo()["error"].asString()
                                                          : std::string("The access could not be renewed"));
            else if (e.userInfo().isDict())
                e.userInfo()["path"] = path;
            a.error = e;
            return callback(a);
        }
        client->start(request, path, downloadTo, progress, callback, true);
    });
}

void DropboxRestClient::finished(Request* request) {
    for (auto it = requests_.begin(); it != requests_.end(); ++it)
        if (it->get() == request) {
            requests_.erase(it);
            return;
        }
}

void DropboxRestClient::cancelAllRequests() {
    auto all = std::move(requests_);
    requests_.clear();
    for (auto& r : all) {
        ns::cancelPreviousPerformRequestsWithTarget(r.get());
        r->cancel();
    }
}

void DropboxRestClient::call(const std::string& endpoint, const ns::Value& arg, const std::string& path,
                             AnswerCallback callback) {
    auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(DropboxSession::apiHostURL() + endpoint));
    request->setHTTPMethod("POST");
    request->setValue("application/json", "Content-Type");
    request->setHTTPBody(ns::JSON::write(arg));
    start(request, path, "", nullptr, std::move(callback));
}

void DropboxRestClient::content(const std::string& endpoint, const ns::Value& arg, ns::Bytes body,
                                const std::string& path, const std::string& downloadTo, ProgressCallback progress,
                                AnswerCallback callback) {
    auto request =
        ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(DropboxSession::contentHostURL() + endpoint));
    request->setHTTPMethod("POST");
    request->setValue(headerSafeJSON(arg), "Dropbox-API-Arg");
    if (downloadTo.empty()) {
        request->setValue("application/octet-stream", "Content-Type");
        request->setHTTPBody(std::move(body));
    }
    start(request, path, downloadTo, std::move(progress), std::move(callback));
}

namespace {

// The error of an answer, or of its JSON when the answer is not a dictionary.
std::optional<ns::Error> failureOf(const DropboxRestClient::Answer& a, const std::string& path, ns::Value* json) {
    if (a.error) return a.error;
    if (a.status != 200) return errorForStatus(a.status, a.body, path);
    if (json) {
        ns::Error parseError;
        *json = ns::JSON::parse(a.body, &parseError);
        if (!json->isDict()) return invalidAnswer(path);
    }
    return std::nullopt;
}

} // namespace

void DropboxRestClient::loadMetadata(const std::string& path, MetadataCallback callback) {
    auto keep = self<DropboxRestClient>();
    if (apiPath(path).empty()) {
        listFolder(ns::make<DropboxMetadata>("/", true), "", std::move(callback));
        return;
    }
    call("/2/files/get_metadata", ns::Value::dict({{"path", path}}), path, [this, keep, path, callback](const Answer& a) {
        ns::Value json;
        if (auto e = failureOf(a, path, &json)) return callback(nullptr, &*e);
        auto entry = DropboxMetadata::fromJSON(json);
        if (!entry) {
            auto e = invalidAnswer(path);
            return callback(nullptr, &e);
        }
        if (!entry->isDirectory()) return callback(entry, nullptr);
        listFolder(entry, "", callback);
    });
}

void DropboxRestClient::listFolder(const ns::Ref<DropboxMetadata>& folder, const std::string& cursor,
                                   MetadataCallback callback) {
    auto keep = self<DropboxRestClient>();
    std::string path = folder->path();
    auto handle = [this, keep, folder, path, callback](const Answer& a) {
        ns::Value json;
        if (auto e = failureOf(a, path, &json)) return callback(nullptr, &*e);
        if (!json["entries"].isArray()) {
            auto e = invalidAnswer(path);
            return callback(nullptr, &e);
        }
        auto contents = folder->contents();
        for (auto& item : json["entries"].asArray())
            if (auto m = DropboxMetadata::fromJSON(item)) contents.push_back(m);
        folder->setContents(std::move(contents));
        if (json["has_more"].asBool() && json["cursor"].isString() && !json["cursor"].asString().empty())
            return listFolder(folder, json["cursor"].asString(), callback);
        callback(folder, nullptr);
    };
    if (cursor.empty())
        call("/2/files/list_folder", ns::Value::dict({{"path", apiPath(path)}, {"include_deleted", false}}), path,
             handle);
    else
        call("/2/files/list_folder/continue", ns::Value::dict({{"cursor", cursor}}), path, handle);
}

void DropboxRestClient::loadAccountInfo(AccountCallback callback) {
    auto keep = self<DropboxRestClient>();
    call("/2/users/get_current_account", ns::Value(), "", [this, keep, callback](const Answer& a) {
        ns::Value json;
        if (auto e = failureOf(a, "", &json)) return callback(std::nullopt, &*e);
        DropboxAccountInfo info;
        info.displayName = json["name"]["display_name"].asString();
        call("/2/users/get_space_usage", ns::Value(), "", [info, callback](const Answer& b) mutable {
            ns::Value usage;
            if (auto e = failureOf(b, "", &usage)) return callback(std::nullopt, &*e);
            const ns::Value& allocation = usage["allocation"];
            if (!usage["used"].isNumber() || !allocation["allocated"].isNumber()) {
                auto e = invalidAnswer("");
                return callback(std::nullopt, &e);
            }
            info.quotaTotal = allocation["allocated"].asInt();
            info.quotaNormal = usage["used"].asInt();
            // A team account shares its allocation: what the others use is shared.
            if (allocation["used"].isNumber())
                info.quotaShared = std::max<std::int64_t>(0, allocation["used"].asInt() - info.quotaNormal);
            callback(info, nullptr);
        });
    });
}

void DropboxRestClient::loadFile(const std::string& remotePath, const std::string& localPath,
                                 ProgressCallback progress, FileCallback callback) {
    content("/2/files/download", ns::Value::dict({{"path", remotePath}}), {}, remotePath, localPath,
            std::move(progress), [remotePath, localPath, callback](const Answer& a) {
                if (auto e = failureOf(a, remotePath, nullptr)) return callback(localPath, &*e);
                callback(localPath, nullptr);
            });
}

void DropboxRestClient::uploadFile(const std::string& filename, const std::string& toPath,
                                   const std::string& parentRev, const std::string& fromPath,
                                   ProgressCallback progress, MetadataCallback callback) {
    std::string path = joinPath(toPath, filename);
    ns::Bytes body;
    std::int64_t size = fileSize(fromPath);
    if (size < 0 || !readRange(fromPath, 0, size, body) || static_cast<std::int64_t>(body.size()) != size) {
        auto e = ns::Error::posix(ENOENT, fromPath);
        e.userInfo()["path"] = path;
        auto keep = self<DropboxRestClient>();
        ns::performSelector(this, "uploadFailed", 0, [keep, callback, e] { callback(nullptr, &e); });
        return;
    }
    if (progress) progress(0);
    content("/2/files/upload", commitInfo(path, parentRev), std::move(body), path, "", nullptr,
            [path, progress, callback](const Answer& a) {
                ns::Value json;
                if (auto e = failureOf(a, path, &json)) return callback(nullptr, &*e);
                auto entry = DropboxMetadata::fromJSON(withTag(json, "file"));
                if (!entry) {
                    auto e = invalidAnswer(path);
                    return callback(nullptr, &e);
                }
                if (progress) progress(1);
                callback(entry, nullptr);
            });
}

void DropboxRestClient::uploadFileChunk(const std::string& uploadId, std::int64_t offset,
                                        const std::string& fromPath, ChunkCallback callback) {
    ns::Bytes body;
    auto keep = self<DropboxRestClient>();
    if (!readRange(fromPath, offset, kChunkSize, body)) {
        auto e = ns::Error::posix(ENOENT, fromPath);
        ns::performSelector(this, "chunkFailed", 0, [keep, callback, uploadId, offset, e] { callback(uploadId, offset, &e); });
        return;
    }
    std::int64_t next = offset + static_cast<std::int64_t>(body.size());
    auto done = [this, keep, uploadId, offset, next, fromPath, callback](const Answer& a) {
        ns::Value json;
        bool first = uploadId.empty();
        if (auto e = failureOf(a, fromPath, first ? &json : nullptr)) return callback(uploadId, offset, &*e);
        std::string id = uploadId;
        if (first) {
            if (!json["session_id"].isString()) {
                auto e = invalidAnswer(fromPath);
                return callback(uploadId, offset, &e);
            }
            id = json["session_id"].asString();
        }
        uploadOffsets_[id] = next;
        callback(id, next, nullptr);
    };
    if (uploadId.empty())
        content("/2/files/upload_session/start", ns::Value::dict({{"close", false}}), std::move(body), fromPath, "",
                nullptr, done);
    else
        content("/2/files/upload_session/append_v2",
                ns::Value::dict({{"cursor", ns::Value::dict({{"session_id", uploadId}, {"offset", offset}})},
                                 {"close", false}}),
                std::move(body), fromPath, "", nullptr, done);
}

void DropboxRestClient::uploadFileChunkCommit(const std::string& uploadId, const std::string& filename,
                                              const std::string& toPath, const std::string& parentRev,
                                              MetadataCallback callback) {
    std::string path = joinPath(toPath, filename);
    std::int64_t offset = uploadOffsets_.count(uploadId) ? uploadOffsets_[uploadId] : 0;
    auto keep = self<DropboxRestClient>();
    content("/2/files/upload_session/finish",
            ns::Value::dict({{"cursor", ns::Value::dict({{"session_id", uploadId}, {"offset", offset}})},
                             {"commit", commitInfo(path, parentRev)}}),
            {}, path, "", nullptr, [this, keep, uploadId, path, callback](const Answer& a) {
                ns::Value json;
                if (auto e = failureOf(a, path, &json)) return callback(nullptr, &*e);
                uploadOffsets_.erase(uploadId);
                auto entry = DropboxMetadata::fromJSON(withTag(json, "file"));
                if (!entry) {
                    auto e = invalidAnswer(path);
                    return callback(nullptr, &e);
                }
                callback(entry, nullptr);
            });
}

void DropboxRestClient::createFolder(const std::string& path, MetadataCallback callback) {
    call("/2/files/create_folder_v2", ns::Value::dict({{"path", path}, {"autorename", false}}), path,
         [path, callback](const Answer& a) {
             ns::Value json;
             if (auto e = failureOf(a, path, &json)) return callback(nullptr, &*e);
             auto entry = DropboxMetadata::fromJSON(withTag(json["metadata"], "folder"));
             if (!entry) {
                 auto e = invalidAnswer(path);
                 return callback(nullptr, &e);
             }
             callback(entry, nullptr);
         });
}

void DropboxRestClient::deletePath(const std::string& path, DoneCallback callback) {
    call("/2/files/delete_v2", ns::Value::dict({{"path", path}}), path, [path, callback](const Answer& a) {
        ns::Value json;
        if (auto e = failureOf(a, path, &json)) return callback(&*e);
        callback(nullptr);
    });
}
