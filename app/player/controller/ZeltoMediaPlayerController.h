#pragma once
// The one player of the process: the list of library items it plays, the
// order of play with shuffle and repeat, the bound library playlist, playback
// through one low-level player per item, fade-in, fast seek, the sleep timer,
// the now-playing information, the state file with resume points and
// equaliser presets, the audio session and the remote-control events. Main
// thread only, unless an operation says otherwise.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Dispatch.h"
#include "foundation/Notification.h"
#include "foundation/Timer.h"
#include "foundation/Value.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "player/lowlevel/ZeltoMediaLowPlayer.h"
#include "uikit/ViewController.h"

class ZeltoMediaItem;
class ZeltoMediaPlaylist;
namespace ui {
class Image;
class View;
} // namespace ui

inline constexpr const char* ZeltoMediaPlayerControllerDidInitializedNotification =
    "ZeltoMediaPlayerControllerDidInitializedNotification";
inline constexpr const char* ZeltoMediaPlayerControllerDidChangeStateNotification =
    "ZeltoMediaPlayerControllerDidChangeStateNotification";
inline constexpr const char* ZeltoMediaPlayerControllerDidChangeCurrentItemNotification =
    "ZeltoMediaPlayerControllerDidChangeCurrentItemNotification";
inline constexpr const char* ZeltoMediaPlayerControllerDidChangeItemsNotification =
    "ZeltoMediaPlayerControllerDidChangeItemsNotification";
inline constexpr const char* ZeltoMediaPlayerControllerDidChangeItemsBrokenStatusNotification =
    "ZeltoMediaPlayerControllerDidChangeItemsBrokenStatusNotification";
inline constexpr const char* ZeltoMediaPlayerControllerDidChangeSettingsNotification =
    "ZeltoMediaPlayerControllerDidChangeSettingsNotification";
inline constexpr const char* ZeltoMediaPlayerControllerDidChangeSleepTimerStateNotification =
    "ZeltoMediaPlayerControllerDidChangeSleepTimerStateNotification";
inline constexpr const char* ZeltoMediaPlayerControllerDidChangeSleepTimerRemainedSecondsNotification =
    "ZeltoMediaPlayerControllerDidChangeSleepTimerRemainedSecondsNotification";
inline constexpr const char* ZeltoMediaPlayerControllerDidChangeEqualizerSettingsNotification =
    "ZeltoMediaPlayerControllerDidChangeEqualizerSettingsNotification";
// ZeltoMediaPlayerControllerDidChangeApplicationIdleTimerStateNotification: medialibrary/ZeltoMediaEngine.h.
inline constexpr const char* ZeltoMediaPlayerControllerDidStartPlayingNotification =
    "ZeltoMediaPlayerControllerDidStartPlayingNotification";
inline constexpr const char* ZeltoMediaPlayerControllerDidStopPlayingNotification =
    "ZeltoMediaPlayerControllerDidStopPlayingNotification";
inline constexpr const char* ZeltoMediaPlayerControllerGlobalSettingDidChangeNotification =
    "ZeltoMediaPlayerControllerGlobalSettingDidChangeNotification";
inline constexpr const char* ZeltoMediaPlayerControllerForceUiUpdateNotification =
    "ZeltoMediaPlayerControllerForceUiUpdateNotification";

inline constexpr const char* ZeltoMediaPlayerControllerSongTitleKey = "ZeltoMediaPlayerControllerSongTitleKey";
inline constexpr const char* ZeltoMediaPlayerControllerSongArtistKey = "ZeltoMediaPlayerControllerSongArtistKey";
inline constexpr const char* ZeltoMediaPlayerControllerSongAlbumKey = "ZeltoMediaPlayerControllerSongAlbumKey";
inline constexpr const char* ZeltoMediaPlayerControllerSongYearKey = "ZeltoMediaPlayerControllerSongYearKey";
inline constexpr const char* ZeltoMediaPlayerControllerSongDurationKey = "ZeltoMediaPlayerControllerSongDurationKey";

// Resume points and the first-start date, in user defaults.
inline constexpr const char* ZeltoMediaPlayerAudioPart = "ZeltoMediaPlayerAudioPart";
inline constexpr const char* ZeltoMediaPlayerVideoPart = "ZeltoMediaPlayerVideoPart";
inline constexpr const char* ZeltoMediaPlayerAutoPostingDateKey = "zeltomediaplayer.autoPostingDate";

