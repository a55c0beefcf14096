#pragma once
// The file manager (the platform's NSFileManager). Paths are absolute UTF-8 paths.
//
// Moves and copies never overwrite: an existing destination (even a dangling
// symbolic link) fails with FileWriteFileExistsError and is left as it was.
// Errors are in NSCocoaErrorDomain with the platform's codes and the path under
// NSFilePath (see DataIO::fileError).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DirectoryEnumerator.h"
#include "foundation/Error.h"
#include "foundation/Value.h"

namespace ns {

// Attribute keys and file types.
inline constexpr const char* FileType = "NSFileType";
inline constexpr const char* FileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* FileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* FileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* FileTypeSocket = "NSFileTypeSocket";
inline constexpr const char* FileTypeCharacterSpecial = "NSFileTypeCharacterSpecial";
inline constexpr const char* FileTypeBlockSpecial = "NSFileTypeBlockSpecial";
inline constexpr const char* FileTypeUnknown = "NSFileTypeUnknown";
inline constexpr const char* FileSize = "NSFileSize";
inline constexpr const char* FileModificationDate = "NSFileModificationDate";
inline constexpr const char* FileCreationDate = "NSFileCreationDate";
inline constexpr const char* FilePosixPermissions = "NSFilePosixPermissions";
inline constexpr const char* FileReferenceCount = "NSFileReferenceCount";
inline constexpr const char* FileSystemNumber = "NSFileSystemNumber";
inline constexpr const char* FileSystemFileNumber = "NSFileSystemFileNumber";
inline constexpr const char* FileOwnerAccountID = "NSFileOwnerAccountID";
inline constexpr const char* FileGroupOwnerAccountID = "NSFileGroupOwnerAccountID";
inline constexpr const char* FileSystemSize = "NSFileSystemSize";
inline constexpr const char* FileSystemFreeSize = "NSFileSystemFreeSize";
inline constexpr const char* FileSystemNodes = "NSFileSystemNodes";
inline constexpr const char* FileSystemFreeNodes = "NSFileSystemFreeNodes";

// The extended attribute that keeps a file out of backups.
inline constexpr const char* MobileBackupAttribute = "com.apple.MobileBackup";

class FileManager {
public:
    static FileManager& defaultManager();

    bool fileExistsAtPath(const std::string& path) const;
    // Follows symbolic links, as the platform does; isDirectory may be null.
    bool fileExistsAtPath(const std::string& path, bool* isDirectory) const;
    bool isReadableFileAtPath(const std::string& path) const;
    bool isWritableFileAtPath(const std::string& path) const;
    bool isExecutableFileAtPath(const std::string& path) const;
    // The parent folder is writable (and, in a sticky folder, the item is ours).
    bool isDeletableFileAtPath(const std::string& path) const;
    // The item itself is a symbolic link (not followed).
    bool isSymbolicLinkAtPath(const std::string& path) const;

    // Without intermediates the parent must exist and path must not.
    bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                               Error* error = nullptr) const;
    // Writes contents (replacing an existing file, as the platform does), atomically.
    bool createFileAtPath(const std::string& path, const Bytes& contents = {}) const;
    std::optional<Bytes> contentsAtPath(const std::string& path) const;
    bool contentsEqualAtPath(const std::string& path1, const std::string& path2) const;

    // Renames; across file systems copies and then removes the source.
    bool moveItemAtPath(const std::string& src, const std::string& dst, Error* error = nullptr) const;
    // Recursive for folders; keeps permissions and modification dates; links stay links.
    bool copyItemAtPath(const std::string& src, const std::string& dst, Error* error = nullptr) const;
    // Recursive for folders; a symbolic link is removed, not followed.
    bool removeItemAtPath(const std::string& path, Error* error = nullptr) const;
    bool createSymbolicLinkAtPath(const std::string& path, const std::string& destination,
                                  Error* error = nullptr) const;
    bool linkItemAtPath(const std::string& src, const std::string& dst, Error* error = nullptr) const;
    std::optional<std::string> destinationOfSymbolicLinkAtPath(const std::string& path,
                                                               Error* error = nullptr) const;

    // Names in the folder, hidden ones included, without "." and "..", sorted.
    std::vector<std::string> contentsOfDirectoryAtPath(const std::string& path, Error* error = nullptr) const;
    // Every path below the folder, relative to it, parents before children; links
    // to folders are listed, not entered.
    std::vector<std::string> subpathsOfDirectoryAtPath(const std::string& path, Error* error = nullptr) const;
    // Null when path is not a readable folder.
    Ref<DirectoryEnumerator> enumeratorAtPath(const std::string& path) const;

    // Of the item itself (links not followed): FileType, FileSize,
    // FileModificationDate, FileCreationDate, FilePosixPermissions, FileReferenceCount,
    // FileSystemNumber, FileSystemFileNumber, FileOwnerAccountID, FileGroupOwnerAccountID.
    Value attributesOfItemAtPath(const std::string& path, Error* error = nullptr) const;
    // Understands FileModificationDate and FilePosixPermissions.
    bool setAttributes(const Value& attributes, const std::string& path, Error* error = nullptr) const;
    // FileSystemSize, FileSystemFreeSize (bytes available to us), FileSystemNodes, FileSystemFreeNodes.
    Value attributesOfFileSystemForPath(const std::string& path, Error* error = nullptr) const;

    // Extended attributes by the platform's names ("com.apple.MobileBackup"); on
    // Linux they live in the "user." namespace.
    bool setExtendedAttribute(const std::string& name, const Bytes& value, const std::string& path,
                              Error* error = nullptr) const;
    std::optional<Bytes> extendedAttribute(const std::string& name, const std::string& path,
                                           Error* error = nullptr) const;
    bool removeExtendedAttribute(const std::string& name, const std::string& path, Error* error = nullptr) const;
    std::vector<std::string> extendedAttributeNames(const std::string& path, Error* error = nullptr) const;

    std::string currentDirectoryPath() const;
    bool changeCurrentDirectoryPath(const std::string& path) const;
    // The last path component (what the platform shows for a file).
    std::string displayNameAtPath(const std::string& path) const;
};

} // namespace ns
