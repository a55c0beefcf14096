/*
 * Pages through a list of pictures in a gallery view, with buttons to step, run a slideshow and
 * delete, and keeps scaled-down JPEG previews in the caches. The gallery view pulls its pages from
 * the viewer as its delegate, and the page it gets carries a preview from the thumb generator.
 * items_ is the one list behind the page count, the button states and deletion, so a change to it
 * has to be followed by a reload and a button update. The gallery view holds the current page;
 * while it does not exist, initialIndex_ stands in. Scrolling, a tap, the trash button, leaving
 * and going to the background stop the slideshow.
 */
#include "files/viewers/TDImagePreviewer.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/categories/UIImage+Resize.h"
#include "files/ZQFileTexts.h"
#include "files/viewers/BPGalleryPhotoView.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/Date.h"
#include "foundation/Digest.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/ImageCodec.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TapGestureRecognizer.h"
#include "uikit/Toolbar.h"

using ZQFileTexts::text;

// --- previews ---

TDImagePreviewerThumbGenerator::TDImagePreviewerThumbGenerator() {
    // Queued, so that creating a generator does not wait for the cache check.
    ns::dispatch::async(ns::dispatch::mainQueue(), [] { releaseCaches(); });
}

std::string TDImagePreviewerThumbGenerator::thumbFolder() {
    return ns::strings::appendingPathComponent(ns::Container::cachesDirectory(), "ImagePreviewerThumbs");
}

// The name is a hash of path, size and modification time. An edited picture therefore gets a new
// preview, and the old file stays until releaseCaches finds it old enough.
std::string TDImagePreviewerThumbGenerator::thumbPathForImageAtPath(const std::string& path) {
    auto attributes = ns::FileManager::defaultManager().attributesOfItemAtPath(path);
    auto size = attributes[ns::FileSize].asInt();
    auto date = attributes[ns::FileModificationDate];
    // A file without a readable date is hashed with 0, so it still gets a stable name.
    double stamp = date.isDate() ? date.asDate().timeIntervalSinceReferenceDate() : 0;
    ns::Digest digest(ns::Digest::Algorithm::SHA256);
    digest.update(path);
    // Zero bytes part the three fields, since a path cannot contain one; otherwise path "a1" with
    // size 2 and path "a" with size 12 would feed the hash the same text. Size 2048 and stamp 1.5
    // add "2048" and "1.500000".
    digest.update(std::string(1, '\0') + std::to_string(size) + '\0' + fmt::format("{:.6f}", stamp));
    return ns::strings::appendingPathComponent(thumbFolder(), digest.finishHex() + ".jpeg");
}

// Decodes the whole picture and scales it to fit thumbSize_ at the screen's scale. A file that
// cannot be read as an image gives null.
ns::Ref<ui::Image> TDImagePreviewerThumbGenerator::thumbForImageAtPath(const std::string& path) const {
    auto image = ui::Image::imageWithContentsOfFile(path);
    if (!image) return nullptr;
    auto scale = ui::Screen::mainScreen()->scale();
    return UIImageResize::scaledImageToSize(*image, thumbSize_, UIImageResize::AspectFit, ui::InterpolationQuality::Medium,
                                            scale);
}

// Gives the stored preview if there is one, otherwise makes it and tries to store it. thumbSize_
// is not part of the file name, so a preview made at one view size is also used at another.
ns::Ref<ui::Image> TDImagePreviewerThumbGenerator::thumbAtPath(const std::string& path) {
    if (path.empty()) return nullptr;
    std::string cache = thumbPathForImageAtPath(path);
    if (auto cached = ui::Image::imageWithContentsOfFile(cache)) return cached;
    auto thumb = thumbForImageAtPath(path);
    if (!thumb) return nullptr;
    auto& fm = ns::FileManager::defaultManager();
    if (fm.createDirectoryAtPath(thumbFolder(), true)) {
        auto data = ui::JPEGRepresentation(thumb, 1.0);
        // Written under a ".part" name and moved when complete, so that a reader does not find
        // half a JPEG under the final name. If storing fails, the preview is still returned and
        // will be made again next time.
        if (!data.empty()) fm.createFileAtPath(cache + ".part", data) && fm.moveItemAtPath(cache + ".part", cache);
    }
    return thumb;
}

