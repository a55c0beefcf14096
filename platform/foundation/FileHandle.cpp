#include "foundation/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/DataIO.h"

namespace ns {
namespace {

Ref<FileHandle> openHandle(const std::string& path, int flags, Error* error) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (fd < 0) {
        setError(error, DataIO::fileError(errno, path, writing ? DataIO::Op::Write : DataIO::Op::Read));
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        setError(error, DataIO::fileError(EISDIR, path, writing ? DataIO::Op::Write : DataIO::Op::Read));
        return nullptr;
    }
    return make<FileHandle>(fd, true, path);
}

} // namespace

Ref<FileHandle> FileHandle::fileHandleForReadingAtPath(const std::string& path, Error* error) {
    return openHandle(path, O_RDONLY, error);
}

Ref<FileHandle> FileHandle::fileHandleForWritingAtPath(const std::string& path, Error* error) {
    return openHandle(path, O_WRONLY, error);
}

Ref<FileHandle> FileHandle::fileHandleForUpdatingAtPath(const std::string& path, Error* error) {
    return openHandle(path, O_RDWR, error);
}

FileHandle::FileHandle(int fd, bool closeOnDealloc, std::string path)
    : fd_(fd), close_(closeOnDealloc), path_(std::move(path)) {}

FileHandle::~FileHandle() {
    if (close_ && fd_ >= 0) ::close(fd_);
}

Error FileHandle::failure(int err, bool writing) const {
    return DataIO::fileError(err, path_, writing ? DataIO::Op::Write : DataIO::Op::Read);
}

Bytes FileHandle::readDataOfLength(std::size_t length, Error* error) {
    Bytes out;
    if (fd_ < 0) {
        setError(error, failure(EBADF, false));
        return out;
    }
    // Grows as data arrives: callers pass huge lengths to mean "whatever there is".
    while (out.size() < length) {
        std::size_t chunk = std::min<std::size_t>(length - out.size(), 1 << 20);
        std::size_t at = out.size();
        out.resize(at + chunk);
        ssize_t n = ::read(fd_, out.data() + at, chunk);
        if (n < 0) {
            if (errno == EINTR) {
                out.resize(at);
                continue;
            }
            int e = errno;
            out.resize(at);
            setError(error, failure(e, false));
            break;
        }
        out.resize(at + static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    return out;
}

Bytes FileHandle::readDataToEndOfFile(Error* error) { return readDataOfLength(SIZE_MAX, error); }

bool FileHandle::writeData(const Bytes& data, Error* error) { return writeData(data.data(), data.size(), error); }

bool FileHandle::writeData(const void* data, std::size_t size, Error* error) {
    if (fd_ < 0) {
        setError(error, failure(EBADF, true));
        return false;
    }
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            setError(error, failure(errno, true));
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t FileHandle::offsetInFile() const {
    if (fd_ < 0) return 0;
    off_t o = ::lseek(fd_, 0, SEEK_CUR);
    return o < 0 ? 0 : static_cast<std::uint64_t>(o);
}

bool FileHandle::seekToFileOffset(std::uint64_t offset, Error* error) {
    if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        setError(error, failure(fd_ < 0 ? EBADF : errno, false));
        return false;
    }
    return true;
}

std::uint64_t FileHandle::seekToEndOfFile(Error* error) {
    off_t o = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_END);
    if (o < 0) {
        setError(error, failure(fd_ < 0 ? EBADF : errno, false));
        return 0;
    }
    return static_cast<std::uint64_t>(o);
}

bool FileHandle::truncateFileAtOffset(std::uint64_t offset, Error* error) {
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(offset)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        setError(error, failure(fd_ < 0 ? EBADF : errno, true));
        return false;
    }
    return true;
}

bool FileHandle::synchronizeFile(Error* error) {
    if (fd_ < 0 || ::fsync(fd_) != 0) {
        setError(error, failure(fd_ < 0 ? EBADF : errno, true));
        return false;
    }
    return true;
}

void FileHandle::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

} // namespace ns
