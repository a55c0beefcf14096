/*
 * Lists and unpacks RAR archives through libarchive in two passes and reports to a delegate. The
 * listing pass walks the headers, decodes the names, sums the sizes and finds out whether anything
 * is encrypted; the extraction pass opens a fresh reader and pairs each entry with the listing by
 * index, so both must see the entries in the same order. Encrypted archives leave this path for a
 * decrypted copy, which is then extracted by the same code, or for an external tool. Failures also
 * stay behind as flags, and wrongPassword_ marks nearly every kind of failure, not just a refused
 * password.
 */
#include "files/RarArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>

#include "files/DArchivePaths.h"
#include "files/RarDecryptor.h"
#include "files/RarHeaderList.h"
#include "files/RarPlainCopy.h"
#include "foundation/ASCII.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"

namespace {

std::string cantExtract() { return ns::localized("Can't extract file", "Trovane"); }

// The error_code overload makes a missing or unreadable path answer false instead of throwing. A
// folder that bears a volume's name does not count as a volume.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

// One pass over the archive's headers with libarchive's RAR readers.
struct RarArchive::Reader {
    // archive_read_free also closes the archive, so whatever path leaves the pass releases the
    // handle and the open volumes.
    std::unique_ptr<archive, int (*)(archive*)> a{archive_read_new(), archive_read_free};
    std::vector<std::string> volumes;
    std::string nextVolume;
    bool volumeSet = false;
    bool opened = false;

    explicit Reader(const std::string& path) {
        volumeSet = RarHeaderList::isVolume(path);
        // Neighbouring files are looked up only for an archive that is part of a set. For a single
        // archive nextVolume stays empty, and a read error is then not taken for a missing volume.
        volumes = volumeSet ? volumesStartingAt(path, &nextVolume) : std::vector<std::string>{path};
        archive_read_support_format_rar(a.get());
        archive_read_support_format_rar5(a.get());
        std::vector<const char*> names;
        for (const auto& v : volumes) names.push_back(v.c_str());
        // libarchive finds the end of the list by the null pointer.
        names.push_back(nullptr);
        opened = archive_read_open_filenames(a.get(), names.data(), 64 * 1024) == ARCHIVE_OK;
    }
    // The set lacks a volume that the archive went on into.
    bool missingVolume() const { return volumeSet && !nextVolume.empty() && !fileExists(nextVolume); }
    // libarchive answers with negative codes when it cannot tell yet or the format has no support
    // for the question; only a positive answer counts as encrypted.
    bool encrypted() const { return archive_read_has_encrypted_entries(a.get()) > 0; }
    std::string error() const {
        const char* e = archive_error_string(a.get());
        return e ? e : "unknown error";
    }
};

namespace {

RarHeader headerOf(archive_entry* entry) {
    RarHeader h;
    // The name in the current locale's encoding comes first, which is why the callers switch to a
    // UTF-8 locale before reading. The UTF-8 form is asked for only when that one is null.
    if (const char* raw = archive_entry_pathname(entry))
        h.fileName = raw;
    else if (const char* utf8 = archive_entry_pathname_utf8(entry))
        h.fileName = utf8;
    // Directories get the same bits that isFolder tests, so the rest of the code needs only the
    // header and not the libarchive entry.
    if (archive_entry_filetype(entry) == AE_IFDIR) h.flags = RarArchive::kDirectoryFlags;
    h.unpSize = static_cast<std::uint32_t>(archive_entry_size(entry));
    h.encrypted = archive_entry_is_encrypted(entry) != 0;
    return h;
}

} // namespace

// Collects path and the volumes that follow it without a gap; volumes numbered before path are not
// looked for. nextVolume receives the first name that was not found, or an empty string when the
// name fits neither naming scheme.
std::vector<std::string> RarArchive::volumesStartingAt(const std::string& path, std::string* nextVolume) {
    std::vector<std::string> result{path};
    std::string folder = ns::strings::deletingLastPathComponent(path);
    std::string name = ns::strings::lastPathComponent(path);
    auto sibling = [&](const std::string& n) { return folder.empty() ? n : ns::strings::appendingPathComponent(folder, n); };
    std::smatch m;
    static const std::regex partNaming(R"(^(.*\.part)(\d+)(\.rar)$)", std::regex::icase);
    std::string next;
    if (std::regex_match(name, m, partNaming)) {
        // The width of the number is kept: after "x.part09.rar" comes "x.part10.rar", and after
        // "x.part001.rar" comes "x.part002.rar". A number that outgrows the width is simply
        // longer, so "x.part9.rar" is followed by "x.part10.rar".
        std::size_t width = m[2].length();
        for (unsigned long n = std::stoul(m[2].str()) + 1;; ++n) {
            std::string number = std::to_string(n);
            if (number.size() < width) number.insert(0, width - number.size(), '0');
            next = sibling(m[1].str() + number + m[3].str());
            if (!fileExists(next)) break;
            result.push_back(next);
        }
    } else if (ns::ascii::lowercased(ns::strings::pathExtension(name)) == "rar") {
        std::string base = ns::strings::deletingPathExtension(name);
        bool upper = ns::strings::pathExtension(name) == "RAR";
        // The older scheme: "x.rar" is followed by "x.r00" to "x.r99", and from 100 on by three
        // digits, as in "x.r100". An extension written "RAR" gives "x.R00", which matters on file
        // systems that tell case apart. The longest suffix takes five characters and the
        // terminator.
        for (int n = 0; n < 1000; ++n) {
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, n < 100 ? ".%c%02d" : ".%c%03d", upper ? 'R' : 'r', n);
            next = sibling(base + suffix);
            if (!fileExists(next)) break;
            result.push_back(next);
        }
    }
    if (nextVolume) *nextVolume = next;
    return result;
}

