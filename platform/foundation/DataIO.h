#pragma once
// Whole-file reads and writes (the platform's dataWithContentsOfFile: and
// writeToFile:atomically:) and the mapping of errno to the platform's Cocoa
// file error codes that every file operation of the system reports.
#include <optional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace ns {

// The platform's NSFileWriteVolumeReadOnlyError.
inline constexpr std::int64_t FileWriteVolumeReadOnlyError = 642;
// User-info keys of two-path errors (moves and copies).
inline constexpr const char* SourceFilePathErrorKey = "NSSourceFilePathErrorKey";
inline constexpr const char* DestinationFilePathErrorKey = "NSDestinationFilePath";

class DataIO {
public:
    enum class Op { Read, Write };

    // The Cocoa error for errno err while reading or writing path: NSCocoaErrorDomain,
    // a File...Error code, user info with NSFilePath, a description and
    // NSUnderlyingError {"domain": "NSPOSIXErrorDomain", "code": err}.
    static Error fileError(int err, const std::string& path, Op op);

    static std::optional<Bytes> readFile(const std::string& path, Error* error = nullptr);
    static std::optional<std::string> readText(const std::string& path, Error* error = nullptr);

    // atomically: into a temporary file beside path, then renamed over it, so a
    // reader sees the old or the new contents, never a part. An existing file's
    // permissions are kept. The folder must exist.
    static bool writeFile(const std::string& path, const Bytes& data, bool atomically = true,
                          Error* error = nullptr);
    static bool writeFile(const std::string& path, const void* data, std::size_t size, bool atomically = true,
                          Error* error = nullptr);
    static bool writeText(const std::string& path, const std::string& text, bool atomically = true,
                          Error* error = nullptr);
};

} // namespace ns
