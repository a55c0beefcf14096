/*
 * Shows a grid of pictures and hands the tapped one to the delegate. The pictures come from the
 * delegate itself when it offers a count, otherwise from image files found in the engine's media
 * folders. reload starts the search: a detached thread walks the folders, and scanFinished puts
 * the paths into the table back on the main queue. In file mode the cells start with a spinner,
 * and queueThumbnail makes the small pictures in the background. imagesPerRow_ and rowHeight_
 * follow the orientation and shape the whole grid.
 */
#include "tageditor/ZeltoMediaLocalImagePickerViewController.h"

#include <cmath>
#include <thread>

#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/DirectoryEnumerator.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/Screen.h"
#include "uikit/TableViewCell.h"
#include "uikit/TapGestureRecognizer.h"

namespace {

std::string text(const char* key) { return ns::localized(key, "ZeltoMedia"); }

bool portraitOrientation(ui::InterfaceOrientation o) {
    return o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
}

// The larger of the portrait and landscape slot sides, in pixels, so one thumbnail size serves
// both. A 320 by 568 screen at scale 2 gives max(80, 94.7) * 2 = 189.3.
ui::Float thumbSide() {
    auto screen = ui::Screen::mainScreen();
    ui::Float w = screen->bounds().width(), h = screen->bounds().height();
    return std::max(std::min(w, h) / 4, std::max(w, h) / 6) * screen->scale();
}

} // namespace

__724872734_UIImageView::__724872734_UIImageView(const ui::Rect& frame) : ui::ImageView(frame) {
    activity_ = ns::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    activity_->setHidesWhenStopped(true);
    addSubview(activity_);
    activity_->setCenter(ui::Point(bounds().width() / 2, bounds().height() / 2));
}

// The slot shrinks after its creation, so the spinner has to be centred again: for a slot going
// from 80 to 76 the centre moves from 40 to 38.
void __724872734_UIImageView::layoutSubviews() {
    ui::ImageView::layoutSubviews();
    activity_->setCenter(ui::Point(bounds().width() / 2, bounds().height() / 2));
}

ZeltoMediaLocalImagePickerViewController::ZeltoMediaLocalImagePickerViewController() = default;

ZeltoMediaLocalImagePickerViewController::~ZeltoMediaLocalImagePickerViewController() {
    if (orientationToken_) ns::NotificationCenter::defaultCenter().removeObserver(orientationToken_);
}

// Worked out afresh on each call, so a delegate that has gone, or one that gives no count, drops
// the picker back to file mode.
bool ZeltoMediaLocalImagePickerViewController::isDelegateMode() const {
    auto d = delegate_.lock();
    return useFileDelegate_ && d && d->answersNumberOfItems();
}

void ZeltoMediaLocalImagePickerViewController::setDelegate(
    const ns::Weak<ZeltoMediaLocalImagePickerViewControllerDelegate>& d) {
    delegate_ = d;
    // Without a view there is nothing to refill yet; viewDidAppear reloads later.
    if (viewPtrOrNull()) reload();
}

unsigned ZeltoMediaLocalImagePickerViewController::imageCount() const {
    if (isDelegateMode()) {
        auto* self = const_cast<ZeltoMediaLocalImagePickerViewController*>(this);
        return delegate_.lock()->localImagePickerNeedsNumberOfItems(*self);
    }
    return static_cast<unsigned>(imagePaths_.size());
}

// In file mode this reads the whole file at once; the cells use queueThumbnail there instead. An
// index past the end gives null.
ns::Ref<ui::Image> ZeltoMediaLocalImagePickerViewController::imageThumbAtIndex(unsigned index) const {
    auto* self = const_cast<ZeltoMediaLocalImagePickerViewController*>(this);
    if (isDelegateMode()) return delegate_.lock()->localImagePickerNeedsImageThumbAtIndex(*self, index);
    return index < imagePaths_.size() ? ui::Image::imageWithContentsOfFile(imagePaths_[index]) : nullptr;
}