// Splits the two cases of an encrypted archive. Without a password, or with an empty one, the
// delegate is asked for it and the run counts as failed. With one, just needsDecryptor_ is set and
// the delegate hears nothing, so the caller has to check that flag; a listing made on its own ends
// in nullopt without a message.
bool RarArchive::reportEncrypted(const char* password) {
    if (!password || !*password) {
        wrongPassword_ = true;
        if (delegate_) delegate_->NeedPassword();
    } else {
        // libarchive cannot decrypt: the extraction goes to the decryptor.
        needsDecryptor_ = true;
    }
    return false;
}

std::string RarArchive::wrongPasswordMessage() { return ns::localized("Wrong password", "Trovane"); }

std::string RarArchive::cannotOpenKindMessage() {
    return ns::localized("This kind of encrypted archive cannot be opened", "Trovane");
}

void RarArchive::extractEncrypted(const std::string& folder, const char* password) {
    if (decryptedCopy_) {
        // Whatever is still encrypted in the copy is of no kind read here.
        wrongPassword_ = true;
        if (delegate_) delegate_->ErrorMessage(cannotOpenKindMessage());
        return;
    }
    // AES in a single file is decrypted here, AES in a volume set is refused, and the other kinds
    // fall through to the external tool below.
    switch (rarplain::kindOf(archivePath_)) {
    case rarplain::Kind::AES: return extractDecryptedCopy(folder, password);
    case rarplain::Kind::AESVolume:
        ns::log("RarArchive: {}: an AES-encrypted volume set", archivePath_);
        wrongPassword_ = true;
        if (delegate_) delegate_->ErrorMessage(cannotOpenKindMessage());
        return;
    default: break;
    }
    std::string detail;
    auto outcome = rarcrypt::extract(archivePath_, password, folder, [this](float fraction) {
        // Progress is passed on in steps of more than half a percent: after 0.500 the next value
        // reported lies above 0.505. unrarFileTo has set progress_ back to 0 before this runs.
        if (fraction - progress_ > 0.005f) {
            progress_ = fraction;
            if (delegate_) delegate_->ExtractProgress(fraction);
        }
    }, &detail);
    if (outcome == rarcrypt::Outcome::Done) {
        if (delegate_) delegate_->Complete();
        return;
    }
    // Set for each outcome but Done, so a full disk or a missing tool raises this flag too; the
    // message alone tells them apart.
    wrongPassword_ = true;
    ns::log("RarArchive: {}: decryption failed: {}", archivePath_, detail);
    std::string message;
    switch (outcome) {
    case rarcrypt::Outcome::WrongPassword: message = wrongPasswordMessage(); break;
    case rarcrypt::Outcome::NoSpace: message = darchive::diskFullMessage(); break;
    case rarcrypt::Outcome::NoTool:
        message = ns::localized("Encrypted RAR archives cannot be opened: unar is not installed", "Trovane");
        break;
    default: message = ns::localized("The encrypted archive could not be unpacked", "Trovane"); break;
    }
    if (delegate_) delegate_->ErrorMessage(message);
}

