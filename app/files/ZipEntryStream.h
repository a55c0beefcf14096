#pragma once
// Reads the current entry of an open zip file. Entries under the traditional
// zip encryption are decrypted and inflated here, since the system's minizip is
// built without encryption; other encryption (AES) is not supported.
#include <unzip.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

class ZipEntryStream {
public:
    enum class Status { Ok, Failed, WrongPassword, Unsupported };

    explicit ZipEntryStream(unzFile uf) : uf_(uf) {}
    ~ZipEntryStream();
    ZipEntryStream(const ZipEntryStream&) = delete;
    ZipEntryStream& operator=(const ZipEntryStream&) = delete;

    // Opens the current entry, described by info.
    Status open(const unz_file_info64& info, const std::string& password);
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

    unzFile uf_;
    bool opened_ = false;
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