// Call this while the picture still exists: the preview's name depends on the picture's size and
// date, which are gone once it is deleted.
void TDImagePreviewerThumbGenerator::removeThumbAtPath(const std::string& path) {
    ns::FileManager::defaultManager().removeItemAtPath(thumbPathForImageAtPath(path));
}

// Removes old previews, at most once per kCheckInterval across launches, since the date of the
// last check is kept in the user defaults.
void TDImagePreviewerThumbGenerator::releaseCaches() {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    auto last = defaults->objectForKey(kCheckDateKey);
    auto now = ns::Date::now();
    if (last.isDate()) {
        double age = now.timeIntervalSince(last.asDate());
        if (age < kCheckInterval) return;
    }
    // Stored before the work begins, so that another generator created meanwhile does not start a
    // second sweep.
    defaults->setObject(ns::Value(now), kCheckDateKey);
    std::string folder = thumbFolder();
    ns::dispatch::async(ns::dispatch::globalQueue(ns::dispatch::Priority::Low), [folder, now] {
        auto& fm = ns::FileManager::defaultManager();
        for (auto& name : fm.contentsOfDirectoryAtPath(folder)) {
            std::string path = ns::strings::appendingPathComponent(folder, name);
            auto date = fm.attributesOfItemAtPath(path)[ns::FileModificationDate];
            // Age counts from when the preview was written, not from when it was last shown;
            // thumbAtPath makes a removed one anew. An entry without a date is kept.
            if (date.isDate() && now.timeIntervalSince(date.asDate()) > kMaximumAge) fm.removeItemAtPath(path);
        }
    });
}

// --- viewer ---

TDImagePreviewer::TDImagePreviewer() : ui::ViewController("TDImagePreviewer") {}

TDImagePreviewer::~TDImagePreviewer() {
    // The run loop may hold a scheduled timer beyond the viewer's life, so dropping the reference
    // would not stop it.
    if (slideshowTimer_) slideshowTimer_->invalidate();
    // Cleared before the sheet is dismissed, so that no delegate call reaches a viewer that is
    // being destroyed.
    if (visibleActionSheet_) visibleActionSheet_->setDelegate({});
    if (visibleActionSheet_ && visibleActionSheet_->isVisible())
        visibleActionSheet_->dismissWithClickedButtonIndex(visibleActionSheet_->cancelButtonIndex(), false);
    // Token 0 means that no observer is registered.
    if (backgroundToken_) ns::NotificationCenter::defaultCenter().removeObserver(backgroundToken_);
}

ns::Ref<ui::NavigationController> TDImagePreviewer::makeNavigationController(const ns::Ref<TDImagePreviewer>& viewer) {
    return ns::make<TDImagePreviewerRotationNavigationController>(viewer);
}

void TDImagePreviewer::setItems(const std::vector<ns::Ref<ZeltoMediaItem>>& items) {
    items_ = items;
    // May be called before the view is loaded; the gallery then reads the list at its first
    // reload.
    if (galleryView_) galleryView_->reload();
    updateToolbarButtons();
}

unsigned TDImagePreviewer::currentIndex() const {
    // A negative page is raised to 0 first: cast as it is, -1 would become 4294967295.
    return galleryView_ ? static_cast<unsigned>(std::max(0, galleryView_->currentPage())) : initialIndex_;
}