void RarArchive::extractDecryptedCopy(const std::string& folder, const char* password) {
    // Beside the destination, under a working name a later launch sweeps away.
    std::string copy = darchive::workingFolderFor(folder);
    auto outcome = rarplain::writePlainCopy(archivePath_, password, copy);
    if (outcome != rarplain::Outcome::Done) {
        wrongPassword_ = true;
        ns::log("RarArchive: {}: not decrypted", archivePath_);
        std::string message = outcome == rarplain::Outcome::WrongPassword ? wrongPasswordMessage()
                              : outcome == rarplain::Outcome::NoSpace     ? darchive::diskFullMessage()
                                                                          : cannotOpenKindMessage();
        if (delegate_) delegate_->ErrorMessage(message);
        return;
    }
    // The copy is read as the archive; its outcome reaches the delegate only after the copy is gone.
    struct Held : RarArchiveDelegate {
        RarArchiveDelegate* to = nullptr;
        std::optional<std::string> error;
        bool complete = false;
        void VolumeNotFound(const std::string& name) override { error = name; }
        // The copy is opened without a password, so a request for one means that something in it
        // is still encrypted. It is kept as a failure.
        void NeedPassword() override { error = ""; }
        void ErrorMessage(const std::string& message) override { error = message; }
        void ExtractProgress(float fraction) override {
            if (to) to->ExtractProgress(fraction);
        }
        void Complete() override { complete = true; }
    } held;
    held.to = delegate_;
    RarArchiveDelegate* delegate = delegate_;
    std::string original = archivePath_;
    // The nested run uses this same object, so the delegate and the path are swapped first and put
    // back before anything final is reported. Its listing replaces headers_, entryNames_ and the
    // sizes with those of the copy.
    delegate_ = &held;
    archivePath_ = copy;
    decryptedCopy_ = true;
    // With a null password reportEncrypted cannot set needsDecryptor_, so the nested run does not
    // come back into the decryption and recurse.
    unrarFileTo(folder, true, nullptr);
    decryptedCopy_ = false;
    archivePath_ = original;
    delegate_ = delegate;
    darchive::removeTree(copy);
    // A nested run may also return without any call to the delegate. Requiring Complete, and not
    // merely the absence of an error, counts that as a failure.
    if (held.complete && !held.error) {
        if (delegate_) delegate_->Complete();
        return;
    }
    wrongPassword_ = true;
    // RAR 4 keeps no check of the password: data decrypted with a wrong one is what fails.
    std::string message = darchive::noSpaceNoted() ? darchive::diskFullMessage()
                          : held.error && *held.error == cannotOpenKindMessage() ? *held.error
                          : held.error && *held.error == darchive::tooFarMessage() ? *held.error
                                                                                   : wrongPasswordMessage();
    if (delegate_) delegate_->ErrorMessage(message);
}

