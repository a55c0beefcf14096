/*
 * Tells how a RAR 4 file is encrypted and writes a decrypted copy of it. kindOf() walks the
 * headers up to the first encrypted one; writePlainCopy() walks them from the start, decrypts
 * headers and file data, clears the flags that announce encryption and renews the header checksums
 * with reseal(). Keys come from deriveKey() through a cache by salt, and a Decrypter carries the
 * CBC state through one header or one file. Each block's lengths locate the next, so a header's
 * checksum is tested before its data length is used.
 */
#include "files/RarPlainCopy.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "files/DArchivePaths.h"
#include "foundation/AES.h"
#include "foundation/Log.h"

namespace rarplain {

namespace {

const std::string kMarker("Rar!\x1A\x07\x00", 7);
constexpr std::size_t kMarkerSearch = 1 << 20; // self-extracting archives put a program first

constexpr unsigned kMainHeader = 0x73, kFileHeader = 0x74, kServiceHeader = 0x7A, kEndBlock = 0x7B;
constexpr unsigned kVolume = 0x0001, kHeadersEncrypted = 0x0080;
constexpr unsigned kSplitBefore = 0x01, kSplitAfter = 0x02, kPassword = 0x04, kLarge = 0x100, kSalt = 0x400;
constexpr unsigned kLongBlock = 0x8000;
constexpr unsigned char kStored = 0x30;
constexpr unsigned kFirstAESVersion = 29;

std::uint64_t le(const std::string& b, std::size_t pos, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[pos + static_cast<std::size_t>(i)]);
    return v;
}

// The reverse of le(). It overwrites bytes that must already exist and does not lengthen the
// string.
void putLE(std::string& b, std::size_t pos, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[pos + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Leaves out the first two bytes, which hold the checksum itself. The header needs at least two
// bytes or the length wraps round; checksumHolds() therefore tests the size first.
std::uint16_t crc16Of(const std::string& header) {
    return static_cast<std::uint16_t>(
        crc32(0, reinterpret_cast<const Bytef*>(header.data() + 2), static_cast<uInt>(header.size() - 2)) & 0xFFFF);
}

bool checksumHolds(const std::string& header) { return header.size() >= 7 && crc16Of(header) == le(header, 0, 2); }

// Must follow any change to a header. The size goes in first because the checksum covers it.
void reseal(std::string& header) {
    putLE(header, 5, header.size(), 2);
    putLE(header, 0, crc16Of(header), 2);
}

// SHA-1 with the quirk of RAR 2.9's key derivation: whole 64-byte blocks hashed
// straight from the caller's buffer are overwritten with the expanded message
// words, which changes the following rounds for passwords of 27 characters or more.
class Sha1 {
public:
    void update(unsigned char* data, std::size_t length, bool rewriteInput) {
        // A block completed through buffer_ leaves the input alone; only further whole blocks read
        // directly from data are rewritten. With 50 bytes waiting and 88 coming, 14 fill the
        // buffer, bytes 14 to 77 are hashed in place and overwritten, and the last 10 wait in
        // buffer_.
        std::size_t used = static_cast<std::size_t>(count_ & 63);
        count_ += length;
        std::size_t i = 0;
        if (used + length > 63) {
            i = 64 - used;
            std::memcpy(buffer_ + used, data, i);
            std::uint32_t w[16];
            transform(buffer_, w);
            for (; i + 63 < length; i += 64) {
                transform(data + i, w);
                // The words go back little-endian, though they were read big-endian. The change
                // outlives this call: deriveKey() hashes the same buffer again in its next round.
                if (rewriteInput)
                    for (int k = 0; k < 16; ++k)
                        for (int b = 0; b < 4; ++b) data[i + static_cast<std::size_t>(k * 4 + b)] =
                            static_cast<unsigned char>(w[k] >> (8 * b));
            }
            used = 0;
        }
        if (length > i) std::memcpy(buffer_ + used, data + i, length - i);
    }

    void finish(unsigned char digest[20]) const {
        // Padding is applied to a copy, so the running hash can go on afterwards; deriveKey()
        // takes digests in the middle of its rounds.
        Sha1 copy = *this;
        std::uint64_t bits = count_ * 8;
        unsigned char pad = 0x80;
        // Standard SHA-1 padding: 0x80, zeros up to byte 56 of a block, then the length in bits,
        // big-endian. Three bytes of message get 52 zeros.
        copy.update(&pad, 1, false);
        unsigned char zero = 0;
        while ((copy.count_ & 63) != 56) copy.update(&zero, 1, false);
        unsigned char length[8];
        for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        copy.update(length, 8, false);
        for (int i = 0; i < 20; ++i) digest[i] = static_cast<unsigned char>(copy.state_[i / 4] >> (24 - 8 * (i % 4)));
    }

private:
    static std::uint32_t rol(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

    // One block; w ends holding the last sixteen expanded words.
    void transform(const unsigned char* block, std::uint32_t w[16]) {
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 | static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
        std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
        for (int i = 0; i < 80; ++i) {
            // The 80 message words live in a ring of 16: offsets 13, 8 and 2 are the words 3, 8
            // and 14 places back, and the slot itself holds the one 16 back. After the last round
            // w holds words 64 to 79, which update() writes back.
            if (i >= 16) w[i & 15] = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
            std::uint32_t f, k;
            if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else f = b ^ c ^ d, k = 0xCA62C1D6;
            std::uint32_t t = rol(a, 5) + f + e + k + w[i & 15];
            e = d, d = c, c = rol(b, 30), b = a, a = t;
        }
        state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d, state_[4] += e;
    }

    std::uint32_t state_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::uint64_t count_ = 0;
    unsigned char buffer_[64] = {};
};

// The password's UTF-16 code units, little-endian, as RAR hashes it.
std::string utf16le(const std::string& utf8) {
    std::string out;
    auto unit = [&](std::uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = c;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // C3 A9 gives 3 from the first byte and 0x29 from the second, so 0xE9, written as E9 00.
        if (extra) cp = c & (0x3F >> extra); // a stray byte stands for itself
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        // Beyond 16 bits a surrogate pair is needed: U+1F600 becomes D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// Keys by salt: a password costs 2^18 hash rounds, and archives repeat their salts.
class Keys {
public:
    explicit Keys(std::string password) : password_(std::move(password)) {}
    // The reference stays valid while further salts are added, since std::map does not move its
    // elements. An empty salt is a cache key like any other.
    const std::pair<ns::Bytes, ns::Bytes>& forSalt(const std::string& salt) {
        auto it = cache_.find(salt);
        if (it != cache_.end()) return it->second;
        unsigned char key[16], iv[16];
        deriveKey(password_, salt, key, iv);
        return cache_[salt] = {ns::Bytes(key, key + 16), ns::Bytes(iv, iv + 16)};
    }

private:
    std::string password_;
    std::map<std::string, std::pair<ns::Bytes, ns::Bytes>> cache_;
};

// AES-128-CBC over whole blocks, in pieces: each piece's last block is the next one's IV.
class Decrypter {
public:
    Decrypter(const ns::Bytes& key, const ns::Bytes& iv) : key_(key), iv_(iv) {}
    // blocks must be a non-empty multiple of 16 bytes, because the last 16 are taken as the next
    // IV.
    std::optional<std::string> decrypt(const std::string& blocks) {
        ns::Bytes in(blocks.begin(), blocks.end());
        auto out = ns::AES::decryptCBC(key_, iv_, in, false);
        if (!out) return std::nullopt;
        // The chain continues from the encrypted block, not from the decrypted one.
        iv_.assign(in.end() - 16, in.end());
        return std::string(out->begin(), out->end());
    }

private:
    ns::Bytes key_, iv_;
};

// Gives fewer bytes at the end of the file, so callers compare the size with what they asked for.
// Clearing the stream first lets it seek again after such a short read.
std::string readAt(std::ifstream& in, std::uint64_t pos, std::size_t length) {
    std::string bytes(length, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(pos));
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

std::optional<std::uint64_t> markerAt(std::ifstream& in) {
    std::string head = readAt(in, 0, kMarkerSearch);
    std::size_t at = head.find(kMarker);
    // A RAR 5 signature is the RAR 4 marker with a 1 for its last byte.
    if (at == std::string::npos) return std::nullopt;
    return at;
}

struct FileFields {
    std::uint64_t packed = 0;
    std::uint64_t unpacked = 0;
    unsigned version = 0;
    unsigned char method = 0;
    // Zero can stand for none because a salt follows the name, which starts at byte 32 at the
    // earliest.
    std::size_t saltAt = 0; // 0 without salt
};

std::optional<FileFields> fileFields(const std::string& h, unsigned flags) {
    if (h.size() < 32) return std::nullopt;
    FileFields f;
    f.packed = le(h, 7, 4);
    f.unpacked = le(h, 11, 4);
    f.version = static_cast<unsigned char>(h[24]);
    f.method = static_cast<unsigned char>(h[25]);
    std::size_t nameLength = static_cast<std::size_t>(le(h, 26, 2));
    std::size_t p = 32;
    // The upper halves of both sizes sit between the fixed part and the name.
    if (flags & kLarge) {
        if (h.size() < 40) return std::nullopt;
        f.packed |= le(h, 32, 4) << 32;
        f.unpacked |= le(h, 36, 4) << 32;
        p = 40;
    }
    p += nameLength;
    if (flags & kSalt) {
        // The salt's 8 bytes come right after the name: a 10-byte name starting at 32 puts it at
        // 42, so the header needs at least 50 bytes.
        if (p + 8 > h.size()) return std::nullopt;
        f.saltAt = p;
    } else if (p > h.size()) {
        return std::nullopt;
    }
    return f;
}

} // namespace

void deriveKey(const std::string& password, const std::string& salt, unsigned char key[16], unsigned char iv[16]) {
    // Built once, outside the loop: what update() overwrites in it has to carry over into the
    // following rounds.
    std::string seed = utf16le(password) + salt;
    constexpr std::uint32_t kRounds = 0x40000;
    Sha1 sha;
    for (std::uint32_t i = 0; i < kRounds; ++i) {
        sha.update(reinterpret_cast<unsigned char*>(seed.data()), seed.size(), true);
        // The round number goes in as three little-endian bytes, enough for the highest, 0x3FFFF.
        unsigned char round[3] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
                                  static_cast<unsigned char>(i >> 16)};
        sha.update(round, 3, false);
        // Every 16384th round, starting with round 0, supplies one IV byte: the last byte of the
        // digest so far. That makes exactly 16 bytes over the 0x40000 rounds.
        if (i % (kRounds / 16) == 0) {
            unsigned char digest[20];
            sha.finish(digest);
            iv[i / (kRounds / 16)] = digest[19];
        }
    }
    unsigned char digest[20];
    sha.finish(digest);
    // The key is the digest's first four words, each little-endian.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) key[i * 4 + j] = digest[i * 4 + 3 - j];
}

Kind kindOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    auto marker = in ? markerAt(in) : std::nullopt;
    // Plain is also the answer for a file that cannot be opened and for damage met before any
    // encrypted block.
    if (!marker) return Kind::Plain;
    std::uint64_t pos = *marker + kMarker.size();
    bool volume = false;
    while (true) {
        std::string start = readAt(in, pos, 7);
        if (start.size() < 7) return Kind::Plain;
        unsigned type = static_cast<unsigned char>(start[2]);
        unsigned flags = static_cast<unsigned>(le(start, 3, 2));
        std::size_t size = static_cast<std::size_t>(le(start, 5, 2));
        if (size < 7) return Kind::Plain;
        std::string h = readAt(in, pos, size);
        if (h.size() != size || !checksumHolds(h)) return Kind::Plain;
        std::uint64_t data = 0;
        if (type == kMainHeader) {
            volume = (flags & kVolume) != 0;
            // Only the AES format encrypts headers.
            if (flags & kHeadersEncrypted) return volume ? Kind::AESVolume : Kind::AES;
        } else if (type == kEndBlock) {
            return Kind::Plain;
        } else if (type == kFileHeader) {
            auto f = fileFields(h, flags);
            if (!f) return Kind::Plain;
            // The first encrypted file decides for the whole archive; later ones are not looked
            // at.
            if (flags & kPassword) {
                if (f->version < kFirstAESVersion) return Kind::Other;
                return volume ? Kind::AESVolume : Kind::AES;
            }
            data = f->packed;
        } else if (flags & kLongBlock) {
            // A flagged block has a four-byte data length behind its 7 fixed bytes. Service blocks
            // take this path too, and without the length the walk would land inside their data.
            if (size < 11) return Kind::Plain;
            data = le(h, 7, 4);
        }
        pos += size + data;
    }
}

Outcome writePlainCopy(const std::string& path, const std::string& password, const std::string& copy) {
    std::ifstream in(path, std::ios::binary);
    auto marker = in ? markerAt(in) : std::nullopt;
    if (!marker) return Outcome::Unreadable;
    // The copy is created only once a marker is found, so the return above has nothing to remove.
    int fd = darchive::openForWriting(copy);
    if (fd < 0) return darchive::noteIfNoSpace(errno) ? Outcome::NoSpace : Outcome::Unreadable;
    Keys keys(password);
    Outcome outcome = Outcome::Done;
    auto write = [&](const std::string& bytes) {
        if (darchive::writeAll(fd, bytes.data(), bytes.size())) return true;
        outcome = darchive::noSpaceNoted() ? Outcome::NoSpace : Outcome::Unreadable;
        return false;
    };
    auto finish = [&](Outcome o) {
        // A failure noted by write() wins over the outcome passed in, so a caller may pass Done
        // after a failed write and still get the error.
        if (outcome == Outcome::Done) outcome = o;
        ::close(fd);
        if (outcome != Outcome::Done) ::unlink(copy.c_str());
        return outcome;
    };

    std::uint64_t pos = *marker + kMarker.size();
    // The copy begins with the marker, so a program in front of it is not carried over.
    if (!write(kMarker)) return finish(outcome);
    bool headersEncrypted = false;
    // True until the main header is read, and again for the first encrypted header after it. A bad
    // encrypted header then means a wrong password; later the same failure counts as damage.
    bool firstHeader = true;
    while (true) {
        std::string h;
        if (headersEncrypted) {
            // Each header: its salt, then the header encrypted and padded to whole blocks.
            std::string salt = readAt(in, pos, 8);
            if (salt.size() < 8) return finish(Outcome::Done); // no end block: the archive just ends
            // The header's length is itself encrypted, so the first block is decrypted alone to
            // get it from bytes 5 and 6.
            std::string first = readAt(in, pos + 8, 16);
            if (first.size() < 16) return finish(Outcome::Unreadable);
            const auto& [key, iv] = keys.forSalt(salt);
            Decrypter decrypter(key, iv);
            auto plain = decrypter.decrypt(first);
            std::size_t size = plain ? static_cast<std::size_t>(le(*plain, 5, 2)) : 0;
            if (size < 7) return finish(firstHeader ? Outcome::WrongPassword : Outcome::Unreadable);
            // Rounded up to whole blocks: a 45-byte header takes 48, of which 32 are still to be
            // read. A header of up to 16 bytes leaves no rest, and the decrypter is not called
            // with nothing.
            std::size_t padded = (size + 15) / 16 * 16;
            std::string rest = readAt(in, pos + 8 + 16, padded - 16);
            if (rest.size() != padded - 16) return finish(firstHeader ? Outcome::WrongPassword : Outcome::Unreadable);
            auto more = rest.empty() ? std::optional<std::string>("") : decrypter.decrypt(rest);
            if (!more) return finish(Outcome::Unreadable);
            h = (*plain + *more).substr(0, size);
            // Names decrypted with a wrong key fail their checksum.
            if (!checksumHolds(h)) return finish(firstHeader ? Outcome::WrongPassword : Outcome::Unreadable);
            // In both branches pos now points at the block's data.
            pos += 8 + padded;
        } else {
            std::string start = readAt(in, pos, 7);
            if (start.size() < 7) return finish(Outcome::Done);
            std::size_t size = static_cast<std::size_t>(le(start, 5, 2));
            if (size < 7) return finish(Outcome::Unreadable);
            h = readAt(in, pos, size);
            if (h.size() != size || !checksumHolds(h)) return finish(Outcome::Unreadable);
            pos += size;
        }
        unsigned type = static_cast<unsigned char>(h[2]);
        unsigned flags = static_cast<unsigned>(le(h, 3, 2));
        std::uint64_t data = 0;
        if (type == kMainHeader) {
            // The main header must come first, and a volume is refused, since a single copy cannot
            // join the parts of a set.
            if (!firstHeader || (flags & kVolume)) return finish(Outcome::Unreadable);
            headersEncrypted = (flags & kHeadersEncrypted) != 0;
            // The headers are written decrypted, so a flag left set would have a reader decrypt
            // them again.
            putLE(h, 3, flags & ~kHeadersEncrypted, 2);
            reseal(h);
            firstHeader = headersEncrypted; // the next header shows whether the password is right
            if (!write(h)) return finish(outcome);
            continue;
        }
        firstHeader = false;
        if (type == kEndBlock) {
            // The result can be ignored here because finish() sees the outcome write() has set.
            write(h);
            return finish(Outcome::Done);
        }
        if (type == kFileHeader || type == kServiceHeader) {
            auto f = fileFields(h, flags);
            // Service blocks share the layout of file headers. Parts that continue in or from
            // another volume are refused.
            if (!f || (flags & (kSplitBefore | kSplitAfter))) return finish(Outcome::Unreadable);
            data = f->packed;
            if (flags & kPassword) {
                // CBC works on whole blocks; this also keeps the last piece below a multiple of
                // 16.
                if (f->version < kFirstAESVersion || data % 16 != 0) return finish(Outcome::Unreadable);
                // Copied before the erase that removes it from the header.
                std::string salt = f->saltAt ? h.substr(f->saltAt, 8) : std::string();
                if (f->saltAt) h.erase(f->saltAt, 8);
                // Stored data is read for its packed size: the padding goes.
                bool stored = f->method == kStored;
                // A stored file of 1000 bytes occupies 1008 when encrypted, so 1000 are kept and 8
                // dropped. For compressed data the unpacked size says nothing about the packed
                // length, so all of it stays.
                std::uint64_t keep = stored ? std::min(f->unpacked, data) : data;
                if (stored) {
                    // The new packed size must match what is written, or the next header would be
                    // sought in the wrong place. Erasing the salt did not move these fields, as it
                    // lies behind them.
                    putLE(h, 7, keep & 0xFFFFFFFF, 4);
                    if (flags & kLarge) putLE(h, 32, keep >> 32, 4);
                }
                // With the salt flag left on, a reader would look for the 8 bytes just erased.
                putLE(h, 3, flags & ~(kPassword | kSalt), 2);
                reseal(h);
                if (!write(h)) return finish(outcome);
                const auto& [key, iv] = keys.forSalt(salt);
                Decrypter decrypter(key, iv);
                std::uint64_t done = 0, kept = 0;
                while (done < data) {
                    // Pieces of 64 KiB keep memory use small and are whole blocks, as the chaining
                    // between them requires.
                    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(data - done, 1 << 16));
                    std::string blocks = readAt(in, pos + done, piece);
                    if (blocks.size() != piece) return finish(Outcome::Unreadable);
                    auto plain = decrypter.decrypt(blocks);
                    if (!plain) return finish(Outcome::Unreadable);
                    // Falls below the piece's size once keep is reached, which cuts off the
                    // padding.
                    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(keep - kept, plain->size()));
                    if (take && !write(plain->substr(0, take))) return finish(outcome);
                    kept += take;
                    done += piece;
                }
                // Moves by the length in the source, padding included, not by what was kept.
                pos += data;
                // Header and data are already written; going on would write the header a second
                // time.
                continue;
            }
        } else if (flags & kLongBlock) {
            if (h.size() < 11) return finish(Outcome::Unreadable);
            data = le(h, 7, 4);
        }
        // Blocks without encrypted data end here: the header, in plain form even if it was read
        // encrypted, then its data unchanged.
        if (!write(h)) return finish(outcome);
        for (std::uint64_t done = 0; done < data;) {
            std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(data - done, 1 << 16));
            std::string bytes = readAt(in, pos + done, piece);
            if (bytes.size() != piece) return finish(Outcome::Unreadable);
            if (!write(bytes)) return finish(outcome);
            done += piece;
        }
        pos += data;
    }
}

} // namespace rarplain
