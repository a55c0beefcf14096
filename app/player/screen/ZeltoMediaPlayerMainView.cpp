/*
 * Shows the cover, the video and the lyrics in the middle of a player screen, and hides or brings
 * back the bars around them. setupUI() must run before the first layout, since layoutSubviews()
 * uses the views it builds; after that, controller and media notifications drive the updates. A
 * cover travels from updateCover() through a worker thread, which crops and scales it, back to
 * coverLoaded() on the main queue. A tap goes through tapDetected(), a half-second wait and
 * tapDetected__(), whose animation ends in panelAnimationStopped(). hidePanelsMode_ and
 * isAnimatingPanels_ hold the state of the bars between these steps, and each stretch of ignored
 * touches has to be ended exactly once.
 */
#include "uikit/Color.h"
#include "playerscreen/ZeltoMediaPlayerMainView.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/BPUtils.h"
#include "core/widgets/ZeltoMediaActionSheet.h"
#include "foundation/Dispatch.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "medialibrary/ZeltoMediaLyricsCachingURLProtocol.h"
#include "playerscreen/UIPopoverController+aaa.h"
#include "playerscreen/ZeltoMediaPlayerActionPanelView.h"
#include "playerscreen/ZeltoMediaPlayerProgressPanelView.h"
#include "playerscreen/ZeltoMediaPlayerRemotePanelView.h"
#include "playerscreen/ZeltoMediaPlayerScreen.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "playerscreen/ZeltoMediaPlayerView.h"
#include "playerscreen/ZeltoMediaSleepTimerViewController.h"
#include "uikit/Application.h"
#include "uikit/Bitmap.h"
#include "uikit/Device.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Layer.h"
#include "uikit/Screen.h"
#include "uikit/SwipeGestureRecognizer.h"
#include "uikit/TapGestureRecognizer.h"