ns::Ref<ui::Image> ZeltoMediaLocalImagePickerViewController::imageAtIndex(unsigned index) const {
    auto* self = const_cast<ZeltoMediaLocalImagePickerViewController*>(this);
    if (isDelegateMode()) return delegate_.lock()->localImagePickerNeedsImageAtIndex(*self, index);
    return index < imagePaths_.size() ? ui::Image::imageWithContentsOfFile(imagePaths_[index]) : nullptr;
}

std::vector<std::string> ZeltoMediaLocalImagePickerViewController::scan(const std::set<std::string>& folders,
                                                                        const std::set<std::string>& skip) {
    static const std::set<std::string> kImages{"jpg", "jpeg", "png", "bmp", "tif"};
    std::vector<std::string> out;
    ns::FileManager fm;
    for (auto& folder : folders) {
        auto e = fm.enumeratorAtPath(folder);
        if (!e) continue;
        while (auto rel = e->nextObject()) {
            std::string path = ns::strings::appendingPathComponent(folder, *rel);
            bool dir = false;
            if (!fm.fileExistsAtPath(path, &dir) || dir) continue;
            std::string parent = ns::strings::lastPathComponent(ns::strings::deletingLastPathComponent(*rel));
            if (rel->find('/') != std::string::npos && skip.count(parent)) continue;
            if (kImages.count(ns::strings::lowercase(ns::strings::pathExtension(*rel)))) out.push_back(path);
        }
    }
    return out;
}

void ZeltoMediaLocalImagePickerViewController::reload() {
    imagePaths_.clear();
    if (isDelegateMode()) {
        if (tableView_) tableView_->reloadData();
        return;
    }
    // The running search will fill the list, so a second one, with another HUD and another block
    // on touches, is not started.
    if (isScanning_) return;
    isScanning_ = true;
    auto hud = ZeltoMediaHud::showHUDAddedTo(view(), false);
    hud->setMode(0);
    hud->show(false);
    hud_ = hud;
    // Needs exactly one matching end call. scanFinished makes it, or the last block of the search
    // if the controller has gone in the meantime, so no step on the way there may return early.
    ui::Application::sharedApplication()->beginIgnoringInteractionEvents();
    auto weak = weakSelf<ZeltoMediaLocalImagePickerViewController>();
    // The pause lets the main loop run, so the HUD can appear before the engine is asked. The
    // engine is called on the main queue; just the folder walk leaves it.
    ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weak] {
        auto engine = ZeltoMediaEngine::sharedEngine();
        auto folders = engine->mediaFolders();
        auto skip = engine->subFoldersToSkip();
        std::thread([weak, folders, skip] {
            auto found = scan(folders, skip);
            ns::dispatch::async(ns::dispatch::mainQueue(), [weak, found = std::move(found)]() mutable {
                if (auto s = weak.lock())
                    s->scanFinished(std::move(found));
                else
                    ui::Application::sharedApplication()->endIgnoringInteractionEvents();
            });
        }).detach();
    });
}

// Runs on the main queue. The alert for an empty result is shown once, so coming back to the
// screen with still no pictures stays quiet. isScanning_ falls last, which opens reload for the
// next search.
void ZeltoMediaLocalImagePickerViewController::scanFinished(std::vector<std::string> paths) {
    if (auto hud = std::dynamic_pointer_cast<ZeltoMediaHud>(hud_)) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(false);
    }
    hud_ = nullptr;
    imagePaths_ = std::move(paths);
    if (tableView_) tableView_->reloadData();
    if (imagePaths_.empty() && !noFilesAlertWasShown_) {
        auto alert = ns::make<ui::AlertView>(text("Sorry"), text("Images for cover artwork not found"),
                                             ns::Weak<ui::AlertViewDelegate>(), text("OK"));
        alert->show();
        noFilesAlertWasShown_ = true;
    }
    ui::Application::sharedApplication()->endIgnoringInteractionEvents();
    isScanning_ = false;
}

