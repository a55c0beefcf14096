#include "foundation/Digest.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/Strings.h"

namespace ns {

namespace {

const EVP_MD* md(Digest::Algorithm a) {
    switch (a) {
    case Digest::Algorithm::MD5: return EVP_md5();
    case Digest::Algorithm::SHA1: return EVP_sha1();
    case Digest::Algorithm::SHA256: return EVP_sha256();
    }
    return EVP_sha256();
}

} // namespace

// A digest context; an HMAC signs through it with the key as a raw EVP key.
struct Digest::Impl {
    Algorithm algorithm;
    std::string key;
    bool hmac = false;
    EVP_MD_CTX* ctx = nullptr;
    EVP_PKEY* pkey = nullptr;

    ~Impl() { release(); }

    void release() {
        if (ctx) EVP_MD_CTX_free(ctx);
        if (pkey) EVP_PKEY_free(pkey);
        ctx = nullptr;
        pkey = nullptr;
    }

    void start() {
        release();
        ctx = EVP_MD_CTX_new();
        if (!ctx) return;
        if (hmac) {
            pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_HMAC, nullptr,
                                                reinterpret_cast<const unsigned char*>(key.data()), key.size());
            if (!pkey || EVP_DigestSignInit(ctx, nullptr, md(algorithm), nullptr, pkey) != 1) release();
        } else if (EVP_DigestInit_ex(ctx, md(algorithm), nullptr) != 1) {
            release();
        }
    }
};

Digest::Digest(Algorithm algorithm) : impl_(std::make_unique<Impl>()) {
    impl_->algorithm = algorithm;
    impl_->start();
}

Digest::Digest(Algorithm algorithm, std::string_view hmacKey) : impl_(std::make_unique<Impl>()) {
    impl_->algorithm = algorithm;
    impl_->key.assign(hmacKey);
    impl_->hmac = true;
    impl_->start();
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, std::size_t size) {
    if (!impl_->ctx) impl_->start();
    if (!impl_->ctx || size == 0) return;
    if (impl_->hmac) EVP_DigestSignUpdate(impl_->ctx, data, size);
    else EVP_DigestUpdate(impl_->ctx, data, size);
}

Bytes Digest::finish() {
    if (!impl_->ctx) impl_->start();
    Bytes out(digestLength(impl_->algorithm));
    if (impl_->ctx) {
        if (impl_->hmac) {
            std::size_t n = out.size();
            if (EVP_DigestSignFinal(impl_->ctx, out.data(), &n) != 1) out.clear();
            else out.resize(n);
        } else {
            unsigned n = 0;
            if (EVP_DigestFinal_ex(impl_->ctx, out.data(), &n) != 1) out.clear();
            else out.resize(n);
        }
    }
    impl_->release();
    return out;
}

std::string Digest::finishHex() { return strings::hexString(finish()); }

std::size_t Digest::digestLength(Algorithm algorithm) { return static_cast<std::size_t>(EVP_MD_get_size(md(algorithm))); }

Bytes Digest::digest(Algorithm algorithm, const void* data, std::size_t size) {
    Bytes out(digestLength(algorithm));
    unsigned n = 0;
    if (EVP_Digest(size ? data : "", size, out.data(), &n, md(algorithm), nullptr) != 1) return Bytes();
    out.resize(n);
    return out;
}

std::string Digest::hex(Algorithm algorithm, std::string_view data) {
    return strings::hexString(digest(algorithm, data));
}

std::string Digest::hex(Algorithm algorithm, const Bytes& data) { return strings::hexString(digest(algorithm, data)); }

Bytes Digest::hmac(Algorithm algorithm, std::string_view key, std::string_view data) {
    Digest d(algorithm, key);
    d.update(data);
    return d.finish();
}

std::string Digest::hmacHex(Algorithm algorithm, std::string_view key, std::string_view data) {
    return strings::hexString(hmac(algorithm, key, data));
}

std::optional<Bytes> Digest::digestOfFile(Algorithm algorithm, const std::string& path, Error* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, Error::posix(errno, path));
        return std::nullopt;
    }
    Digest d(algorithm);
    std::vector<char> buffer(1 << 16);
    while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            setError(error, Error::posix(err, path));
            return std::nullopt;
        }
        if (n == 0) break;
        d.update(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return d.finish();
}

} // namespace ns
