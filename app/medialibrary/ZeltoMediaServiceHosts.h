#pragma once
// Where the online lookups go. Each address is a setting: the user default of its
// key, else the bundle's Info.plist entry of that key, else the public service;
// tests point them at servers on 127.0.0.1. Without a trailing slash.
#include <string>

inline constexpr const char* ZeltoMediaLyricsWikiURLKey = "ZeltoMediaLyricsWikiURL";
inline constexpr const char* ZeltoMediaMusicBrainzURLKey = "ZeltoMediaMusicBrainzURL";
inline constexpr const char* ZeltoMediaCoverArtArchiveURLKey = "ZeltoMediaCoverArtArchiveURL";
inline constexpr const char* ZeltoMediaAlbumArtSiteURLKey = "ZeltoMediaAlbumArtSiteURL";
inline constexpr const char* ZeltoMediaDiscogsURLKey = "ZeltoMediaDiscogsURL";

class ZeltoMediaServiceHosts {
public:
    static std::string lyricsWikiURL();
    static std::string musicBrainzURL();
    static std::string coverArtArchiveURL();
    static std::string albumArtSiteURL();
    static std::string discogsURL();

    static constexpr const char* kDefaultLyricsWikiURL = "http://lyrics.wikia.com";
    static constexpr const char* kDefaultMusicBrainzURL = "http://musicbrainz.org";
    static constexpr const char* kDefaultCoverArtArchiveURL = "http://coverartarchive.org";
    static constexpr const char* kDefaultAlbumArtSiteURL = "http://www.albumart.org";
    static constexpr const char* kDefaultDiscogsURL = "http://api.discogs.com";
};
