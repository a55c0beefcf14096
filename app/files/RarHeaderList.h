#pragma once
// What libarchive does not tell of a RAR's files: the checksum of each (it checks
// compressed data but not stored data), whether a RAR 4 name was stored in
// Unicode, and the packed size. Read from the block headers of the volumes,
// RAR 4 and RAR 5; encrypted headers cannot be read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RarFileHeader {
    std::string name;              // raw bytes: the 8-bit name, or UTF-8 (RAR 5, or unicodeName)
    bool unicodeName = false;      // RAR 4: the name was stored in Unicode
    bool isDirectory = false;
    bool encrypted = false;        // libarchive does not mark RAR 5 entries
    std::optional<std::uint32_t> crc; // CRC32 of the unpacked file, when the archive has one
    std::uint64_t packedSize = 0;  // all parts together
    std::uint64_t unpackedSize = 0;
};

class RarHeaderList {
public:
    // The files of the set, in archive order, one per file however many volumes
    // it spans; nullopt when a header cannot be read.
    static std::optional<RarHeaderList> read(const std::vector<std::string>& volumes);

    // The archive header's "volume" flag: the file is one part of a set.
    static bool isVolume(const std::string& path);

    const std::vector<RarFileHeader>& files() const { return files_; }
    bool isRar5() const { return rar5_; }
    bool isSolid() const { return solid_; }

private:
    bool readVolume(const std::string& path, bool first);
    bool readRar4(const std::string& bytes, std::size_t pos);
    bool readRar5(const std::string& bytes, std::size_t pos);
    void addPart(RarFileHeader part, bool continued, bool goesOn);

    std::vector<RarFileHeader> files_;
    bool rar5_ = false;
    bool solid_ = false;
    bool pendingContinuation_ = false;
};