namespace {
// Tests isViewLoaded() first, because asking a view controller for its view would otherwise load
// it. The result is null before loading, or when the view is of another class, so callers check it
// before use.
ns::Ref<ZeltoMediaPlayerView> containerOf(ZeltoMediaPlayerController* c) {
    if (!c || !c->isViewLoaded()) return nullptr;
    return std::dynamic_pointer_cast<ZeltoMediaPlayerView>(c->view());
}

// Cover loads still running; the process waits for them (briefly) before its
// statics go, so a load never draws into torn-down state at exit.
struct CoverLoads {
    std::atomic<int> running{0};
    ~CoverLoads() {
        // At most 200 rounds of 10 ms, about two seconds in all; after that the exit goes on even
        // if a load is still counted.
        for (int i = 0; i < 200 && running.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};
// The static is built on the first call, so the wait in its destructor happens only in a process
// that has asked for a cover.
CoverLoads& coverLoads() {
    static CoverLoads loads;
    return loads;
}

// The lyrics pages the lyrics view loads are kept for offline reading (once per process).
void registerLyricsCache() {
    // A plain flag without a lock, so calls have to stay on one thread. setupUI() runs once per
    // view, and from the second view on this returns at once.
    static bool done = false;
    if (done) return;
    done = true;
    ns::URLProtocol::registerClass<ZeltoMediaLyricsCachingURLProtocol>();
    ZeltoMediaLyricsCachingURLProtocol::addURLRegularExpressionMask(ZeltoMediaLyricsCachingURLProtocol::lyricsWikiMask());
}

// Scales a size to touch the box on one side and keep its proportions, enlarging small sizes too.
// A 1000 x 500 picture in a 640 x 640 box has ratio 2 against the box's 1, so the width decides
// and the result is 640 x 320. Any zero side gives 0 x 0, which also keeps the divisions below
// from dividing by zero.
ui::Size aspectFit(ui::Size s, ui::Float maxW, ui::Float maxH) {
    if (maxW == 0 || maxH == 0 || s.width == 0 || s.height == 0) return ui::Size(0, 0);
    if (maxW / maxH >= s.width / s.height) return ui::Size(s.width * maxH / s.height, maxH);
    return ui::Size(maxW, s.height * maxW / s.width);
}
} // namespace

// --- __ReflectedImageView ---

__ReflectedImageView::__ReflectedImageView(const ui::Rect& frame) : ui::ImageView(frame) {
    // The picture sits in an inner image view rather than in this one, so it can be sized and
    // placed freely within the frame. The reflection is a child of that inner view and moves along
    // with it.
    imageView_ = ns::make<ui::ImageView>();
    imageView_->setContentMode(ui::ViewContentMode::ScaleToFill);
    imageView_->setBackgroundColor(ui::Color::clearColor());
    relflectionView_ = ns::make<ui::ImageView>();
    relflectionView_->setAlpha(0.7f);
    // The reflection view is as high as the whole picture but its image is only a strip; Top pins
    // the strip to the upper edge unstretched, right under the picture.
    relflectionView_->setContentMode(ui::ViewContentMode::Top);
    relflectionView_->setBackgroundColor(ui::Color::clearColor());
    imageView_->addSubview(relflectionView_);
    addSubview(imageView_);
    setBackgroundColor(ui::Color::clearColor());
    setUserInteractionEnabled(true);
}

// Hands the picture to the inner view. The bounds set here are provisional: layoutSubviews() fits
// them to the frame and makes the reflection for the new picture.
void __ReflectedImageView::setImage(const ns::Ref<ui::Image>& image) {
    if (BPUtils::isIOS7AndLater()) layer()->setContents(nullptr);
    imageView_->setImage(image);
    if (image) imageView_->setBounds(ui::Rect(ui::Point(), image->size()));
    setNeedsLayout();
}

void __ReflectedImageView::setDisableReflection(bool on) {
    disableReflection_ = on;
    relflectionView_->setHidden(on);
}

void __ReflectedImageView::setReflectionVal(float v) {
    reflectionVal_ = v;
    setImage(image());
}

// Builds an image of the lowest n rows of the picture, mirrored and fading out downwards. It draws
// at the size of the view's bounds, so those must be set before the call. Without a picture, or
// with no whole row or column to draw, the result is null and no reflection appears.
ns::Ref<ui::Image> __ReflectedImageView::reflection(const ui::ImageView& view, int n) {
    auto picture = view.image();
    int w = static_cast<int>(view.bounds().width());
    if (n <= 0 || w <= 0 || !picture) return nullptr;
    // The fade: grey 1 along the top (next to the picture) down to 0 at the bottom.
    auto fade = ui::GraphicsContext::bitmapContext(1, n);
    auto ramp = ui::Gradient::gradientWithColorComponents({0, 0, 0, 1, 1, 1, 1, 1});
    fade->drawLinearGradient(*ramp, ui::Point(0, 0), ui::Point(0, n), ui::GradientDrawsAfterEndLocation);
    auto mask = fade->makeImage();
    // The gradient is opaque from end to end, so its fade lies in the grey levels alone; the mask
    // has to be read as grey for the clip to fade anything.
    mask->setGrayscale(true);
    auto ctx = ui::GraphicsContext::bitmapContext(w, n);
    if (!ctx || !mask) return nullptr;
    ctx->clipToMask(ui::Rect(0, 0, w, n), mask);
    // Upside down, the picture's bottom rows land at the top.
    ctx->translateCTM(0, n);
    // Together with the shift by n this maps height y to n - y. With n = 50 the picture's bottom
    // edge, 0, lands on the strip's top edge, 50, and whatever lies above row 50 of the picture
    // falls outside the strip.
    ctx->scaleCTM(1, -1);
    ctx->drawImage(view.bounds(), picture->uprightBitmap());
    return ui::Image::imageWithCGImage(ctx->makeImage(), 1);
}

void __ReflectedImageView::layoutSubviews() {
    ui::ImageView::layoutSubviews();
    if (BPUtils::isIOS7AndLater()) layer()->setContents(nullptr);
    auto image = imageView_->image();
    ui::Float W = bounds().width(), H = bounds().height();
    ui::Size S;
    if (image) {
        ui::Size s = image->size();
        // A picture smaller than the frame in both directions keeps its own size instead of being
        // blown up; any other is fitted to the frame. In a 320 x 400 frame, 200 x 200 stays as it
        // is and 640 x 640 becomes 320 x 320.
        S = s.width < W && s.height < H ? s : aspectFit(s, W, H);
    }
    imageView_->setBounds(ui::Rect(ui::Point(), S));
    relflectionView_->setBounds(ui::Rect(ui::Point(), S));
    // The strip's height is a share of the picture's height, cut to whole rows: 300 with a
    // reflectionVal_ of 0.25 gives 75. It reads the bounds of both inner views, so it can only run
    // once these are set.
    auto reflect = [&] {
        int n = static_cast<int>(relflectionView_->bounds().height() * reflectionVal_);
        relflectionView_->setImage(reflection(*imageView_, n));
    };
    reflect();
    // On a pad the picture is centred; elsewhere it stands on the bottom edge. With H = 400 and a
    // picture 300 high the centre is at 250, so the picture covers 100 to 400.
    if (ui::Device::currentDevice()->isPad()) imageView_->setCenter(ui::Point(W / 2, H / 2));
    else imageView_->setCenter(ui::Point(W / 2, H - S.height / 2));
    // These are coordinates of the inner picture view, the reflection's parent. The reflection
    // starts one point below the picture's lower edge.
    relflectionView_->setCenter(ui::Point(S.width / 2, S.height + relflectionView_->bounds().height() / 2 + 1));
    reflect();
}

// --- ZeltoMediaPlayerMainView ---

ZeltoMediaPlayerMainView::ZeltoMediaPlayerMainView(const ui::Rect& frame, ZeltoMediaPlayerController* controller)
    : ZeltoMediaPlayerBaseView(frame, controller) {}

// The timer and the notification centre hold blocks registered by this view, so both are told to
// drop them when it goes. The blocks keep only weak references, which is why this destructor can
// be reached while they are still registered.
ZeltoMediaPlayerMainView::~ZeltoMediaPlayerMainView() {
    if (hidePanelTimer_) hidePanelTimer_->invalidate();
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
}

void ZeltoMediaPlayerMainView::setupUI() {
    ns::Weak<ZeltoMediaPlayerMainView> weak = self<ZeltoMediaPlayerMainView>();
    // A reference that shares ownership with this view but points at its delegate part, which is
    // the type setDelegate() takes.
    ns::Ref<GestureRecognizerDelegate> asDelegate(self<ZeltoMediaPlayerMainView>(), this);
    // The cover, inside a container that also holds the video view and its overlay.
    backImageView_ = ns::make<ui::ImageView>(bounds());
    backImageView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    addSubview(backImageView_);
    noteView_ = ns::make<ui::ImageView>();
    noteView_->setContentMode(ui::ViewContentMode::Center);
    noteView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                   ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    noteView_->setCenter(ui::Point(backImageView_->bounds().width() / 2, backImageView_->bounds().height() / 2));
    backImageView_->addSubview(noteView_);
    keyImageView_ = ns::make<__ReflectedImageView>(bounds());
    keyImageView_->setContentMode(ui::ViewContentMode::ScaleAspectFit);
    keyImageView_->setAccessibilityLabel("Cover");
    if (ui::Device::currentDevice()->systemVersionNumber() >= 7) keyImageView_->setDisableReflection(true);
    addSubview(keyImageView_);
    registerLyricsCache();
    // This comes before the recognizers are made, because they are attached to both lyrics views.
    setupLyricsWebView();

    // One tap and the two swipes on the cover and on both lyrics views.
    auto recognizers = [&](const ns::Ref<ui::View>& v) {
        auto tap = ns::make<ui::TapGestureRecognizer>(nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->tapDetected();
        });
        tap->setDelegate(asDelegate);
        v->addGestureRecognizer(tap);
        auto left = ns::make<ui::SwipeGestureRecognizer>(nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->slideLeftDetected();
        });
        left->setDirection(ui::SwipeGestureRecognizerDirectionLeft);
        left->setDelegate(asDelegate);
        v->addGestureRecognizer(left);
        auto right = ns::make<ui::SwipeGestureRecognizer>(nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->slideRightDetected();
        });
        right->setDirection(ui::SwipeGestureRecognizerDirectionRight);
        right->setDelegate(asDelegate);
        v->addGestureRecognizer(right);
        return ns::Ref<ui::GestureRecognizer>(tap);
    };
    // The three taps are kept so that shouldRecognizeSimultaneouslyWithGestureRecognizer() can
    // tell them from the swipes on the same views.
    tapGR1_ = recognizers(keyImageView_);
    tapGR2_ = recognizers(lyricsWebView_);
    tapGR3_ = recognizers(rippedLyricsWebView_);
    keyImageView_->setUserInteractionEnabled(true);

    auto& center = ns::NotificationCenter::defaultCenter();
    auto c = viewController();
    ns::Value object(c->self());
    // Subscribes and keeps the token for the destructor. Events of the player pass this view's own
    // controller as the sender; library, sheet and popover events pass an empty value, so handlers
    // that concern one item or album compare it with the current one themselves.
    auto on = [&](const char* name, ns::Value from, std::function<void(ZeltoMediaPlayerMainView&, const ns::Notification&)> f) {
        tokens_.push_back(center.addObserver(name, from, [weak, f](const ns::Notification& n) {
            if (auto s = weak.lock()) f(*s, n);
        }));
    };
    on(ZeltoMediaPlayerControllerDidStartPlayingNotification, object,
       [](ZeltoMediaPlayerMainView& s, const ns::Notification&) { s.startHidePanelTimer(); });
    // When nothing plays on after a stop (the queue ended), the bars come back:
    // they are the way on, or out. The next item of a queue starts in the same turn.
    on(ZeltoMediaPlayerControllerDidStopPlayingNotification, object, [weak](ZeltoMediaPlayerMainView& s, const ns::Notification&) {
        s.stopHidePanelTimer();
        ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
            auto self = weak.lock();
            if (self && !self->viewController()->isPlaying()) self->showControls();
        });
    });
    on(ZeltoMediaPlayerControllerDidChangeCurrentItemNotification, object,
       [](ZeltoMediaPlayerMainView& s, const ns::Notification&) { s.didChangeCurrentItem_ZeltoMediaPlayerMainView(); });
    on(ZeltoMediaEngineDidFetchLyricsForItemNotification, ns::Value(),
       [](ZeltoMediaPlayerMainView& s, const ns::Notification& n) { s.updateLyricsIfNeeded(n); });
    on(ZeltoMediaEngineDidChangeFetchLyricsStatusForTitleAndArtistNotification, ns::Value(),
       [](ZeltoMediaPlayerMainView& s, const ns::Notification& n) { s.lyricsFetchStatusChanged(n); });
    on(ZeltoMediaEngineDidFetchCoverArtForItemNotification, ns::Value(), [](ZeltoMediaPlayerMainView& s, const ns::Notification& n) {
        auto item = n.userInfo[ZeltoMediaEngineItemNotificationKey].as<ZeltoMediaItem>();
        if (item && item == s.viewController()->currentItem()) s.updateCover();
    });
    on(ZeltoMediaAlbumDidUpdateNotification, ns::Value(), [](ZeltoMediaPlayerMainView& s, const ns::Notification& n) {
        auto item = s.viewController()->currentItem();
        // Covers are refreshed only for the album the current item belongs to; an item without an
        // album never matches.
        if (item && item->album() && n.object.as<ZeltoMediaAlbum>() == item->album()) s.updateCover();
    });
    on(ZeltoMediaPlayerControllerDidChangeSettingsNotification, object,
       [](ZeltoMediaPlayerMainView& s, const ns::Notification& n) { s.updatePlayerSettings(n); });
    on(ZeltoMediaActionSheetDidChangeInstanceCountNotification, ns::Value(), [](ZeltoMediaPlayerMainView& s, const ns::Notification&) {
        // While any action sheet is open the bars must not slide away beneath it. The countdown is
        // taken up again when the last one has gone.
        if (ZeltoMediaActionSheet::instanceCount() != 0) s.stopHidePanelTimer();
        else s.startHidePanelTimerIfNeeded();
    });
    on(UIPopoverControllerCountIs0, ns::Value(),
       [](ZeltoMediaPlayerMainView& s, const ns::Notification&) { s.startHidePanelTimerIfNeeded(); });
    setNeedsLayout();
    updateUI_ZeltoMediaPlayerMainView();
}

