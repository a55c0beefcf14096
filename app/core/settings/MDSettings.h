#pragma once
// The application's settings: integer and string properties kept in the user
// defaults under fixed upper-case keys. Creation sets the defaults and then takes
// the stored values; a setter changes only the object, and save() writes every
// persisted key at once, so writers call save() after a change.
//
// Integer switches hold 1 for on and 0 for off. A string property that is empty
// has no value: save() removes its key. Each property is read and written whole
// from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/Object.h"

// User-default keys.
inline constexpr const char* SETTINGS_SECURITY_PASSLOCK = "SETTINGS_SECURITY_PASSLOCK";
inline constexpr const char* SETTINGS_DOWNLOADING_ENABLE3G = "SETTINGS_DOWNLOADING_ENABLE3G";
inline constexpr const char* SETTINGS_VIDEOPLAYER_BACKGROUNDVIDEO = "SETTINGS_VIDEOPLAYER_BACKGROUNDVIDEO";
inline constexpr const char* SETTINGS_BROWSER_DOWNLOADINGMODE = "SETTINGS_BROWSER_DOWNLOADINGMODE";
inline constexpr const char* SETTINGS_FILEMANAGER_GENERATETHUMBNAILS = "SETTINGS_FILEMANAGER_GENERATETHUMBNAILS";
inline constexpr const char* SETTINGS_BROWSER_PRIVATEMODE = "SETTINGS_BROWSER_PRIVATEMODE";
inline constexpr const char* SETTINGS_BROWSER_AUTHENTICATION = "SETTINGS_BROWSER_AUTHENTICATION";
inline constexpr const char* SETTINGS_SECURITY_PASSLOCKTYPE = "SETTINGS_SECURITY_PASSLOCKTYPE";
inline constexpr const char* SETTINGS_BROWSER_OPTIMIZEMEMORY = "SETTINGS_BROWSER_OPTIMIZEMEMORY";
inline constexpr const char* SETTINGS_DOWNLOADING_AUTORENAME = "SETTINGS_DOWNLOADING_AUTORENAME";
inline constexpr const char* SETTINGS_PLAYER_ALBUMCOVERS = "SETTINGS_PLAYER_ALBUMCOVERS";
inline constexpr const char* SETTINGS_PLAYER_ALBUMCOVERSONLINE = "SETTINGS_PLAYER_ALBUMCOVERSONLINE";
inline constexpr const char* SETTINGS_PLAYER_LYRICS = "SETTINGS_PLAYER_LYRICS";
inline constexpr const char* SETTINGS_GENERAL_DISABLESLEEPONDOWNLOAD = "SETTINGS_GENERAL_DISABLESLEEPONDOWNLOAD";
inline constexpr const char* SETTINGS_FILEMANAGER_CAPITALIZATIONTYPE = "SETTINGS_FILEMANAGER_CAPITALIZATIONTYPE";
inline constexpr const char* SETTINGS_PLAYER_ENABLEIPODIMPORT = "SETTINGS_PLAYER_ENABLEIPODIMPORT";
inline constexpr const char* TAG_CELL_ENABLE_COVERFLOW = "TAG_CELL_ENABLE_COVERFLOW";
inline constexpr const char* TAG_CELL_ENABLE_SWIPE_GESTURE = "TAG_CELL_ENABLE_SWIPE_GESTURE";
inline constexpr const char* PLAY_VIDEO_IN_BACKGROUND = "PLAY_VIDEO_IN_BACKGROUND";
inline constexpr const char* TAG_CELL_SMARTPLAYLIST_TOP_PLAYED = "TAG_CELL_SMARTPLAYLIST_TOP_PLAYED";
inline constexpr const char* TAG_CELL_SMARTPLAYLIST_TOP_RATED = "TAG_CELL_SMARTPLAYLIST_TOP_RATED";
inline constexpr const char* TAG_CELL_SMARTPLAYLIST_RECENTLY_PLAYED = "TAG_CELL_SMARTPLAYLIST_RECENTLY_PLAYED";
inline constexpr const char* TAG_CELL_SMARTPLAYLIST_RECENTLY_ADDED = "TAG_CELL_SMARTPLAYLIST_RECENTLY_ADDED";
inline constexpr const char* SETTINGS_BROWSER_HOMEPAGE = "SETTINGS_BROWSER_HOMEPAGE";
inline constexpr const char* SETTINGS_SECURITY_PASSCODE = "SETTINGS_SECURITY_PASSCODE";
inline constexpr const char* SETTINGS_SECURITY_GUESTPASSCODE = "SETTINGS_SECURITY_GUESTPASSCODE";
inline constexpr const char* SETTINGS_BROWSER_USERAGENT = "SETTINGS_BROWSER_USERAGENT";
// The start-page choice that the application engine copies from the remote
// settings: 2 selects the "startpage" page, any other value the "startpager" one.
inline constexpr const char* S_T_P_T_P = "S_T_P_T_P";

