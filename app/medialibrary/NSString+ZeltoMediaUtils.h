#pragma once
// Path and text helpers of the media library. The library stores paths relative
// to the application container ("/Documents/Music/a.mp3", with a leading slash),
// so that it survives a move of the container.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Date.h"

#include "foundation/SortDescriptor.h"

// The stored title of every item, album, album artist and performer whose
// title is not known. Stored, never shown.
inline constexpr const char* ZeltoMediaUnknownTitleMarker = "!@!UNKNOWN!@!2376478236462349521642238472";

struct ZeltoMediaUtils {
    // The container folder: the Documents path cut before its "/Documents".
    static std::string appFolder();
    // A path inside any container of this installation (another container
    // identifier included) loses the container part; any other comes back unchanged.
    static std::string pathRelativeToApplication(const std::string& path);
    // An absolute container path comes back unchanged; any other text is
    // appended to appFolder as a path component.
    static std::string absolutePathFromRelativeToApplication(const std::string& path);
    // 32 lower-case hexadecimal digits of the UTF-8 bytes.
    static std::string MD5(const std::string& text);
    static std::string uniqueString();

    // Library identity of paths and names: equal after NFC normalization.
    static std::string normalized(const std::string& text);
    static bool isSamePath(const std::string& a, const std::string& b);
    // a is b or lies below it ("A/B" is under "A"; "A2" is not).
    static bool isPathInFolder(const std::string& path, const std::string& folder);

    // The marker after every other text; two markers equal; other pairs
    // case-insensitively. Registered as the sort selector "mediaUnknownCompare:".
    static int mediaUnknownCompare(const std::string& a, const std::string& b);
    static bool isUnknownTitle(const std::string& title) {
        return title.empty() || title == ZeltoMediaUnknownTitleMarker;
    }
    static void registerComparators();

    // The modification date and size of what is at the path (a link itself, not
    // its target), as the file manager's attributes give them; false when it
    // cannot be read. One call, without building the attributes' dictionary.
    static bool fileFacts(const std::string& path, ns::Date* modified, std::uint64_t* size);
    // The same for an item's file, with the size its item stores: an HLS
    // playlist's is the total of its segment folder (as adding it counted).
    static bool itemFileFacts(const std::string& path, bool m3u8, ns::Date* modified, std::uint64_t* size);
    // The sizes of the files in a folder, added up (an HLS copy's stored size).
    static std::uint64_t folderTotal(const std::string& folder);
    // The title an album, artist or singer is stored under: trimmed, the unknown
    // title's marker when nothing is left.
    static std::string groupingTitle(const std::optional<std::string>& title);
};
