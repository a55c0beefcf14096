#include "files/Zolvex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "files/DArchivePaths.h"
#include "files/ZipAESEntries.h"
#include "files/ZipEntryStream.h"
#include "foundation/Strings.h"
#include "foundation/Log.h"

namespace {

unzFile handle(void* p) { return static_cast<unzFile>(p); }

constexpr unsigned long kUTF8Names = 0x800; // general-purpose flag bit 11
constexpr unsigned long kWinZipAES = 99;    // the compression method that marks it

// The information of the current entry, its raw name bytes and its extra field.
bool currentEntry(unzFile uf, unz_file_info64& info, std::string* name, std::string* extra = nullptr) {
    if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    if (!name && !extra) return true;
    std::vector<char> buffer(info.size_filename + 1, '\0');
    std::vector<char> extraBuffer(info.size_file_extra + 1, '\0');
    if (unzGetCurrentFileInfo64(uf, &info, buffer.data(), static_cast<uLong>(buffer.size()), extraBuffer.data(),
                                static_cast<uLong>(extraBuffer.size()), nullptr, 0) != UNZ_OK)
        return false;
    if (name) name->assign(buffer.data(), info.size_filename);
    if (extra) extra->assign(extraBuffer.data(), info.size_file_extra);
    return true;
}

// Raw deflate of data, as zip entries hold it.
std::optional<std::string> deflateRaw(const std::string& data) {
    z_stream zs {};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int r = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (r != Z_STREAM_END) return std::nullopt;
    return out;
}

void setModificationDate(const std::string& path, const tm_unz& date) {
    struct tm t {};
    t.tm_sec = static_cast<int>(date.tm_sec);
    t.tm_min = static_cast<int>(date.tm_min);
    t.tm_hour = static_cast<int>(date.tm_hour);
    t.tm_mday = static_cast<int>(date.tm_mday);
    t.tm_mon = static_cast<int>(date.tm_mon);
    t.tm_year = static_cast<int>(date.tm_year) - 1900;
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    if (when == static_cast<std::time_t>(-1)) return;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

Zolvex::~Zolvex() {
    UnzipCloseFile();
    CloseZipFile2();
}

bool Zolvex::UnzipOpenFile(const std::string& path) {
    UnzipCloseFile();
    unzFile_ = unzOpen64(path.c_str());
    path_ = path;
    if (unzFile_) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return unzFile_ != nullptr;
}

bool Zolvex::UnzipOpenFilePassword(const std::string& path, const std::string& password) {
    password_ = password;
    return UnzipOpenFile(path);
}

bool Zolvex::isNeedPassword() {
    unzFile uf = handle(unzFile_);
    if (!uf || unzGoToFirstFile(uf) != UNZ_OK) return false;
    do {
        unz_file_info64 info {};
        if (!currentEntry(uf, info, nullptr)) return false;
        // minizip opens no AES entry, with or without its password.
        if ((info.flag & 1) && info.compression_method == kWinZipAES) return true;
        if (unzOpenCurrentFile(uf) != UNZ_OK) return false;
        unzCloseCurrentFile(uf);
        if (info.flag & 1) return true;
    } while (unzGoToNextFile(uf) == UNZ_OK);
    return false;
}

std::int64_t Zolvex::CalculateUnzipSize() {
    unzFile uf = handle(unzFile_);
    if (!uf || unzGoToFirstFile(uf) != UNZ_OK) return -1;
    std::int64_t total = 0;
    do {
        // Sizes are in the clear: the entry opens without its password.
        unz_file_info64 info {};
        std::string extra;
        if (!currentEntry(uf, info, nullptr, &extra)) return -1;
        ZipEntryExtent extent = ZipEntryExtent::of(info, extra);
        // minizip cannot open a local header that only the zip64 field places.
        if (unzOpenCurrentFile(uf) == UNZ_OK)
            unzCloseCurrentFile(uf);
        else if (!extent.localHeader && info.compression_method != kWinZipAES)
            return -1;
        total += static_cast<std::int64_t>(extent.uncompressedSize);
    } while (unzGoToNextFile(uf) == UNZ_OK);
    return total;
}

bool Zolvex::UnzipFileTo(const std::string& path, bool overWrite) {
    unzFile uf = handle(unzFile_);
    expandedTooFar_ = false;
    if (!uf) return false;
    std::int64_t total = CalculateUnzipSize();
    if (total < 0) return false;
    darchive::ByteBudget budget(darchive::byteLimitFor(path));
    // Declared sizes bound what minizip will unpack: refuse early what cannot fit.
    if (static_cast<std::uint64_t>(total) > budget.limit()) {
        ns::log("Zolvex: {} bytes to unpack, {} allowed", total, budget.limit());
        darchive::noteNoSpace();
        return false;
    }
    // One code-page guess from every name that is not marked as UTF-8.
    std::vector<std::string> eightBit;
    if (unzGoToFirstFile(uf) != UNZ_OK) return false;
    do {
        unz_file_info64 info {};
        std::string raw;
        if (!currentEntry(uf, info, &raw)) return false;
        if (!(info.flag & kUTF8Names)) eightBit.push_back(raw);
    } while (unzGoToNextFile(uf) == UNZ_OK);
    darchive::NameDecoder decoder(eightBit, false);
    if (unzGoToFirstFile(uf) != UNZ_OK) return false;
    std::uint64_t written = 0;
    float reported = 0;
    std::vector<char> block(4096);
    std::unique_ptr<ZipAESEntries> aes;
    std::size_t index = static_cast<std::size_t>(-1);
    do {
        ++index;
        unz_file_info64 info {};
        std::string raw, extra;
        if (!currentEntry(uf, info, &raw, &extra)) return false;
        ZipEntryExtent extent = ZipEntryExtent::of(info, extra);
        ZipEntryStream entry(uf, fd_);
        bool viaAES = false;
        switch (entry.open(info, extent, password_)) {
        case ZipEntryStream::Status::Ok:
            break;
        case ZipEntryStream::Status::WrongPassword:
            ns::log("Zolvex: wrong or missing password for {}", path);
            return false;
        case ZipEntryStream::Status::Unsupported:
            if (info.compression_method == kWinZipAES && (info.flag & 1) && !password_.empty()) {
                if (!aes) aes = std::make_unique<ZipAESEntries>(path_, password_);
                if (aes->open(index, extent.uncompressedSize) != ZipAESEntries::Status::Ok) return false;
                viaAES = true;
                break;
            }
            ns::log("Zolvex: entry encryption of method {} is not supported", info.compression_method);
            return false;
        case ZipEntryStream::Status::Failed:
            return false;
        }
        std::string name = (info.flag & kUTF8Names) && ns::strings::isValidUTF8(raw) ? raw : decoder.decode(raw);
        for (char& c : name)
            if (c == '\\') c = '/';
        bool isFolder = !raw.empty() && (raw.back() == '/' || raw.back() == '\\');
        std::optional<std::string> relative = darchive::safeRelativePath(name);
        if (!relative) {
            ns::log("Zolvex: entry {} passed over", name);
            continue;
        }
        std::optional<std::string> target = darchive::makeFoldersBelow(path, *relative, isFolder);
        if (!target) return false;
        struct stat st {};
        bool exists = ::lstat(target->c_str(), &st) == 0;
        if (isFolder || !(!exists || overWrite || OverWrite(*target))) continue;
        int fd = darchive::openForWriting(*target);
        if (fd < 0) return false;
        bool failed = false;
        std::uint64_t entryWritten = 0;
        while (true) {
            int n = viaAES ? static_cast<int>(aes->read(block.data(), block.size()))
                           : entry.read(block.data(), static_cast<unsigned>(block.size()));
            if (n == 0) break;
            if (n < 0 || !budget.spend(static_cast<std::uint64_t>(n))) {
                failed = true;
                break;
            }
            entryWritten += static_cast<std::uint64_t>(n);
            if (darchive::expandsTooFar(entryWritten, extent.compressedSize)) {
                ns::log("Zolvex: entry {} expands past the ratio limit", name);
                expandedTooFar_ = true;
                failed = true;
                break;
            }
            written += static_cast<std::uint64_t>(n);
            float fraction = total > 0 ? static_cast<float>(static_cast<double>(written) / total) : 1.0f;
            if (fraction - reported > 0.005f) {
                reported = fraction;
                if (delegate_) delegate_->ExtractProgress(fraction);
            }
            if (!darchive::writeAll(fd, block.data(), static_cast<std::size_t>(n))) {
                failed = true;
                break;
            }
        }
        ::close(fd);
        // A wrong password or damaged data shows in the checksum (for AES, in the
        // password's verification value and the entry's authentication code).
        if ((!viaAES && !entry.close()) || failed) {
            if (viaAES && aes->wrongPassword()) ns::log("Zolvex: wrong password for {}", path);
            ns::log("Zolvex: entry {} could not be unpacked", name);
            return false;
        }
        setModificationDate(*target, info.tmu_date);
    } while (unzGoToNextFile(uf) == UNZ_OK);
    return true;
}

bool Zolvex::UnzipCloseFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!unzFile_) return true;
    bool ok = unzClose(handle(unzFile_)) == UNZ_OK;
    unzFile_ = nullptr;
    return ok;
}

