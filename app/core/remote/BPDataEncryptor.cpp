/*
 * Packs bytes into a message that carries its own key, and unpacks such messages. encrypt draws a
 * key and leaves the layout to encryptWithKey; decrypt reverses that layout step by step. Failure
 * of a size check or of the cipher comes back as nullopt, and the temporary key and plaintext
 * buffers are wiped on the way out.
 */
#include "core/remote/BPDataEncryptor.h"

#include <cstring>

#include "foundation/AES.h"
#include "foundation/Random.h"

namespace {

// Key material and plaintext are wiped after use; volatile keeps the stores.
void wipe(ns::Bytes& b) {
    volatile std::uint8_t* p = b.data();
    for (std::size_t i = 0; i < b.size(); ++i) p[i] = 0;
    b.clear();
}

} // namespace

std::optional<ns::Bytes> BPDataEncryptor::decrypt(const ns::Bytes& data) {
    // 48 bytes are the key and one cipher block. This check also keeps the subtraction in the
    // length test below from wrapping.
    if (data.size() < kKeySize + kBlockSize || data.size() % kBlockSize != 0) return std::nullopt;
    ns::Bytes key(data.begin(), data.begin() + kKeySize);
    ns::Bytes cipher(data.begin() + kKeySize, data.end());
    auto plain = ns::AES::decryptECB(key, cipher, false);
    wipe(key);
    if (!plain || plain->size() < kLengthFieldSize) {
        if (plain) wipe(*plain);
        return std::nullopt;
    }
    // Low byte first: 05 01 00 00 reads as 5 + 256 = 261.
    const std::uint8_t* p = plain->data();
    std::uint64_t length = std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8 | std::uint64_t(p[2]) << 16 |
                           std::uint64_t(p[3]) << 24;
    std::optional<ns::Bytes> result;
    // The bound is the plaintext left after the length field: a 48-byte message allows at most 48
    // - 36 = 12.
    if (length <= data.size() - kKeySize - kLengthFieldSize)
        result = ns::Bytes(plain->begin() + kLengthFieldSize, plain->begin() + kLengthFieldSize + length);
    wipe(*plain);
    return result;
}

std::optional<ns::Bytes> BPDataEncryptor::encrypt(const ns::Bytes& data) {
    ns::Bytes key(kKeySize);
    for (auto& b : key) b = std::uint8_t(ns::Random::uniform(255));
    auto out = encryptWithKey(data, key);
    wipe(key);
    return out;
}

std::optional<ns::Bytes> BPDataEncryptor::encryptWithKey(const ns::Bytes& data, const ns::Bytes& key) {
    // The margin of 64 covers the 36 bytes of key and length field and up to 16 of padding, so
    // total stays below 2^32.
    if (key.size() != kKeySize || data.size() > 0xFFFFFFFFull - 64) return std::nullopt;
    // The smallest multiple of 16 greater than L + 36: always at least one zero byte.
    std::size_t total = (data.size() + kKeySize + kLengthFieldSize) / kBlockSize * kBlockSize + kBlockSize;
    // 10 data bytes give total 48 and a 16-byte plaintext with 2 zeros at the end; 12 data bytes
    // give total 64, as 48 would leave no zero.
    ns::Bytes plain(total - kKeySize, 0);
    auto length = std::uint32_t(data.size());
    for (int i = 0; i < 4; ++i) plain[i] = std::uint8_t(length >> (8 * i));
    if (!data.empty()) std::memcpy(plain.data() + kLengthFieldSize, data.data(), data.size());
    auto cipher = ns::AES::encryptECB(key, plain, false);
    wipe(plain);
    if (!cipher) return std::nullopt;
    ns::Bytes out(key);
    out.insert(out.end(), cipher->begin(), cipher->end());
    return out;
}
