#include "files/ZipEntryStream.h"

#include <unistd.h>

#include <cerrno>
#include <random>

namespace {

std::uint32_t crcUpdate(std::uint32_t crc, unsigned char b) {
    static const z_crc_t* table = get_crc_table();
    return static_cast<std::uint32_t>(table[(crc ^ b) & 0xFF]) ^ (crc >> 8);
}

constexpr int kDeflated = 8;
constexpr int kStored = 0;
constexpr std::uint64_t kOverflow = 0xFFFFFFFF;

std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool readFully(int fd, std::uint64_t offset, unsigned char* buffer, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::pread(fd, buffer, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

ZipEntryExtent ZipEntryExtent::of(const unz_file_info64& info, const std::string& extra) {
    ZipEntryExtent e;
    e.compressedSize = info.compressed_size;
    e.uncompressedSize = info.uncompressed_size;
    const auto* b = reinterpret_cast<const unsigned char*>(extra.data());
    for (std::size_t p = 0; p + 4 <= extra.size();) {
        std::size_t id = static_cast<std::size_t>(le(b + p, 2)), size = static_cast<std::size_t>(le(b + p + 2, 2));
        p += 4;
        if (p + size > extra.size()) break;
        if (id == 0x0001) {
            // Only the fields that overflowed are there, in this order.
            std::size_t q = p, end = p + size;
            if (e.uncompressedSize == kOverflow && q + 8 <= end) {
                e.uncompressedSize = le(b + q, 8);
                q += 8;
                e.zip64 = true;
            }
            if (e.compressedSize == kOverflow && q + 8 <= end) {
                e.compressedSize = le(b + q, 8);
                q += 8;
                e.zip64 = true;
            }
            if (q + 8 <= end) {
                e.localHeader = le(b + q, 8);
                e.zip64 = true;
            }
            break;
        }
        p += size;
    }
    return e;
}

ZipEntryStream::Keys::Keys(const std::string& password) {
    for (unsigned char c : password) update(c);
}

void ZipEntryStream::Keys::update(unsigned char c) {
    k0 = crcUpdate(k0, c);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = crcUpdate(k2, static_cast<unsigned char>(k1 >> 24));
}

unsigned char ZipEntryStream::Keys::stream() const {
    std::uint32_t t = (k2 | 2) & 0xFFFF;
    return static_cast<unsigned char>(((t * (t ^ 1)) >> 8) & 0xFF);
}

unsigned char ZipEntryStream::Keys::decrypt(unsigned char c) {
    unsigned char plain = c ^ stream();
    update(plain);
    return plain;
}

unsigned char ZipEntryStream::Keys::encrypt(unsigned char c) {
    unsigned char t = stream();
    update(c);
    return c ^ t;
}

ZipEntryStream::~ZipEntryStream() {
    if (opened_) close();
}

std::optional<std::uint64_t> ZipEntryStream::dataOffset(const ZipEntryExtent& extent) {
    int method = 0, level = 0;
    if (!extent.localHeader && unzOpenCurrentFile2(uf_, &method, &level, 1) == UNZ_OK) {
        opened_ = true;
        return unzGetCurrentFileZStreamPos64(uf_);
    }
    // A local header past 4 GiB, which minizip cannot find.
    if (!extent.localHeader) return std::nullopt;
    unsigned char local[30];
    if (!readFully(fd_, *extent.localHeader, local, sizeof local) || le(local, 4) != 0x04034b50) return std::nullopt;
    return *extent.localHeader + sizeof local + le(local + 26, 2) + le(local + 28, 2);
}

ZipEntryStream::Status ZipEntryStream::open(const unz_file_info64& info, const ZipEntryExtent& extent,
                                            const std::string& password) {
    declared_ = extent.uncompressedSize;
    expectedCrc_ = static_cast<std::uint32_t>(info.crc);
    encrypted_ = (info.flag & 1) != 0;
    if (!encrypted_ && !extent.zip64) {
        opened_ = unzOpenCurrentFile(uf_) == UNZ_OK;
        return opened_ ? Status::Ok : Status::Failed;
    }
    if (encrypted_ && password.empty()) return Status::WrongPassword;
    if (info.compression_method != kStored && info.compression_method != kDeflated) return Status::Unsupported;
    own_ = true;
    deflated_ = info.compression_method == kDeflated;
    if (extent.zip64) {
        std::optional<std::uint64_t> offset = fd_ >= 0 ? dataOffset(extent) : std::nullopt;
        if (!offset) return Status::Failed;
        direct_ = true;
        position_ = *offset;
        rawLeft_ = extent.compressedSize;
    } else {
        int method = 0, level = 0;
        if (unzOpenCurrentFile2(uf_, &method, &level, 1) != UNZ_OK) return Status::Failed;
        opened_ = true;
    }
    opened_ = true;
    if (deflated_) {
        if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) return Status::Failed;
        inflating_ = true;
        input_.resize(16 * 1024);
    }
    if (!encrypted_) return Status::Ok;
    keys_ = Keys(password);
    unsigned char header[12];
    if (readRaw(reinterpret_cast<char*>(header), sizeof header) != static_cast<int>(sizeof header)) return Status::Failed;
    // readRaw has decrypted the header.
    unsigned char last = header[sizeof header - 1];
    // The header's last byte repeats the checksum's (or, with a data descriptor, the time's) high byte.
    unsigned char check = (info.flag & 8) ? static_cast<unsigned char>((info.dosDate >> 8) & 0xFF)
                                          : static_cast<unsigned char>(expectedCrc_ >> 24);
    if (last != check) return Status::WrongPassword;
    return Status::Ok;
}

int ZipEntryStream::readRaw(char* buffer, unsigned size) {
    int n = 0;
    if (direct_) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, rawLeft_));
        if (want > 0 && !readFully(fd_, position_, reinterpret_cast<unsigned char*>(buffer), want)) return -1;
        position_ += want;
        rawLeft_ -= want;
        n = static_cast<int>(want);
    } else {
        n = unzReadCurrentFile(uf_, buffer, size);
    }
    if (encrypted_)
        for (int i = 0; i < n; ++i)
            buffer[i] = static_cast<char>(keys_.decrypt(static_cast<unsigned char>(buffer[i])));
    return n;
}