// Portrait gives 4 slots across the short side, landscape 6 across the long one: on 320 by 568, a
// side of 80 or 94.7. rowHeight_ is also the slots' width, so a row fills the screen. The reload
// is needed because the number of rows changes: 10 pictures take 3 rows or 2.
void ZeltoMediaLocalImagePickerViewController::adjustForOrientation(ui::InterfaceOrientation o) {
    auto screen = ui::Screen::mainScreen();
    ui::Float w = screen->bounds().width(), h = screen->bounds().height();
    if (portraitOrientation(o)) {
        imagesPerRow_ = 4;
        rowHeight_ = std::min(w, h) / 4;
    } else {
        imagesPerRow_ = 6;
        rowHeight_ = std::max(w, h) / 6;
    }
    if (tableView_) {
        tableView_->setRowHeight(rowHeight_);
        tableView_->reloadData();
    }
}

void ZeltoMediaLocalImagePickerViewController::adjust() {
    adjustForOrientation(ui::Application::sharedApplication()->statusBarOrientation());
}

void ZeltoMediaLocalImagePickerViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    adjust();
}

void ZeltoMediaLocalImagePickerViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // numberOfRowsInSection divides by this, so it gets a value before the table has its data
    // source.
    imagesPerRow_ = 4;
    auto root = view();
    root->setBackgroundColor(ui::Color::blackColor());
    ui::Float w = root->bounds().width(), h = root->bounds().height();
    toolbar_ = ns::make<ui::Toolbar>(ui::Rect(0, 0, w, 44));
    toolbar_->setBarStyle(ui::BarStyle::BlackTranslucent);
    toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleBottomMargin);
    auto weak = weakSelf<ZeltoMediaLocalImagePickerViewController>();
    toolbar_->setItems({ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel, nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->cancel();
    })});
    tableView_ = ns::make<ui::TableView>(ui::Rect(0, 44, w, h - 44), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableView_->setDelegate(weakSelf<ui::TableViewDelegate>());
    tableView_->setDataSource(weakSelf<ui::TableViewDataSource>());
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    root->addSubview(tableView_);
    root->addSubview(toolbar_);
    adjust();
    // The notification comes before the status bar turns, so the new orientation is taken from its
    // userInfo, with the status bar's own value as the fallback.
    orientationToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        weakSelf<ns::Object>(), ui::ApplicationWillChangeStatusBarOrientationNotification, ns::Value(),
        [weak](const ns::Notification& n) {
            auto s = weak.lock();
            if (!s) return;
            auto o = n.userInfo[ui::ApplicationStatusBarOrientationUserInfoKey];
            s->adjustForOrientation(o.isNull() ? ui::Application::sharedApplication()->statusBarOrientation()
                                               : static_cast<ui::InterfaceOrientation>(o.asInt()));
        });
    auto d = ui::Device::currentDevice();
    if (!d || d->systemVersionNumber() >= 7.0) {
        toolbar_->setBarStyle(ui::BarStyle::Default);
        root->setBackgroundColor(ui::Color::whiteColor());
        // From version 7 on the view reaches under the status bar, so toolbar and table move down
        // by its 20 points; the table then starts at 64.
        if (!ui::Application::sharedApplication()->isStatusBarHidden()) {
            toolbar_->setFrame(ui::Rect(0, 20, w, 44));
            tableView_->setFrame(ui::Rect(0, 64, w, h - 64));
        }
    }
}

void ZeltoMediaLocalImagePickerViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    reload();
}

// viewDidLoad builds the views and adds the observer again, so a kept observer would run beside
// the new one. With tableView_ null, a search that ends now stores its paths without touching a
// table.
void ZeltoMediaLocalImagePickerViewController::viewDidUnload() {
    tableView_ = nullptr;
    toolbar_ = nullptr;
    if (orientationToken_) ns::NotificationCenter::defaultCenter().removeObserver(orientationToken_);
    orientationToken_ = 0;
    ui::ViewController::viewDidUnload();
}

void ZeltoMediaLocalImagePickerViewController::cancel() {
    if (auto d = delegate_.lock()) d->localImagePickerDidFinishPicking(*this, nullptr);
    dismissViewControllerAnimated(true);
}

