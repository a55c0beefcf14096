#pragma once
// The sites the downloading browser treats specially, each a setting
// (ZQServiceHosts::setting: user default, environment, Info.plist, built-in).
// The built-in values lie under the reserved ".example" domain, so that an
// unconfigured build singles out no real site.
#include <string>
#include <vector>

class ZQDownloadSites {
public:
    // The video-sharing site whose pages load as pages and whose downloads are off by default.
    static std::string videoSiteDomain();
    // Its video servers.
    static std::string videoServerDomain();
    // Its image host.
    static std::string videoSiteImageDomain();
    // The eight further media sites of the built-in refusal list, "|"-separated in the setting.
    static std::vector<std::string> furtherDisabledDomains();
    // The store's web host, whose links open outside the application.
    static std::string appStoreHost();
    // Another firm's site that is never loaded.
    static std::string blockedDomain();
    // The music site whose "/download/track/" links are probed.
    static std::string musicTrackSiteDomain();
    // The per-site marker's two mobile hosts and main host.
    static std::vector<std::string> markerMobileHosts();
    static std::string markerMainHost();
    // The social network's two media domains (their media are named from the page).
    static std::vector<std::string> socialMediaDomains();
    // The one-second placeholder file of a music site that pages play on their own.
    static std::string ignoredPlaceholderURL();
    // The default-name table of captured media without a name.
    static std::string musicSiteDomain();
    static std::string musicStoreDomain();
    static std::string secondStoreDomain();
    static std::string gameVideoSiteDomain();
    static std::string stockMusicSiteDomain();
    // The link finder: the word whose video links are percent-escaped, and the
    // domain whose relative links are completed.
    static std::string escapedVideoWord();
    static std::string relativeLinkDomain();
    // The IP-geolocation service (scheme and host, no trailing slash).
    static std::string geolocationServiceURL();
};
