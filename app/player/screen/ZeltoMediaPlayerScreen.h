#pragma once
// The player controller's screen: builds the container view with its two sides,
// runs the appearance cycle, shows the album cover flow in landscape on a phone,
// flips, and closes. Installed into the controller at start-up.
#include <functional>

#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoMediaPlayerView.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"

class ZeltoMediaPlayerMainView;
class ZeltoMediaPlayerBaseView;
class ZeltoMediaPlayerSlider;

class ZeltoMediaPlayerScreen : public ZeltoMediaPlayerScreenHosting, public ZeltoMediaPlayerViewDelegate {
public:
    // Makes every player controller build this screen.
    static void install();
    // The library's full-screen album cover flow: a view of the frame, told to call
    // hide when its own Hide button is tapped. None until the library screens give one.
    using CoverFlowFactory = std::function<ns::Ref<ui::View>(const ui::Rect& frame, std::function<void()> hide)>;
    static void setCoverFlowFactory(CoverFlowFactory factory);
    // The play list of the back side (null: an empty side).
    using BackViewFactory = std::function<ns::Ref<ui::View>(ZeltoMediaPlayerController&)>;
    static void setBackViewFactory(BackViewFactory factory);

    // The library's add-to-playlist screen, presented modally for the items (false: none installed).
    using AddToPlaylistPresenter =
        std::function<bool(const std::vector<ns::Ref<ZeltoMediaItem>>& items, const ns::Ref<ui::ViewController>& presenter)>;
    static void setAddToPlaylistPresenter(AddToPlaylistPresenter presenter);
    static bool presentAddToPlaylist(const std::vector<ns::Ref<ZeltoMediaItem>>& items, const ns::Ref<ui::ViewController>& presenter);

    static ns::Ref<ZeltoMediaPlayerScreen> of(const ZeltoMediaPlayerController& c);
    // The cover slides out, then the next or previous item plays.
    static void playNextAnimated(ZeltoMediaPlayerController& c);
    static void playPreviousAnimated(ZeltoMediaPlayerController& c);

    explicit ZeltoMediaPlayerScreen(ZeltoMediaPlayerController& c);

    // --- ZeltoMediaPlayerScreenHosting ---
    ns::Ref<ui::View> loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Drops the whole view tree; the next loadView builds it again.
    void viewDidUnload() override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    ns::Ref<ui::View> videoView() override;
    void willPresent() override;
    void coverflowSwitchChanged() override;
    bool prefersStatusBarHidden() override;

    // --- ZeltoMediaPlayerViewDelegate ---
    void willFlipRotateView() override;
    void flipCurrentView();

    void updateDoneButton();
    void showCoverflowWithAnimation(bool animated, double duration);
    void hideCoverFlowWithAnimation(bool animated, double duration);
    void hideClickInCoverFlow();
    const ns::Ref<ui::View>& coverFlow() const { return coverFlow_; }

    const ns::Ref<ZeltoMediaPlayerView>& containerView() const { return containerView_; }
    const ns::Ref<ZeltoMediaPlayerMainView>& frontView() const { return frontView_; }
    const ns::Ref<ui::View>& backView() const { return backView_; }
    const ns::Ref<ui::ImageView>& backgroundImage() const { return backgroundImage_; }
    const ns::Ref<ui::Label>& videoModeElapsedLabel() const { return videoModeElapsedLabel_; }
    const ns::Ref<ui::Label>& videoModeRemainedLabel() const { return videoModeRemainedLabel_; }
    const ns::Ref<ZeltoMediaPlayerSlider>& videoModeSeekSlider() const { return videoModeSeekSlider_; }
    const ns::Ref<ui::Button>& videoModeCropAndFitButton() const { return videoModeCropAndFitButton_; }

private:
    bool coverFlowWanted(bool landscape) const;

    ZeltoMediaPlayerController& c_;
    ns::Ref<ZeltoMediaPlayerView> containerView_;
    ns::Ref<ZeltoMediaPlayerMainView> frontView_;
    ns::Ref<ui::View> backView_;
    ns::Ref<ui::ImageView> backgroundImage_;
    ns::Ref<ui::View> coverFlow_;
    ns::Ref<ui::Label> videoModeElapsedLabel_, videoModeRemainedLabel_;
    ns::Ref<ZeltoMediaPlayerSlider> videoModeSeekSlider_;
    ns::Ref<ui::Button> videoModeCropAndFitButton_;
    bool timerWasVisible_ = false, equalizerWasVisible_ = false;
};
