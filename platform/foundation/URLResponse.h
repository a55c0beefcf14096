#pragma once
// The metadata of a loaded URL (the platform's NSURLResponse) and its HTTP form
// (NSHTTPURLResponse): status, header fields, length, MIME type and a file name
// to save the body under.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Object.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"

namespace ns {

// The length of a response whose size is not known.
inline constexpr std::int64_t URLResponseUnknownLength = -1;

class URLResponse : public Object {
public:
    URLResponse(Ref<ns::URL> url, std::string MIMEType, std::int64_t expectedContentLength,
                std::string textEncodingName);

    const Ref<ns::URL>& URL() const { return url_; }
    // Lower case, parameters removed ("text/html").
    const std::string& MIMEType() const { return mimeType_; }
    // -1 when unknown.
    std::int64_t expectedContentLength() const { return expectedContentLength_; }
    // The charset parameter ("utf-8"), "" when none.
    const std::string& textEncodingName() const { return textEncodingName_; }
    // From Content-Disposition, else the URL's last path component, else its host,
    // else "unknown"; an extension of the MIME type is added to a name without one.
    // Never holds a path separator.
    virtual std::string suggestedFilename() const;

    // "video/mp4" for "mp4", "" when unknown (case-insensitive).
    static std::string MIMETypeForPathExtension(const std::string& extension);
    // "mp4" for "video/mp4", "" when unknown.
    static std::string pathExtensionForMIMEType(const std::string& MIMEType);

protected:
    std::string filenameFromURL() const;

    Ref<ns::URL> url_;
    std::string mimeType_;
    std::int64_t expectedContentLength_;
    std::string textEncodingName_;
};

class HTTPURLResponse : public URLResponse {
public:
    // Repeated fields arrive joined with ", " (as the platform shows them).
    HTTPURLResponse(Ref<ns::URL> url, int statusCode, std::string HTTPVersion, HTTPHeaderFields headerFields);
    // From the header lines in arrival order; repeated fields are joined.
    static Ref<HTTPURLResponse> responseWithHeaderLines(Ref<ns::URL> url, int statusCode, std::string HTTPVersion,
                                                        const std::vector<std::pair<std::string, std::string>>& lines);

    int statusCode() const { return statusCode_; }
    const HTTPHeaderFields& allHeaderFields() const { return headers_; }
    // "" when absent.
    std::string valueForHTTPHeaderField(const std::string& field) const;
    // "HTTP/1.1"
    const std::string& HTTPVersion() const { return version_; }
    std::string suggestedFilename() const override;

    // The platform's lower-case reason phrases ("not found").
    static std::string localizedStringForStatusCode(int statusCode);

    std::string description() const override;

private:
    int statusCode_;
    std::string version_;
    HTTPHeaderFields headers_;
};

} // namespace ns