inline constexpr const char* ZeltoMediaPlayerBrokenAlert = "ZeltoMediaPlayerBrokenAlert";

class ZeltoMediaPlayerController;

// The screen's side of the controller: its views are built by the player screen
// library, which installs a factory at start-up. Without one the controller has a
// plain view and a bare video view.
class ZeltoMediaPlayerScreenHosting : public ns::Object {
public:
    // Builds the container view (called from loadView).
    virtual ns::Ref<ui::View> loadView() = 0;
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    // The view was unloaded (after a memory warning, where the system does that).
    virtual void viewDidUnload() {}
    virtual void willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) { (void)o, (void)duration; }
    // The view the low-level player draws into; null: the controller's own.
    virtual ns::Ref<ui::View> videoView() { return nullptr; }
    // The screen was asked to show (it always opens on its front side).
    virtual void willPresent() {}
    virtual void coverflowSwitchChanged() {}
    virtual bool prefersStatusBarHidden() { return false; }
    // Before the next or previous item plays, or when the current one is removed.
    virtual void resetSeekSlider() {}
};

class ZeltoMediaPlayerController : public ui::ViewController, public ZeltoMediaLowPlayerDelegate {
public:
    static constexpr unsigned kNotFound = 2147483647;
    using Items = std::vector<ns::Ref<ZeltoMediaItem>>;

    // --- class operations ---
    static ns::Ref<ZeltoMediaPlayerController> sharedController();
    static bool wasSharedControllerInitialized();
    static bool canPlayAudioFile(const std::string& path);
    static bool canPlayVideoFile(const std::string&) { return true; }
    static bool isShowNowPlayingButtonAlwaysEnabled();
    static void setShowNowPlayingButtonAlways(bool on);
    static bool isLandscapeOrientation(int orientation);
    static void orientationChanged(const ns::Notification&);
    static void setApplicationLinkForFacebook(const std::string& s);
    static void setApplicationLinkForTwitter(const std::string& s);
    static std::string applicationLinkForFacebook();
    static std::string applicationLinkForTwitter();

    ZeltoMediaPlayerController();
    ~ZeltoMediaPlayerController() override;

