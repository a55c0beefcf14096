#include "foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/DataIO.h"

namespace ns {
namespace {

using Op = DataIO::Op;

std::string parentOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Absolute, without "." and ".." and doubled slashes (no links resolved).
std::string normalized(const std::string& path) {
    std::string abs = path;
    if (abs.empty() || abs[0] != '/') {
        char buf[4096];
        abs = std::string(::getcwd(buf, sizeof buf) ? buf : "/") + "/" + abs;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= abs.size()) {
        std::size_t slash = abs.find('/', i);
        if (slash == std::string::npos) slash = abs.size();
        std::string part = abs.substr(i, slash - i);
        i = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

bool isInside(const std::string& path, const std::string& folder) {
    std::string p = normalized(path), f = normalized(folder);
    return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && (f == "/" || p[f.size()] == '/'));
}

Error twoPathError(int err, const std::string& src, const std::string& dst, const std::string& about, Op op) {
    Error e = DataIO::fileError(err, about, op);
    e.userInfo()[SourceFilePathErrorKey] = src;
    e.userInfo()[DestinationFilePathErrorKey] = dst;
    return e;
}

bool fail(Error* error, int err, const std::string& path, Op op) {
    setError(error, DataIO::fileError(err, path, op));
    return false;
}

std::string xattrName(const std::string& name) {
    for (const char* ns : {"user.", "trusted.", "security.", "system."})
        if (name.rfind(ns, 0) == 0) return name;
    return "user." + name;
}

const char* typeName(mode_t mode) {
    if (S_ISDIR(mode)) return FileTypeDirectory;
    if (S_ISREG(mode)) return FileTypeRegular;
    if (S_ISLNK(mode)) return FileTypeSymbolicLink;
    if (S_ISSOCK(mode)) return FileTypeSocket;
    if (S_ISCHR(mode)) return FileTypeCharacterSpecial;
    if (S_ISBLK(mode)) return FileTypeBlockSpecial;
    return FileTypeUnknown;
}

Date dateOf(const struct statx_timestamp& t) {
    return Date::fromUnix(static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9);
}

bool copyFileData(int in, int out) {
    // copy_file_range lets the file system share or offload; plain reads are the fallback.
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
        return false;
    }
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// Copies src to the not yet existing dst. On failure err and where say what went wrong.
bool copyTree(const std::string& src, const std::string& dst, int& err, std::string& where) {
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0) {
        err = errno;
        where = src;
        return false;
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> buf(static_cast<std::size_t>(st.st_size) + 1 > 256 ? st.st_size + 1 : 256);
        ssize_t n = ::readlink(src.c_str(), buf.data(), buf.size());
        if (n < 0 || ::symlink(std::string(buf.data(), static_cast<std::size_t>(n)).c_str(), dst.c_str()) != 0) {
            err = errno;
            where = n < 0 ? src : dst;
            return false;
        }
        ::utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(dst.c_str(), 0700) != 0) {
            err = errno;
            where = dst;
            return false;
        }
        auto names = DirectoryEnumerator::entriesOfFolder(src);
        if (!names) {
            err = errno;
            where = src;
            return false;
        }
        for (const auto& n : *names)
            if (!copyTree(src + "/" + n, dst + "/" + n, err, where)) return false;
        ::chmod(dst.c_str(), st.st_mode & 07777);
        ::utimensat(AT_FDCWD, dst.c_str(), times, 0);
        return true;
    }
    if (!S_ISREG(st.st_mode)) return true; // sockets, pipes and devices are not copied
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        err = errno;
        where = src;
        return false;
    }
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        err = errno;
        where = dst;
        ::close(in);
        return false;
    }
    bool ok = copyFileData(in, out);
    if (!ok) {
        err = errno;
        where = dst;
    }
    ::close(in);
    if (ok) {
        ::fchmod(out, st.st_mode & 07777);
        ::futimens(out, times);
    }
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
        where = dst;
    }
    return ok;
}

bool removeTree(const std::string& path, int& err, std::string& where) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true; // gone meanwhile
        err = errno;
        where = path;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        auto names = DirectoryEnumerator::entriesOfFolder(path);
        if (!names) {
            err = errno;
            where = path;
            return false;
        }
        for (const auto& n : *names)
            if (!removeTree(path + "/" + n, err, where)) return false;
        if (::rmdir(path.c_str()) != 0) {
            err = errno;
            where = path;
            return false;
        }
        return true;
    }
    if (::unlink(path.c_str()) != 0) {
        err = errno;
        where = path;
        return false;
    }
    return true;
}

