#pragma once
// Writes tags into an MP3 file: ID3v2 frames with UTF-8 text and the ID3v1
// fields, saving both tags and stripping none. The work happens on a copy
// beside the file that then replaces it by rename, so an interrupted write
// leaves the old file whole. Only the fields asked for change; every other
// frame, and pictures the reader would not take as artwork, stay as they are.
#include <string>

#include "foundation/Error.h"
#include "foundation/Value.h"
#include "medialibrary/ZeltoMediaTags.h"

class ZeltoMediaTagWriter {
public:
    enum Field : unsigned {
        Title = 1 << 0,      // TIT2
        Singer = 1 << 1,     // TPE1
        Artist = 1 << 2,     // TPE2, the album artist
        Popularity = 1 << 3, // POPM: rating and counter
        Album = 1 << 4,      // TALB
        Year = 1 << 5,       // TDRC
        Track = 1 << 6,      // TRCK
        Lyrics = 1 << 7,     // USLT
        Artwork = 1 << 8,    // APIC, front cover
        AllFields = (1 << 9) - 1,
    };

    // For each field asked for: a missing or empty value removes its frames;
    // lyrics that are set (even empty) and artwork that is not empty are written.
    // A year or track number equal to what the file's frame already says keeps
    // that frame ("2012-05-01", "3/12"). Files other than .mp3 are refused.
    static bool writeTagsToFile(const std::string& path, const ZeltoMediaTags& tags, unsigned fields = AllFields,
                                ns::Error* error = nullptr);

    // A working copy (".NAME.<pid>-<hex>.tagwrite") that no write goes on in:
    // its writer's process is gone, or it is this process and done with it.
    static bool isStaleWorkingCopy(const std::string& path);

    // "image/png", "image/jpeg", "image/gif", "image/bmp" or "image/webp" by the
    // data's signature; "image/png" for data of none of them.
    static std::string mimeTypeForImageData(const ns::Bytes& data);
    // The text with every character outside Latin-1 replaced by "?", as UTF-8.
    static std::string latin1Text(const std::string& utf8);
};