    // --- list side ---
    const Items& items() const { return items_; }
    void setItems(const Items& items);
    const ns::Ref<ZeltoMediaPlaylist>& playlist() const { return playlist_; }
    void setPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist);
    ns::Ref<ZeltoMediaItem> currentItem() const;
    void setCurrentItem(const ns::Ref<ZeltoMediaItem>& item);
    void setCurrentItemIndex(unsigned index);
    unsigned zeroBasedIndexOfCurrentlyPlayedItemInItems() const;
    unsigned zeroBasedIndexOfCurrentlyPlayedItemInQueue() const { return position_; }
    bool moveToTheNextItem(bool force);
    bool moveToThePreviousItem();
    bool useShuffle() const { return useShuffle_; }
    void setUseShuffle(bool on);
    unsigned repeatMode() const { return repeatMode_; }
    void setRepeatMode(unsigned mode);
    bool itemAtIndexIsBroken(unsigned index) const;
    bool currentItemIsBroken() const;
    bool allFilesAreBroken() const;
    void itemIsBeingDeleted(const ns::Ref<ZeltoMediaItem>& item);
    void removeItemFromList(const ns::Ref<ZeltoMediaItem>& item);
    void restoreStateAfterRemove();
    bool updateDoneMode();
    bool doneMode() const { return doneMode_; }
    void setDoneMode(bool on);
    const std::function<bool()>& doneModeCallback() const { return doneModeCallback_; }
    void setDoneModeCallback(std::function<bool()> cb) { doneModeCallback_ = std::move(cb); }
    void shiftDownQueueForIndex(unsigned i);
    void shiftUpQueueForIndex(unsigned i);
    // The play queue (indices into items()), for screens and tests.
    const std::vector<unsigned>& queue() const { return queue_; }

    // --- playback ---
    bool play();
    void pause(); // any thread
    void stop();
    void stop(bool);
    void togglePlayOrPause();
    bool playNext();
    bool playPrevious();
    bool isPlaying() const { return playing_; }
    bool isPaused() const { return paused_; }
    void seekTo(float fraction);
    void seekToAbsolute(double seconds);
    double currentItemTime();
    double currentItemDuration();
    void startFastSeekForward();
    void startFastSeekBackword();
    void stopFastSeek();
    bool isFastSeeking() const { return fastSeekTimer_ != nullptr; }
    bool startSleepTimer(double seconds);
    bool stopSleepTimer();
    bool pauseSleepTimer();
    bool resumeSleepTimer();
    bool sleepTimerIsActive() const { return sleepTimer_ != nullptr; }
    bool sleepTimerIsPaused() const { return sleepTimer_ && sleepPaused_; }
    double sleepTimerRemainedSeconds() const;
    const ns::Ref<ZeltoMediaLowPlayer>& lowLevelPlayer() const { return lowPlayer_; }
    bool currentPlayerSupportsEqualizer() const;
    bool currentPlayerEqualizerIsTurnedOn() const;
    bool currentPlayerSupportsAirPlay() const;
    bool currentPlayerSupportdVideoCropAndFit() const;
    bool enableFadeIn() const { return enableFadeIn_; }
    void setEnableFadeIn(bool on);
    double fadeInValue() const { return fadeInValue_; }
    void setFadeInValue(double seconds);
    bool enableLyrics() const { return enableLyrics_; }
    void setEnableLyrics(bool on);
    bool showLyrics() const { return showLyrics_; }
    void setShowLyrics(bool on);
    bool passCodeMode() const { return passCodeMode_; }
    void setPassCodeMode(bool on);
    bool isCoverArtLoadingEnabled() const { return enableCoverArtLoading_; }
    void setEnableCoverArtLoading(bool on);
    bool videoIsCropped() const { return videoIsCropped_; }
    void setVideoIsCropped(bool on);
    bool enableCoverflow() const { return enableCoverflow_; }
    void setEnableCoverflow(bool on);
    bool enableSwipeGesture() const { return enableSwipeGesture_; }
    void setEnableSwipeGesture(bool on) { enableSwipeGesture_ = on; }
    bool makeCopyOfFileWhenPlaying() const { return makeCopy_; }
    void setMakeCopyOfFileWhenPlaying(bool on) { makeCopy_ = on; }
    bool disableIdleTimerManagement() const { return disableIdleTimerManagement_; }
    void setDisableIdleTimerManagement(bool on) { disableIdleTimerManagement_ = on; }
    void setIdleTimerDisabler(std::function<void()> b) { idleTimerDisabler_ = std::move(b); }
    void setIdleTimerRestorator(std::function<void()> b) { idleTimerRestorator_ = std::move(b); }
    const ns::Ref<ui::Image>& smallCoverImage() const { return smallCoverImage_; }
    void setSmallCoverImage(const ns::Ref<ui::Image>& i) { smallCoverImage_ = i; }
    bool DJMode() const { return DJMode_; }
    void setDJMode(bool on) { DJMode_ = on; }
    double DJModeOverlayTime() const { return DJModeOverlayTime_; }
    void setDJModeOverlayTime(double t) { DJModeOverlayTime_ = t; }
    void startDJMode() {}
    void updateDJVolume() {}
    void stopPreviousPlayer() {}
    double fastSeekTimeInterval() const { return fastSeekTimeInterval_; }
    void setFastSeekTimeInterval(double t) { fastSeekTimeInterval_ = t; }
    void updateTitleInfo();
    void reloadInfo() { updateTitleInfo(); }
    void updateNowPlayingOSInfo();
    bool isSafeFileMovingAllowed() const { return !tempPath_.empty(); }
    void reupdate();
    // The fraction the progress panel's slider was dragged to before a start (0: none).
    float currentSeekPosition() const { return currentSeekPosition_; }
    void setCurrentSeekPosition(float f) { currentSeekPosition_ = f; }
    // The view the pictures of a video are shown in.
    ns::Ref<ui::View> videoView();

    // --- state file, resume points, equaliser presets ---
    void save();
    ns::Value readSettings();
    void loadShuffleAndRepeat(const ns::Value& settings);
    void loadItemsAndQueue(const ns::Value& settings);
    void loadLastPosition();
    void savePosition();
    void forceSavePosition();
    void forceSavePositionValue(double seconds);
    void savePositionToFile();
    void setupSavePositionTimer();
    void stopSavePositionTimer();
    void removeAudioPositionFile();
    void removeVideoPositionFile();
    void removeLastPostionFile();
    double savedPositionForCurrentItem();
    void restorePostionIfNeeded();
    const std::string& lastAudioFileRelativePath() const { return lastAudioPath_; }
    double lastAudioFilePosition() const { return lastAudioPosition_; }
    const std::string& lastVideoFileRelativePath() const { return lastVideoPath_; }
    double lastVideoFilePosition() const { return lastVideoPosition_; }
    ns::Value equalizerPresetsForLowLevelPlayerClass(const std::string& className) const;
    unsigned equalizerPresetIndexForLowLevelPlayerClass(const std::string& className) const;
    void setEqualizerPresetIndex(unsigned index, const std::string& className);
    const ns::Date& autoPostingDate() const { return autoPostingDate_; }
    void setAutoPostingDate(const ns::Date& d) { autoPostingDate_ = d; }
    // Library/Private Documents/AudioPlayer/ZeltoMediaPlayerControllerSettings.plist
    static std::string settingsFilePath();
    // Waits (bounded) until the serial queue has written what was asked of it (tests, termination).
    void waitForBackgroundWrites();

    // --- audio session, lifecycle, other players ---
    void initAudioSession();
    std::string currentAudioRoute() const;
    void routeChanged(bool oldDeviceGone, bool newDeviceAvailable);
    void AVAudioSessionRouteChangeNotification(const ns::Notification& n);
    void AVAudioSessionInterruptionNotification(const ns::Notification& n);
    void beginInterruption();
    void endInterruption();
    void restoreAfterInterruption();
    void appWillResignActive();
    void UIApplicationDidEnterBackgroundNotification();
    void appWillEnterForground();
    void didBecomeActive();
    void applicationWillTerminate(const ns::Notification&);
    const std::string& audioRouteBeforeInterruption() const { return audioRouteBeforeInterruption_; }

    // --- the screen (its views are built elsewhere) ---
    using ScreenHostingFactory = std::function<ns::Ref<ZeltoMediaPlayerScreenHosting>(ZeltoMediaPlayerController&)>;
    static void setScreenHostingFactory(ScreenHostingFactory factory);
    const ns::Ref<ZeltoMediaPlayerScreenHosting>& screenHosting() const { return screen_; }
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    bool prefersStatusBarHidden() override;
    bool isVisible() const { return visible_; }
    void internal_setVisible(bool on) { visible_ = on; }
    // Presents the player modally from the presenter (its navigation controller when it has one).
    void showFrom(const ns::Ref<ui::ViewController>& presenter, bool animated);
    void actionHide();
    void hide() { actionHide(); }
    void viewDidDisappear(bool animated) override;
    void postDidChangeStateNotification();
    void postDidUpdateBoolSetting(const std::string& key, bool value);

    // --- ZeltoMediaLowPlayerDelegate ---
    void player(ZeltoMediaLowPlayer& p, bool didStopWithSuccess) override;
    void playerDidPause(ZeltoMediaLowPlayer& p) override;
    void playerDidInterrrupted(ZeltoMediaLowPlayer& p) override;

    // The low-level player for an item and URL (the choice by kind and extension); null when none fits.
    static ns::Ref<ZeltoMediaLowPlayer> makeLowLevelPlayer(const ZeltoMediaItem& item, const ns::Ref<ns::URL>& url);
    // Replaces the choice above (tests drive the controller with players of their own); empty restores it.
    using LowLevelPlayerFactory = std::function<ns::Ref<ZeltoMediaLowPlayer>(const ZeltoMediaItem&, const ns::Ref<ns::URL>&)>;
    static void setLowLevelPlayerFactory(LowLevelPlayerFactory factory);

