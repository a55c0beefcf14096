/*
 * Walks the block headers of RAR volumes and collects one record per stored file, without
 * unpacking anything. read() hands the volumes in turn to readVolume(), which finds the signature,
 * picks the RAR 4 or RAR 5 layout, checks each header's CRC and steps over the data by position.
 * File headers go to addPart(), which joins the pieces of a file split over volumes;
 * pendingContinuation_ carries from one volume to the next, so they must come in set order.
 * isVolume() stands apart and looks at the first 64 bytes only.
 */
#include "files/RarHeaderList.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

namespace {

constexpr std::size_t kMarkerSearch = 1 << 20; // self-extracting archives put a program first
const std::string kRar4Marker("Rar!\x1A\x07\x00", 7);
const std::string kRar5Marker("Rar!\x1A\x07\x01\x00", 8);

std::string readAt(std::ifstream& in, std::uint64_t pos, std::size_t length) {
    std::string bytes(length, '\0');
    // An earlier read past the end leaves the stream in a failed state, in which seekg would do
    // nothing. A result shorter than length means the file ended, which callers detect by
    // comparing sizes.
    in.clear();
    in.seekg(static_cast<std::streamoff>(pos));
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    bytes.resize(in ? length : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// Little-endian: the bytes 34 12 give 0x1234. The range is not checked here, so the caller must
// know that b holds pos + bytes.
std::uint64_t le(const std::string& b, std::size_t pos, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[pos + static_cast<std::size_t>(i)]);
    return v;
}

std::uint32_t crcOf(const std::string& b, std::size_t from, std::size_t to) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(b.data() + from), static_cast<uInt>(to - from)));
}

// A RAR 5 variable-length integer at pos; false past the end or when too long.
bool vint(const std::string& b, std::size_t& pos, std::uint64_t& value) {
    value = 0;
    // Seven bits per byte, lowest group first, the top bit meaning that more follow: AC 02 gives
    // 0x2C + (2 << 7) = 300. At most ten bytes are taken, and pos has moved even when the result
    // is false.
    for (int shift = 0; pos < b.size() && shift < 64; shift += 7) {
        unsigned char c = static_cast<unsigned char>(b[pos++]);
        value |= static_cast<std::uint64_t>(c & 0x7F) << shift;
        if (!(c & 0x80)) return true;
    }
    return false;
}

} // namespace

bool RarHeaderList::isVolume(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The signature has to be at offset 0 here, unlike in readVolume(). A shorter file is no
    // problem for RAR 5, as vint() fails at the end of b.
    std::string b = readAt(in, 0, 64);
    if (b.compare(0, kRar5Marker.size(), kRar5Marker) == 0) {
        std::size_t pos = kRar5Marker.size() + 4; // past the header checksum
        std::uint64_t size, type, flags, archiveFlags, skip;
        if (!vint(b, pos, size) || !vint(b, pos, type) || type != 1 || !vint(b, pos, flags)) return false;
        // The two optional sizes are read only to reach the archive flags behind them.
        if ((flags & 0x01) && !vint(b, pos, skip)) return false;
        if ((flags & 0x02) && !vint(b, pos, skip)) return false;
        return vint(b, pos, archiveFlags) && (archiveFlags & 0x01);
    }
    if (b.compare(0, kRar4Marker.size(), kRar4Marker) == 0 && b.size() >= 12 && static_cast<unsigned char>(b[9]) == 0x73)
        return (static_cast<unsigned char>(b[10]) & 0x01) != 0;
    return false;
}

// All or nothing: one unreadable volume discards the whole list, while an empty vector of volumes
// gives an empty list.
std::optional<RarHeaderList> RarHeaderList::read(const std::vector<std::string>& volumes) {
    RarHeaderList list;
    for (std::size_t i = 0; i < volumes.size(); ++i)
        if (!list.readVolume(volumes[i], i == 0)) return std::nullopt;
    return list;
}

