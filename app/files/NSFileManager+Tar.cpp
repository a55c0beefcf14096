#include "files/NSFileManager+Tar.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "files/DArchivePaths.h"
#include "foundation/ASCII.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"

namespace {

constexpr std::int64_t kTarErrorCode = 1;
constexpr std::size_t kBlock = 64 * 1024;

bool fail(ns::Error* error, const std::string& reason, std::int64_t code = kTarErrorCode) {
    ns::log("tar: {}", reason);
    ns::setError(error, ns::Error(ns::CocoaErrorDomain, code, reason));
    return false;
}

std::string errorOf(archive* a, const char* otherwise) {
    const char* e = archive_error_string(a);
    return e ? e : otherwise;
}

// The bytes of the tar stream, decoded from the file. The whole stream is read
// to its end, so that checks at the end of a compressed stream are made too.
class TarSource {
public:
    virtual ~TarSource() = default;
    virtual bool open() = 0;
    // > 0 bytes at *data, 0 at the end, < 0 on an error (see error()).
    virtual la_ssize_t read(const void** data) = 0;
    // Bytes of the file consumed so far.
    virtual std::uint64_t consumed() const = 0;
    const std::string& error() const { return error_; }

protected:
    std::string error_;
};

// gzip decoded here: libarchive's gzip reader never compares the checksum and
// length at the end of a member.
class GzipSource : public TarSource {
public:
    explicit GzipSource(std::string path) : path_(std::move(path)) {}
    ~GzipSource() override {
        if (started_) inflateEnd(&zs_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool open() override {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return failWith("cannot open " + path_);
        if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) return failWith("no zlib");
        started_ = true;
        header_.name = reinterpret_cast<Bytef*>(name_);
        header_.name_max = sizeof name_ - 1;
        inflateGetHeader(&zs_, &header_);
        return true;
    }
    la_ssize_t read(const void** data) override {
        if (done_) return 0;
        zs_.next_out = out_;
        zs_.avail_out = sizeof out_;
        while (zs_.avail_out == sizeof out_) {
            if (zs_.avail_in == 0) {
                ssize_t n;
                do n = ::read(fd_, in_, sizeof in_);
                while (n < 0 && errno == EINTR);
                if (n < 0) return failWith("cannot read " + path_);
                if (n == 0) return failWith("the gzip stream ends early");
                consumed_ += static_cast<std::uint64_t>(n);
                zs_.next_in = in_;
                zs_.avail_in = static_cast<uInt>(n);
            }
            int r = inflate(&zs_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                // Checksum and length matched. Another member may follow.
                if (!nextMember()) {
                    done_ = true;
                    break;
                }
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                return failWith(zs_.msg ? zs_.msg : "damaged gzip data");
            }
        }
        *data = out_;
        return static_cast<la_ssize_t>(sizeof out_ - zs_.avail_out);
    }
    std::uint64_t consumed() const override { return consumed_; }
    // The name and date its first member's header gives, if any.
    std::string storedName() const { return header_.done == 1 && header_.name ? std::string(name_) : std::string(); }
    std::time_t storedTime() const { return header_.done == 1 ? static_cast<std::time_t>(header_.time) : 0; }

private:
    bool failWith(const std::string& why) {
        error_ = why;
        return false;
    }
    bool nextMember() {
        if (zs_.avail_in < 2) {
            ssize_t n = ::read(fd_, in_ + zs_.avail_in, 2 - zs_.avail_in);
            if (n > 0) {
                std::memmove(in_, zs_.next_in, zs_.avail_in);
                zs_.next_in = in_;
                zs_.avail_in += static_cast<uInt>(n);
                consumed_ += static_cast<std::uint64_t>(n);
            }
        }
        // Bytes after the last member that are no gzip member are not part of it.
        if (zs_.avail_in < 2 || zs_.next_in[0] != 0x1F || zs_.next_in[1] != 0x8B) return false;
        // The first member's header stays as it was read.
        inflateReset(&zs_);
        return true;
    }

    std::string path_;
    int fd_ = -1;
    z_stream zs_ {};
    gz_header header_ {};
    char name_[1024] = {};
    bool started_ = false;
    bool done_ = false;
    std::uint64_t consumed_ = 0;
    unsigned char in_[kBlock];
    unsigned char out_[kBlock];
};

// Any other filter libarchive knows (or none): its own readers check their ends.
class FilteredSource : public TarSource {
public:
    explicit FilteredSource(std::string path) : path_(std::move(path)) {}
    bool open() override {
        archive_read_support_filter_all(a_.get());
        archive_read_support_format_raw(a_.get());
        archive_entry* entry = nullptr;
        if (archive_read_open_filename(a_.get(), path_.c_str(), kBlock) != ARCHIVE_OK ||
            archive_read_next_header(a_.get(), &entry) != ARCHIVE_OK) {
            error_ = errorOf(a_.get(), "cannot open");
            return false;
        }
        return true;
    }
    la_ssize_t read(const void** data) override {
        std::size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(a_.get(), data, &size, &offset);
        if (r == ARCHIVE_EOF) return 0;
        if (r != ARCHIVE_OK) {
            error_ = errorOf(a_.get(), "bad data");
            return -1;
        }
        return static_cast<la_ssize_t>(size);
    }
    std::uint64_t consumed() const override { return static_cast<std::uint64_t>(archive_filter_bytes(a_.get(), -1)); }

private:
    std::string path_;
    std::unique_ptr<archive, int (*)(archive*)> a_{archive_read_new(), archive_read_free};
};

bool isGzip(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char magic[2] = {};
    bool gzip = ::read(fd, magic, 2) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    ::close(fd);
    return gzip;
}

std::unique_ptr<TarSource> sourceFor(const std::string& path) {
    if (isGzip(path)) return std::make_unique<GzipSource>(path);
    return std::make_unique<FilteredSource>(path);
}

la_ssize_t readFromSource(archive*, void* client, const void** data) {
    return static_cast<TarSource*>(client)->read(data);
}

std::string entryName(archive_entry* entry) {
    if (const char* raw = archive_entry_pathname(entry)) return darchive::decodeName(raw, false);
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
    return {};
}

void setModificationDate(const std::string& path, std::time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Writes and counts what one reader gives: the space allowed, the expansion
// against the file consumed, and progress through the file.
struct Writer {
    darchive::ByteBudget budget;
    TarSource& source;
    TarReaderDelegate* delegate;
    std::uint64_t archiveSize;
    std::uint64_t written = 0;
    float reported = 0;

    // Empty, or why it failed (code set to TarTooFarErrorCode for an expansion past the limit).
    std::string write(int fd, const void* data, std::size_t length, std::int64_t& code) {
        if (!budget.spend(length)) return "more data than the space allowed";
        written += length;
        if (darchive::expandsTooFar(written, source.consumed())) {
            code = TarTooFarErrorCode;
            return "the data expands past the ratio limit";
        }
        if (!darchive::writeAll(fd, static_cast<const char*>(data), length)) return "cannot write";
        if (delegate && archiveSize > 0) {
            float fraction = static_cast<float>(static_cast<double>(source.consumed()) / static_cast<double>(archiveSize));
            if (fraction > 1) fraction = 1;
            if (fraction - reported > 0.005f) {
                reported = fraction;
                delegate->ExtractProgress(fraction);
            }
        }
        return {};
    }
};

// A gzip file that holds no tar: its one file, named as the gzip header or the
// archive's own name without its extension says.
bool extractSingleFile(const std::string& path, const std::string& tarPath, ns::Error* error, Writer& writer,
                       GzipSource& source) {
    // The header is read with the first data.
    const void* data = nullptr;
    la_ssize_t n = source.read(&data);
    std::string stored = ns::strings::lastPathComponent(darchive::decodeName(source.storedName(), false));
    std::optional<std::string> name = darchive::safeRelativePath(stored);
    if (!name || name->find('/') != std::string::npos) {
        std::string own = ns::strings::lastPathComponent(tarPath);
        std::string ext = ns::ascii::lowercased(ns::strings::pathExtension(own));
        std::string bare = ns::strings::deletingPathExtension(own);
        name = darchive::safeRelativePath(bare.empty() || (ext != "gz" && ext != "gzip" && bare == own) ? own : bare);
        if (!name) return fail(error, "no name for the file of " + tarPath);
    }
    std::optional<std::string> target = darchive::makeFoldersBelow(path, *name, false);
    int fd = target ? darchive::openForWriting(*target) : -1;
    if (fd < 0) return fail(error, "cannot create the file of " + tarPath);
    for (; n != 0; n = source.read(&data)) {
        std::int64_t code = kTarErrorCode;
        std::string why = n < 0 ? source.error() : writer.write(fd, data, static_cast<std::size_t>(n), code);
        if (!why.empty()) {
            ::close(fd);
            return fail(error, why, code);
        }
    }
    ::close(fd);
    if (source.storedTime() > 0) setModificationDate(*target, source.storedTime());
    return true;
}

} // namespace

bool createFilesAndDirectoriesAtPath(const std::string& path, const std::string& tarPath, ns::Error* error,
                                     TarReaderDelegate* delegate) {
    darchive::ScopedUTF8Locale utf8;
    std::error_code ec;
    auto archiveSize = std::filesystem::file_size(tarPath, ec);
    if (ec) return fail(error, "cannot read " + tarPath);
    std::unique_ptr<TarSource> source = sourceFor(tarPath);
    if (!source->open()) return fail(error, source->error());
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_tar(a.get());
    bool isTar = archive_read_open(a.get(), source.get(), nullptr, readFromSource, nullptr) == ARCHIVE_OK;
    std::filesystem::create_directories(path, ec);
    if (!std::filesystem::is_directory(path)) return fail(error, "cannot create " + path);

    Writer writer{darchive::ByteBudget(darchive::byteLimitFor(path)), *source, delegate, archiveSize};
    // Zeros read as a tar with no entries: a gzip of them is a file of zeros.
    archive_entry* first = nullptr;
    int firstHeader = isTar ? archive_read_next_header(a.get(), &first) : ARCHIVE_FATAL;
    if (firstHeader == ARCHIVE_EOF && dynamic_cast<GzipSource*>(source.get())) isTar = false;
    if (!isTar) {
        auto* gzip = dynamic_cast<GzipSource*>(source.get());
        if (!gzip || !source->error().empty()) return fail(error, source->error().empty() ? errorOf(a.get(), "no tar file") : source->error());
        // Read from the start again, as one file.
        a.reset();
        GzipSource again(tarPath);
        Writer single{darchive::ByteBudget(darchive::byteLimitFor(path)), again, delegate, archiveSize};
        if (!again.open()) return fail(error, again.error());
        return extractSingleFile(path, tarPath, error, single, again);
    }

    std::vector<char> block(kBlock);
    for (bool atFirst = true;; atFirst = false) {
        archive_entry* entry = first;
        int r = atFirst ? firstHeader : archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return fail(error, source->error().empty() ? errorOf(a.get(), "bad header") : source->error());
        std::string name = entryName(entry);
        std::optional<std::string> relative = darchive::safeRelativePath(name);
        auto type = archive_entry_filetype(entry);
        bool isLink = archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK;
        if (!relative || isLink || (type != AE_IFREG && type != AE_IFDIR)) {
            ns::log("tar: entry {} passed over", name);
            continue;
        }
        std::optional<std::string> target = darchive::makeFoldersBelow(path, *relative, type == AE_IFDIR);
        if (!target) return fail(error, "cannot make the folders of " + name);
        if (type == AE_IFDIR) continue;
        int fd = darchive::openForWriting(*target);
        if (fd < 0) return fail(error, "cannot create " + *target);
        while (true) {
            la_ssize_t n = archive_read_data(a.get(), block.data(), block.size());
            if (n == 0) break;
            std::int64_t code = kTarErrorCode;
            std::string why = n < 0 ? (source->error().empty() ? errorOf(a.get(), "bad data") : source->error())
                                    : writer.write(fd, block.data(), static_cast<std::size_t>(n), code);
            if (!why.empty()) {
                ::close(fd);
                return fail(error, why, code);
            }
        }
        ::close(fd);
        if (archive_entry_mtime_is_set(entry)) setModificationDate(*target, archive_entry_mtime(entry));
    }
    // The tar's end marker may come before the end of the compressed stream and its checks.
    while (true) {
        const void* data = nullptr;
        la_ssize_t n = source->read(&data);
        if (n == 0) break;
        if (n < 0) return fail(error, source->error());
    }
    return true;
}