// Refreshes lyrics, cover and layout for the current item. Lyrics are queried only while they are
// switched on, so hiding them also saves the query.
void ZeltoMediaPlayerMainView::updateUI_ZeltoMediaPlayerMainView() {
    updateLyricsUI_ZeltoMediaPlayerMainView();
    updateCover();
    setNeedsLayout();
    auto c = viewController();
    if (c->showLyrics())
        if (auto item = c->currentItem()) item->queryLyricsIfNeeded();
}

// The old item's lyrics are dropped and their page hidden before anything is refreshed, so they
// don't stay on screen beside the new item.
void ZeltoMediaPlayerMainView::didChangeCurrentItem_ZeltoMediaPlayerMainView() {
    rippedLyrics_.reset();
    if (rippedLyricsWebView_) rippedLyricsWebView_->setHidden(true);
    updateLyricsUI_ZeltoMediaPlayerMainView();
    updateUI_ZeltoMediaPlayerMainView();
}

void ZeltoMediaPlayerMainView::updatePlayerSettings(const ns::Notification& n) {
    // The notification names the settings that changed; a change to neither of these two costs
    // nothing here. Switching lyrics on starts the query for the current item, which was not made
    // while they were off.
    bool lyrics = n.userInfo.contains("showLyrics"), covers = n.userInfo.contains("enableCoverArtLoading");
    if (!lyrics && !covers) return;
    updateLyricsUI_ZeltoMediaPlayerMainView();
    auto c = viewController();
    if (lyrics && c->showLyrics())
        if (auto item = c->currentItem()) item->queryLyricsIfNeeded();
    if (covers) updateCover();
}