std::optional<std::vector<std::string>> RarArchive::unrarListFilesWithPassword(const char* password) {
    // Must be in force before the reader is created, because libarchive converts the entry names
    // by the current locale.
    darchive::ScopedUTF8Locale utf8;
    Reader reader(archivePath_);
    if (!reader.opened) {
        if (delegate_) delegate_->ErrorMessage(cantExtract());
        return std::nullopt;
    }
    // A second reading of the block headers, independent of libarchive, supplies checksums, packed
    // sizes and encryption marks. Without it the archive is still extracted, but the checks that
    // need those values are left out.
    headers_ = RarHeaderList::read(reader.volumes);
    if (!headers_) ns::log("RarArchive: {}: headers not readable, checksums left to libarchive", archivePath_);
    // Names known to be UTF-8, and 8-bit ones to decode with one guess for the archive.
    std::vector<std::pair<std::string, bool>> raw;
    std::vector<bool> folders;
    listedSize_ = 0;
    while (true) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(reader.a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // Warnings lie above this limit and their entries are used. Below it the cause is sought
        // in order: encrypted headers, then a volume that is not there, and only then damage,
        // because the first two also show as read errors.
        if (r < ARCHIVE_WARN) {
            if (reader.encrypted()) {
                reportEncrypted(password);
                return std::nullopt;
            }
            if (reader.missingVolume()) {
                volumeNotFound_ = true;
                if (delegate_) delegate_->VolumeNotFound(ns::strings::lastPathComponent(reader.nextVolume));
                return std::nullopt;
            }
            ns::log("RarArchive: {}: {}", archivePath_, reader.error());
            if (delegate_) delegate_->ErrorMessage(cantExtract());
            return std::nullopt;
        }
        header_ = headerOf(entry);
        if (header_.encrypted) {
            reportEncrypted(password);
            return std::nullopt;
        }
        // raw has not received the current entry yet, so raw.size() is its index. The block
        // headers may mark an entry as encrypted that libarchive did not.
        if (headers_ && raw.size() < headers_->files().size() && headers_->files()[raw.size()].encrypted) {
            reportEncrypted(password);
            return std::nullopt;
        }
        listedSize_ += header_.unpSize;
        raw.push_back(rawName(raw.size(), header_.fileName));
        folders.push_back(isFolder(header_));
    }
    // Headers and entries are paired by index, so a different count makes each pairing doubtful.
    // The headers are dropped and the names are taken again without them, now as 8-bit names.
    // Afterwards headers_ is either empty or as long as entryNames_, which the extraction relies
    // on.
    if (headers_ && headers_->files().size() != raw.size()) {
        ns::log("RarArchive: {}: {} headers for {} entries", archivePath_, headers_->files().size(), raw.size());
        headers_.reset();
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = rawName(i, raw[i].first);
    }
    std::vector<std::string> eightBit;
    for (const auto& [name, utf8Name] : raw)
        if (!utf8Name) eightBit.push_back(name);
    // The 8-bit names are judged together, since one short name gives too little to tell a code
    // page by.
    darchive::NameDecoder decoder(eightBit, true);
    entryNames_.clear();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::string name = raw[i].second ? raw[i].first : decoder.decode(raw[i].first);
        // Only after decoding is a backslash byte surely a separator; before that it may be half
        // of a double-byte character.
        for (char& c : name)
            if (c == '\\') c = '/';
        // Folders are kept here, though not in the result, so that the position in entryNames_
        // stays the entry's index in the archive.
        entryNames_.push_back(name);
        if (!folders[i]) names.push_back(name);
    }
    return names;
}

std::pair<std::string, bool> RarArchive::rawName(std::size_t index, const std::string& fromLibarchive) {
    if (headers_ && index < headers_->files().size()) {
        const RarFileHeader& h = headers_->files()[index];
        // The header's bytes, before libarchive turned backslashes (which may be
        // the second byte of a double-byte character) into slashes.
        if (!headers_->isRar5() && !h.unicodeName) {
            // Both names are brought to the same form just for the comparison: "dir\sub\" from the
            // header and "dir/sub" from libarchive both become "dir/sub". The name returned keeps
            // its original bytes for the decoder.
            std::string mine = h.name;
            for (char& c : mine)
                if (c == '\\') c = '/';
            std::string theirs = fromLibarchive;
            while (!theirs.empty() && theirs.back() == '/') theirs.pop_back();
            while (!mine.empty() && mine.back() == '/') mine.pop_back();
            if (mine != theirs) {
                ns::log("RarArchive: {}: header {} does not match entry {}", archivePath_, index, fromLibarchive);
                // One mismatch shows that the two lists are out of step, so no later entry is
                // paired either. h refers into headers_ and must not be used after this.
                headers_.reset();
                return {fromLibarchive, false};
            }
            return {h.name, false};
        }
        return {fromLibarchive, true};
    }
    // RAR 5 names are UTF-8; libarchive hands them over as such in a UTF-8 locale.
    return {fromLibarchive, false};
}

