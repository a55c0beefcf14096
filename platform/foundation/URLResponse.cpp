#include "foundation/URLResponse.h"

#include <cstdlib>
#include <cstring>

#include "foundation/ASCII.h"
#include "foundation/PercentEscapes.h"

namespace ns {
namespace {

std::string unquote(std::string s) {
    s = ascii::trimmed(s);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        std::string out;
        for (std::size_t i = 1; i + 1 < s.size(); ++i) {
            if (s[i] == '\\' && i + 2 < s.size()) ++i;
            out += s[i];
        }
        return out;
    }
    return s;
}

struct MIMEEntry {
    const char* extension;
    const char* type;
};

// The first entry of a type gives its preferred extension.
const MIMEEntry kMIMETypes[] = {
    {"html", "text/html"},         {"htm", "text/html"},
    {"txt", "text/plain"},         {"text", "text/plain"},
    {"css", "text/css"},           {"csv", "text/csv"},
    {"xml", "text/xml"},           {"js", "application/javascript"},
    {"json", "application/json"},  {"plist", "application/x-plist"},
    {"rtf", "text/rtf"},           {"pdf", "application/pdf"},
    {"zip", "application/zip"},    {"rar", "application/x-rar-compressed"},
    {"tar", "application/x-tar"},  {"gz", "application/x-gzip"},
    {"7z", "application/x-7z-compressed"},
    {"doc", "application/msword"}, {"xls", "application/vnd.ms-excel"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"epub", "application/epub+zip"},
    {"jpg", "image/jpeg"},         {"jpeg", "image/jpeg"},
    {"png", "image/png"},          {"gif", "image/gif"},
    {"bmp", "image/bmp"},          {"tif", "image/tiff"},
    {"tiff", "image/tiff"},        {"ico", "image/vnd.microsoft.icon"},
    {"webp", "image/webp"},        {"svg", "image/svg+xml"},
    {"mp3", "audio/mpeg"},         {"m4a", "audio/x-m4a"},
    {"aac", "audio/aac"},          {"wav", "audio/wav"},
    {"aif", "audio/aiff"},         {"aiff", "audio/aiff"},
    {"flac", "audio/flac"},        {"ogg", "audio/ogg"},
    {"wma", "audio/x-ms-wma"},
    {"mp4", "video/mp4"},          {"m4v", "video/x-m4v"},
    {"mov", "video/quicktime"},    {"3gp", "video/3gpp"},
    {"avi", "video/x-msvideo"},    {"mkv", "video/x-matroska"},
    {"flv", "video/x-flv"},        {"wmv", "video/x-ms-wmv"},
    {"webm", "video/webm"},        {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},        {"ts", "video/mp2t"},
    {"m3u8", "application/vnd.apple.mpegurl"},
    {"m3u", "audio/x-mpegurl"},
    {"srt", "application/x-subrip"},
    {"ipa", "application/octet-stream"},
};

// A name that cannot leave the folder it is saved in: the last path component,
// without control characters, never "." or "..".
std::string safeFilename(const std::string& name) {
    std::string n = name;
    std::size_t slash = n.find_last_of("/\\");
    if (slash != std::string::npos) n = n.substr(slash + 1);
    std::string out;
    for (unsigned char c : n)
        if (c >= 0x20 && c != 0x7f) out += char(c);
    out = ascii::trimmed(out);
    if (out == "." || out == "..") return "";
    return out;
}

// The file name of a Content-Disposition value; filename* (RFC 5987) wins.
std::string dispositionFilename(const std::string& value) {
    std::string plain, extended;
    std::size_t i = value.find(';');
    while (i != std::string::npos) {
        std::size_t next = i + 1;
        bool inQuotes = false;
        while (next < value.size() && (inQuotes || value[next] != ';')) {
            if (value[next] == '"') inQuotes = !inQuotes;
            if (value[next] == '\\' && inQuotes) ++next;
            ++next;
        }
        std::string param = value.substr(i + 1, next - i - 1);
        std::size_t eq = param.find('=');
        if (eq != std::string::npos) {
            std::string key = ascii::lowercased(ascii::trimmed(param.substr(0, eq)));
            std::string v = ascii::trimmed(param.substr(eq + 1));
            if (key == "filename") {
                plain = unquote(v);
            } else if (key == "filename*") {
                std::size_t q = v.find('\'');
                std::size_t q2 = q == std::string::npos ? q : v.find('\'', q + 1);
                if (q2 != std::string::npos) extended = strings::percentDecode(unquote(v.substr(q2 + 1)));
            }
        }
        i = next < value.size() ? next : std::string::npos;
    }
    return safeFilename(extended.empty() ? plain : extended);
}

} // namespace