// What a failed copy to dst left behind. dst did not exist before, so whatever
// is there is the partial copy, unless the copy failed because dst existed.
void removePartialCopy(const std::string& dst, int err, const std::string& where) {
    if (where == dst && err == EEXIST) return;
    int ignored;
    std::string ignoredWhere;
    removeTree(dst, ignored, ignoredWhere);
}

// The checks a move and a copy share: src is there (a failure to see it is
// reported as an op on src), dst is not, and a folder does not go inside itself.
bool mayTransfer(const std::string& src, const std::string& dst, Op srcOp, Error* error) {
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0) {
        setError(error, twoPathError(errno, src, dst, src, srcOp));
        return false;
    }
    struct stat existing {};
    if (::lstat(dst.c_str(), &existing) == 0) {
        setError(error, twoPathError(EEXIST, src, dst, dst, Op::Write));
        return false;
    }
    if (S_ISDIR(st.st_mode) && isInside(dst, src)) {
        setError(error, twoPathError(EINVAL, src, dst, dst, Op::Write));
        return false;
    }
    return true;
}

bool filesEqual(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
    if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) return false;
    if (S_ISLNK(sa.st_mode)) {
        char ba[4096], bb[4096];
        ssize_t na = ::readlink(a.c_str(), ba, sizeof ba), nb = ::readlink(b.c_str(), bb, sizeof bb);
        return na >= 0 && na == nb && std::memcmp(ba, bb, static_cast<std::size_t>(na)) == 0;
    }
    if (S_ISDIR(sa.st_mode)) {
        auto& fm = FileManager::defaultManager();
        auto na = fm.contentsOfDirectoryAtPath(a), nb = fm.contentsOfDirectoryAtPath(b);
        if (na != nb) return false;
        for (const auto& n : na)
            if (!filesEqual(a + "/" + n, b + "/" + n)) return false;
        return true;
    }
    if (!S_ISREG(sa.st_mode)) return sa.st_rdev == sb.st_rdev;
    if (sa.st_size != sb.st_size) return false;
    int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC), fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool equal = fa >= 0 && fb >= 0;
    std::vector<char> x(1 << 16), y(1 << 16);
    while (equal) {
        ssize_t n = ::read(fa, x.data(), x.size());
        if (n <= 0) {
            equal = n == 0;
            break;
        }
        ssize_t got = 0;
        while (got < n) {
            ssize_t m = ::read(fb, y.data() + got, static_cast<std::size_t>(n - got));
            if (m <= 0) break;
            got += m;
        }
        equal = got == n && std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) == 0;
    }
    if (fa >= 0) ::close(fa);
    if (fb >= 0) ::close(fb);
    return equal;
}

} // namespace

FileManager& FileManager::defaultManager() {
    // Stateless, so one object serves the process and survives singleton resets.
    static FileManager* manager = new FileManager;
    return *manager;
}

bool FileManager::fileExistsAtPath(const std::string& path) const { return fileExistsAtPath(path, nullptr); }

bool FileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
    struct stat st {};
    bool ok = !path.empty() && ::stat(path.c_str(), &st) == 0;
    if (isDirectory) *isDirectory = ok && S_ISDIR(st.st_mode);
    return ok;
}

bool FileManager::isReadableFileAtPath(const std::string& path) const { return ::access(path.c_str(), R_OK) == 0; }
bool FileManager::isWritableFileAtPath(const std::string& path) const { return ::access(path.c_str(), W_OK) == 0; }
bool FileManager::isExecutableFileAtPath(const std::string& path) const { return ::access(path.c_str(), X_OK) == 0; }

bool FileManager::isDeletableFileAtPath(const std::string& path) const {
    struct stat st {}, parent {};
    std::string dir = parentOf(path);
    if (::lstat(path.c_str(), &st) != 0 || ::stat(dir.c_str(), &parent) != 0) return false;
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return false;
    if (parent.st_mode & S_ISVTX) {
        uid_t me = ::geteuid();
        return me == 0 || st.st_uid == me || parent.st_uid == me;
    }
    return true;
}

bool FileManager::isSymbolicLinkAtPath(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool FileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                        Error* error) const {
    if (path.empty()) return fail(error, ENOENT, path, Op::Write);
    if (!withIntermediateDirectories) {
        if (::mkdir(path.c_str(), 0755) != 0) return fail(error, errno, path, Op::Write);
        return true;
    }
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        std::string prefix = path.substr(0, slash);
        i = slash + 1;
        if (prefix.empty()) continue;
        if (::mkdir(prefix.c_str(), 0755) == 0) continue;
        int err = errno;
        struct stat st {};
        if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        // An existing file where a folder should be reads as "already exists".
        return fail(error, err == ENOTDIR ? EEXIST : err, prefix, Op::Write);
    }
    return true;
}