int ZipEntryStream::read(char* buffer, unsigned size) {
    if (!opened_) return -1;
    if (!own_) return unzReadCurrentFile(uf_, buffer, size);
    if (ended_) return 0;
    int n = 0;
    if (!deflated_) {
        n = readRaw(buffer, size);
        if (n == 0) ended_ = true;
    } else {
        zs_.next_out = reinterpret_cast<Bytef*>(buffer);
        zs_.avail_out = size;
        while (zs_.avail_out > 0 && !ended_) {
            if (zs_.avail_in == 0 && !inputEnded_) {
                int got = readRaw(reinterpret_cast<char*>(input_.data()), static_cast<unsigned>(input_.size()));
                if (got < 0) return -1;
                if (got == 0) inputEnded_ = true;
                zs_.next_in = input_.data();
                zs_.avail_in = static_cast<uInt>(got);
            }
            uInt before = zs_.avail_out;
            int r = inflate(&zs_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                ended_ = true;
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                return -1;
            } else if (inputEnded_ && zs_.avail_in == 0 && zs_.avail_out == before) {
                return -1; // the data stops before the stream does
            }
        }
        n = static_cast<int>(size - zs_.avail_out);
    }
    if (n < 0) return n;
    produced_ += static_cast<std::uint64_t>(n);
    if (produced_ > declared_) return -1;
    crc_ = static_cast<std::uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(n)));
    return n;
}

bool ZipEntryStream::close() {
    if (!opened_) return false;
    opened_ = false;
    // A direct read may have left minizip's entry unopened; its close then says so, harmlessly.
    int closed = unzCloseCurrentFile(uf_);
    if (!own_) return closed == UNZ_OK;
    if (inflating_) {
        inflateEnd(&zs_);
        inflating_ = false;
    }
    return ended_ && produced_ == declared_ && crc_ == expectedCrc_;
}

std::string ZipEntryStream::encrypt(const std::string& data, const std::string& password, std::uint32_t crc) {
    Keys keys(password);
    std::random_device random;
    std::string out;
    out.reserve(data.size() + 12);
    for (int i = 0; i < 11; ++i) out += static_cast<char>(keys.encrypt(static_cast<unsigned char>(random() & 0xFF)));
    out += static_cast<char>(keys.encrypt(static_cast<unsigned char>(crc >> 24)));
    for (unsigned char c : data) out += static_cast<char>(keys.encrypt(c));
    return out;
}