bool RarHeaderList::readVolume(const std::string& path, bool first) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string head = readAt(in, 0, kMarkerSearch);
    std::size_t at4 = head.find(kRar4Marker), at5 = head.find(kRar5Marker);
    // The markers differ in their seventh byte, so neither matches the other; when both occur, the
    // earlier one decides.
    bool rar5 = at5 != std::string::npos && (at4 == std::string::npos || at5 <= at4);
    std::size_t at = rar5 ? at5 : at4;
    if (at == std::string::npos) return false;
    if (first) rar5_ = rar5;
    else if (rar5 != rar5_) return false;
    // Headers are read straight from the file: data areas are passed by position.
    std::uint64_t pos = at + (rar5 ? kRar5Marker.size() : kRar4Marker.size());
    while (true) {
        if (rar5) {
            // Four checksum bytes and the longest possible size field, enough to learn how much to
            // read for the whole header.
            std::string start = readAt(in, pos, 4 + 10);
            if (start.size() < 5) return true;
            std::size_t p = 4;
            std::uint64_t size = 0;
            // The size comes from the file and is not yet covered by a checksum, so it is capped
            // at 2 MiB before a buffer of that length is made.
            if (!vint(start, p, size) || size == 0 || size > (2u << 20)) return false;
            std::string h = readAt(in, pos, p + static_cast<std::size_t>(size));
            // The size counts from behind its own field, but the CRC also covers that field, hence
            // the start at byte 4.
            if (h.size() != p + size || crcOf(h, 4, h.size()) != static_cast<std::uint32_t>(le(h, 0, 4))) return false;
            std::uint64_t type = 0, flags = 0, extra = 0, data = 0;
            if (!vint(h, p, type) || !vint(h, p, flags)) return false;
            if ((flags & 0x01) && !vint(h, p, extra)) return false;
            if ((flags & 0x02) && !vint(h, p, data)) return false;
            if (type == 1) {
                std::uint64_t archiveFlags = 0;
                if (!vint(h, p, archiveFlags)) return false;
                if (archiveFlags & 0x04) solid_ = true;
            } else if (type == 4) {
                return false; // headers are encrypted
            } else if (type == 5) {
                return true;
            } else if (type == 2) {
                RarFileHeader f;
                std::uint64_t fileFlags = 0, attributes = 0, compression = 0, host = 0, nameLength = 0;
                if (!vint(h, p, fileFlags) || !vint(h, p, f.unpackedSize) || !vint(h, p, attributes)) return false;
                // An unused four-byte field. Should p pass the end, the next vint() fails.
                if (fileFlags & 0x02) p += 4;
                if (fileFlags & 0x04) {
                    if (p + 4 > h.size()) return false;
                    f.crc = static_cast<std::uint32_t>(le(h, p, 4));
                    p += 4;
                }
                if (!vint(h, p, compression) || !vint(h, p, host) || !vint(h, p, nameLength)) return false;
                // Compared by subtraction, because p + nameLength could wrap round with a 64-bit
                // length from the file.
                if (p > h.size() || nameLength > h.size() - p) return false;
                f.name = h.substr(p, static_cast<std::size_t>(nameLength));
                p += static_cast<std::size_t>(nameLength);
                f.isDirectory = (fileFlags & 0x01) != 0;
                // The extra area's records: size, type, data; type 1 is file encryption.
                while (extra > 0 && p < h.size()) {
                    std::size_t recordStart = p;
                    std::uint64_t recordSize = 0, recordType = 0;
                    if (!vint(h, p, recordSize)) return false;
                    std::size_t dataStart = p;
                    if (!vint(h, p, recordType)) return false;
                    if (recordType == 1) f.encrypted = true;
                    // The record size counts from the type field. The check after it stops a huge
                    // size from wrapping p backwards, so each turn moves on and the loop ends.
                    p = dataStart + static_cast<std::size_t>(recordSize);
                    if (p <= recordStart) return false;
                }
                f.packedSize = data;
                addPart(std::move(f), (flags & 0x08) != 0, (flags & 0x10) != 0);
            }
            // h already includes the checksum and size field: at pos 8, a 35-byte header with 1000
            // bytes of data puts the next one at 1043.
            pos += h.size() + data;
        } else {
            std::string start = readAt(in, pos, 7);
            if (start.size() < 7) return true; // no end block: the archive just ends
            unsigned type = static_cast<unsigned char>(start[2]);
            unsigned flags = static_cast<unsigned>(le(start, 3, 2));
            std::size_t size = static_cast<std::size_t>(le(start, 5, 2));
            // Seven bytes are the fixed part of each RAR 4 header; a size of 0 would also keep pos
            // on the same block forever.
            if (size < 7) return false;
            std::string h = readAt(in, pos, size);
            // RAR 4 stores only the low 16 bits of the CRC32, taken from behind the checksum
            // itself.
            if (h.size() != size || (crcOf(h, 2, size) & 0xFFFF) != le(h, 0, 2)) return false;
            std::uint64_t add = 0;
            if (type == 0x73) {
                if (flags & 0x0080) return false; // headers are encrypted
                if (flags & 0x0008) solid_ = true;
            } else if (type == 0x7B) {
                return true;
            } else if (type == 0x74) {
                if (size < 32) return false;
                RarFileHeader f;
                f.packedSize = le(h, 7, 4);
                f.unpackedSize = le(h, 11, 4);
                f.crc = static_cast<std::uint32_t>(le(h, 16, 4));
                std::size_t nameLength = static_cast<std::size_t>(le(h, 26, 2));
                std::size_t p = 32;
                // Large files keep the upper halves of both sizes behind the fixed part, which
                // moves the name from 32 to 40.
                if (flags & 0x100) {
                    if (size < 40) return false;
                    f.packedSize |= le(h, 32, 4) << 32;
                    f.unpackedSize |= le(h, 36, 4) << 32;
                    p = 40;
                }
                if (p + nameLength > size) return false;
                f.name = h.substr(p, nameLength);
                f.unicodeName = (flags & 0x200) != 0;
                f.encrypted = (flags & 0x04) != 0;
                // A Unicode name follows the 8-bit one after a zero byte.
                if (std::size_t zero = f.name.find('\0'); zero != std::string::npos) f.name.resize(zero);
                // All three bits together mark a folder; one or two of them do not.
                f.isDirectory = (flags & 0xE0) == 0xE0;
                add = f.packedSize;
                addPart(std::move(f), (flags & 0x01) != 0, (flags & 0x02) != 0);
            } else if (flags & 0x8000) {
                // Other blocks carry a data length at byte 7 only when this flag is set.
                if (size < 11) return false;
                add = le(h, 7, 4);
            }
            pos += size + add;
        }
    }
}

void RarHeaderList::addPart(RarFileHeader part, bool continued, bool goesOn) {
    // A part's own checksum covers that part only; the last part's covers the file.
    std::optional<std::uint32_t> crc = goesOn ? std::nullopt : part.crc;
    // Parts join only if the previous one announced more. Parts of 1000 and 400 packed bytes
    // become one entry of 1400, with the name and unpacked size of the first.
    if (continued && pendingContinuation_ && !files_.empty()) {
        files_.back().packedSize += part.packedSize;
        files_.back().crc = crc;
    } else {
        // A part whose beginning was not seen gets an entry of its own, without a checksum.
        part.crc = continued ? std::nullopt : crc;
        files_.push_back(std::move(part));
    }
    pendingContinuation_ = goesOn;
}