bool FileManager::createFileAtPath(const std::string& path, const Bytes& contents) const {
    return DataIO::writeFile(path, contents, true, nullptr);
}

std::optional<Bytes> FileManager::contentsAtPath(const std::string& path) const { return DataIO::readFile(path); }

bool FileManager::contentsEqualAtPath(const std::string& path1, const std::string& path2) const {
    return filesEqual(path1, path2);
}

bool FileManager::moveItemAtPath(const std::string& src, const std::string& dst, Error* error) const {
    if (!mayTransfer(src, dst, Op::Write, error)) return false;
    // The kernel refuses to replace, so a destination made meanwhile is safe too.
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // File systems without no-replace renames.
        struct stat existing {};
        if (::lstat(dst.c_str(), &existing) == 0) err = EEXIST;
        else if (::rename(src.c_str(), dst.c_str()) == 0) return true;
        else err = errno;
    }
    if (err != EXDEV) {
        setError(error, twoPathError(err, src, dst, err == EEXIST ? dst : src, Op::Write));
        return false;
    }
    // Another file system: copy, then remove the original.
    std::string where;
    if (!copyTree(src, dst, err, where)) {
        removePartialCopy(dst, err, where);
        setError(error, twoPathError(err, src, dst, where, Op::Write));
        return false;
    }
    if (!removeTree(src, err, where)) {
        setError(error, twoPathError(err, src, dst, where, Op::Write));
        return false;
    }
    return true;
}

bool FileManager::copyItemAtPath(const std::string& src, const std::string& dst, Error* error) const {
    if (!mayTransfer(src, dst, Op::Read, error)) return false;
    int err = 0;
    std::string where;
    if (!copyTree(src, dst, err, where)) {
        removePartialCopy(dst, err, where);
        setError(error, twoPathError(err, src, dst, where, where == src ? Op::Read : Op::Write));
        return false;
    }
    return true;
}

bool FileManager::removeItemAtPath(const std::string& path, Error* error) const {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return fail(error, path.empty() ? ENOENT : errno, path, Op::Write);
    int err = 0;
    std::string where;
    if (!removeTree(path, err, where)) return fail(error, err, where, Op::Write);
    return true;
}

bool FileManager::createSymbolicLinkAtPath(const std::string& path, const std::string& destination,
                                           Error* error) const {
    if (::symlink(destination.c_str(), path.c_str()) != 0) return fail(error, errno, path, Op::Write);
    return true;
}

bool FileManager::linkItemAtPath(const std::string& src, const std::string& dst, Error* error) const {
    if (::link(src.c_str(), dst.c_str()) != 0) {
        int err = errno;
        setError(error, twoPathError(err, src, dst, err == EEXIST ? dst : src, Op::Write));
        return false;
    }
    return true;
}

