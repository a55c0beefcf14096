#pragma once
// The player screen's front side: the current item's cover, the picture of a
// playing video, taps that show or hide the bars, swipes to the next or previous
// item, and the bars hiding by themselves while a video plays.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "foundation/Timer.h"
#include "player/controller/ZeltoMediaPlayerRemoteControlWindow.h"
#include "playerscreen/ZeltoMediaPlayerBaseView.h"
#include "uikit/ActivityIndicatorView.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/WebView.h"

class ZeltoMediaItem;

// The cover view: the picture in an inner image view and, on systems before 7.0,
// its mirrored reflection fading out below it.
class __ReflectedImageView : public ui::ImageView {
public:
    explicit __ReflectedImageView(const ui::Rect& frame = ui::Rect());
    ns::Ref<ui::Image> image() const { return imageView_->image(); }
    void setImage(const ns::Ref<ui::Image>& image);
    bool disableReflection() const { return disableReflection_; }
    void setDisableReflection(bool on);
    // The reflection's height as a share of the shown picture's.
    float reflectionVal() const { return reflectionVal_; }
    void setReflectionVal(float v);
    const ns::Ref<ui::ImageView>& imageView() const { return imageView_; }
    const ns::Ref<ui::ImageView>& reflectionView() const { return relflectionView_; }
    void layoutSubviews() override;
    // The bottom n points of the view's picture (drawn at its bounds) mirrored,
    // opaque next to the picture and fading out away from it; none when n is 0.
    static ns::Ref<ui::Image> reflection(const ui::ImageView& view, int n);

private:
    ns::Ref<ui::ImageView> imageView_, relflectionView_;
    bool disableReflection_ = false;
    float reflectionVal_ = 0.25f;
};

class ZeltoMediaPlayerMainView : public ZeltoMediaPlayerBaseView,
                                 public ui::GestureRecognizerDelegate,
                                 public ui::WebViewDelegate,
                                 public ZeltoMediaPlayerRemoteControlWindowListener {
public:
    ZeltoMediaPlayerMainView(const ui::Rect& frame, ZeltoMediaPlayerController* controller);
    ~ZeltoMediaPlayerMainView() override;
    // Recognizers, observers and the first cover (needs the view's own reference).
    void setupUI();

    ns::Ref<ui::View> videoView();
    bool isVideoViewActive() const { return videoView_ != nullptr; }
    void closeVideoView();
    void setVideoMode(bool on);
    void showControls();
    bool hidePanelsMode() const { return hidePanelsMode_; }
    void startHidePanelTimer();
    void startHidePanelTimerIfNeeded() { startHidePanelTimer(); }
    void restartPanelTimer() { startHidePanelTimer(); }
    void stopHidePanelTimer();
    bool isHidePanelTimerArmed() const { return hidePanelTimer_ != nullptr; }
    void hidePanel();
    void windowEventWasSent() override { restartPanelTimer(); }
    void animatedCoverToLeft();
    void animatedCoverToRight();
    void updateCover();
    const ns::Ref<__ReflectedImageView>& keyImageView() const { return keyImageView_; }

    void tapDetected();
    void tapDetected__();
    void doubleTapDetected();
    void slideLeftDetected();
    void slideRightDetected();
    void layoutSubviews() override;
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(ui::GestureRecognizer& g1, ui::GestureRecognizer& g2) override;

    // --- the lyrics page over the cover ---
    void setupLyricsWebView();
    void updateLyricsUI_ZeltoMediaPlayerMainView();
    void reloadLyrics() { updateLyricsUI_ZeltoMediaPlayerMainView(); }
    void updateLyricsIfNeeded(const ns::Notification& n);
    void lyricsFetchStatusChanged(const ns::Notification& n);
    void setLyrics(const std::optional<std::string>& text);
    static std::string prefilterLyrics(const std::string& text);
    void setLegalLyrics(const std::string& excerpt, const std::string& url);
    void updateLyrics();
    void grabLyrics(const std::optional<std::string>& page);
    void loadCompleted();
    std::string styleString() const;
    // Saved copies of loaded pages are not kept here: the caching URL protocol keeps
    // the pages for offline use.
    bool archiveWebView(ui::WebView&, const std::string&) { return false; }
    bool unarchiveToWebView(ui::WebView&, const std::string&) { return false; }
    void setBackgroundHidden(bool hidden);
    bool shouldStartLoadWithRequest(ui::WebView& webView, const ns::Ref<ns::URLRequest>& request,
                                    ui::WebViewNavigationType navigationType) override;
    void webViewDidStartLoad(ui::WebView& webView) override;
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;
    const ns::Ref<ui::WebView>& lyricsWebView() const { return lyricsWebView_; }
    const ns::Ref<ui::WebView>& rippedLyricsWebView() const { return rippedLyricsWebView_; }
    const std::string& lastHTML() const { return lastHTML_; }
    const std::optional<std::string>& rippedLyrics() const { return rippedLyrics_; }
    bool webLyricsIsLoaded() const { return webLyricsIsLoaded_; }
    const ns::Ref<ui::ActivityIndicatorView>& lyricsActivityIndicator() const { return lyricsActivityIndicator_; }

    // The square cut and the size fit of cover pictures (run off the main thread).
    static ns::Ref<ui::Image> squareOf(const ns::Ref<ui::Image>& picture);
    // Aspect fit into maxW x maxH points at the screen's scale, drawn inset pixels in
    // from each edge (transparent there); a picture that fits already comes back as it is.
    static ns::Ref<ui::Image> fit(const ns::Ref<ui::Image>& picture, ui::Float maxW, ui::Float maxH, int inset = 0);

private:
    void updateUI_ZeltoMediaPlayerMainView();
    void didChangeCurrentItem_ZeltoMediaPlayerMainView();
    void updatePlayerSettings(const ns::Notification& n);
    void showRippedLyrics(const std::string& text);
    void hideRippedLyrics();
    void removeActivityIndicator();
    void animateCover(bool toLeft);
    void panelAnimationStopped();
    void coverLoaded(const ns::Ref<ZeltoMediaItem>& item, const ns::Ref<ui::Image>& big, const ns::Ref<ui::Image>& small);

    ns::Ref<ui::ImageView> backImageView_;
    ns::Ref<ui::WebView> lyricsWebView_, rippedLyricsWebView_;
    std::string lastHTML_;
    std::optional<std::string> rippedLyrics_;
    bool webLyricsIsLoaded_ = false;
    unsigned webCounter_ = 0;
    bool webFailed_ = false;
    ns::Ref<ui::ActivityIndicatorView> lyricsActivityIndicator_;
    ns::Ref<ZeltoMediaItem> currentForLyrics_;
    // A pending tapDetected__ runs only while this has not moved on.
    unsigned tapGeneration_ = 0;
    ns::Ref<ui::GestureRecognizer> tapGR2_, tapGR3_;
    bool isAnimatingPanels_ = false;
    bool hidePanelsMode_ = false;
    ns::Ref<ui::View> videoView_;
    bool videoMode_ = false;
    ns::Ref<ui::View> videoViewOver_;
    ns::Ref<ui::GestureRecognizer> tapGR_, doubleTapGR_, tapGR1_;
    ns::Ref<ui::ImageView> noteView_;
    ns::Ref<ns::Timer> hidePanelTimer_;
    ns::Ref<__ReflectedImageView> keyImageView_;
    std::vector<ns::NotificationCenter::Token> tokens_;
};