bool Zolvex::OverWrite(const std::string& path) {
    return delegate_ ? delegate_->OverWriteOperation(path) : true;
}

void Zolvex::OutputErrorMessage(const std::string& message) {
    if (delegate_) delegate_->ErrorMessage(message);
}

bool Zolvex::CreateZipFile2(const std::string& zipFile) {
    CloseZipFile2();
    password_.clear();
    zipFile_ = zipOpen64(zipFile.c_str(), APPEND_STATUS_CREATE);
    return zipFile_ != nullptr;
}

bool Zolvex::CreateZipFile2Password(const std::string& zipFile, const std::string& password) {
    bool ok = CreateZipFile2(zipFile);
    password_ = password;
    return ok;
}

bool Zolvex::addFileToZip(const std::string& file, const std::string& newname) {
    if (!zipFile_) return false;
    zipFile zf = static_cast<zipFile>(zipFile_);
    bool isFolder = !newname.empty() && (newname.back() == '/' || newname.back() == '\\');
    std::string contents;
    zip_fileinfo zi {};
    struct stat st {};
    if (!isFolder) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return false;
        contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (::stat(file.c_str(), &st) != 0) return false;
        std::time_t mtime = st.st_mtime;
        struct tm t {};
        localtime_r(&mtime, &t);
        zi.tmz_date.tm_sec = static_cast<uInt>(t.tm_sec);
        zi.tmz_date.tm_min = static_cast<uInt>(t.tm_min);
        zi.tmz_date.tm_hour = static_cast<uInt>(t.tm_hour);
        zi.tmz_date.tm_mday = static_cast<uInt>(t.tm_mday);
        zi.tmz_date.tm_mon = static_cast<uInt>(t.tm_mon);
        zi.tmz_date.tm_year = static_cast<uInt>(t.tm_year + 1900);
    } else {
        zi.tmz_date.tm_mday = 1;
        zi.tmz_date.tm_year = 1980;
    }
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(contents.data()), static_cast<uInt>(contents.size()));
    if (password_.empty() || isFolder) {
        if (zipOpenNewFileInZip3_64(zf, newname.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                    0, 0) != ZIP_OK)
            return false;
        bool ok = contents.empty() ||
                  zipWriteInFileInZip(zf, contents.data(), static_cast<unsigned>(contents.size())) == ZIP_OK;
        return zipCloseFileInZip(zf) == ZIP_OK && ok;
    }
    // minizip here writes no encryption: the entry goes in raw, compressed and encrypted by us.
    std::optional<std::string> packed = deflateRaw(contents);
    if (!packed) return false;
    std::string sealed = ZipEntryStream::encrypt(*packed, password_, static_cast<std::uint32_t>(crc));
    // Flag bit 0 marks the entry encrypted; minizip is given no password so that it adds nothing.
    if (zipOpenNewFileInZip4_64(zf, newname.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                0, 1, 0) != ZIP_OK)
        return false;
    bool ok = zipWriteInFileInZip(zf, sealed.data(), static_cast<unsigned>(sealed.size())) == ZIP_OK;
    return zipCloseFileInZipRaw64(zf, contents.size(), crc) == ZIP_OK && ok;
}

bool Zolvex::CloseZipFile2() {
    if (!zipFile_) return true;
    bool ok = zipClose(static_cast<zipFile>(zipFile_), nullptr) == ZIP_OK;
    zipFile_ = nullptr;
    return ok;
}

std::string Zolvex::stringWithCString(const std::string& bytes) { return darchive::decodeName(bytes, false); }

ns::Date Zolvex::Date1980() {
    struct tm t {};
    t.tm_mday = 1;
    t.tm_year = 80;
    t.tm_isdst = -1;
    return ns::Date::fromUnix(static_cast<double>(std::mktime(&t)));
}