std::optional<std::string> FileManager::destinationOfSymbolicLinkAtPath(const std::string& path,
                                                                        Error* error) const {
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) {
            fail(error, errno, path, Op::Read);
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::vector<std::string> FileManager::contentsOfDirectoryAtPath(const std::string& path, Error* error) const {
    auto names = DirectoryEnumerator::entriesOfFolder(path);
    if (!names) {
        fail(error, errno, path, Op::Read);
        return {};
    }
    return std::move(*names);
}

std::vector<std::string> FileManager::subpathsOfDirectoryAtPath(const std::string& path, Error* error) const {
    auto e = enumeratorAtPath(path);
    if (!e) {
        struct stat st {};
        int err = ::stat(path.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EACCES : ENOTDIR;
        fail(error, err, path, Op::Read);
        return {};
    }
    return e->allObjects();
}

Ref<DirectoryEnumerator> FileManager::enumeratorAtPath(const std::string& path) const {
    DIR* d = ::opendir(path.c_str());
    if (!d) return nullptr;
    ::closedir(d);
    return make<DirectoryEnumerator>(path);
}

Value FileManager::attributesOfItemAtPath(const std::string& path, Error* error) const {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        fail(error, errno, path, Op::Read);
        return Value();
    }
    Value a;
    a[FileType] = typeName(sx.stx_mode);
    a[FileSize] = static_cast<std::int64_t>(sx.stx_size);
    a[FileModificationDate] = dateOf(sx.stx_mtime);
    a[FileCreationDate] = (sx.stx_mask & STATX_BTIME) ? dateOf(sx.stx_btime) : dateOf(sx.stx_mtime);
    a[FilePosixPermissions] = static_cast<std::int64_t>(sx.stx_mode & 07777);
    a[FileReferenceCount] = static_cast<std::int64_t>(sx.stx_nlink);
    a[FileSystemNumber] = static_cast<std::int64_t>(::makedev(sx.stx_dev_major, sx.stx_dev_minor));
    a[FileSystemFileNumber] = static_cast<std::int64_t>(sx.stx_ino);
    a[FileOwnerAccountID] = static_cast<std::int64_t>(sx.stx_uid);
    a[FileGroupOwnerAccountID] = static_cast<std::int64_t>(sx.stx_gid);
    return a;
}

bool FileManager::setAttributes(const Value& attributes, const std::string& path, Error* error) const {
    if (attributes.contains(FilePosixPermissions)) {
        auto mode = static_cast<mode_t>(attributes[FilePosixPermissions].asInt() & 07777);
        if (::chmod(path.c_str(), mode) != 0) return fail(error, errno, path, Op::Write);
    }
    if (attributes[FileModificationDate].isDate()) {
        double t = attributes[FileModificationDate].asDate().timeIntervalSince1970();
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        double whole = std::floor(t);
        times[1].tv_sec = static_cast<time_t>(whole);
        times[1].tv_nsec = static_cast<long>((t - whole) * 1e9);
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail(error, errno, path, Op::Write);
    }
    return true;
}

Value FileManager::attributesOfFileSystemForPath(const std::string& path, Error* error) const {
    struct statvfs vfs {};
    struct stat st {};
    if (::statvfs(path.c_str(), &vfs) != 0 || ::stat(path.c_str(), &st) != 0) {
        fail(error, errno, path, Op::Read);
        return Value();
    }
    Value a;
    a[FileSystemSize] = static_cast<std::int64_t>(vfs.f_blocks * vfs.f_frsize);
    a[FileSystemFreeSize] = static_cast<std::int64_t>(vfs.f_bavail * vfs.f_frsize);
    a[FileSystemNodes] = static_cast<std::int64_t>(vfs.f_files);
    a[FileSystemFreeNodes] = static_cast<std::int64_t>(vfs.f_ffree);
    a[FileSystemNumber] = static_cast<std::int64_t>(st.st_dev);
    return a;
}

bool FileManager::setExtendedAttribute(const std::string& name, const Bytes& value, const std::string& path,
                                       Error* error) const {
    if (::setxattr(path.c_str(), xattrName(name).c_str(), value.data(), value.size(), 0) != 0)
        return fail(error, errno, path, Op::Write);
    return true;
}

std::optional<Bytes> FileManager::extendedAttribute(const std::string& name, const std::string& path,
                                                    Error* error) const {
    std::string n = xattrName(name);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::getxattr(path.c_str(), n.c_str(), nullptr, 0);
        if (size < 0) break;
        Bytes b(static_cast<std::size_t>(size));
        ssize_t got = ::getxattr(path.c_str(), n.c_str(), b.data(), b.size());
        if (got >= 0) {
            b.resize(static_cast<std::size_t>(got));
            return b;
        }
        if (errno != ERANGE) break;
    }
    fail(error, errno, path, Op::Read);
    return std::nullopt;
}

bool FileManager::removeExtendedAttribute(const std::string& name, const std::string& path, Error* error) const {
    if (::removexattr(path.c_str(), xattrName(name).c_str()) != 0) return fail(error, errno, path, Op::Write);
    return true;
}

std::vector<std::string> FileManager::extendedAttributeNames(const std::string& path, Error* error) const {
    std::vector<std::string> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size < 0) break;
        std::vector<char> buf(static_cast<std::size_t>(size) + 1);
        ssize_t got = ::listxattr(path.c_str(), buf.data(), buf.size());
        if (got < 0) {
            if (errno == ERANGE) continue;
            break;
        }
        for (ssize_t i = 0; i < got;) {
            std::string n(buf.data() + i);
            i += static_cast<ssize_t>(n.size()) + 1;
            if (n.rfind("user.", 0) == 0) names.push_back(n.substr(5));
            else if (!n.empty()) names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    fail(error, errno, path, Op::Read);
    return names;
}

std::string FileManager::currentDirectoryPath() const {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool FileManager::changeCurrentDirectoryPath(const std::string& path) const { return ::chdir(path.c_str()) == 0; }

std::string FileManager::displayNameAtPath(const std::string& path) const { return lastComponent(path); }

} // namespace ns
