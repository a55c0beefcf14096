#include "files/NSFileManager+Tar.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "files/DArchivePaths.h"
#include "foundation/Log.h"

namespace {

constexpr std::int64_t kTarErrorCode = 1;

bool fail(ns::Error* error, const std::string& reason) {
    ns::log("tar: {}", reason);
    ns::setError(error, ns::Error(ns::CocoaErrorDomain, kTarErrorCode, reason));
    return false;
}

std::string entryName(archive_entry* entry) {
    if (const char* raw = archive_entry_pathname(entry)) return darchive::decodeName(raw, false);
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
    return {};
}

} // namespace

bool createFilesAndDirectoriesAtPath(const std::string& path, const std::string& tarPath, ns::Error* error,
                                     TarReaderDelegate* delegate) {
    std::error_code ec;
    auto archiveSize = std::filesystem::file_size(tarPath, ec);
    if (ec) return fail(error, "cannot read " + tarPath);
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), tarPath.c_str(), 64 * 1024) != ARCHIVE_OK)
        return fail(error, archive_error_string(a.get()) ? archive_error_string(a.get()) : "cannot open");
    std::filesystem::create_directories(path, ec);
    if (!std::filesystem::is_directory(path)) return fail(error, "cannot create " + path);

    darchive::ByteBudget budget(darchive::byteLimitFor(path));
    std::vector<char> block(64 * 1024);
    float reported = 0;
    auto report = [&] {
        if (!delegate || archiveSize == 0) return;
        float fraction = static_cast<float>(static_cast<double>(archive_filter_bytes(a.get(), -1)) / archiveSize);
        if (fraction > 1) fraction = 1;
        if (fraction - reported > 0.005f) {
            reported = fraction;
            delegate->ExtractProgress(fraction);
        }
    };
    while (true) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return fail(error, archive_error_string(a.get()) ? archive_error_string(a.get()) : "bad header");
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
            if (n < 0) {
                ::close(fd);
                return fail(error, archive_error_string(a.get()) ? archive_error_string(a.get()) : "bad data");
            }
            if (!budget.spend(static_cast<std::uint64_t>(n))) {
                ::close(fd);
                return fail(error, "more data than the space allowed");
            }
            if (!darchive::writeAll(fd, block.data(), static_cast<std::size_t>(n))) {
                ::close(fd);
                return fail(error, "cannot write " + *target);
            }
            report();
        }
        ::close(fd);
        if (archive_entry_mtime_is_set(entry)) {
            struct timespec times[2] = {{archive_entry_mtime(entry), 0}, {archive_entry_mtime(entry), 0}};
            ::utimensat(AT_FDCWD, target->c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }
    return true;
}
