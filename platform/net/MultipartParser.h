#pragma once
// A streaming multipart/form-data parser: bytes go in as they arrive, in pieces of
// any size; each part comes out as its head (name, file name, content type) and
// then its data, never whole in memory. A body that breaks the format (no first
// delimiter, a part head without a form-data disposition or over 16 kB, a file
// name cut by a line end or a NUL, nothing after the last part's data) is an
// error, after which nothing more comes out; so is a body of more than
// kMaxParts parts or with a plain (non-file) field over kMaxFieldBytes, which
// no form of a page sends and which would only be held in memory.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/HTTPConnection.h"

namespace net {

class MultipartParser {
public:
    struct Callbacks {
        std::function<void(const FormPart&)> began;
        std::function<void(const FormPart&, std::string_view)> data;
        std::function<void(const FormPart&)> ended;
    };

    // Whether a Content-Type value names multipart/form-data.
    static bool isFormData(const std::string& contentType);
    // The boundary of a multipart/form-data Content-Type value; none when the
    // type is another or names no usable boundary (1 to 70 characters).
    static std::optional<std::string> boundaryOf(const std::string& contentType);
    // The part head's Content-Disposition value parsed into part (name and file
    // name, quoted or bare); false when it is not a form-data disposition or a
    // value is cut off or holds a control character. Browsers send a quote in a
    // name as %22 and a backslash as it is (a Windows path), so a quoted value
    // ends at the next quote: no escapes.
    static bool parseDisposition(std::string_view value, FormPart& part);

    static constexpr std::size_t kMaxHeadBytes = 16 * 1024;
    static constexpr std::size_t kMaxParts = 256;
    static constexpr std::size_t kMaxFieldBytes = 64 * 1024;

    MultipartParser(std::string boundary, Callbacks callbacks);

    // false once the body broke the format (error() says how).
    bool feed(std::string_view bytes);
    // The body is complete: false unless the closing delimiter came.
    bool finish();
    const std::string& error() const { return error_; }
    bool isDone() const { return state_ == State::Epilogue; }

private:
    enum class State { Preamble, AfterDelimiter, Head, Data, Epilogue, Failed };
    bool fail(std::string why);
    bool parseHead(std::string_view head);
    // Hands over the data that can no longer be the start of a delimiter; false
    // (failed) when a plain field grows past its bound.
    bool flushData(std::size_t upTo);

    std::string delimiter_; // CR LF "--" boundary
    Callbacks callbacks_;
    State state_ = State::Preamble;
    std::string buffer_;
    FormPart part_;
    bool inPart_ = false; // began and not yet ended
    std::size_t parts_ = 0;
    std::size_t fieldBytes_ = 0; // of the current part, when it is a plain field
    std::string error_;
};

} // namespace net
