#pragma once
// The player screen's view: the top bar with Done, the queue position, the action
// and flip buttons; the bottom toolbar with its five panels; and between them the
// rotating area that shows the front side (cover, video) or the back side (the
// play list) and flips between them.
#include "foundation/Notification.h"
#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/NavigationBar.h"
#include "uikit/Toolbar.h"
#include "uikit/View.h"

class ZeltoMediaPlayerController;
class ZeltoMediaPlayerInfoPanelView;
class ZeltoMediaPlayerProgressPanelView;
class ZeltoMediaPlayerRemotePanelView;

class ZeltoMediaPlayerViewDelegate {
public:
    virtual ~ZeltoMediaPlayerViewDelegate() = default;
    // Sent right before a flip starts.
    virtual void willFlipRotateView() = 0;
};

class ZeltoMediaPlayerView : public ui::View {
public:
    explicit ZeltoMediaPlayerView(const ui::Rect& frame);
    ~ZeltoMediaPlayerView() override;

    ZeltoMediaPlayerController* playerController() const { return controller_; }
    void setPlayerController(ZeltoMediaPlayerController* controller);
    void setDelegate(ZeltoMediaPlayerViewDelegate* d) { delegate_ = d; }

    void layoutSubviews() override;
    void updateUI();
    ui::Rect visibleRotateRect() const;

    void flipButtonAction() { flip(); }
    void flip();
    bool isFrontView() const { return isFrontView_; }
    void setIsFrontView(bool front);
    void renewFlipButton();
    void renewRotateView();
    void setFrontView(const ns::Ref<ui::View>& v);
    void setBackView(const ns::Ref<ui::View>& v);
    const ns::Ref<ui::View>& frontView() const { return frontView_; }
    const ns::Ref<ui::View>& backView() const { return backView_; }
    void setDoneButton(const ns::Ref<ui::Button>& b);
    const ns::Ref<ui::Button>& doneButton() const { return doneButton_; }

    const ns::Ref<ui::NavigationBar>& navigationBar() const { return navigationBar_; }
    const ns::Ref<ui::Toolbar>& toolbar() const { return toolbar_; }
    const ns::Ref<ui::Label>& titleLabel() const { return titleLabel_; }
    const ns::Ref<ui::Button>& flipButton() const { return flipButton_; }
    const ns::Ref<ui::Button>& actionButton() const { return actionButton_; }
    const ns::Ref<ui::View>& rotateView() const { return rotateView_; }
    // The star rating and the repeat/shuffle row are separate pieces; their places are kept here.
    const ns::Ref<ui::View>& ratePanel() const { return ratePanel_; }
    const ns::Ref<ui::View>& actionPanel() const { return actionPanel_; }
    const ns::Ref<ZeltoMediaPlayerInfoPanelView>& infoPanel() const { return infoPanel_; }
    const ns::Ref<ZeltoMediaPlayerProgressPanelView>& progressPanel() const { return progressPanel_; }
    const ns::Ref<ZeltoMediaPlayerRemotePanelView>& remotePanel() const { return remotePanel_; }

private:
    void stopObserving();

    ZeltoMediaPlayerController* controller_ = nullptr;
    ZeltoMediaPlayerViewDelegate* delegate_ = nullptr;
    ns::Ref<ui::NavigationBar> navigationBar_;
    ns::Ref<ui::Label> titleLabel_;
    ns::Ref<ui::Button> doneButton_, flipButton_, actionButton_;
    ns::Ref<ui::Toolbar> toolbar_;
    ns::Ref<ui::View> ratePanel_, actionPanel_;
    ns::Ref<ZeltoMediaPlayerInfoPanelView> infoPanel_;
    ns::Ref<ZeltoMediaPlayerProgressPanelView> progressPanel_;
    ns::Ref<ZeltoMediaPlayerRemotePanelView> remotePanel_;
    ns::Ref<ui::View> rotateView_, frontView_, backView_;
    bool isFrontView_ = true;
    std::vector<ns::NotificationCenter::Token> tokens_;
};
