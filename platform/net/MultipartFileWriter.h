#pragma once
// Writes the file parts of a form body to temporary files as their data arrive
// (never whole in memory) and keeps the plain fields. Temporary files that are
// not kept are removed when the writer goes away.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "net/HTTPConnection.h"

namespace net {

class MultipartFileWriter {
public:
    struct File {
        FormPart part;
        std::string path; // the temporary file; "" once taken over by forget
        std::int64_t size = 0;
        bool complete = false; // its part ended and the file closed cleanly
    };

    // Files go to directory, named prefix + six random characters; a field
    // longer than maxFieldBytes is an error.
    explicit MultipartFileWriter(std::string directory, std::int64_t maxFieldBytes = 1 << 20,
                                 std::string prefix = "upload-");
    ~MultipartFileWriter();
    MultipartFileWriter(const MultipartFileWriter&) = delete;
    MultipartFileWriter& operator=(const MultipartFileWriter&) = delete;

    // Each returns false once writing failed; error() says why.
    bool began(const FormPart& part);
    bool data(std::string_view bytes);
    bool ended();

    const std::optional<ns::Error>& error() const { return error_; }
    const std::vector<File>& files() const { return files_; }
    const std::map<std::string, std::string>& fields() const { return fields_; }
    // The caller takes the files over: they stay when the writer goes away.
    void keepFiles() { keep_ = true; }
    // The caller has moved one file away: it is not removed later.
    void forget(std::size_t index);
    // Removes the temporary files now.
    void discard();

    // Every write of file data goes through this (write(2) by default), so that
    // a test can make the disk fill up; null restores write(2).
    using WriteFunction = long (*)(int fd, const void* bytes, std::size_t size);
    static void setWriteFunctionForTesting(WriteFunction write);

private:
    bool fail(ns::Error e);

    std::string directory_;
    std::int64_t maxFieldBytes_;
    std::string prefix_;
    std::vector<File> files_;
    std::map<std::string, std::string> fields_;
    std::optional<FormPart> current_;
    std::string fieldValue_;
    int fd_ = -1;
    bool keep_ = false;
    std::optional<ns::Error> error_;
};

} // namespace net
