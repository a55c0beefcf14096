#pragma once
// The full-screen viewer of a folder's pictures: swiping between them, zooming,
// a slideshow that moves on every 5 seconds, deleting the picture in view after
// a question, and a tap that hides or shows the bars. Each page first shows a
// screen-sized preview that TDImagePreviewerThumbGenerator keeps on disk.
#include <vector>

#include "files/viewers/BPGalleryView.h"
#include "foundation/Notification.h"
#include "foundation/Timer.h"
#include "uikit/ActionSheet.h"
#include "uikit/BarButtonItem.h"
#include "uikit/NavigationController.h"
#include "uikit/ViewController.h"

class ZeltoMediaItem;

// Screen-sized JPEG previews in Caches/ImagePreviewerThumbs, purged when old.
class TDImagePreviewerThumbGenerator : public ns::Object {
public:
    static constexpr const char* kCheckDateKey = "TDImagePreviewerCheckDate";
    static constexpr double kCheckInterval = 259200;   // 3 days
    static constexpr double kMaximumAge = 1296000;     // 15 days

    TDImagePreviewerThumbGenerator();
    ui::Size thumbSize() const { return thumbSize_; }
    void setThumbSize(ui::Size s) { thumbSize_ = s; }

    // The cached preview, made and stored first when missing; null for a picture
    // that cannot be decoded.
    ns::Ref<ui::Image> thumbAtPath(const std::string& path);
    ns::Ref<ui::Image> thumbForImageAtPath(const std::string& path) const;
    void removeThumbAtPath(const std::string& path);
    static std::string thumbFolder();
    // The cache file of a picture: named by a digest of its path, size and
    // modification time, so that a changed or another picture never gets a stale preview.
    static std::string thumbPathForImageAtPath(const std::string& path);
    // Deletes previews older than 15 days, at most once every 3 days.
    static void releaseCaches();

private:
    ui::Size thumbSize_{320, 480};
};

class TDImagePreviewer : public ui::ViewController, public BPGalleryViewDelegate, public ui::ActionSheetDelegate {
public:
    static constexpr double kSlideshowInterval = 5.0;
    // The longest the application ignores touches while the gallery moves.
    static constexpr double kTouchBlockLimit = 2.0;

    TDImagePreviewer();
    ~TDImagePreviewer() override;

    // A navigation controller that rotates freely, holding the viewer.
    static ns::Ref<ui::NavigationController> makeNavigationController(const ns::Ref<TDImagePreviewer>& viewer);

    const std::vector<ns::Ref<ZeltoMediaItem>>& items() const { return items_; }
    void setItems(const std::vector<ns::Ref<ZeltoMediaItem>>& items);
    void setCurrentIndex(unsigned index, bool animated);
    unsigned currentIndex() const;
    bool hideOnBackground() const { return hideOnBackground_; }
    void setHideOnBackground(bool on) { hideOnBackground_ = on; }
    const ns::Ref<BPGalleryView>& galleryView() const { return galleryView_; }
    const ns::Ref<TDImagePreviewerThumbGenerator>& thumbGenerator() const { return thumbGenerator_; }
    bool isSlideshowRunning() const { return slideshowTimer_ != nullptr; }
    const ns::Ref<ui::ActionSheet>& visibleActionSheet() const { return visibleActionSheet_; }
    // The toolbar's buttons: backward, play, trash, forward.
    const ns::Ref<ui::BarButtonItem>& backwardItem() const { return backward_; }
    const ns::Ref<ui::BarButtonItem>& playItem() const { return play_; }
    const ns::Ref<ui::BarButtonItem>& trashItem() const { return trash_; }
    const ns::Ref<ui::BarButtonItem>& forwardItem() const { return forward_; }

    void previousClick();
    void nextClick();
    void playPauseClick();
    void removeClick();
    void doneClick();
    void tapOnScreen();
    void setHiddenBars(bool hidden, bool animated);
    void updateToolbarButtons();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

    int numberOfPagesInGalleryView(BPGalleryView&) override;
    ns::Ref<ui::View> galleryView(BPGalleryView&, int index) override;
    void galleryViewDidScroll(BPGalleryView&) override;
    void galleryViewDidSelectPageAtIndex(BPGalleryView&, int index) override;
    void willDismissWithButtonIndex(ui::ActionSheet& sheet, int index) override;
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int index) override;

private:
    void startSlideshow();
    void stopSlideshow();
    void slideshow();
    void dismissWithAnimation(bool animated);
    void didEnterBackground();
    bool closeQuestion(bool animated);
    void deleteCurrent();

    std::vector<ns::Ref<ZeltoMediaItem>> items_;
    ns::Ref<BPGalleryView> galleryView_;
    ns::Ref<ns::Timer> slideshowTimer_;
    int lastPageIndex_ = 0;
    ns::Ref<ui::ActionSheet> visibleActionSheet_;
    ns::Ref<TDImagePreviewerThumbGenerator> thumbGenerator_;
    unsigned initialIndex_ = 0;
    bool hideOnBackground_ = false;
    ns::Ref<ui::BarButtonItem> backward_, play_, trash_, forward_;
    ns::NotificationCenter::Token backgroundToken_ = 0;
    // Counts the touch blocks still held, so that the time limit and the gallery's
    // completion end each one once.
    std::shared_ptr<int> touchBlock_;
};

class TDImagePreviewerRotationNavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
};
