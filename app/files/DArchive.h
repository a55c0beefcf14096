#pragma once
// One extraction job: unpacks a zip, rar or tar file into a folder on a thread
// of its own, trying the other extractors when the first cannot read the file,
// and reports progress and the outcome to its target on the main thread.
#include <atomic>
#include <optional>
#include <string>

#include "files/NSFileManager+Tar.h"
#include "files/RarArchive.h"
#include "files/Zolvex.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

class DArchiveDelegate {
public:
    virtual ~DArchiveDelegate() = default;
    // message is nullopt on success.
    virtual void extractCompleted(bool success, const std::string& folder, const std::optional<std::string>& message) {
        (void)success, (void)folder, (void)message;
    }
    // A number from 0 to 1.
    virtual void extractProgress(const ns::Value& progress) { (void)progress; }
};

// The message of an archive that is encrypted when no password was given.
inline constexpr const char* DArchiveNeedPasswordMessage = "Need password";

class DArchive : public ns::Object, public ZolvexDelegate, public RarArchiveDelegate, public TarReaderDelegate {
public:
    // folder nullopt: the archive path without its extension, made unique when taken.
    static void processWithPath(const std::string& path, const std::optional<std::string>& destinationFolder,
                                ns::Ref<DArchiveDelegate> target);
    static void processWithPath(const std::string& path, const std::optional<std::string>& destinationFolder,
                                ns::Ref<DArchiveDelegate> target, const std::optional<std::string>& password);

    DArchive(const std::string& path, const std::optional<std::string>& destinationFolder,
             ns::Ref<DArchiveDelegate> target, const std::optional<std::string>& password);

    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }
    const std::string& workingFolder() const { return workFolder_; }
    const std::optional<std::string>& password() const { return password_; }
    bool removeFolderOnError() const { return removeFolderOnError_; }
    bool isUnrar() const { return isUnrar_; }
    bool isUntar() const { return isUntar_; }
    bool isUnzip() const { return isUnzip_; }

    // From the extractors, on their threads.
    void VolumeNotFound(const std::string& volumeName) override;
    void NeedPassword() override;
    void ErrorMessage(const std::string& message) override;
    void ExtractProgress(float fraction) override;
    void Complete() override;
    bool OverWriteOperation(const std::string& path) override;

private:
    void start();
    bool tryNextUnarchiver();
    void detach(void (DArchive::*method)());
    void unrarInBackground();
    void untarInBackground();
    void unzipInBackground();
    // Gives back the destination to a fresh extractor: only what this job made.
    void clearFolder();
    // Gives the unpacked tree its final name; reports the outcome.
    void succeed();
    void callBack(bool success, const std::optional<std::string>& message);

    std::string path_;
    std::string folder_;
    // Where the extractors write; renamed to folder_ once whole.
    std::string workFolder_;
    std::optional<std::string> password_;
    ns::Ref<DArchiveDelegate> target_;
    bool removeFolderOnError_ = false;
    std::atomic<bool> isUnrar_{false};
    std::atomic<bool> isUntar_{false};
    std::atomic<bool> isUnzip_{false};
    std::atomic<bool> delivered_{false};
};
