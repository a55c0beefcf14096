#include "medialibrary/ZeltoMediaServiceHosts.h"

#include "core/ZQServiceHosts.h"

std::string ZeltoMediaServiceHosts::lyricsWikiURL() {
    return ZQServiceHosts::hostURL(ZeltoMediaLyricsWikiURLKey, kDefaultLyricsWikiURL);
}
std::string ZeltoMediaServiceHosts::musicBrainzURL() {
    return ZQServiceHosts::hostURL(ZeltoMediaMusicBrainzURLKey, kDefaultMusicBrainzURL);
}
std::string ZeltoMediaServiceHosts::coverArtArchiveURL() {
    return ZQServiceHosts::hostURL(ZeltoMediaCoverArtArchiveURLKey, kDefaultCoverArtArchiveURL);
}
std::string ZeltoMediaServiceHosts::albumArtSiteURL() {
    return ZQServiceHosts::hostURL(ZeltoMediaAlbumArtSiteURLKey, kDefaultAlbumArtSiteURL);
}
std::string ZeltoMediaServiceHosts::discogsURL() {
    return ZQServiceHosts::hostURL(ZeltoMediaDiscogsURLKey, kDefaultDiscogsURL);
}
