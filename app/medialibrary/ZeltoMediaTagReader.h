#pragma once
// Reads the tags of a media file: ID3v2 frame by frame (or else ID3v1) with
// TagLib's MPEG reader whatever the extension, and the iTunes-style metadata of
// m4a files through their asset. Latin-1 text that is really Windows-1251 (old
// Russian taggers) is detected per tag and decoded as such.
#include <cstddef>
#include <string>

#include "foundation/CharacterSet.h"
#include "foundation/Value.h"
#include "media/Asset.h"
#include "media/MP3StreamFacts.h"
#include "medialibrary/ZeltoMediaTags.h"

class ZeltoMediaTagReader {
public:
    // Pictures and objects of this size or more are never taken from a file.
    static constexpr std::size_t MaxPictureSize = 819200;
    // Picture types taken as artwork, bit n for type n (file icons, lyricist,
    // fish and band logo are not).
    static constexpr std::uint32_t AcceptedPictureTypes = 0x15EFF9;

    // Keys of tagsForPath.
    static constexpr const char* TitleTag = "ZeltoMediaItemTitleTag";
    static constexpr const char* AlbumTag = "ZeltoMediaItemAlbumTag";
    static constexpr const char* ArtistTag = "ZeltoMediaItemArtistTag";
    static constexpr const char* DurationTag = "ZeltoMediaItemDurationTag";

    // Never fails: an unreadable or untagged file gives empty tags. asset may be
    // null; it is made from the path when the m4a metadata is needed. With
    // streamFacts, an MP3 file's duration and bit rate come from the same open
    // where its frames settle them (else it is left empty, for the asset).
    static ZeltoMediaTags readTagsFromFile(const std::string& path, const ns::Ref<av::Asset>& asset = nullptr,
                                           std::optional<av::MP3StreamFacts>* streamFacts = nullptr);

    // Both take and give UTF-8. A text looks like Windows-1251 stored as Latin-1
    // when the letters а, е, и, о make up more than a fifth of its characters
    // in 0x80..0xFF (at most 1024 of them looked at).
    static bool isProbablyCP1251(const std::string& text);
    // With the flag, the text's Latin-1 bytes decoded as Windows-1251 ("" when the
    // text is not Latin-1 or a byte has no Windows-1251 character); else the text.
    static std::string textFromTagString(const std::string& text, bool cp1251);
    // White space, line breaks, illegal and control characters.
    static const ns::CharacterSet& tagTrimCharacterSet();

    // Title (the file name without extension when the tags have none), album,
    // artist (the performer, else the album artist) and duration of an MP3 file;
    // null for other extensions. Main thread only.
    static ns::Value tagsForPath(const std::string& path);
};