void TDImagePreviewer::setCurrentIndex(unsigned index, bool animated) {
    // An index past the end is ignored, which lets nextClick pass the current index plus one
    // without a check of its own.
    if (index >= items_.size()) return;
    if (!galleryView_) {
        // Kept until viewWillAppear, which applies it once the gallery exists.
        initialIndex_ = index;
        return;
    }
    auto app = ui::Application::sharedApplication();
    // Touches are ignored while the page changes. UIKit counts these calls, so one begin must be
    // matched by exactly one end.
    app->beginIgnoringInteractionEvents();
    // Ends once, at the gallery's completion or at the time limit, whichever comes first.
    auto held = std::make_shared<bool>(true);
    // Both users of this closure get a copy, and the copies share held through the pointer; the
    // second to run finds it false and does nothing.
    auto release = [app, held] {
        if (!*held) return;
        *held = false;
        app->endIgnoringInteractionEvents();
    };
    // Without the time limit, a completion that fails to come would leave the whole application
    // without touches.
    ns::dispatch::after(kTouchBlockLimit, ns::dispatch::mainQueue(), release);
    galleryView_->setCurrentPage(static_cast<int>(index), animated, release);
    updateToolbarButtons();
}

void TDImagePreviewer::loadView() {
    auto frame = ui::Screen::mainScreen()->bounds();
    auto root = ns::make<ui::View>(frame);
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    galleryView_ = ns::make<BPGalleryView>(root->bounds());
    galleryView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->addSubview(galleryView_);
    setView(root);
}

void TDImagePreviewer::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The viewer can also be shown without a navigation controller; the bars are then left out.
    if (auto nav = navigationControllerRef()) {
        nav->navigationBar()->setBarStyle(ui::BarStyle::Black);
        nav->navigationBar()->setTranslucent(true);
        nav->setNavigationBarHidden(false);
        nav->toolbar()->setBarStyle(ui::BarStyle::BlackTranslucent);
        nav->toolbar()->setTranslucent(true);
        nav->setToolbarHidden(false);
        nav->view()->setBackgroundColor(ui::Color::blackColor());
    }
    // Set before the reload below, which needs the delegate to learn the pages.
    galleryView_->setDelegate(weakSelf<TDImagePreviewer>());
    galleryView_->setTransitionType(BPGalleryView::kTransitionPush);
    auto weak = weakSelf<TDImagePreviewer>();
    auto tap = ns::make<ui::TapGestureRecognizer>();
    // The closures hold the viewer weakly, since it owns the gallery that owns the recognizer; a
    // strong reference would form a cycle.
    tap->addTarget(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->tapOnScreen();
    }, "tapOnScreen:");
    galleryView_->addGestureRecognizer(tap);
    galleryView_->setBackgroundColor(ui::Color::clearColor());
    view()->setBackgroundColor(ui::Color::blackColor());
    backgroundToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationDidEnterBackgroundNotification, {}, [weak](const ns::Notification&) {
            if (auto s = weak.lock()) s->didEnterBackground();
        });
    // Created and given its size before the reload, because galleryView leaves out the preview
    // when there is no generator.
    thumbGenerator_ = ns::make<TDImagePreviewerThumbGenerator>();
    thumbGenerator_->setThumbSize(view()->bounds().size);
    galleryView_->reload();
    // Returns to the page noted by viewDidUnload when the view is loaded again.
    galleryView_->setCurrentPage(lastPageIndex_);
}

void TDImagePreviewer::viewDidLayoutSubviews() {
    if (!galleryView_) return;
    galleryView_->setFrame(view()->bounds());
    // After a rotation the new size applies to previews made from now on; stored ones are not
    // scaled again.
    if (thumbGenerator_) thumbGenerator_->setThumbSize(view()->bounds().size);
}

