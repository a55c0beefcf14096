#include "medialibrary/ZeltoMediaServiceHosts.h"

#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"

std::string ZeltoMediaServiceHosts::setting(const char* key, const char* builtIn) {
    std::string url = ns::UserDefaults::standardUserDefaults()->stringForKey(key);
    if (url.empty()) url = ns::Bundle::mainBundle()->objectForInfoDictionaryKey(key).asString();
    if (url.empty()) url = builtIn;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string ZeltoMediaServiceHosts::lyricsWikiURL() { return setting(ZeltoMediaLyricsWikiURLKey, kDefaultLyricsWikiURL); }
std::string ZeltoMediaServiceHosts::musicBrainzURL() {
    return setting(ZeltoMediaMusicBrainzURLKey, kDefaultMusicBrainzURL);
}
std::string ZeltoMediaServiceHosts::coverArtArchiveURL() {
    return setting(ZeltoMediaCoverArtArchiveURLKey, kDefaultCoverArtArchiveURL);
}
std::string ZeltoMediaServiceHosts::albumArtSiteURL() {
    return setting(ZeltoMediaAlbumArtSiteURLKey, kDefaultAlbumArtSiteURL);
}
std::string ZeltoMediaServiceHosts::discogsURL() { return setting(ZeltoMediaDiscogsURLKey, kDefaultDiscogsURL); }
