#pragma once
// Reads the current entry of an open zip file. Entries under the traditional
// zip encryption are decrypted and inflated here, since the system's minizip is
// built without encryption; AES entries are left to ZipAESEntries. So are
// zip64 entries: minizip leaves their sizes at 0xFFFFFFFF and stops reading
// there, so their data is read straight from the file.
#include <unzip.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An entry's sizes and local header as its central directory record gives them,
// with the zip64 extra field applied.
struct ZipEntryExtent {
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::optional<std::uint64_t> localHeader; // only when the record's own field overflowed
    bool zip64 = false;                       // some field came from the zip64 extra field

    // extra: the central directory record's extra field.
    static ZipEntryExtent of(const unz_file_info64& info, const std::string& extra);
};

class ZipEntryStream {
public:
    enum class Status { Ok, Failed, WrongPassword, Unsupported };

    // fd: the zip file, read directly for zip64 entries.
    ZipEntryStream(unzFile uf, int fd) : uf_(uf), fd_(fd) {}
    ~ZipEntryStream();
    ZipEntryStream(const ZipEntryStream&) = delete;
    ZipEntryStream& operator=(const ZipEntryStream&) = delete;

    // Opens the current entry, described by info and extent.
    Status open(const unz_file_info64& info, const ZipEntryExtent& extent, const std::string& password);
    // Bytes read (> 0), 0 at the end, < 0 on damaged data or more data than declared.
    int read(char* buffer, unsigned size);
    // Closes the entry; true when all of it was read and its checksum matched.
    bool close();

    // An entry's stored form under the traditional encryption: the 12-byte
    // header, then data (already compressed) encrypted.
    static std::string encrypt(const std::string& data, const std::string& password, std::uint32_t crc);

private:
    struct Keys {
        std::uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
        explicit Keys(const std::string& password);
        void update(unsigned char c);
        unsigned char stream() const;
        unsigned char decrypt(unsigned char c);
        unsigned char encrypt(unsigned char c);
    };
    int readRaw(char* buffer, unsigned size);
    // Where the entry's data starts in the file; nullopt when it cannot be found.
    std::optional<std::uint64_t> dataOffset(const ZipEntryExtent& extent);

    unzFile uf_;
    int fd_;
    bool opened_ = false;
    bool own_ = false; // decrypted or inflated here rather than by minizip
    bool direct_ = false; // raw bytes read from fd_ rather than through minizip
    std::uint64_t position_ = 0;
    std::uint64_t rawLeft_ = 0;
    bool encrypted_ = false;
    bool deflated_ = false;
    bool ended_ = false;
    bool inputEnded_ = false;
    bool inflating_ = false;
    Keys keys_{std::string()};
    z_stream zs_ {};
    std::vector<unsigned char> input_;
    std::uint64_t produced_ = 0;
    std::uint64_t declared_ = 0;
    std::uint32_t crc_ = 0;
    std::uint32_t expectedCrc_ = 0;
};
