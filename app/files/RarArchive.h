#pragma once
// The RAR extractor (RAR 4 and RAR 5, multi-volume sets named "x.partN.rar" or
// "x.rar", "x.r00"...), read through libarchive. libarchive cannot decrypt RAR:
// an encrypted archive or entry asks for a password when none was given and
// goes with the one given to the decryption of RAR 4's AES here, or to the
// decryptor (unar) for the other kinds; a password they refuse fails with its own
// message, an encryption neither reads with another. Each file's checksum, taken
// from the block headers, is checked as it is written; names stored as Unicode
// (and every RAR 5 name) are UTF-8, the 8-bit ones share one code-page guess.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/RarHeaderList.h"
#include "foundation/Object.h"

class RarArchiveDelegate {
public:
    virtual ~RarArchiveDelegate() = default;
    virtual void VolumeNotFound(const std::string& volumeName) { (void)volumeName; }
    virtual void NeedPassword() {}
    virtual void ErrorMessage(const std::string& message) { (void)message; }
    virtual void ExtractProgress(float fraction) { (void)fraction; }
    virtual void Complete() {}
};

// The part of one entry header the extractor looks at.
struct RarHeader {
    std::string fileName; // raw name bytes
    unsigned flags = 0;   // 0xE0 in the dictionary bits marks a directory
    std::uint32_t unpSize = 0;
    bool encrypted = false;
};

class RarArchive : public ns::Object {
public:
    static constexpr unsigned kDirectoryFlags = 0xE0;

    // Not owned: the job that runs the extractor outlives it.
    void setDelegate(RarArchiveDelegate* delegate) { delegate_ = delegate; }
    RarArchiveDelegate* delegate() const { return delegate_; }
    void setArchivePath(const std::string& path) { archivePath_ = path; }
    const std::string& archivePath() const { return archivePath_; }

    // Results only through the delegate. The overwrite flag is not used.
    void unrarFileTo(const std::string& folder, bool overWrite, const char* password);
    void unrarFileTo(const std::string& folder, bool overWrite);
    // The names of the archive's files in archive order; nullopt on a read error.
    std::optional<std::vector<std::string>> unrarListFilesWithPassword(const char* password);
    std::int32_t unpackedSizeWithPassword(const char* password);

    static bool isFolder(const RarHeader& header);
    static std::string stringWithCString(const std::string& bytes);
    static std::string rusEncoding();
    // The message of a refused password.
    static std::string wrongPasswordMessage();
    // The message of an encryption that no reader here can undo.
    static std::string cannotOpenKindMessage();

    std::int32_t folderSize() const { return folderSize_; }
    std::int32_t extracted() const { return extracted_; }
    float progress() const { return progress_; }
    bool wrongPassword() const { return wrongPassword_; }
    bool volumeNotFound() const { return volumeNotFound_; }

    // The volumes of the set that starts at path, as far as they exist on disk,
    // and the name the next one would have.
    static std::vector<std::string> volumesStartingAt(const std::string& path, std::string* nextVolume);

private:
    struct Reader;
    bool reportEncrypted(const char* password);
    void extractEncrypted(const std::string& folder, const char* password);
    // RAR 4 with AES: a decrypted copy of the archive is extracted instead.
    void extractDecryptedCopy(const std::string& folder, const char* password);
    // The name bytes of entry index and whether they are UTF-8 already.
    std::pair<std::string, bool> rawName(std::size_t index, const std::string& fromLibarchive);

    std::string archivePath_;
    RarHeader header_;
    std::int32_t folderSize_ = 0;
    std::uint32_t listedSize_ = 0; // unpacked sizes seen by the last listing
    std::optional<RarHeaderList> headers_;  // one per entry of the last listing
    std::vector<std::string> entryNames_;   // decoded, one per entry of the last listing
    std::int32_t extracted_ = 0;
    float progress_ = 0;
    int file_ = -1;
    bool wrongPassword_ = false;
    bool volumeNotFound_ = false;
    bool needsDecryptor_ = false;
    bool decryptedCopy_ = false; // the archive read is the decrypted copy of the user's
    RarArchiveDelegate* delegate_ = nullptr;
};
