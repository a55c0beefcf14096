#include "foundation/DataIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace ns {
namespace {

std::int64_t codeFor(int err, DataIO::Op op) {
    if (op == DataIO::Op::Read) {
        switch (err) {
        case ENOENT: case ENOTDIR: return FileReadNoSuchFileError;
        case EACCES: case EPERM: return FileReadNoPermissionError;
        case ENAMETOOLONG: case EILSEQ: return FileReadInvalidFileNameError;
        default: return FileReadUnknownError;
        }
    }
    switch (err) {
    case ENOENT: case ENOTDIR: return FileNoSuchFileError;
    case EEXIST: case ENOTEMPTY: return FileWriteFileExistsError;
    case EACCES: case EPERM: return FileWriteNoPermissionError;
    case EROFS: return FileWriteVolumeReadOnlyError;
    case ENOSPC: case EDQUOT: case EFBIG: return FileWriteOutOfSpaceError;
    case ENAMETOOLONG: case EILSEQ: return FileWriteInvalidFileNameError;
    default: return FileWriteUnknownError;
    }
}

std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string randomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* chars = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(8, 'x');
    for (auto& c : s) c = chars[rng() % 36];
    return s;
}

} // namespace

Error DataIO::fileError(int err, const std::string& path, Op op) {
    Value info;
    std::int64_t code = codeFor(err, op);
    std::string name = lastComponent(path);
    std::string what;
    switch (code) {
    case FileReadNoSuchFileError:
    case FileNoSuchFileError: what = "The file \u201c" + name + "\u201d couldn\u2019t be opened because there is no such file."; break;
    case FileReadNoPermissionError: what = "The file \u201c" + name + "\u201d couldn\u2019t be opened because you don\u2019t have permission to view it."; break;
    case FileWriteNoPermissionError: what = "You don\u2019t have permission to save the file \u201c" + name + "\u201d."; break;
    case FileWriteFileExistsError: what = "The file \u201c" + name + "\u201d couldn\u2019t be saved because a file with the same name already exists."; break;
    case FileWriteOutOfSpaceError: what = "The file \u201c" + name + "\u201d couldn\u2019t be saved because there isn\u2019t enough space."; break;
    case FileWriteVolumeReadOnlyError: what = "The file \u201c" + name + "\u201d couldn\u2019t be saved because the volume is read only."; break;
    default:
        what = (op == Op::Read ? "The file \u201c" + name + "\u201d couldn\u2019t be opened. ("
                               : "The file \u201c" + name + "\u201d couldn\u2019t be saved. (") +
               std::string(std::strerror(err)) + ")";
    }
    info[LocalizedDescriptionKey] = what;
    info[FilePathErrorKey] = path;
    Value underlying;
    underlying["domain"] = POSIXErrorDomain;
    underlying["code"] = err;
    underlying[LocalizedDescriptionKey] = std::string(std::strerror(err));
    info[UnderlyingErrorKey] = underlying;
    return Error(CocoaErrorDomain, code, info);
}

std::optional<Bytes> DataIO::readFile(const std::string& path, Error* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, fileError(errno, path, Op::Read));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        setError(error, fileError(EISDIR, path, Op::Read));
        return std::nullopt;
    }
    Bytes out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            setError(error, fileError(e, path, Op::Read));
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

std::optional<std::string> DataIO::readText(const std::string& path, Error* error) {
    auto data = readFile(path, error);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

bool DataIO::writeFile(const std::string& path, const Bytes& data, bool atomically, Error* error) {
    return writeFile(path, data.data(), data.size(), atomically, error);
}

bool DataIO::writeText(const std::string& path, const std::string& text, bool atomically, Error* error) {
    return writeFile(path, text.data(), text.size(), atomically, error);
}

bool DataIO::writeFile(const std::string& path, const void* data, std::size_t size, bool atomically,
                       Error* error) {
    if (path.empty()) {
        setError(error, fileError(ENOENT, path, Op::Write));
        return false;
    }
    if (!atomically) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            setError(error, fileError(errno, path, Op::Write));
            return false;
        }
        bool ok = writeAll(fd, data, size);
        int e = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            e = errno;
        }
        if (!ok) setError(error, fileError(e, path, Op::Write));
        return ok;
    }

    // Keep the mode of the file being replaced; a new file gets the usual 0644.
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            setError(error, fileError(EISDIR, path, Op::Write));
            return false;
        }
        mode = st.st_mode & 07777;
    }
    std::string dir = parentOf(path);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = dir + "/." + lastComponent(path) + "." + randomSuffix() + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        setError(error, fileError(errno, path, Op::Write));
        return false;
    }
    bool ok = writeAll(fd, data, size) && ::fchmod(fd, mode) == 0;
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        setError(error, fileError(e, path, Op::Write));
    }
    return ok;
}

} // namespace ns
