#include "files/ZipAESEntries.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>

#include "foundation/Log.h"

namespace {

bool saysWrongPassphrase(archive* a) {
    const char* e = archive_error_string(a);
    return e && (std::strstr(e, "passphrase") || std::strstr(e, "Passphrase"));
}

} // namespace

ZipAESEntries::ZipAESEntries(std::string path, std::string password)
    : path_(std::move(path)), password_(std::move(password)), a_(nullptr, archive_read_free) {}

ZipAESEntries::~ZipAESEntries() = default;

bool ZipAESEntries::reopen() {
    a_.reset(archive_read_new());
    next_ = 0;
    if (!a_) return false;
    archive_read_support_format_zip_seekable(a_.get());
    if (archive_read_add_passphrase(a_.get(), password_.c_str()) != ARCHIVE_OK) return false;
    return archive_read_open_filename(a_.get(), path_.c_str(), 64 * 1024) == ARCHIVE_OK;
}

ZipAESEntries::Status ZipAESEntries::open(std::size_t index, std::uint64_t size) {
    wrongPassword_ = false;
    if ((!a_ || index < next_) && !reopen()) {
        ns::log("ZipAESEntries: the zip does not open: {}", a_ ? archive_error_string(a_.get()) : "no memory");
        return Status::Failed;
    }
    archive_entry* entry = nullptr;
    while (next_ <= index) {
        if (archive_read_next_header(a_.get(), &entry) < ARCHIVE_WARN) {
            ns::log("ZipAESEntries: entry {} not found: {}", index, archive_error_string(a_.get()));
            a_.reset();
            return Status::Failed;
        }
        ++next_;
    }
    if (!archive_entry_is_data_encrypted(entry) || static_cast<std::uint64_t>(archive_entry_size(entry)) != size) {
        ns::log("ZipAESEntries: entry {} is not the one the directory lists", index);
        return Status::Failed;
    }
    return Status::Ok;
}

long ZipAESEntries::read(char* buffer, std::size_t size) {
    if (!a_) return -1;
    la_ssize_t n = archive_read_data(a_.get(), buffer, size);
    if (n < 0) {
        wrongPassword_ = saysWrongPassphrase(a_.get());
        a_.reset();
        return -1;
    }
    return static_cast<long>(n);
}