private:
    void setUp();
    // The song keys of the started-playing notification; they end at the first missing value.
    static ns::Value songInfo(ZeltoMediaItem& item);
    void startObserving();
    void observeOtherPlayers();
    void stopAndDismiss();
    // List helpers.
    void replaceList(const Items& items);
    void unbindPlaylist();
    void bindPlaylistObservers();
    void playlistDidChange(const ns::Notification& n);
    void applyShuffleIfNeeded(bool keep);
    std::vector<unsigned> shuffled(std::vector<unsigned> order, const ns::Ref<ZeltoMediaItem>& keepOff);
    void setInUse(const Items& items, bool on);
    void postCurrentItemChange();
    void postItemsChange();
    void postBrokenStatus();
    void postSettings(const std::string& key, const ns::Value& value);
    void checkInvariants() const;
    int firstListIndexOf(const ns::Ref<ZeltoMediaItem>& item) const;
    void setBrokenOfCurrent(bool broken);
    // Playback helpers.
    bool internalStart();
    void skipForward();
    void showBrokenAlert();
    void startFadeIn();
    void stopFadeTimer();
    bool fastSeekTick(bool forward);
    void startFastSeek(bool forward);
    void scheduleNowPlayingTimer(double interval);
    void disableIdleTimerIfNeeded();
    void restoreIdleTimer();
    void removeTempCopy();
    void sleepTick();
    void clearResumePointOfKind(const ns::Ref<ZeltoMediaItem>& item);
    void writeState();

    // list
    Items items_;
    std::vector<unsigned> queue_;
    unsigned position_ = kNotFound;
    std::vector<bool> broken_;
    ns::Ref<ZeltoMediaPlaylist> playlist_;
    std::vector<ns::NotificationCenter::Token> playlistTokens_;
    bool useShuffle_ = false;
    unsigned repeatMode_ = 2;
    bool doneMode_ = false;
    std::function<bool()> doneModeCallback_;
    bool removalSaved_ = false, removalWasPlaying_ = false, removalWasPaused_ = false;
    // playback
    ns::Ref<ZeltoMediaLowPlayer> lowPlayer_;
    bool playing_ = false, paused_ = false;
    ns::Ref<ZeltoMediaItem> playedItem_;
    bool makeCopy_ = false;
    std::string tempPath_;
    bool enableFadeIn_ = true;
    double fadeInValue_ = 4.0;
    ns::Ref<ns::Timer> fadeTimer_;
    float fadeCoefficient_ = 1.0f, fadeStep_ = 0.05f;
    ns::Ref<ns::Timer> fastSeekTimer_;
    unsigned fastSeekSteps_ = 0;
    double fastSeekDelta_ = 0, fastSeekTick_ = 1.0;
    ns::Ref<ns::Timer> nowPlayingTimer_;
    ns::Ref<ui::Image> cachedCover_;
    ns::Ref<ns::Timer> sleepTimer_;
    double sleepStart_ = 0, sleepPauseStart_ = 0, sleepPauseInterval_ = 0, sleepLength_ = 0;
    bool sleepPaused_ = false;
    bool disablerCalled_ = false, disabledByController_ = false, previousIdleValue_ = false;
    std::function<void()> idleTimerDisabler_, idleTimerRestorator_;
    bool disableIdleTimerManagement_ = false;
    bool enableLyrics_ = true, showLyrics_ = false, enableCoverArtLoading_ = false, passCodeMode_ = false;
    bool videoIsCropped_ = false, enableCoverflow_ = true, enableSwipeGesture_ = true;
    ns::Ref<ui::Image> smallCoverImage_;
    bool DJMode_ = false;
    double DJModeOverlayTime_ = 5.0, fastSeekTimeInterval_ = 5.0;
    float currentSeekPosition_ = 0;
    ns::Ref<ui::View> videoView_;
    bool visible_ = false;
    ns::Ref<ZeltoMediaPlayerScreenHosting> screen_;
    // state
    ns::Ref<ns::Timer> saveTimer_, positionTimer_;
    ns::dispatch::QueueRef queue__;
    std::string lastAudioPath_, lastVideoPath_;
    double lastAudioPosition_ = 0, lastVideoPosition_ = 0;
    ns::Value::Dictionary eqPresets_;
    ns::Date autoPostingDate_;
    // session
    bool sessionDeactivated_ = true;
    bool wasPlayingAtInterruption_ = false, wasPausedAtInterruption_ = false;
    std::string audioRouteBeforeInterruption_;
    std::vector<ns::NotificationCenter::Token> tokens_;
};
