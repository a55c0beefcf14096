#pragma once
// An open file (the platform's NSFileHandle). Nothing throws: failures return
// false or short data and set the Error when one is passed.
#include <cstdint>
#include <string>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace ns {

class FileHandle : public Object {
public:
    // Null when the file cannot be opened; none of them creates the file.
    static Ref<FileHandle> fileHandleForReadingAtPath(const std::string& path, Error* error = nullptr);
    static Ref<FileHandle> fileHandleForWritingAtPath(const std::string& path, Error* error = nullptr);
    static Ref<FileHandle> fileHandleForUpdatingAtPath(const std::string& path, Error* error = nullptr);

    FileHandle(int fd, bool closeOnDealloc, std::string path = "");
    ~FileHandle() override;

    int fileDescriptor() const { return fd_; }
    const std::string& path() const { return path_; }

    // Up to length bytes from the offset; fewer at the end of the file.
    Bytes readDataOfLength(std::size_t length, Error* error = nullptr);
    Bytes readDataToEndOfFile(Error* error = nullptr);
    bool writeData(const Bytes& data, Error* error = nullptr);
    bool writeData(const void* data, std::size_t size, Error* error = nullptr);

    std::uint64_t offsetInFile() const;
    bool seekToFileOffset(std::uint64_t offset, Error* error = nullptr);
    // Returns the new offset (the file's size).
    std::uint64_t seekToEndOfFile(Error* error = nullptr);
    // Cuts or extends the file and moves the offset there.
    bool truncateFileAtOffset(std::uint64_t offset, Error* error = nullptr);
    bool synchronizeFile(Error* error = nullptr);
    // Idempotent; later reads and writes fail.
    void closeFile();
    bool isClosed() const { return fd_ < 0; }

private:
    Error failure(int err, bool writing) const;
    int fd_;
    bool close_;
    std::string path_;
};

} // namespace ns