class MDSettings : public ns::Object {
public:
    MDSettings();

    static ns::Ref<MDSettings> instance();

    // Takes the stored values (called once, by creation). A stored value of the
    // wrong kind, or outside the values a property can take, is logged and the
    // current value stays.
    void load();
    // Writes all 27 persisted keys and flushes the store.
    void save();
    // Called at the end of load and save; does nothing.
    void show() {}

    // The start page that S_T_P_T_P chooses now, on the maker's web server.
    static std::string defaultHomePage();
    // The home page of a first launch: the start page, or a blank page while the
    // maker's server is not configured (there is no start page to fail on then).
    static std::string initialHomePage();

    // Whether the browser's user-agent list knows a name; save keeps only known
    // names. The browser installs its list's test at start-up; until then the
    // names of the built-in list are known.
    static void setUserAgentNameTest(std::function<bool(const std::string&)> test);
    static bool isKnownUserAgentName(const std::string& name);

    // the browser's home page address
    std::string homePage() const;
    void setHomePage(std::string value);
    // AppPasscodeDigest of the administrator passcode; empty: none
    std::string password() const;
    void setPassword(std::string value);
    // AppPasscodeDigest of the guest passcode; empty: none
    std::string guestPassword() const;
    void setGuestPassword(std::string value);
    // name of the browser's user agent
    std::string userAgent() const;
    void setUserAgent(std::string value);

    // the application lock is on
    std::int32_t passwordLock() const { return passwordLock_; }
    void setPasswordLock(std::int32_t v) { passwordLock_ = v; }
    // transfers over the cellular network are allowed
    std::int32_t enable3GDownload() const { return enable3GDownload_; }
    void setEnable3GDownload(std::int32_t v) { enable3GDownload_ = v; }
    // kept and stored only
    std::int32_t backgroundVideo() const { return backgroundVideo_; }
    void setBackgroundVideo(std::int32_t v) { backgroundVideo_ = v; }
    // the browser starts in downloading mode
    std::int32_t brsDownloadingMode() const { return brsDownloadingMode_; }
    void setBrsDownloadingMode(std::int32_t v) { brsDownloadingMode_ = v; }
    // file lists show thumbnails
    std::int32_t generateThumbnails() const { return generateThumbnails_; }
    void setGenerateThumbnails(std::int32_t v) { generateThumbnails_ = v; }
    // private browsing
    std::int32_t privateBrs() const { return privateBrs_; }
    void setPrivateBrs(std::int32_t v) { privateBrs_ = v; }
    // HTTP-authentication pre-check before navigations
    std::int32_t brsAuthentication() const { return brsAuthentication_; }
    void setBrsAuthentication(std::int32_t v) { brsAuthentication_ = v; }
    // 0 four-digit PIN, 1 dot pattern
    std::int32_t passLockType() const { return passLockType_; }
    void setPassLockType(std::int32_t v) { passLockType_ = v; }
    // the tab switcher saves memory
    std::int32_t brsOptimizeMemory() const { return brsOptimizeMemory_; }
    void setBrsOptimizeMemory(std::int32_t v) { brsOptimizeMemory_ = v; }
    // finished audio downloads are renamed from their tags
    std::int32_t autoRenameOnDownload() const { return autoRenameOnDownload_; }
    void setAutoRenameOnDownload(std::int32_t v) { autoRenameOnDownload_ = v; }
    // the player loads cover art
    std::int32_t albumCovers() const { return albumCovers_; }
    void setAlbumCovers(std::int32_t v) { albumCovers_ = v; }
    // cover art is searched online
    std::int32_t albumCoversOnline() const { return albumCoversOnline_; }
    void setAlbumCoversOnline(std::int32_t v) { albumCoversOnline_ = v; }
    // lyrics are loaded online
    std::int32_t loadLyrics() const { return loadLyrics_; }
    void setLoadLyrics(std::int32_t v) { loadLyrics_ = v; }
    // the device is kept awake while downloads run
    std::int32_t disableSleepOnDownload() const { return disableSleepOnDownload_; }
    void setDisableSleepOnDownload(std::int32_t v) { disableSleepOnDownload_ = v; }
    // auto-capitalisation of typed names: 1 words, 2 sentences
    std::int32_t capitalizationType() const { return capitalizationType_; }
    void setCapitalizationType(std::int32_t v) { capitalizationType_ = v; }
    // the library includes the device's music library
    std::int32_t enableIPodImport() const { return enableIPodImport_; }
    void setEnableIPodImport(std::int32_t v) { enableIPodImport_ = v; }
    // the player shows the album cover flow on rotation
    std::int32_t enableCoverflow() const { return enableCoverflow_; }
    void setEnableCoverflow(std::int32_t v) { enableCoverflow_ = v; }
    // swipes on the player screen change the track
    std::int32_t enableSwipeGesture() const { return enableSwipeGesture_; }
    void setEnableSwipeGesture(std::int32_t v) { enableSwipeGesture_ = v; }
    // video keeps playing in the background
    std::int32_t playVideoInBackground() const { return playVideoInBackground_; }
    void setPlayVideoInBackground(std::int32_t v) { playVideoInBackground_ = v; }
    // smart playlist of the most played items
    std::int32_t enableTopMostPlayedPlaylists() const { return enableTopMostPlayedPlaylists_; }
    void setEnableTopMostPlayedPlaylists(std::int32_t v) { enableTopMostPlayedPlaylists_ = v; }
    // smart playlist of the top rated items
    std::int32_t enableTopMostRatedPlaylists() const { return enableTopMostRatedPlaylists_; }
    void setEnableTopMostRatedPlaylists(std::int32_t v) { enableTopMostRatedPlaylists_ = v; }
    // smart playlist of the recently played items
    std::int32_t enableRecentlyPlayedPlaylists() const { return enableRecentlyPlayedPlaylists_; }
    void setEnableRecentlyPlayedPlaylists(std::int32_t v) { enableRecentlyPlayedPlaylists_ = v; }
    // smart playlist of the recently added items
    std::int32_t enableRecentlyAddedPlaylists() const { return enableRecentlyAddedPlaylists_; }
    void setEnableRecentlyAddedPlaylists(std::int32_t v) { enableRecentlyAddedPlaylists_ = v; }