// Makes the video view and its touch overlay on first use. layoutSubviews() calls this too, so
// both exist after any layout, whether the item is a video or not.
ns::Ref<ui::View> ZeltoMediaPlayerMainView::videoView() {
    if (videoView_) return videoView_;
    ns::Weak<ZeltoMediaPlayerMainView> weak = self<ZeltoMediaPlayerMainView>();
    videoView_ = ns::make<ui::View>(backImageView_->bounds());
    videoView_->setBackgroundColor(ui::Color::blackColor());
    // The video itself takes no touches. They go to the clear overlay added above it, and that
    // works only if the parent, backImageView_, accepts touches as well.
    videoView_->setUserInteractionEnabled(false);
    videoView_->setAccessibilityLabel("Video");
    backImageView_->addSubview(videoView_);
    videoViewOver_ = ns::make<ui::View>(backImageView_->bounds());
    videoViewOver_->setBackgroundColor(ui::Color::clearColor());
    videoViewOver_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    backImageView_->addSubview(videoViewOver_);
    backImageView_->setUserInteractionEnabled(true);
    videoViewOver_->setUserInteractionEnabled(true);
    ns::Ref<GestureRecognizerDelegate> asDelegate(self<ZeltoMediaPlayerMainView>(), this);
    auto tap = ns::make<ui::TapGestureRecognizer>(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->tapDetected();
    });
    tap->setDelegate(asDelegate);
    auto doubleTap = ns::make<ui::TapGestureRecognizer>(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->doubleTapDetected();
    });
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->setDelegate(asDelegate);
    // A single tap ignores touches for a moment: it waits until no second tap follows,
    // or a double tap could never be seen.
    tap->requireGestureRecognizerToFail(doubleTap);
    videoViewOver_->addGestureRecognizer(tap);
    videoViewOver_->addGestureRecognizer(doubleTap);
    tapGR_ = tap;
    doubleTapGR_ = doubleTap;
    // The cover stays above the video for audio items; a video shows through.
    bringSubviewToFront(keyImageView_);
    return videoView_;
}