void TDImagePreviewer::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    auto weak = weakSelf<TDImagePreviewer>();
    // Builds one toolbar button whose action calls the given method. The weak reference and the
    // method pointer are captured by copy, as the action runs long after this function has
    // returned.
    auto item = [&](const char* image, const char* label, void (TDImagePreviewer::*m)()) {
        auto b = ns::make<ui::BarButtonItem>(ui::Image::imageNamed(image), ui::BarButtonItemStyle::Plain, nullptr,
                                             [weak, m](ns::Object*) {
                                                 if (auto s = weak.lock()) ((*s).*m)();
                                             });
        b->setAccessibilityLabel(label);
        return b;
    };
    backward_ = item("files/photoViewer/toolbar/backward", "Backward", &TDImagePreviewer::previousClick);
    play_ = item("files/photoViewer/toolbar/play", "Play", &TDImagePreviewer::playPauseClick);
    trash_ = item("files/photoViewer/toolbar/trash", "Trash", &TDImagePreviewer::removeClick);
    forward_ = item("files/photoViewer/toolbar/forward", "Forward", &TDImagePreviewer::nextClick);
    auto flexible = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FlexibleSpace);
    // The same flexible space sits in each gap, which spreads the four buttons evenly.
    setToolbarItems({backward_, flexible, play_, flexible, trash_, flexible, forward_});
    navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->doneClick();
        }));
    galleryView_->reload();
    // Applies an index chosen before the gallery existed; 0 leaves the gallery on the page it has.
    if (initialIndex_ != 0) setCurrentIndex(initialIndex_, false);
    // The earlier updates returned early for want of buttons; now that they exist, their states
    // are set.
    updateToolbarButtons();
}

void TDImagePreviewer::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    ui::Application::sharedApplication()->setStatusBarStyle(ui::StatusBarStyle::LightContent);
}

void TDImagePreviewer::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    stopSlideshow();
    auto app = ui::Application::sharedApplication();
    app->setStatusBarStyle(ui::StatusBarStyle::Default);
    // The status bar belongs to the whole application and may have been hidden together with the
    // viewer's bars.
    app->setStatusBarHidden(false);
}

void TDImagePreviewer::viewDidUnload() {
    if (backgroundToken_) ns::NotificationCenter::defaultCenter().removeObserver(backgroundToken_);
    // Back to 0, so that the destructor does not remove the observer a second time.
    backgroundToken_ = 0;
    thumbGenerator_.reset();
    // Read while the gallery still exists; the slideshow and the question are also ended before it
    // goes, as their handlers use it.
    if (galleryView_) lastPageIndex_ = galleryView_->currentPage();
    stopSlideshow();
    closeQuestion(false);
    galleryView_.reset();
    ui::ViewController::viewDidUnload();
}

int TDImagePreviewer::numberOfPagesInGalleryView(BPGalleryView&) { return static_cast<int>(items_.size()); }

ns::Ref<ui::View> TDImagePreviewer::galleryView(BPGalleryView&, int index) {
    // The negative test comes first, because the cast to an unsigned type would hide a negative
    // index.
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
    auto item = items_[static_cast<std::size_t>(index)];
    auto size = ui::ImageCodec::pixelSizeOfFile(item->path());
    // A file without a readable pixel size gets no page, which also keeps an empty size away from
    // the photo view.
    if (size.width < 0.1 || size.height < 0.1) return nullptr;
    auto page = ns::make<BPGalleryPhotoView>(ui::Rect(0, 0, size.width, size.height));
    // Runs on the calling thread: the first visit to a picture decodes and scales it, later ones
    // read the stored JPEG.
    if (thumbGenerator_) page->setThumbnailImage(thumbGenerator_->thumbAtPath(item->path()));
    page->setImageURL(item->pathURL());
    page->setSize(ui::Size(size.width, size.height));
    return page;
}

void TDImagePreviewer::galleryViewDidScroll(BPGalleryView&) {
    auto nav = navigationControllerRef();
    // Once the bars are hidden, further scrolling does not start the fade again.
    if (nav && !nav->navigationBar()->isHidden()) setHiddenBars(true, true);
    stopSlideshow();
}

void TDImagePreviewer::galleryViewDidSelectPageAtIndex(BPGalleryView&, int) { updateToolbarButtons(); }

