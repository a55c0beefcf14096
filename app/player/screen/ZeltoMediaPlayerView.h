#pragma once
// The player screen's view: the top bar with Done, the queue position, the action
// and flip buttons; the bottom toolbar with its five panels; and between them the
// rotating area that shows the front side (cover, video) or the back side (the
// play list) and flips between them.
#include <optional>

#include "extras/sharing/ZeltoMediaImagePoster.h"
#include "foundation/Notification.h"
#include "foundation/Timer.h"
#include "medialibrary/ZeltoMediaTagEditorServices.h"
#include "playerscreen/ZeltoMediaPlayerRateView.h"
#include "system/DocumentInteractionController.h"
#include "system/MailComposeViewController.h"
#include "uikit/AlertView.h"
#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/NavigationBar.h"
#include "uikit/Toolbar.h"
#include "uikit/View.h"

class ZeltoMediaActionSheet;
class ZeltoMediaHud;
class ZeltoMediaItem;
class ZeltoMediaPlayerActionPanelView;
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

class ZeltoMediaPlayerView : public ui::View,
                             public ZeltoMediaPlayerRateViewDelegate,
                             public ui::AlertViewDelegate,
                             public sys::DocumentInteractionControllerDelegate,
                             public ZeltoMediaTagEditorDelegate,
                             public ZeltoMediaImagePosterDelegate,
                             public sys::MailComposeViewControllerDelegate {
public:
    static constexpr unsigned kAbsent = 0xFFFFFFFFu;
    // Sheet and alert tags of the action menu.
    enum { kMainMenuTag = 1, kOptionsMenuTag = 2, kSearchMenuTag = 3, kShareMenuTag = 100, kDeleteAlertTag = 999 };
    // Files above this size are not mailed.
    static constexpr double kMaxMailMegabytes = 15;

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
    const ns::Ref<ZeltoMediaPlayerRateView>& ratePanel() const { return ratePanel_; }
    const ns::Ref<ZeltoMediaPlayerActionPanelView>& actionPanel() const { return actionPanel_; }

    // --- rating ---
    void rateViewRatingChanged(ZeltoMediaPlayerRateView& view, int rating) override;

    // --- the action menu ---
    void actionButtonAction();
    void actionOption(const ns::Ref<ZeltoMediaItem>& item);
    void actionSearch(const ns::Ref<ZeltoMediaItem>& item);
    // The share menu, shown from the anchor on a tablet.
    void actionSocials(const ns::Ref<ui::Button>& anchor);
    void actionSheetClickedButtonAtIndex(ZeltoMediaActionSheet& sheet, int index);
    void actionSheetCancel() { actionsMediaItem_ = nullptr; }
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void fileOpenIn(const std::string& path);
    void willBeginSendingToApplication(sys::DocumentInteractionController&, const std::string& application) override;
    void didEndSendingToApplication(sys::DocumentInteractionController&, const std::string& application) override;
    void openInTimeout();
    void hideProgress();
    const ns::Ref<ZeltoMediaItem>& actionsMediaItem() const { return actionsMediaItem_; }
    const std::vector<ns::Ref<ZeltoMediaItem>>& tagItems() const { return tagItems_; }
    const ns::Ref<sys::DocumentInteractionController>& interactionController() const { return interactionController_; }
    unsigned deleteIndex() const { return deleteIndex_; }
    unsigned addToPlaylistIndex() const { return addToPlaylistIndex_; }
    unsigned editTagIndex() const { return editTagIndex_; }
    unsigned openInIndex() const { return openInIndex_; }
    unsigned searchIndex() const { return searchIndex_; }
    unsigned optionIndex() const { return optionIndex_; }
    unsigned resetPlaysIndex() const { return resetPlaysIndex_; }
    unsigned shareIndex() const { return shareIndex_; }
    unsigned emailIndex() const { return emailIndex_; }
    // The addresses the search menu opens for an item.
    static std::string wikipediaSearchURL(const ZeltoMediaItem& item);
    static std::string googleSearchURL(const ZeltoMediaItem& item);

    // --- tag editor ---
    unsigned tagEditorNeedsIndexOfItem(ZeltoMediaTagEditor&, const ns::Ref<ns::Object>& object) override;
    unsigned tagEditornNeedsNumberOfItems(ZeltoMediaTagEditor&) override { return unsigned(tagItems_.size()); }
    ns::Ref<ns::Object> tagEditorQueryPrevious(ZeltoMediaTagEditor& editor) override;
    ns::Ref<ns::Object> tagEditorQueryNext(ZeltoMediaTagEditor& editor) override;
    std::optional<bool> tagEditorCanQueryPrevious(ZeltoMediaTagEditor&) override { return tagItems_.size() >= 2; }
    std::optional<bool> tagEditorCanQueryNext(ZeltoMediaTagEditor&) override { return tagItems_.size() >= 2; }
    void tagEditorDidClose(ZeltoMediaTagEditor& editor) override;
    std::optional<ns::Ref<ns::Object>> tagEditorQueryItemAtIndex(ZeltoMediaTagEditor&, unsigned index) override;

    // --- sharing ---
    // The Facebook composer for the item the menu acts on, with the hosted cover's address.
    void facebookShare(const std::optional<std::string>& link);
    void imageLinkDidReceive(const std::optional<std::string>& link) override;
    void mailComposeControllerDidFinishWithResult(sys::MailComposeViewController& controller,
                                                  sys::MailComposeResult result, const ns::Error* error) override;
    const ns::Ref<ZeltoMediaImagePoster>& imagePoster() const { return imagePoster_; }
    // The album cover as it is uploaded: fitted into 120 x 120 when larger, as JPEG; empty without artwork.
    static ns::Bytes coverJPEGForUpload(const ZeltoMediaItem& item);

    const ns::Ref<ZeltoMediaPlayerInfoPanelView>& infoPanel() const { return infoPanel_; }
    const ns::Ref<ZeltoMediaPlayerProgressPanelView>& progressPanel() const { return progressPanel_; }
    const ns::Ref<ZeltoMediaPlayerRemotePanelView>& remotePanel() const { return remotePanel_; }

private:
    void stopObserving();
    void showMenu(const ns::Ref<ZeltoMediaActionSheet>& sheet, std::function<void()> again,
                  const ns::Ref<ui::Button>& anchor = nullptr);
    void shareChosen(int index);
    void shareOnFacebook(const ns::Ref<ZeltoMediaItem>& item);
    void tweet(const ns::Ref<ZeltoMediaItem>& item);
    void email(const ns::Ref<ZeltoMediaItem>& item);
    void endCoverUpload();
    ns::Ref<ZeltoMediaActionSheet> makeSheet(int tag);

    ZeltoMediaPlayerController* controller_ = nullptr;
    ZeltoMediaPlayerViewDelegate* delegate_ = nullptr;
    ns::Ref<ui::NavigationBar> navigationBar_;
    ns::Ref<ui::Label> titleLabel_;
    ns::Ref<ui::Button> doneButton_, flipButton_, actionButton_;
    ns::Ref<ui::Toolbar> toolbar_;
    ns::Ref<ZeltoMediaPlayerRateView> ratePanel_;
    ns::Ref<ZeltoMediaPlayerActionPanelView> actionPanel_;
    unsigned deleteIndex_ = kAbsent, addToPlaylistIndex_ = kAbsent, editTagIndex_ = kAbsent, openInIndex_ = kAbsent,
             searchIndex_ = kAbsent, optionIndex_ = kAbsent, shareIndex_ = kAbsent, resetPlaysIndex_ = kAbsent,
             emailIndex_ = kAbsent;
    ns::Ref<ZeltoMediaItem> actionsMediaItem_;
    std::vector<ns::Ref<ZeltoMediaItem>> tagItems_;
    std::shared_ptr<ZeltoMediaTagEditor> tagEditor_;
    ns::Ref<sys::DocumentInteractionController> interactionController_;
    ns::Ref<ZeltoMediaImagePoster> imagePoster_;
    ns::Ref<sys::MailComposeViewController> mailComposer_;
    ns::NotificationCenter::Token uploadCancelToken_{};
    ns::Ref<ns::Timer> openInTimer_;
    ns::Ref<ZeltoMediaHud> progress_;
    ns::Ref<ui::AlertView> alert_;
    ns::Ref<ZeltoMediaPlayerInfoPanelView> infoPanel_;
    ns::Ref<ZeltoMediaPlayerProgressPanelView> progressPanel_;
    ns::Ref<ZeltoMediaPlayerRemotePanelView> remotePanel_;
    ns::Ref<ui::View> rotateView_, frontView_, backView_;
    bool isFrontView_ = true;
    std::vector<ns::NotificationCenter::Token> tokens_;
};