// Drops the view, the overlay and their recognizers together, so the next videoView() call builds
// a complete new set. The recognizer fields must not outlive the overlay they were made for.
void ZeltoMediaPlayerMainView::closeVideoView() {
    tapGR_ = doubleTapGR_ = nullptr;
    if (videoView_) videoView_->removeFromSuperview();
    if (videoViewOver_) videoViewOver_->removeFromSuperview();
    videoView_ = videoViewOver_ = nullptr;
}

// Only a real change asks for a layout. The layout itself looks at the current item, not at this
// flag, to decide whether a video is shown.
void ZeltoMediaPlayerMainView::setVideoMode(bool on) {
    if (on == videoMode_) return;
    videoMode_ = on;
    setNeedsLayout();
}

void ZeltoMediaPlayerMainView::layoutSubviews() {
    ZeltoMediaPlayerBaseView::layoutSubviews();
    auto container = containerOf(viewController());
    ui::Float W = bounds().width(), H = bounds().height();
    ui::Rect V = container ? container->visibleRotateRect() : bounds();
    auto item = viewController()->currentItem();
    bool video = item && item->isVideo();
    // A video gets the whole view, while other items start 64 points down and lose those 64 from
    // the height: with H = 568 the area is 504 high. The origin therefore depends on the item, and
    // frames of subviews have to be corrected for it below.
    backImageView_->setFrame(video ? ui::Rect(0, 0, W, H) : ui::Rect(0, 64, W, H - 44 - 20));
    // A video's place stays dark when nothing is loaded in it (stopped, or the queue ended).
    backImageView_->setBackgroundColor(video ? ui::Color::blackColor() : ui::Color::clearColor());
    keyImageView_->setFrame(V);
    keyImageView_->setHidden(video);
    auto vv = videoView();
    // The bar's alpha tells whether the bars are away, which lets every layout agree with the last
    // animation without knowing how it was started.
    bool barsAway = container && container->navigationBar()->alpha() < 0.5f;
    // The video view lives in backImageView_, whose origin is this view's when a video shows.
    ui::Rect r = barsAway ? ui::Rect(0, 0, W, H) : V;
    // Turns a rectangle of this view into one of backImageView_. With the container at y = 64, a
    // rectangle starting at y = 64 has to start at 0 inside it.
    vv->setFrame(r.offsetBy(-backImageView_->frame().x(), -backImageView_->frame().y()));
    if (videoViewOver_) videoViewOver_->setFrame(backImageView_->bounds());
    for (auto& web : {lyricsWebView_, rippedLyricsWebView_}) {
        if (!web) continue;
        if (barsAway) {
            web->setBounds(ui::Rect(0, 0, W, H));
            web->setCenter(ui::Point(W / 2, H / 2));
        } else {
            web->setFrame(V);
        }
    }
}

// Calls the toggle directly, without the half-second wait of a tap. The check matters because
// tapDetected__() would hide bars that are already showing.
void ZeltoMediaPlayerMainView::showControls() {
    if (hidePanelsMode_) tapDetected__();
}

// Waits half a second before toggling, and only the latest call does so. If one call comes at 0 s
// and another at 0.2 s, the block at 0.5 s finds a newer generation and does nothing more; the one
// at 0.7 s toggles the bars.
void ZeltoMediaPlayerMainView::tapDetected() {
    auto app = ui::Application::sharedApplication();
    app->beginIgnoringInteractionEvents();
    ns::Weak<ZeltoMediaPlayerMainView> weak = self<ZeltoMediaPlayerMainView>();
    unsigned generation = ++tapGeneration_;
    ns::dispatch::after(0.5, ns::dispatch::mainQueue(), [weak, generation] {
        // Comes before the check of the view: each call has begun one stretch of ignored touches,
        // and it must end even if the view has gone or a later tap took over.
        ui::Application::sharedApplication()->endIgnoringInteractionEvents();
        if (auto s = weak.lock(); s && s->tapGeneration_ == generation) s->tapDetected__();
    });
}