void TDImagePreviewer::tapOnScreen() {
    auto nav = navigationControllerRef();
    // Toggles: visible bars report false, which is negated to true and hides them.
    if (nav) setHiddenBars(!nav->navigationBar()->isHidden(), true);
    stopSlideshow();
}

// Fades both bars and then sets their real hidden state. When hiding, they keep their place until
// the fade is over, so isHidden still answers false during those 0.3 seconds.
void TDImagePreviewer::setHiddenBars(bool hidden, bool animated) {
    auto nav = navigationControllerRef();
    if (!nav) return;
    auto app = ui::Application::sharedApplication();
    double alpha = hidden ? 0.0 : 1.0;
    auto bar = nav->navigationBar();
    auto tools = nav->toolbar();
    // Captures by copy, so the bars and the controller stay alive until the animation has ended,
    // even if the viewer is gone. It sets the final alpha again, which makes it complete for the
    // call without animation too.
    auto finish = [=] {
        bar->setAlpha(alpha);
        tools->setAlpha(alpha);
        nav->setNavigationBarHidden(hidden, false);
        nav->setToolbarHidden(hidden, false);
        app->setStatusBarHidden(hidden);
        auto f = bar->frame();
        bar->setFrame(ui::Rect(f.x(), 20.0, f.width(), f.height()));
    };
    if (!animated) {
        finish();
        return;
    }
    ui::View::animateWithDuration(
        0.3,
        [=] {
            bar->setAlpha(alpha);
            tools->setAlpha(alpha);
        },
        [finish](bool) { finish(); });
}

void TDImagePreviewer::updateToolbarButtons() {
    // The four buttons are made together in viewWillAppear, so testing one stands for them all.
    if (!backward_) return;
    // With 3 items, page 0 switches off backward, and page 2, where c + 1 is 3, switches off play
    // and forward.
    std::size_t n = items_.size(), c = currentIndex();
    backward_->setEnabled(c != 0);
    play_->setEnabled(n != c + 1);
    forward_->setEnabled(n != c + 1);
    trash_->setEnabled(n != 0);
}

// Returns true when a question was open and has now been cancelled. The button handlers then stop,
// so the first tap closes the question and does nothing else. Using the cancel index keeps
// willDismissWithButtonIndex from deleting.
bool TDImagePreviewer::closeQuestion(bool animated) {
    if (!visibleActionSheet_ || !visibleActionSheet_->isVisible()) return false;
    visibleActionSheet_->dismissWithClickedButtonIndex(visibleActionSheet_->cancelButtonIndex(), animated);
    return true;
}

void TDImagePreviewer::previousClick() {
    if (closeQuestion(true)) return;
    unsigned c = currentIndex();
    // The test guards the subtraction: the index is unsigned, and 0 - 1 would wrap to a huge
    // number.
    if (c > 0) setCurrentIndex(c - 1, true);
}

void TDImagePreviewer::nextClick() {
    if (closeQuestion(true)) return;
    setCurrentIndex(currentIndex() + 1, true);
}

void TDImagePreviewer::playPauseClick() {
    if (closeQuestion(true)) return;
    // A timer that exists means the slideshow is running; stopSlideshow resets it for that reason.
    if (slideshowTimer_) stopSlideshow();
    else startSlideshow();
}

void TDImagePreviewer::startSlideshow() {
    // An earlier timer is ended first, so that two do not turn pages side by side.
    if (slideshowTimer_) slideshowTimer_->invalidate();
    auto weak = weakSelf<TDImagePreviewer>();
    slideshowTimer_ = ns::Timer::scheduledTimer(kSlideshowInterval, true, [weak](ns::Timer&) {
        if (auto s = weak.lock()) s->slideshow();
    });
    auto nav = navigationControllerRef();
    if (nav && !nav->navigationBar()->isHidden()) setHiddenBars(true, true);
}

// Called from many places and does nothing when no slideshow runs.
void TDImagePreviewer::stopSlideshow() {
    if (!slideshowTimer_) return;
    slideshowTimer_->invalidate();
    slideshowTimer_.reset();
    updateToolbarButtons();
}

