#pragma once
// The zip extractor over minizip: lists, sizes and unpacks the entries of one
// zip file (traditional zip encryption, WinZip AES through libarchive, zip64),
// and writes zip files. Names
// flagged as UTF-8 are taken as such; the others share one code-page guess.
#include <cstdint>
#include <string>

#include "foundation/Date.h"
#include "foundation/Object.h"

class ZolvexDelegate {
public:
    virtual ~ZolvexDelegate() = default;
    virtual void ErrorMessage(const std::string& message) { (void)message; }
    // YES overwrites the existing file at path.
    virtual bool OverWriteOperation(const std::string& path) {
        (void)path;
        return true;
    }
    virtual void ExtractProgress(float fraction) { (void)fraction; }
};

class Zolvex : public ns::Object {
public:
    Zolvex() = default;
    ~Zolvex() override;

    // Not owned: the job that runs the extractor outlives it.
    void setDelegate(ZolvexDelegate* delegate) { delegate_ = delegate; }
    ZolvexDelegate* delegate() const { return delegate_; }
    const std::string& password() const { return password_; }
    void setPassword(const std::string& password) { password_ = password; }

    bool UnzipOpenFile(const std::string& path);
    bool UnzipOpenFilePassword(const std::string& path, const std::string& password);
    // YES when an entry is encrypted.
    bool isNeedPassword();
    // Unpacks every entry below path (which exists); YES on success.
    bool UnzipFileTo(const std::string& path, bool overWrite);
    // The last UnzipFileTo stopped at an entry that expands past the ratio limit.
    bool expandedTooFar() const { return expandedTooFar_; }
    bool UnzipCloseFile();
    // Sum of the unpacked sizes, or -1.
    std::int64_t CalculateUnzipSize();
    bool OverWrite(const std::string& path);
    void OutputErrorMessage(const std::string& message);

    // The writer: a new zip file, entries from files on disk, stored with their dates.
    bool CreateZipFile2(const std::string& zipFile);
    bool CreateZipFile2Password(const std::string& zipFile, const std::string& password);
    // newname is stored as it is (bytes of any code page).
    bool addFileToZip(const std::string& file, const std::string& newname);
    bool CloseZipFile2();

    static std::string stringWithCString(const std::string& bytes);
    static ns::Date Date1980();

private:
    void* unzFile_ = nullptr;
    void* zipFile_ = nullptr;
    int fd_ = -1; // the zip file, for the data minizip cannot reach
    std::string path_;
    bool expandedTooFar_ = false;
    std::string password_;
    ZolvexDelegate* delegate_ = nullptr;
};