// Toggles the bars with an animation. It leaves early, before any state changes, while an earlier
// animation runs or when there is no player view, so hidePanelsMode_ flips only when an animation
// really follows.
void ZeltoMediaPlayerMainView::tapDetected__() {
    if (isAnimatingPanels_) return;
    auto container = containerOf(viewController());
    if (!container) return;
    hidePanelsMode_ = !hidePanelsMode_;
    isAnimatingPanels_ = true;
    auto app = ui::Application::sharedApplication();
    app->beginIgnoringInteractionEvents();
    // The direction is taken from what is on screen: only a bar that is fully transparent comes
    // back, any other fades out.
    bool comeBack = container->navigationBar()->alpha() == 0;
    ns::Weak<ZeltoMediaPlayerMainView> weak = self<ZeltoMediaPlayerMainView>();
    ui::Float W = bounds().width(), H = bounds().height();
    ui::Rect V = container->visibleRotateRect();
    auto vv = videoView();
    ui::Rect origin = backImageView_->frame();
    auto lyrics = lyricsWebView_;
    ui::Float P = container->progressPanel()->bounds().height(), A = container->actionPanel()->bounds().height(),
              R = container->remotePanel()->bounds().height();
    ui::View::animateWithDuration(
        0.5,
        [=] {
            float a = comeBack ? 1 : 0;
            container->navigationBar()->setAlpha(a);
            container->toolbar()->setAlpha(a);
            ui::Rect r = comeBack ? V : ui::Rect(0, 0, W, H);
            // The same shift into backImageView_'s coordinates as in layoutSubviews(), so the
            // layout after the animation leaves the video where it is.
            vv->setFrame(r.offsetBy(-origin.x(), -origin.y()));
            if (comeBack) {
                lyrics->setCenter(ui::Point(W / 2, P + A + (H - P + A - R) / 2));
                lyrics->setBounds(ui::Rect(0, 0, W, H - P - A - R));
            } else {
                lyrics->setCenter(ui::Point(W / 2, H / 2));
                lyrics->setBounds(ui::Rect(0, 0, W, H));
            }
        },
        [weak](bool) {
            // panelAnimationStopped() ends the ignoring of touches begun above. If the view has
            // gone meanwhile, it is ended here, or the whole app would stay deaf to touches.
            if (auto s = weak.lock()) s->panelAnimationStopped();
            else ui::Application::sharedApplication()->endIgnoringInteractionEvents();
        });
    // Bars that have just come back get a new countdown; after hiding them there is nothing to
    // count down to.
    if (!hidePanelsMode_) startHidePanelTimer();
}

// Runs once per animation, since it ends one stretch of ignored touches. The flag is cleared first
// so that the next tap can toggle again, and the new layout gives the lyrics views their final
// frames.
void ZeltoMediaPlayerMainView::panelAnimationStopped() {
    isAnimatingPanels_ = false;
    setNeedsLayout();
    ui::Application::sharedApplication()->endIgnoringInteractionEvents();
    if (auto modal = viewController()->modalViewController())
        if (modal->isViewLoaded()) modal->view()->setNeedsLayout();
    viewController()->setNeedsStatusBarAppearanceUpdate();
}

// Starts a single five-second countdown to hiding the bars, replacing one that is running. It
// stays off unless a video is playing on the front side, and also while the sleep timer or an
// action sheet is open. Each early return leaves no countdown at all.
void ZeltoMediaPlayerMainView::startHidePanelTimer() {
    stopHidePanelTimer();
    auto c = viewController();
    auto container = containerOf(c);
    auto item = c->currentItem();
    if (ZeltoMediaSleepTimerViewController::isVisible() || ZeltoMediaActionSheet::instanceCount() != 0) return;
    if (!container || !container->isFrontView() || !c->isPlaying() || !item || !item->isVideo()) return;
    ns::Weak<ZeltoMediaPlayerMainView> weak = self<ZeltoMediaPlayerMainView>();
    hidePanelTimer_ = ns::Timer::scheduledTimer(5.0, false, [weak](ns::Timer&) {
        if (auto s = weak.lock()) s->hidePanel();
    });
}

void ZeltoMediaPlayerMainView::stopHidePanelTimer() {
    if (hidePanelTimer_) hidePanelTimer_->invalidate();
    hidePanelTimer_ = nullptr;
}

// The countdown's end. A screen that is no longer shown is left alone, an open popover puts the
// hiding off, and bars that are already hidden are not toggled back.
void ZeltoMediaPlayerMainView::hidePanel() {
    stopHidePanelTimer();
    auto c = viewController();
    if (!c->isViewLoaded() || !c->view()->superview()) return;
    if (POPOPVERSWIZZLER::count() > 0) {
        startHidePanelTimerIfNeeded();
        return;
    }
    if (!hidePanelsMode_) tapDetected__();
}