// One tick of the timer. With 3 pictures and a start on the first, two ticks show the second and
// third, and the third tick stops the show and brings the bars back.
void TDImagePreviewer::slideshow() {
    ns::assertMainThread();
    unsigned c = currentIndex();
    if (c + 1 < items_.size()) {
        setCurrentIndex(c + 1, true);
        return;
    }
    stopSlideshow();
    auto nav = navigationControllerRef();
    // Bars hidden by setHiddenBars have alpha 0 and visible ones 1, so the middle value tells them
    // apart.
    if (nav && nav->navigationBar()->alpha() < 0.5) setHiddenBars(false, true);
}

void TDImagePreviewer::removeClick() {
    // Stopped before the question appears, so that the timer does not turn the page the user is
    // asked about.
    stopSlideshow();
    if (items_.empty()) return;
    // A second tap on the trash button while the question is open closes it and does not ask
    // again.
    if (closeQuestion(true)) return;
    auto sheet = ns::make<ui::ActionSheet>("", weakSelf<TDImagePreviewer>(), text("Cancel"), text("Delete"));
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    // Kept so that the other buttons, unloading and the destructor can close the sheet.
    visibleActionSheet_ = sheet;
    sheet->showFromBarButtonItem(trash_, true);
}

void TDImagePreviewer::willDismissWithButtonIndex(ui::ActionSheet& sheet, int index) {
    // The cancel index, which closeQuestion also sends, does not match and leaves the picture
    // alone.
    if (index == sheet.destructiveButtonIndex()) deleteCurrent();
}

void TDImagePreviewer::didDismissWithButtonIndex(ui::ActionSheet& sheet, int) {
    // The comparison keeps a late call from an earlier sheet from dropping a newer one.
    if (visibleActionSheet_.get() == &sheet) visibleActionSheet_.reset();
}

void TDImagePreviewer::deleteCurrent() {
    std::size_t c = currentIndex();
    // Also covers an empty list, where the index is 0 and the size is 0.
    if (c >= items_.size()) return;
    auto item = items_[c];
    // Must come before the item is removed, because the preview's name is computed from the file's
    // size and date.
    if (thumbGenerator_) thumbGenerator_->removeThumbAtPath(item->path());
    item->remove(true);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(c));
    // With no picture left the viewer closes, and the gallery is not reloaded.
    if (items_.empty()) {
        dismissWithAnimation(true);
        return;
    }
    galleryView_->reload();
    // After deleting the last of 3 pictures, c is 2 and the size is 2, so page 1 is shown.
    // Otherwise the next picture has moved into the freed index.
    if (c >= items_.size()) galleryView_->setCurrentPage(static_cast<int>(items_.size() - 1));
    auto weak = weakSelf<TDImagePreviewer>();
    // Deferred to a later turn of the main queue, after the sheet's dismissal call has returned.
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        if (auto s = weak.lock()) s->updateToolbarButtons();
    });
}

void TDImagePreviewer::doneClick() {
    // The gallery may still scroll or ask for pages while the viewer slides away; without a
    // delegate those calls go nowhere.
    if (galleryView_) galleryView_->setDelegate({});
    dismissWithAnimation(true);
}

void TDImagePreviewer::dismissWithAnimation(bool animated) {
    ns::Ref<ui::ViewController> target = navigationControllerRef();
    // The navigation controller is what was presented when there is one; a viewer shown alone is
    // dismissed itself. Without a presenter nothing happens.
    if (!target) target = self<TDImagePreviewer>();
    if (auto presenter = target->presentingViewController()) presenter->dismissViewControllerAnimated(animated);
}

// The slideshow and the question are ended in either case; the viewer itself closes only when
// hideOnBackground_ is set. Nothing is animated, as the application is leaving the screen.
void TDImagePreviewer::didEnterBackground() {
    stopSlideshow();
    closeQuestion(false);
    if (hideOnBackground_) dismissWithAnimation(false);
}
