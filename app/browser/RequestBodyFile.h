#pragma once
// Rewrites a form submission's multipart body so that a local file is sent in
// it: the part "FAInput" is dropped, the part "FAInputHidden" names the file's
// path, and the file goes under the name of the part that follows, in place of
// that part's own content. The rewritten body is kept in Caches/RequestBodyTemp.
#include <cstdint>
#include <fstream>
#include <string>

#include "browser/RefFile.h"
#include "foundation/Value.h"
#include "foundation/URLRequest.h"

class RequestBodyFile : public ns::Object {
public:
    RequestBodyFile() = default;
    ~RequestBodyFile() override;

    // The request with the rewritten body and its "Content-Length"; nil for a
    // request without a body or when the body files cannot be written.
    ns::Ref<ns::URLRequest> requestWithHTTPBodyStreamFromrequest(const ns::Ref<ns::URLRequest>& request);
    // One line of the body, without its line end.
    void parseNewChunk(const std::string& line);
    // Writes data, or in place of a dropped part the pending file.
    void appendBodyFile(const std::string& data);
    std::uint64_t HTTPBodySize() const;
    void removeHTTPBodyStreamFile();

    const std::string& boundary() const { return boundary_; }
    void setBoundary(std::string b) { boundary_ = std::move(b); }
    const ns::Ref<RefFile>& file() const { return file_; }
    void setFile(const ns::Ref<RefFile>& f) { file_ = f; }
    bool isError() const { return isError_; }
    void setOutputFileHandle(std::ofstream* out) { outputFileHandle_ = out; }

    static std::string folder();
    static std::string oldBodyPath();
    static std::string bodyPath();
    static constexpr std::size_t kReadSize = 16384;
    static constexpr std::size_t kLineLimit = 256;

private:
    void writeFile();

    std::string boundary_;
    bool isNeedCheckName_ = false;
    bool isNeedSkipChunk_ = false;
    bool isNeedParsePath_ = false;
    bool isError_ = false;
    ns::Ref<RefFile> file_;
    std::ofstream* outputFileHandle_ = nullptr;
};
