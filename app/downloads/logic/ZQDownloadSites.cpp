#include "downloads/logic/ZQDownloadSites.h"

#include "core/ZQServiceHosts.h"
#include "foundation/Strings.h"

namespace {
std::vector<std::string> list(const char* key, const char* builtIn) {
    std::vector<std::string> out;
    for (auto& part : ns::strings::componentsSeparatedByString(ZQServiceHosts::setting(key, builtIn), "|")) {
        auto p = ns::strings::trimmingWhitespace(part);
        if (!p.empty()) out.push_back(p);
    }
    return out;
}
} // namespace

std::string ZQDownloadSites::videoSiteDomain() { return ZQServiceHosts::setting("ZQVideoSiteDomain", "videosite.example"); }
std::string ZQDownloadSites::videoServerDomain() {
    return ZQServiceHosts::setting("ZQVideoServerDomain", "videoserver.example");
}
std::string ZQDownloadSites::videoSiteImageDomain() {
    return ZQServiceHosts::setting("ZQVideoSiteImageDomain", "videoimages.example");
}
std::vector<std::string> ZQDownloadSites::furtherDisabledDomains() {
    return list("ZQDisabledMediaDomains",
                "media1.example|media2.example|media3.example|media4.example|media5.example|media6.example|"
                "mediacdn1.example|mediacdn2.example");
}
std::string ZQDownloadSites::appStoreHost() { return ZQServiceHosts::setting("ZQAppStoreHost", "apps.store.example"); }
std::string ZQDownloadSites::blockedDomain() { return ZQServiceHosts::setting("ZQBlockedDomain", "blocked.example"); }
std::string ZQDownloadSites::musicTrackSiteDomain() {
    return ZQServiceHosts::setting("ZQMusicTrackSiteDomain", "tracks.example");
}
std::vector<std::string> ZQDownloadSites::markerMobileHosts() {
    return list("ZQMarkerMobileHosts", "m.markedvideo.example|mobile.markedvideo.example");
}
std::string ZQDownloadSites::markerMainHost() {
    return ZQServiceHosts::setting("ZQMarkerMainHost", "www.markedvideo.example");
}
std::vector<std::string> ZQDownloadSites::socialMediaDomains() {
    return list("ZQSocialMediaDomains", "socialmedia1.example|socialmedia2.example");
}
std::string ZQDownloadSites::ignoredPlaceholderURL() {
    return ZQServiceHosts::setting("ZQIgnoredPlaceholderURL", "http://music.example/static/images/vip/onesec.mp3");
}
std::string ZQDownloadSites::musicSiteDomain() { return ZQServiceHosts::setting("ZQMusicSiteDomain", "music.example"); }
std::string ZQDownloadSites::musicStoreDomain() {
    return ZQServiceHosts::setting("ZQMusicStoreDomain", "musicstore.example");
}
std::string ZQDownloadSites::secondStoreDomain() {
    return ZQServiceHosts::setting("ZQSecondStoreDomain", "musicstore2.example");
}
std::string ZQDownloadSites::gameVideoSiteDomain() {
    return ZQServiceHosts::setting("ZQGameVideoSiteDomain", "gamevideo.example");
}
std::string ZQDownloadSites::stockMusicSiteDomain() {
    return ZQServiceHosts::setting("ZQStockMusicSiteDomain", "stockmusic.example");
}
std::string ZQDownloadSites::escapedVideoWord() { return ZQServiceHosts::setting("ZQEscapedVideoWord", "escapedvideo"); }
std::string ZQDownloadSites::relativeLinkDomain() {
    return ZQServiceHosts::setting("ZQRelativeLinkDomain", "relativevideo.example");
}
std::string ZQDownloadSites::geolocationServiceURL() {
    return ZQServiceHosts::hostURL("ZQGeolocationServiceURL", "http://geolocation.example");
}
