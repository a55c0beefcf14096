#pragma once
// The file extensions the downloading browser offers for download, by type.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"

enum BPDownloadFileType : std::int32_t {
    BPDownloadFileTypeNone = 0,
    BPDownloadFileTypeVideo = 1,
    BPDownloadFileTypeAudio = 2,
    BPDownloadFileTypeImage = 3,
    BPDownloadFileTypeDocument = 4,
    BPDownloadFileTypeWebPage = 5,
    BPDownloadFileTypeArchive = 6,
};

class BPDownloadFileTypes {
public:
    // Lower-case extension -> {"type": code}; "m3u8" is video on systems from 5.0.
    static const ns::Value::Dictionary& fileTypesForDownloading();
    // By the lower-cased name's extension, or the whole name when it has none.
    static BPDownloadFileType typeOfFile(const std::optional<std::string>& name);
    static std::vector<std::string> fileExtensionsForType(BPDownloadFileType type);
    static std::vector<std::string> videoFileExtensionsForDownloading();
    static std::vector<std::string> audioFileExtensionsForDownloading();
    static std::string videoExtensionsString(const std::string& separator);
    static std::string audioExtensionsString(const std::string& separator);
    static std::string videoAudioExtensionsString(const std::string& separator);
};
