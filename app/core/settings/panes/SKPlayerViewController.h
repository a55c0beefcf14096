#pragma once
// The player pane: the device's music library, lyrics, video in the
// background, cover art and its online search, the swipe gesture, cover flow
// and the fade-in length. Switches are stored in MDSettings and handed to the
// media engine or the player.
#include "core/ZQAppNotifications.h"
#include <string>

#include "core/settings/kit/SKPickerPaneViewController.h"
#include "foundation/Value.h"

// Posted by the media engine when the user cancels the large-library prompt of a forced update.

class SKPlayerViewController : public SKPickerPaneViewController {
public:
    // What the pane and its fade-in picker need of the media engine and the
    // player, which live above this library. The shell installs its own at
    // start-up; until then nothing is handed on and the fade-in is kept here.
    class Services : public ns::Object {
    public:
        static ns::Ref<Services> shared();
        static void setShared(ns::Ref<Services> services);

        // --- media engine ---
        virtual void setIncludeItemsFromIpodLibrary(bool on) { (void)on; }
        virtual void updateLibraryForcebly() {}
        virtual void setEnableLyricsLoading(bool on) { (void)on; }
        virtual void setEnableCoverArtOnlineLoading(bool on) { (void)on; }
        // --- player ---
        virtual void updateDoneMode() {}
        virtual void setEnableCoverArtLoading(bool on) { (void)on; }
        virtual void setEnableSwipeGesture(bool on) { (void)on; }
        virtual void setEnableCoverflow(bool on) { (void)on; }
        virtual bool enableFadeIn() { return enableFadeIn_; }
        virtual void setEnableFadeIn(bool on) { enableFadeIn_ = on; }
        // Seconds.
        virtual double fadeInValue() { return fadeInValue_; }
        virtual void setFadeInValue(double seconds) { fadeInValue_ = seconds; }

    private:
        bool enableFadeIn_ = false;
        double fadeInValue_ = 0;
    };

    SKPlayerViewController();
    ~SKPlayerViewController() override;

    // --- what the pane file binds to ---
    std::string titleString() const;
    bool isIPodLibrary() const { return false; }
    bool iPodMusicLibraryEnabled() const;
    void didChangeIPodMusicLibrarySwitchWithValue(const ns::Value& value);
    std::string footer() const;
    bool isLyrics() const { return false; }
    std::string lyricsString() const;
    bool lyricsEnabled() const;
    void didChangeLyricsSwitchWithValue(const ns::Value& value);
    std::string playVideoInBackgroundString() const;
    bool playVideoInBackgroundEnabled() const;
    void didChangePlayVideoInBackgroundSwitchWithValue(const ns::Value& value);
    std::string continueVideoPlaybackInBackgroundFooterText() const;
    bool isCovers() const { return false; }
    bool albumCoversEnabled() const;
    // Nothing when the value is the stored one; switching off also stops the online search.
    void didChangeAlbumCoversSwitchWithValue(const ns::Value& value);
    bool searchCoversEnabled() const;
    void didChangeSearchCoversSwitchWithValue(const ns::Value& value);
    bool isSwipeGesture() const { return true; }
    bool gestureEnabled() const;
    void didChangeGestureSwitchWithValue(const ns::Value& value);
    bool isCoverFlow() const { return false; }
    bool coverFlowEnabled() const;
    void didChangeCoverFlowSwitchWithValue(const ns::Value& value);
    bool isFadeIn() const { return false; }
    std::string fadeInCount() const;
    void fadeInAction(const ns::Value& cell);

    // The music-library import was cancelled: the switch goes off again.
    void _reloadTable();

    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
};
