// Multipart upload bodies through the project's own form handling: the input
// is a form body (boundary "XyZ") fed to the parser in pieces of a size the
// input picks; every file part's sent name becomes a stored name and its data
// goes through the streamed writer into a scratch folder. No input may crash,
// hand over more bytes than it holds, or make a name that is not one safe path
// component.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "net/MultipartFileWriter.h"
#include "net/MultipartParser.h"
#include "transfer/wifi/MyHTTPConnection.h"

namespace {

const std::string& scratch() {
    static const std::string dir = [] {
        char templ[] = "/tmp/fuzz-multipart-XXXXXX";
        if (!::mkdtemp(templ)) __builtin_trap();
        return std::string(templ);
    }();
    return dir;
}

void checkName(const std::string& name) {
    if (name == "." || name == ".." || name.size() > 255) __builtin_trap();
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    std::string_view body(reinterpret_cast<const char*>(data), size);
    // The last byte picks how the body is cut into pieces, as a network would.
    static const std::size_t pieces[] = {1, 2, 3, 7, 64, 1000, 65536};
    std::size_t piece = size ? pieces[data[size - 1] % (sizeof pieces / sizeof *pieces)] : 1;

    net::MultipartFileWriter writer(scratch(), 4096, ".upload-");
    std::size_t handed = 0, fileBytes = 0;
    bool writing = false;
    net::MultipartParser parser(
        "XyZ", {[&](const net::FormPart& part) {
                    if (!part.name.empty() && part.name.find_first_of(std::string("\0\r\n", 3)) != std::string::npos)
                        __builtin_trap();
                    writing = part.isFile();
                    if (writing) checkName(MyHTTPConnection::uploadFileName(part.filename));
                    writer.began(part);
                },
                [&](const net::FormPart&, std::string_view bytes) {
                    if (bytes.empty()) __builtin_trap();
                    handed += bytes.size();
                    if (writing) fileBytes += bytes.size();
                    writer.data(bytes);
                },
                [&](const net::FormPart&) { writer.ended(); }});
    bool ok = true;
    for (std::size_t at = 0; ok && at < body.size(); at += piece) ok = parser.feed(body.substr(at, piece));
    ok = ok && parser.finish();
    if (handed > size) __builtin_trap();
    if (ok && !writer.error()) {
        std::int64_t written = 0;
        for (const auto& f : writer.files()) written += f.size;
        if (std::size_t(written) != fileBytes) __builtin_trap();
    }
    writer.discard();
    return 0;
}