void ZeltoMediaPlayerMainView::doubleTapDetected() {
    auto c = viewController();
    c->setVideoIsCropped(!c->videoIsCropped());
}

// The change waits for the next turn: the slide ignores touches at once, and the
// swipe's own touch is still being handled.
void ZeltoMediaPlayerMainView::slideLeftDetected() {
    if (!viewController()->enableSwipeGesture()) return;
    // The weak reference is to the controller, not to this view, so the change of item doesn't
    // depend on the view living until the next turn.
    ns::Weak<ZeltoMediaPlayerController> weak = viewController()->self<ZeltoMediaPlayerController>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        if (auto c = weak.lock()) ZeltoMediaPlayerScreen::playNextAnimated(*c);
    });
}

void ZeltoMediaPlayerMainView::slideRightDetected() {
    if (!viewController()->enableSwipeGesture()) return;
    ns::Weak<ZeltoMediaPlayerController> weak = viewController()->self<ZeltoMediaPlayerController>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        if (auto c = weak.lock()) ZeltoMediaPlayerScreen::playPreviousAnimated(*c);
    });
}

// Keeps a tap on a page from firing together with another recognizer attached to that same kind of
// page: tap and left swipe on the cover give false. Single and double tap on the video exclude
// each other too. All other pairs may run together, including a recognizer that belongs to a
// subview inside a lyrics page.
bool ZeltoMediaPlayerMainView::shouldRecognizeSimultaneouslyWithGestureRecognizer(ui::GestureRecognizer& g1,
                                                                                  ui::GestureRecognizer& g2) {
    auto isTap = [&](ui::GestureRecognizer& g) { return &g == tapGR1_.get() || &g == tapGR2_.get() || &g == tapGR3_.get(); };
    auto onPage = [&](ui::GestureRecognizer& g) {
        auto v = g.view();
        return v && (v == keyImageView_ || v == lyricsWebView_ || v == rippedLyricsWebView_);
    };
    if (isTap(g1) && onPage(g2)) return false;
    if (isTap(g2) && onPage(g1)) return false;
    bool pair = (&g1 == tapGR_.get() && &g2 == doubleTapGR_.get()) || (&g2 == tapGR_.get() && &g1 == doubleTapGR_.get());
    return !pair;
}

void ZeltoMediaPlayerMainView::animatedCoverToLeft() { animateCover(true); }
void ZeltoMediaPlayerMainView::animatedCoverToRight() { animateCover(false); }

// Slides the current picture out on a copy while the real cover view slides in from the other
// side. To the left, with a width of 320 and the centre at 160, the copy goes from 160 to -160 and
// the real view from 480 to 160. The real view ends where it began, so no layout is needed.
void ZeltoMediaPlayerMainView::animateCover(bool toLeft) {
    auto copy = ns::make<__ReflectedImageView>(bounds());
    copy->setContentMode(ui::ViewContentMode::ScaleAspectFit);
    copy->setFrame(keyImageView_->frame());
    copy->setImage(keyImageView_->image());
    copy->setDisableReflection(BPUtils::isIOS7AndLater());
    auto app = ui::Application::sharedApplication();
    app->beginIgnoringInteractionEvents();
    insertSubviewAboveSubview(copy, keyImageView_);
    ui::Point c = keyImageView_->center();
    ui::Float w = keyImageView_->bounds().width();
    keyImageView_->setCenter(ui::Point(toLeft ? c.x + w : c.x - w, c.y));
    auto cover = keyImageView_;
    ui::Point copyCenter = copy->center();
    ui::View::animateWithDuration(
        0.5,
        [=] {
            cover->setCenter(c);
            copy->setCenter(ui::Point(toLeft ? copyCenter.x - w : copyCenter.x + w, copyCenter.y));
        },
        [copy](bool) {
            // The block holds the copy until the slide is over, then removes it and ends the
            // ignoring of touches begun before the animation.
            copy->removeFromSuperview();
            ui::Application::sharedApplication()->endIgnoringInteractionEvents();
        });
}

// --- covers ---

ns::Ref<ui::Image> ZeltoMediaPlayerMainView::squareOf(const ns::Ref<ui::Image>& picture) {
    ui::Size z = picture->size();
    ui::Float s = std::floor(std::min(z.width, z.height));
    if (z.width <= s && z.height <= s && std::fabs(z.width - z.height) < 0.01) return picture;
    // Keep the middle: a portrait picture loses its top and bottom, a landscape one its sides.
    ui::Rect cut = z.width < z.height ? ui::Rect(0, (z.height - s) / 2, s, s) : ui::Rect((z.width - s) / 2, 0, s, s);
    auto out = picture->imageCroppedToRect(cut);
    return out ? out : picture;
}

