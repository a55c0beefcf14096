#pragma once
// One metadata item of an asset (the platform's AVMetadataItem): a key in a key
// space, the common key it also answers to, and a value that is a string, a
// number, data, a date or a dictionary.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace av {

inline constexpr const char* MetadataFormatiTunesMetadata = "com.apple.itunes";
inline constexpr const char* MetadataFormatID3Metadata = "org.id3";
inline constexpr const char* MetadataKeySpaceiTunes = "itsk";
inline constexpr const char* MetadataKeySpaceID3 = "org.id3";
inline constexpr const char* MetadataKeySpaceCommon = "comn";

inline constexpr const char* MetadataCommonKeyTitle = "title";
inline constexpr const char* MetadataCommonKeyArtist = "artist";
inline constexpr const char* MetadataCommonKeyAlbumName = "albumName";
inline constexpr const char* MetadataCommonKeyCreationDate = "creationDate";
inline constexpr const char* MetadataCommonKeyArtwork = "artwork";
inline constexpr const char* MetadataCommonKeyCreator = "creator";
inline constexpr const char* MetadataCommonKeyType = "type";
inline constexpr const char* MetadataCommonKeyDescription = "description";
inline constexpr const char* MetadataCommonKeyCopyrights = "copyrights";
inline constexpr const char* MetadataCommonKeySoftware = "software";

// A four-character code as the number the iTunes key space uses ('\xA9day' is 0xA9646179).
constexpr std::uint32_t fourCC(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
// The four characters of a code, bytes as they are.
std::string fourCCString(std::uint32_t code);

class MetadataItem : public ns::Object {
public:
    MetadataItem(ns::Value key, std::string keySpace, std::string commonKey, ns::Value value,
                 ns::Bytes dataValue = {});

    // A number (the four-character code) in the iTunes key space, a string elsewhere.
    const ns::Value& key() const { return key_; }
    const std::string& keySpace() const { return keySpace_; }
    // "" when the item has no common meaning.
    const std::string& commonKey() const { return commonKey_; }
    const ns::Value& value() const { return value_; }

    // The value as text (numbers in their usual form); "" when it is not one.
    std::string stringValue() const;
    // The value as a number; none for text that is not a number, data and dates.
    std::optional<double> numberValue() const;
    // A date value, or a text of the forms "2012", "2012-05-01", "2012-05-01T10:20:30Z".
    std::optional<ns::Date> dateValue() const;
    // The raw bytes: a data value, or the binary form the key stores (8 bytes for
    // a track or disc number); empty otherwise.
    ns::Bytes dataValue() const;

    std::string description() const override;

private:
    ns::Value key_;
    std::string keySpace_;
    std::string commonKey_;
    ns::Value value_;
    ns::Bytes data_;
};

// Parses the date forms of dateValue.
std::optional<ns::Date> parseMetadataDate(const std::string& text);

} // namespace av
