#include "browser/RequestBodyFile.h"

#include <filesystem>

#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"

namespace {

// The text between name=" and the next quote; false without one.
bool fieldName(const std::string& line, std::string& out) {
    auto at = line.find("name=\"");
    if (at == std::string::npos) return false;
    at += 6;
    auto end = line.find('"', at);
    if (end == std::string::npos) return false;
    out = line.substr(at, end - at);
    return true;
}

bool names(const std::string& line, const std::string& field) {
    return line.find("name=\"" + field + "\"") != std::string::npos;
}

} // namespace

RequestBodyFile::~RequestBodyFile() { removeHTTPBodyStreamFile(); }

std::string RequestBodyFile::folder() {
    auto caches = ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true);
    return ns::strings::appendingPathComponent(caches.empty() ? ns::TemporaryDirectory() : caches.front(),
                                               "RequestBodyTemp");
}
std::string RequestBodyFile::oldBodyPath() { return ns::strings::appendingPathComponent(folder(), "OldRequestBody.data"); }
std::string RequestBodyFile::bodyPath() { return ns::strings::appendingPathComponent(folder(), "RequestBody.data"); }

void RequestBodyFile::parseNewChunk(const std::string& line) {
    if (boundary_.empty()) boundary_ = line;
    if (isNeedParsePath_ && !line.empty()) {
        file_ = ns::make<RefFile>(line);
        isNeedParsePath_ = false;
    }
    if (isNeedCheckName_) {
        if (file_) {
            std::string name;
            if (fieldName(line, name)) file_->setPropertyName(name);
            else isError_ = true;
        } else if (names(line, "FAInput")) {
            isNeedSkipChunk_ = true;
        } else if (names(line, "FAInputHidden")) {
            isNeedParsePath_ = true;
        } else {
            isNeedSkipChunk_ = false;
        }
    }
    // The closing delimiter is always copied, so the rewritten body stays complete
    // when the file took the place of the last part.
    if (!boundary_.empty() && line == boundary_ + "--") isNeedSkipChunk_ = false;
    isNeedCheckName_ = line == boundary_;
}

void RequestBodyFile::writeFile() {
    auto& out = *outputFileHandle_;
    out << "Content-Disposition: form-data; name=\"" << file_->propertyName() << "\"; filename=\"" << file_->fileName()
        << "\"\r\nContent-Type: " << file_->MIMEType() << "\r\n\r\n";
    std::ifstream in(file_->path(), std::ios::binary);
    if (!in) ns::log("RequestBodyFile: cannot read {}", file_->path());
    std::string piece(kReadSize, '\0');
    while (in) {
        in.read(piece.data(), std::streamsize(piece.size()));
        out.write(piece.data(), in.gcount());
    }
    out << "\r\n" << boundary_ << "\r\n";
}

void RequestBodyFile::appendBodyFile(const std::string& data) {
    if (!outputFileHandle_) return;
    if (!isNeedSkipChunk_) {
        outputFileHandle_->write(data.data(), std::streamsize(data.size()));
        return;
    }
    if (file_ && !file_->propertyName().empty()) {
        writeFile();
        file_.reset();
    }
}

std::uint64_t RequestBodyFile::HTTPBodySize() const {
    std::error_code ec;
    auto size = std::filesystem::file_size(bodyPath(), ec);
    return ec ? 0 : size;
}

void RequestBodyFile::removeHTTPBodyStreamFile() { ns::FileManager::defaultManager().removeItemAtPath(folder()); }

ns::Ref<ns::URLRequest> RequestBodyFile::requestWithHTTPBodyStreamFromrequest(const ns::Ref<ns::URLRequest>& request) {
    if (!request || request->HTTPBody().empty()) return nullptr;
    auto& fm = ns::FileManager::defaultManager();
    if (!fm.createDirectoryAtPath(folder(), true)) return nullptr;
    const auto& body = request->HTTPBody();
    if (!fm.createFileAtPath(oldBodyPath(), body)) return nullptr;
    std::ifstream in(oldBodyPath(), std::ios::binary);
    std::ofstream out(bodyPath(), std::ios::binary | std::ios::trunc);
    if (!in || !out) return nullptr;
    outputFileHandle_ = &out;
    std::string line, piece(kReadSize, '\0');
    while (in) {
        in.read(piece.data(), std::streamsize(piece.size()));
        line.append(piece.data(), std::size_t(in.gcount()));
        std::size_t start = 0;
        for (auto end = line.find("\r\n"); end != std::string::npos; end = line.find("\r\n", start)) {
            const std::string chunk = line.substr(start, end - start);
            parseNewChunk(chunk);
            appendBodyFile(chunk);
            appendBodyFile("\r\n");
            start = end + 2;
        }
        line.erase(0, start);
        // Long content without line ends is copied as it is (a CR at its end may
        // still start a line end).
        if (line.size() > kLineLimit) {
            if (line.back() == '\r') {
                appendBodyFile(line.substr(0, line.size() - 1));
                line.erase(0, line.size() - 1);
            } else {
                appendBodyFile(line);
                line.clear();
            }
        }
    }
    if (!line.empty()) appendBodyFile(line);
    outputFileHandle_ = nullptr;
    out.close();
    if (!out) return nullptr;
    auto rewritten = request->mutableCopy();
    auto data = fm.contentsAtPath(bodyPath());
    if (!data) return nullptr;
    rewritten->setHTTPBody(std::move(*data));
    rewritten->setValue(std::to_string(static_cast<long long>(HTTPBodySize())), "Content-Length");
    return rewritten;
}
