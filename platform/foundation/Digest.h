#pragma once
// Message digests and HMACs (MD5, SHA-1, SHA-256) over OpenSSL, fed at once or
// piece by piece. Hex output is lower case.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"

namespace ns {

class Digest {
public:
    enum class Algorithm { MD5, SHA1, SHA256 };

    explicit Digest(Algorithm algorithm);
    // An HMAC with the key.
    Digest(Algorithm algorithm, std::string_view hmacKey);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;

    void update(const void* data, std::size_t size);
    void update(std::string_view data) { update(data.data(), data.size()); }
    void update(const Bytes& data) { update(data.data(), data.size()); }
    // The digest; the object is spent afterwards (further calls start over).
    Bytes finish();
    std::string finishHex();

    static std::size_t digestLength(Algorithm algorithm);

    static Bytes digest(Algorithm algorithm, const void* data, std::size_t size);
    static Bytes digest(Algorithm algorithm, std::string_view data) { return digest(algorithm, data.data(), data.size()); }
    static Bytes digest(Algorithm algorithm, const Bytes& data) { return digest(algorithm, data.data(), data.size()); }
    static std::string hex(Algorithm algorithm, std::string_view data);
    static std::string hex(Algorithm algorithm, const Bytes& data);

    static std::string md5Hex(std::string_view data) { return hex(Algorithm::MD5, data); }
    static std::string md5Hex(const Bytes& data) { return hex(Algorithm::MD5, data); }
    static std::string sha1Hex(std::string_view data) { return hex(Algorithm::SHA1, data); }
    static std::string sha1Hex(const Bytes& data) { return hex(Algorithm::SHA1, data); }
    static std::string sha256Hex(std::string_view data) { return hex(Algorithm::SHA256, data); }
    static std::string sha256Hex(const Bytes& data) { return hex(Algorithm::SHA256, data); }

    static Bytes hmac(Algorithm algorithm, std::string_view key, std::string_view data);
    static std::string hmacHex(Algorithm algorithm, std::string_view key, std::string_view data);

    // The digest of a file's bytes, read piece by piece.
    static std::optional<Bytes> digestOfFile(Algorithm algorithm, const std::string& path, Error* error = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ns