    // Never stored. -1 nobody has logged in yet, 1 administrator, 0 guest.
    std::int32_t isAdmin() const { return isAdmin_; }
    void setIsAdmin(std::int32_t v) { isAdmin_ = v; }
    std::int32_t showDownloadTips() const { return showDownloadTips_; }
    void setShowDownloadTips(std::int32_t v) { showDownloadTips_ = v; }

private:
    struct IntEntry {
        const char* key;
        std::atomic<std::int32_t> MDSettings::*member;
    };
    static const IntEntry* intEntry(const char* key);
    std::string* stringMember(const char* key);

    mutable std::mutex stringsMutex_;
    std::string homePage_;
    std::string password_;
    std::string guestPassword_;
    std::string userAgent_;
    std::atomic<std::int32_t> passwordLock_{0};
    std::atomic<std::int32_t> enable3GDownload_{1};
    std::atomic<std::int32_t> backgroundVideo_{0};
    std::atomic<std::int32_t> brsDownloadingMode_{1};
    std::atomic<std::int32_t> generateThumbnails_{1};
    std::atomic<std::int32_t> privateBrs_{0};
    std::atomic<std::int32_t> brsAuthentication_{0};
    std::atomic<std::int32_t> passLockType_{0};
    std::atomic<std::int32_t> brsOptimizeMemory_{1};
    std::atomic<std::int32_t> autoRenameOnDownload_{1};
    std::atomic<std::int32_t> albumCovers_{1};
    std::atomic<std::int32_t> albumCoversOnline_{1};
    std::atomic<std::int32_t> loadLyrics_{0};
    std::atomic<std::int32_t> disableSleepOnDownload_{1};
    std::atomic<std::int32_t> capitalizationType_{1};
    std::atomic<std::int32_t> enableIPodImport_{0};
    std::atomic<std::int32_t> enableCoverflow_{0};
    std::atomic<std::int32_t> enableSwipeGesture_{0};
    std::atomic<std::int32_t> playVideoInBackground_{1};
    std::atomic<std::int32_t> enableTopMostPlayedPlaylists_{0};
    std::atomic<std::int32_t> enableTopMostRatedPlaylists_{0};
    std::atomic<std::int32_t> enableRecentlyPlayedPlaylists_{0};
    std::atomic<std::int32_t> enableRecentlyAddedPlaylists_{0};
    std::atomic<std::int32_t> isAdmin_{-1};
    std::atomic<std::int32_t> showDownloadTips_{0};
};