URLResponse::URLResponse(Ref<ns::URL> url, std::string MIMEType, std::int64_t expectedContentLength,
                         std::string textEncodingName)
    : url_(std::move(url)), mimeType_(ascii::lowercased(std::move(MIMEType))), expectedContentLength_(expectedContentLength),
      textEncodingName_(ascii::lowercased(std::move(textEncodingName))) {}

std::string URLResponse::MIMETypeForPathExtension(const std::string& extension) {
    std::string e = ascii::lowercased(extension);
    for (const auto& m : kMIMETypes)
        if (e == m.extension) return m.type;
    return "";
}

std::string URLResponse::pathExtensionForMIMEType(const std::string& MIMEType) {
    std::string t = ascii::lowercased(MIMEType);
    if (t == "application/octet-stream") return "";
    for (const auto& m : kMIMETypes)
        if (t == m.type) return m.extension;
    return "";
}

std::string URLResponse::filenameFromURL() const {
    std::string name;
    if (url_) {
        name = safeFilename(url_->lastPathComponent());
        if (name == "/" ) name.clear();
        if (name.empty()) name = safeFilename(url_->host());
    }
    if (name.empty()) name = "unknown";
    std::size_t dot = name.rfind('.');
    bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    if (!hasExtension) {
        std::string ext = pathExtensionForMIMEType(mimeType_);
        if (!ext.empty()) name += "." + ext;
    }
    return name;
}

std::string URLResponse::suggestedFilename() const { return filenameFromURL(); }

HTTPURLResponse::HTTPURLResponse(Ref<ns::URL> url, int statusCode, std::string HTTPVersion,
                                 HTTPHeaderFields headerFields)
    : URLResponse(std::move(url), "", URLResponseUnknownLength, ""), statusCode_(statusCode),
      version_(std::move(HTTPVersion)), headers_(std::move(headerFields)) {
    std::string type = valueForHTTPHeaderField("Content-Type");
    if (!type.empty()) {
        std::size_t semi = type.find(';');
        mimeType_ = ascii::lowercased(ascii::trimmed(type.substr(0, semi)));
        while (semi != std::string::npos) {
            std::size_t next = type.find(';', semi + 1);
            std::string param = type.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
            std::size_t eq = param.find('=');
            if (eq != std::string::npos && ascii::lowercased(ascii::trimmed(param.substr(0, eq))) == "charset")
                textEncodingName_ = ascii::lowercased(unquote(param.substr(eq + 1)));
            semi = next;
        }
    }
    if (mimeType_.empty() && url_) mimeType_ = MIMETypeForPathExtension(url_->pathExtension());
    if (mimeType_.empty()) mimeType_ = "application/octet-stream";
    std::string length = ascii::trimmed(valueForHTTPHeaderField("Content-Length"));
    if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos && length.size() < 19)
        expectedContentLength_ = std::strtoll(length.c_str(), nullptr, 10);
}

Ref<HTTPURLResponse> HTTPURLResponse::responseWithHeaderLines(
    Ref<ns::URL> url, int statusCode, std::string HTTPVersion,
    const std::vector<std::pair<std::string, std::string>>& lines) {
    HTTPHeaderFields fields;
    for (const auto& [name, value] : lines) {
        auto it = fields.find(name);
        if (it == fields.end())
            fields.emplace(name, value);
        else
            it->second += ", " + value;
    }
    return make<HTTPURLResponse>(std::move(url), statusCode, std::move(HTTPVersion), std::move(fields));
}

std::string HTTPURLResponse::valueForHTTPHeaderField(const std::string& field) const {
    auto it = headers_.find(field);
    return it == headers_.end() ? "" : it->second;
}

std::string HTTPURLResponse::suggestedFilename() const {
    std::string disposition = valueForHTTPHeaderField("Content-Disposition");
    if (!disposition.empty()) {
        std::string name = dispositionFilename(disposition);
        if (!name.empty()) return name;
    }
    return filenameFromURL();
}

std::string HTTPURLResponse::localizedStringForStatusCode(int statusCode) {
    switch (statusCode) {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "no error";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "needs proxy";
    case 307: return "temporarily redirected";
    case 308: return "permanently redirected";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "unsupported version";
    default: break;
    }
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    if (statusCode >= 500 && statusCode < 600) return "server error";
    return "unknown";
}

std::string HTTPURLResponse::description() const {
    return "<" + className() + " " + (url_ ? url_->absoluteString() : std::string("(null)")) + " " +
           std::to_string(statusCode_) + ">";
}

} // namespace ns
