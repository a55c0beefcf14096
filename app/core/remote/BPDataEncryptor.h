#pragma once
// The scrambled form of the remote settings file: a 32-byte AES-256 key in the
// clear, then 16-byte blocks enciphered each on its own (ECB) whose plaintext is
// a 4-byte little-endian length L, L property-list bytes and zero padding.
#include <optional>

#include "foundation/Value.h"

class BPDataEncryptor {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kBlockSize = 16;
    static constexpr std::size_t kLengthFieldSize = 4;

    // The property-list bytes of a scrambled message, or nullopt for a message
    // shorter than 48 bytes, of a length that is no multiple of 16, or whose length
    // field is larger than the message allows.
    static std::optional<ns::Bytes> decrypt(const ns::Bytes& data);
    // A scrambled message of data under a new random key (each key byte 0 ... 254).
    static std::optional<ns::Bytes> encrypt(const ns::Bytes& data);
    // The same under a given key (tests build exact messages with it).
    static std::optional<ns::Bytes> encryptWithKey(const ns::Bytes& data, const ns::Bytes& key);
};
