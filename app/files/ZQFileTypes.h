#pragma once
// The file manager's table of file kinds: a file name's extension gives its type
// number and the icon its row shows. Built on first use and kept for the process.
#include <string>

#include "foundation/Value.h"

// 13 is never assigned.
enum ZQFileType : int {
    ZQFileTypeUnknown = 0,
    ZQFileTypeVideo = 1,
    ZQFileTypeAudio = 2,
    ZQFileTypeImage = 3,
    ZQFileTypeDoc = 4,
    ZQFileTypeDocx = 5,
    ZQFileTypePdf = 6,
    ZQFileTypeRtf = 7,
    ZQFileTypeTxt = 8,
    ZQFileTypeXls = 9,
    ZQFileTypeXlsx = 10,
    ZQFileTypePpt = 11,
    ZQFileTypePps = 12,
    ZQFileTypeHtm = 14,
    ZQFileTypeHtml = 15,
    ZQFileTypeArchive = 16,
    ZQFileTypePages = 17,
    ZQFileTypeWebArchive = 18,
    ZQFileTypeKeynote = 19,
    ZQFileTypeNumbers = 20,
};

class ZQFileTypes {
public:
    ZQFileTypes() = delete;

    static constexpr const char* kTypeKey = "type";
    static constexpr const char* kIconKey = "icon";
    static constexpr const char* kUnknownIcon = "filetype_unknown.png";

    // Lower-case extension -> {"type": number, "icon": image name}.
    static const ns::Value::Dictionary& getFileTypes();

    // Takes a name, a path or a bare extension ("MP4"); an empty text stands for nil.
    static ZQFileType typeOfFile(const std::string& file);
    // Takes a name or a path; a bare extension has none and gives the unknown icon.
    static std::string iconForFile(const std::string& file);
    static bool isVideo(const std::string& file) { return typeOfFile(file) == ZQFileTypeVideo; }
    static bool isAudio(const std::string& file) { return typeOfFile(file) == ZQFileTypeAudio; }

    // Every extension of the type joined by the separator, in the table's order; "" for none.
    static std::string getExtensionsByType(int type, const std::string& separator);
    static std::string getAllVideoTypes(const std::string& separator) {
        return getExtensionsByType(ZQFileTypeVideo, separator);
    }
    static std::string getAllAudioTypes(const std::string& separator) {
        return getExtensionsByType(ZQFileTypeAudio, separator);
    }
};