// Redraws a picture that is too large for the box. One that is small enough comes back untouched,
// without the transparent border. Null means there was no picture, no bitmap, or not even one
// pixel left inside the border.
ns::Ref<ui::Image> ZeltoMediaPlayerMainView::fit(const ns::Ref<ui::Image>& picture, ui::Float maxW, ui::Float maxH,
                                                 int inset) {
    if (!picture) return nullptr;
    ui::Size z = picture->size();
    if (z.width <= maxW && z.height < maxH) return picture;
    ui::Size target = aspectFit(z, maxW, maxH);
    // The screen's pixels, whole, with a transparent border of inset pixels all round.
    ui::Float scale = ui::Screen::mainScreen()->scale();
    // Written this way round so that a scale that isn't a number falls back to 1 as well.
    if (!(scale > 0)) scale = 1;
    int pw = static_cast<int>(target.width * scale), ph = static_cast<int>(target.height * scale);
    if (pw - 2 * inset < 1 || ph - 2 * inset < 1) return nullptr;
    auto bitmap = ui::Bitmap::create(pw, ph);
    if (!bitmap) return nullptr;
    auto ctx = ui::GraphicsContext::contextForBitmap(bitmap, scale);
    if (!ctx) return nullptr;
    ctx->setInterpolationQuality(ui::InterpolationQuality::High);
    // The context measures in points, so pixels are divided by the scale. For a 30-point square at
    // scale 2 with an inset of 1, the bitmap has 60 pixels a side and the picture is drawn at 0.5,
    // 29 points wide.
    picture->drawIn(*ctx, ui::Rect(inset / scale, inset / scale, (pw - 2 * inset) / scale, (ph - 2 * inset) / scale));
    return ctx->makeUIImage();
}

// Picks the current item's artwork, or a placeholder when there is none, and leaves the cropping
// and scaling to a thread so that large pictures don't hold up the screen.
void ZeltoMediaPlayerMainView::updateCover() {
    auto c = viewController();
    auto item = c->currentItem();
    ns::Ref<ui::Image> picture;
    if (item && item->isAudio()) {
        // The switch stops only the online query: artwork the file carries always shows.
        if (c->isCoverArtLoadingEnabled()) item->queryCoverArtIfNeeded();
        picture = item->thumb();
    } else if (item && item->isVideo()) {
        picture = item->thumb();
    }
    ns::Weak<ZeltoMediaPlayerMainView> weak = self<ZeltoMediaPlayerMainView>();
    // The bundle's image cache belongs to the main thread.
    auto source = picture ? picture : ZeltoMediaPlayerImage("cover");
    auto& loads = coverLoads();
    // Counted before the thread exists, so the wait at exit can't miss a load that has yet to
    // start.
    ++loads.running;
    // The lambda is mutable so that item and source can really be moved on; from a constant
    // capture they would only be copied, and the thread would keep its own references. The view is
    // held weakly and locked only on the main queue, so it is never destroyed on this thread.
    std::thread([weak, item, source, placeholder = !picture, &loads]() mutable {
        {
            // These live in an inner block so that the thread has let go of them before the load
            // is counted as finished.
            ns::Ref<ui::Image> big, small;
            if (source) {
                big = fit(squareOf(source), 640, 640, 0);
                small = fit(big, 30, 30, 1);
            }
            // The placeholder is shown large but never passed on as a small cover; a null one
            // makes coverLoaded() choose the standard flip image.
            if (placeholder) small = nullptr;
            // Everything the load holds goes to the main queue with its result.
            ns::dispatch::async(ns::dispatch::mainQueue(), [weak, item = std::move(item), big, small, source = std::move(source)] {
                if (auto s = weak.lock()) s->coverLoaded(item, big, small);
            });
        }
        --loads.running;
    }).detach();
}

// Shows the result of a load, on the main queue. Having no item counts as a match when there is
// still none, so the placeholder appears then too.
void ZeltoMediaPlayerMainView::coverLoaded(const ns::Ref<ZeltoMediaItem>& item, const ns::Ref<ui::Image>& big,
                                           const ns::Ref<ui::Image>& small) {
    auto c = viewController();
    // A slow load never shows the cover of another item.
    if (c->currentItem() != item) return;
    // A video's artwork is used only for the small cover; the large view stays empty.
    keyImageView_->setImage(item && item->isVideo() ? nullptr : big);
    setBackgroundHidden(true);
    c->setSmallCoverImage(small);
    auto container = containerOf(c);
    // The flip button carries the small cover only while the back of the player is showing; the
    // controller is given the image either way.
    if (container && !container->isFrontView())
        container->flipButton()->setBackgroundImage(small ? small : ZeltoMediaPlayerImage("navigationbar/flip-back"),
                                                    ui::ControlStateNormal);
}