// The tag is the picture's index, set in cellForRowAtIndexPath. The full picture is loaded here,
// not the thumbnail; a null one reaches the delegate in the same form as a cancel.
void ZeltoMediaLocalImagePickerViewController::clicked(const ns::Ref<ui::View>& slot) {
    selectedIndex_ = static_cast<unsigned>(slot->tag());
    auto image = imageAtIndex(selectedIndex_);
    if (auto d = delegate_.lock()) d->localImagePickerDidFinishPicking(*this, image);
    dismissViewControllerAnimated(true);
}

// Rounds up: 10 pictures at 4 a row give 13 / 4 = 3 rows, and no pictures give 3 / 4 = 0.
int ZeltoMediaLocalImagePickerViewController::numberOfRowsInSection(ui::TableView&, int) {
    unsigned n = imageCount();
    return static_cast<int>((n + imagesPerRow_ - 1) / imagesPerRow_);
}

ns::Ref<ui::TableViewCell> ZeltoMediaLocalImagePickerViewController::cellForRowAtIndexPath(ui::TableView& tv,
                                                                                          const ns::IndexPath& ip) {
    auto cell = tv.dequeueReusableCellWithIdentifier("TEIPCell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "TEIPCell");
    cell->setBackgroundColor(ui::Color::clearColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // A reused cell still carries the slots of its former row. They are replaced, not refilled, so
    // a thumbnail finished late for an old slot cannot appear in the new row. The loop runs over a
    // copy because removing changes the list.
    for (auto& sub : std::vector<ns::Ref<ui::View>>(cell->contentView()->subviews()))
        if (dynamic_cast<__724872734_UIImageView*>(sub.get())) sub->removeFromSuperview();
    unsigned count = imageCount();
    bool delegateMode = isDelegateMode();
    auto weak = weakSelf<ZeltoMediaLocalImagePickerViewController>();
    for (unsigned i = 0; i < imagesPerRow_; ++i) {
        auto slot = ns::make<__724872734_UIImageView>(ui::Rect(0, 0, rowHeight_, rowHeight_));
        slot->setCenter(ui::Point(i * rowHeight_ + rowHeight_ / 2, rowHeight_ / 2));
        slot->setContentMode(ui::ViewContentMode::ScaleAspectFill);
        slot->setClipsToBounds(true);
        // The slot owns the recognizer and so its block; a strong reference back to the slot would
        // keep both alive.
        std::weak_ptr<ui::View> weakSlot = slot;
        slot->addGestureRecognizer(ns::make<ui::TapGestureRecognizer>(nullptr, [weak, weakSlot](ns::Object*) {
            auto s = weak.lock();
            auto v = weakSlot.lock();
            if (s && v) s->clicked(v);
        }, "clicked:"));
        cell->contentView()->addSubview(slot);
        unsigned n = static_cast<unsigned>(ip.row()) * imagesPerRow_ + i;
        auto c = slot->center();
        // Shrinking the bounds around the same centre leaves 2 points free on each side, so
        // neighbours are 4 apart.
        slot->setBounds(ui::Rect(0, 0, rowHeight_ - 4, rowHeight_ - 4));
        slot->setCenter(c);
        slot->setTag(static_cast<int>(n));
        // The last row can have places left over: with 10 pictures at 4 a row, slots 10 and 11
        // stay empty and ignore taps.
        if (n < count) {
            slot->setUserInteractionEnabled(true);
            slot->layer()->setBorderWidth(1);
            slot->layer()->setBorderColor(ui::Color::grayColor());
            if (delegateMode) {
                slot->setImage(imageThumbAtIndex(n));
            } else {
                slot->setImage(nullptr);
                slot->activity()->startAnimating();
                queueThumbnail(ip, n, slot);
            }
        } else {
            slot->setUserInteractionEnabled(false);
            slot->layer()->setBorderWidth(0);
            slot->setImage(nullptr);
        }
    }
    return cell;
}

// Each request for an index stores a fresh token, and just the newest goes on to the slow work; an
// older one finds another token and gives up. The block takes its own copies of the path and of
// the pointers to map and lock, since reload may clear imagePaths_ meanwhile.
void ZeltoMediaLocalImagePickerViewController::queueThumbnail(const ns::IndexPath& ip, unsigned n,
                                                              const ns::Ref<__724872734_UIImageView>& slot) {
    char key[16];
    std::snprintf(key, sizeof key, "%x", n);
    std::string token = ZeltoMediaUtils::uniqueString();
    {
        std::lock_guard<std::mutex> lock(*queuedLock_);
        (*queuedTasks_)[key] = token;
    }
    std::string path = n < imagePaths_.size() ? imagePaths_[n] : std::string();
    auto weak = weakSelf<ZeltoMediaLocalImagePickerViewController>();
    std::weak_ptr<__724872734_UIImageView> weakSlot = slot;
    auto tasks = queuedTasks_;
    auto lockRef = queuedLock_;
    ui::Float side = thumbSide();
    std::string k = key;
    ns::dispatch::async(ns::dispatch::globalQueue(ns::dispatch::Priority::High), [=] {
        bool visible = false;
        // The table is asked on the main queue, and waiting for the answer lets visible be filled
        // by reference. The outer block has to run on another queue, because the main queue
        // waiting for itself would deadlock.
        ns::dispatch::sync(ns::dispatch::mainQueue(), [&] {
            auto s = weak.lock();
            if (!s || !s->tableView_) return;
            auto rows = s->tableView_->indexPathsForVisibleRows();
            visible = std::find(rows.begin(), rows.end(), ip) != rows.end();
        });
        bool current;
        {
            std::lock_guard<std::mutex> lock(*lockRef);
            auto it = tasks->find(k);
            current = it != tasks->end() && it->second == token;
        }
        // Rows scrolled away cost no decoding; when they come back, cellForRowAtIndexPath makes
        // new slots and new requests.
        if (!visible || !current) return;
        auto image = ui::Image::imageWithContentsOfFile(path);
        auto thumb = squareThumbnailForImage(image, side / ui::Screen::mainScreen()->scale());
        ns::dispatch::async(ns::dispatch::mainQueue(), [weakSlot, thumb] {
            if (auto v = weakSlot.lock()) {
                v->activity()->stopAnimating();
                v->setImage(thumb);
            }
        });
    });
}

// A picture fitting in t by t comes back as it is, whatever its shape. A larger one is cut to its
// middle square and then scaled down to floor(t). A shorter edge below t is not enlarged: 1000 by
// 50 with t = 80 ends as 50 by 50.
ns::Ref<ui::Image> ZeltoMediaLocalImagePickerViewController::squareThumbnailForImage(const ns::Ref<ui::Image>& image,
                                                                                   ui::Float t) {
    if (!image) return nullptr;
    auto size = image->size();
    if (size.width <= t && size.height <= t) return image;
    ui::Float scale = ui::Screen::mainScreen()->scale();
    // Above 2000 on either side the picture is not scaled; the placeholder is drawn instead, or
    // nothing if that is missing.
    if (size.width > 2000 || size.height > 2000) {
        auto placeholder = ui::Image::imageNamed("zeltomedia/perking");
        ui::beginImageContext(ui::Size(100, 100), false, scale);
        if (placeholder) placeholder->drawInRect(ui::Rect(0, 0, 100, 100));
        auto out = ui::imageFromCurrentImageContext();
        ui::endImageContext();
        return out;
    }
    ui::Float s = std::floor(std::min(size.width, size.height));
    ns::Ref<ui::Image> square = image;
    if (!(std::abs(size.width - s) < 0.01 && std::abs(size.height - s) < 0.01)) {
        ui::beginImageContext(ui::Size(s, s), false, 1);
        ui::Float k = s / std::min(size.width, size.height);
        ui::Float w = size.width * k, h = size.height * k;
        // The negative origin pushes the surplus out of the context: 1600 by 1200 gives s = 1200
        // and is drawn at x = -200, which keeps the middle 1200.
        image->drawInRect(ui::Rect((s - w) / 2, (s - h) / 2, w, h));
        square = ui::imageFromCurrentImageContext();
        ui::endImageContext();
    }
    if (s < t) return square;
    ui::Float side = std::floor(t);
    ui::beginImageContext(ui::Size(side, side), false, 1);
    square->drawInRect(ui::Rect(0, 0, side, side));
    auto out = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return out;
}
