#pragma once
// One object per accepted client connection. The server parses each request and
// asks the connection what to do with it; servers subclass this to decide what
// is served. Every call comes on the main thread.
//
// Order per request: supportsMethod (405 when refused); for a request with a
// body, expectsRequestBody (400 when a body comes unasked or is missing),
// prepareForBodyWithSize (413 when refused or over the server's limit), then
// processBodyData in order (chunks of 32768 bytes, the last one shorter) or,
// when parsesFormBody, the form-part calls; finishBody; then
// httpResponseForMethod (a null or invalid response is answered 404).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "net/HTTPResponse.h"

namespace net {

class HTTPServer;
class MultipartFileWriter;
struct HTTPServerImpl;

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
// Request headers by name, case-insensitive; repeated headers joined with ", ".
using HTTPHeaders = std::map<std::string, std::string, CaseInsensitiveLess>;

// One part of a multipart/form-data (or urlencoded) body.
struct FormPart {
    std::string name;
    std::string filename; // empty for plain fields
    std::string contentType;
    bool isFile() const { return !filename.empty(); }
};

class HTTPConnection : public ns::Object {
public:
    HTTPConnection();
    ~HTTPConnection() override;

    // The server that accepted the connection (null once it has stopped).
    HTTPServer* server() const { return server_; }
    std::string remoteAddress() const { return remoteAddress_; }

    // The current request.
    const std::string& method() const { return method_; }
    // The request target as sent: "/a%20b/c?x=1".
    const std::string& uri() const { return uri_; }
    // The path part of the target, not decoded: "/a%20b/c".
    std::string path() const;
    const std::string& version() const { return version_; }
    const HTTPHeaders& headers() const { return headers_; }
    std::string header(const std::string& name) const;
    // Query parameters, decoded.
    const std::map<std::string, std::string>& queryParameters() const { return query_; }
    // The declared body length: -1 when the body is chunked, 0 when there is none.
    std::int64_t requestContentLength() const { return contentLength_; }
    // Body bytes read from the client so far, including the chunk being handed
    // over (upload progress against requestContentLength).
    std::int64_t bodyBytesReceived() const { return bodyReceived_; }

    // --- What subclasses decide ---
    // Default: GET and HEAD.
    virtual bool supportsMethod(const std::string& method, const std::string& path);
    // Whether a request body belongs to this method (default: POST, PUT and PATCH).
    virtual bool expectsRequestBody(const std::string& method, const std::string& path);
    // Before the first body byte; size -1 when unknown. false refuses the body (413).
    virtual bool prepareForBodyWithSize(std::int64_t size);
    // Raw body bytes in order, in chunks of 32768 bytes (the last one may be shorter).
    virtual void processBodyData(std::string_view chunk);
    // Take multipart/form-data and urlencoded bodies as parts instead of raw chunks.
    virtual bool parsesFormBody(const std::string& method, const std::string& path);
    // The form-part calls. By default file parts go to temporary files in
    // uploadDirectory() (none: they are dropped) and fields are kept in memory.
    virtual void formPartBegan(const FormPart& part);
    virtual void formPartData(const FormPart& part, std::string_view data);
    virtual void formPartEnded(const FormPart& part);
    virtual std::string uploadDirectory() const { return ""; }
    // The body is complete.
    virtual void finishBody();
    // The answer; null is answered 404. Default: the file under the server's
    // document root for GET and HEAD, when it is a regular file.
    virtual ns::Ref<HTTPResponse> httpResponseForMethod(const std::string& method, const std::string& uri);
    // A request in progress was cut off (client gone, timeout, server stopped,
    // abort): clean up partial work.
    virtual void willDisconnectWithError(const ns::Error& error);
    // The connection has closed.
    virtual void didClose() {}

    // The uploads and fields that the default form-part handling collected.
    MultipartFileWriter* formWriter() const { return formWriter_.get(); }

    // Drops the connection at once; willDisconnectWithError gets the error.
    void abort(const ns::Error& error);
    bool isAborted() const { return abortError_.has_value(); }

    // The file a URI names under the server's document root (path confinement
    // of resolvePathUnderRoot; a path ending in "/" gets "index.html"), or "".
    std::string filePathForURI(const std::string& uri) const;

private:
    friend struct HTTPServerImpl;
    friend class HTTPServer;
    void resetRequest();

    HTTPServer* server_ = nullptr;
    void* mhdConnection_ = nullptr;
    std::string remoteAddress_;
    std::string method_, uri_, version_;
    HTTPHeaders headers_;
    std::map<std::string, std::string> query_;
    std::int64_t contentLength_ = 0;
    std::int64_t bodyReceived_ = 0;
    std::unique_ptr<MultipartFileWriter> formWriter_;
    std::optional<ns::Error> abortError_;
};

} // namespace net
