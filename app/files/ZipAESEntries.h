#pragma once
// The WinZip AES entries of a zip file (method 99), which minizip cannot read,
// read through libarchive with the password: it checks the password's
// verification value and each entry's authentication code. Entries are taken
// in the order of the central directory, as minizip walks them.
#include <cstdint>
#include <memory>
#include <string>

struct archive;

class ZipAESEntries {
public:
    enum class Status { Ok, Failed };

    ZipAESEntries(std::string path, std::string password);
    ~ZipAESEntries();
    ZipAESEntries(const ZipAESEntries&) = delete;
    ZipAESEntries& operator=(const ZipAESEntries&) = delete;

    // Moves to entry index (0-based, forward or back) and checks that it holds size bytes.
    Status open(std::size_t index, std::uint64_t size);
    // Bytes read (> 0), 0 at the end, < 0 on damaged data or a wrong password.
    long read(char* buffer, std::size_t size);
    // After a read < 0: whether the password was what failed.
    bool wrongPassword() const { return wrongPassword_; }

private:
    bool reopen();

    std::string path_;
    std::string password_;
    std::unique_ptr<archive, int (*)(archive*)> a_;
    std::size_t next_ = 0; // the index the next header read gives
    bool wrongPassword_ = false;
};