std::int32_t RarArchive::unpackedSizeWithPassword(const char* password) {
    (void)password;
    darchive::ScopedUTF8Locale utf8;
    Reader reader(archivePath_);
    std::uint32_t total = 0;
    archive_entry* entry = nullptr;
    while (reader.opened && archive_read_next_header(reader.a.get(), &entry) >= ARCHIVE_WARN)
        total += static_cast<std::uint32_t>(archive_entry_size(entry));
    return static_cast<std::int32_t>(total);
}

void RarArchive::unrarFileTo(const std::string& folder, bool overWrite) { unrarFileTo(folder, overWrite, nullptr); }

void RarArchive::unrarFileTo(const std::string& folder, bool overWrite, const char* password) {
    (void)overWrite;
    darchive::ScopedUTF8Locale utf8;
    extracted_ = 0;
    progress_ = 0;
    needsDecryptor_ = false;
    auto list = unrarListFilesWithPassword(password);
    // Checked before the list, which is also nullopt when a password was given for an encrypted
    // archive; the next line would end the run silently.
    if (needsDecryptor_) return extractEncrypted(folder, password);
    if (!list || wrongPassword_ || volumeNotFound_) return;
    // The listing summed the sizes already: a solid archive is not unpacked once more for them.
    folderSize_ = static_cast<std::int32_t>(listedSize_);
    // Serves only as the whole for the progress fraction; the limits below do not depend on it.
    std::uint64_t total = 0;
    if (headers_)
        for (const auto& h : headers_->files()) total += h.unpackedSize;
    if (total == 0) total = listedSize_;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Ends the extraction: the log gets the exact cause, the delegate a message fit for the user.
    // Files already written stay in the folder.
    auto fail = [&](const std::string& why, const std::string& message) {
        ns::log("RarArchive: {}: {}", archivePath_, why);
        wrongPassword_ = true;
        if (delegate_) delegate_->ErrorMessage(message);
    };
    if (!std::filesystem::is_directory(folder)) return fail("cannot create " + folder, cantExtract());

    // One budget for the whole archive, so many small entries cannot together pass the limit that
    // one large entry would meet.
    darchive::ByteBudget budget(darchive::byteLimitFor(folder));
    // The listing read its own reader to the end, and libarchive reads only forward, so the data
    // needs a new one.
    Reader reader(archivePath_);
    if (!reader.opened) return fail(reader.error(), cantExtract());
    std::vector<char> block(64 * 1024);
    std::uint64_t written = 0, packed = 0;
    for (std::size_t index = 0;; ++index) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(reader.a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return fail(reader.error(), cantExtract());
        // Guards the lookups by index in entryNames_ and headers_ below, which have no bounds
        // check of their own.
        if (index >= entryNames_.size()) return fail("more entries than listed", cantExtract());
        header_ = headerOf(entry);
        if (header_.encrypted) {
            reportEncrypted(password);
            // The decryptor unpacks the whole archive again, so the files written so far are
            // removed first.
            if (needsDecryptor_) {
                darchive::removeTree(folder);
                extractEncrypted(folder, password);
            }
            return;
        }
        const RarFileHeader* known = headers_ ? &headers_->files()[index] : nullptr;
        // A solid archive packs its files as one stream: its ratio is the archive's so far.
        std::uint64_t entryWritten = 0;
        std::uint64_t packedInput = known ? known->packedSize : 0;
        // With packed sizes of 100 and 50, the second entry is measured as all bytes written so
        // far against 150. The sum is taken before entries are skipped, because their packed data
        // belongs to the stream as well.
        if (known && headers_->isSolid()) {
            packed += known->packedSize;
            packedInput = packed;
        }
        // Links, devices and folders leave nothing on disk. Folders come into being through the
        // files inside them, so an empty one is not created.
        if (isFolder(header_) || archive_entry_filetype(entry) != AE_IFREG || header_.unpSize == 0) continue;
        const std::string& name = entryNames_[index];
        std::optional<std::string> relative = darchive::safeRelativePath(name);
        if (!relative) {
            ns::log("RarArchive: entry {} passed over", name);
            continue;
        }
        std::optional<std::string> target = darchive::makeFoldersBelow(folder, *relative, false);
        if (target) file_ = darchive::openForWriting(*target);
        if (!target || file_ < 0) return fail("cannot create the file of " + name, cantExtract());
        std::uint64_t length = 0;
        std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
        bool broken = false, tooFar = false;
        while (true) {
            la_ssize_t n = archive_read_data(reader.a.get(), block.data(), block.size());
            if (n == 0) break;
            // The order matters: a negative count must be caught before it is cast to an unsigned
            // size, and the budget is charged before the bytes reach the disk.
            if (n < 0 || !budget.spend(static_cast<std::uint64_t>(n)) ||
                !darchive::writeAll(file_, block.data(), static_cast<std::size_t>(n))) {
                broken = true;
                break;
            }
            crc = static_cast<std::uint32_t>(
                crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n)));
            length += static_cast<std::uint64_t>(n);
            entryWritten += static_cast<std::uint64_t>(n);
            written += static_cast<std::uint64_t>(n);
            // Tested after each block, so a huge entry is stopped early and not once it is
            // complete. Without the block headers the packed size is unknown and the test is left
            // out.
            if (known && darchive::expandsTooFar(headers_->isSolid() ? written : entryWritten, packedInput)) {
                tooFar = true;
                break;
            }
            extracted_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(written));
            float fraction = static_cast<float>(static_cast<double>(written) / static_cast<double>(total));
            if (fraction - progress_ > 0.005f) {
                progress_ = fraction;
                if (delegate_) delegate_->ExtractProgress(fraction);
            }
        }
        ::close(file_);
        // The file is closed before any of the checks below can return, and -1 marks that none is
        // open.
        file_ = -1;
        if (tooFar) return fail("entry " + name + " expands past the ratio limit", darchive::tooFarMessage());
        // Data can also end early without a read error, for instance 600 bytes of a declared 1000.
        // In a set with its next volume absent this is reported as the missing volume, otherwise
        // as damage.
        bool shortEntry = length != static_cast<std::uint64_t>(archive_entry_size(entry));
        if ((broken || shortEntry) && reader.missingVolume()) {
            volumeNotFound_ = true;
            if (delegate_) delegate_->VolumeNotFound(ns::strings::lastPathComponent(reader.nextVolume));
            return;
        }
        if (broken || shortEntry)
            return fail("entry " + name + " is damaged: " + reader.error(), cantExtract());
        // libarchive checks compressed data only: a stored entry is checked here.
        if (known && known->crc && *known->crc != crc)
            return fail("entry " + name + " fails its checksum", cantExtract());
    }
    // Reached only at the end of the archive. Entries passed over for their names do not prevent
    // success.
    if (!wrongPassword_ && delegate_) delegate_->Complete();
}

// All three bits must be set: 0x60 shares two of them with the mask but is not a folder.
bool RarArchive::isFolder(const RarHeader& header) { return (header.flags & kDirectoryFlags) == kDirectoryFlags; }

std::string RarArchive::stringWithCString(const std::string& bytes) { return darchive::decodeName(bytes, true); }

std::string RarArchive::rusEncoding() { return "CP866"; }
