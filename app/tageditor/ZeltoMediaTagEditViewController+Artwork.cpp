// The artwork button, its menu and the sources of a new cover.
#include <thread>

#include "core/widgets/ZeltoMediaActionSheet.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtwork.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "system/PhotoAlbum.h"
#include "core/BPUtils.h"
#include "tageditor/ZeltoMediaArtworkCropViewController.h"
#include "tageditor/ZeltoMediaLocalImagePickerViewController.h"
#include "tageditor/ZeltoMediaTagEditViewController.h"
#include "uikit/AlertView.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Pasteboard.h"
#include "uikit/Screen.h"
#include "uikit/Label.h"

namespace {

constexpr int kNoteTag = 999;

std::string text(const char* key) { return ns::localized(key, "ZeltoMedia"); }

// An absent device counts as iOS 7 or later here, while isPad() answers false without one.
bool isIOS7() {
    auto d = ui::Device::currentDevice();
    return !d || d->systemVersionNumber() >= 7.0;
}

bool isPad() {
    auto d = ui::Device::currentDevice();
    return d && d->userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
}

ns::Ref<ns::Object> cdObject(const ns::Ref<ns::Object>& o) { return o; }

// An object that is neither an item nor an album gives empty bytes, which
// showExistingCoversPicker() treats as having no artwork.
ns::Bytes artworkDataOf(const ns::Ref<ns::Object>& o) {
    if (auto item = std::dynamic_pointer_cast<ZeltoMediaItem>(o)) return item->artwork();
    if (auto album = std::dynamic_pointer_cast<ZeltoMediaAlbum>(o)) return album->artwork();
    return {};
}

void showError(const std::string& message) {
    auto alert = ns::make<ui::AlertView>("", message, ns::Weak<ui::AlertViewDelegate>(), text("OK"));
    alert->show();
}

// Picks from the saved-photos album through the grid picker: the platform's
// photo picker is not part of this system.
class CameraRollSource : public ns::Object, public ZeltoMediaLocalImagePickerViewControllerDelegate {
public:
    // The list is taken once, without videos, so an index means the same picture in the count, the
    // image, the thumbnail and the final pick, even if the album changes while the grid is open.
    explicit CameraRollSource(ns::Weak<ZeltoMediaTagEditViewController> editor) : editor_(std::move(editor)) {
        for (auto& a : sys::PhotoAlbum::sharedAlbum()->assets())
            if (!a.isVideo) assets_.push_back(a);
    }
    bool answersNumberOfItems() const override { return true; }
    unsigned localImagePickerNeedsNumberOfItems(ZeltoMediaLocalImagePickerViewController&) override {
        return static_cast<unsigned>(assets_.size());
    }
    ns::Ref<ui::Image> localImagePickerNeedsImageAtIndex(ZeltoMediaLocalImagePickerViewController&, unsigned i) override {
        return i < assets_.size() ? ui::Image::imageWithContentsOfFile(assets_[i].path) : nullptr;
    }
    ns::Ref<ui::Image> localImagePickerNeedsImageThumbAtIndex(ZeltoMediaLocalImagePickerViewController& p,
                                                              unsigned i) override {
        // The whole picture is loaded first and then reduced to a square thumbnail of 160.
        auto image = localImagePickerNeedsImageAtIndex(p, i);
        return image ? ZeltoMediaLocalImagePickerViewController::squareThumbnailForImage(image, 160) : nullptr;
    }
    void localImagePickerDidFinishPicking(ZeltoMediaLocalImagePickerViewController& p,
                                          const ns::Ref<ui::Image>& image) override {
        auto editor = editor_.lock();
        if (!editor) return;
        unsigned i = p.selectedIndex();
        // A null image is how the grid reports that nothing was picked.
        if (!image) {
            editor->cameraRollCancelled();
            return;
        }
        // An index outside the list gives a null URL, and cameraRollPicked() then leaves the
        // reference URL out of its info.
        editor->cameraRollPicked(image, i < assets_.size() ? ns::Value(assets_[i].URL) : ns::Value());
    }

private:
    // Weak because the editor owns this source through cameraRollSource_; a strong reference back
    // would keep both alive.
    ns::Weak<ZeltoMediaTagEditViewController> editor_;
    std::vector<sys::PhotoAlbum::Asset> assets_;
};

} // namespace

// Fits the image inside the box with its proportions kept. For a 400 x 200 image in a 100 x 100
// box the box ratio 1 is below the image ratio 2, so the width decides and the result is 100 x 50;
// a 200 x 400 image gives 50 x 100. A zero side returns 0 x 0 before any division.
ui::Size ZeltoMediaTagEditViewController::fitSize(ui::Size image, ui::Size box) {
    if (image.width == 0 || image.height == 0 || box.width == 0 || box.height == 0) return ui::Size(0, 0);
    if (box.width / box.height >= image.width / image.height)
        return ui::Size(image.width * box.height / image.height, box.height);
    return ui::Size(box.width, image.height * box.width / image.width);
}

// A null image means no cover. The cover, the tag entry and the button are brought into line
// before updateData() runs, so it sees them in agreement.
void ZeltoMediaTagEditViewController::setCover(const ns::Ref<ui::Image>& image) {
    undecodableArtwork_ = false;
    if (image) {
        coverDeleted_ = false;
        cover_ = image;
        // The removal flag concerns only the editing of several albums; for other edits it stays
        // as it was.
        if (isMultiEdit() && kind() == Kind::Album) removeCoverFromAlbums_ = false;
        (*tags_)["artwork"] = ns::Value(ns::Ref<ns::Object>(image));
    } else {
        cover_ = nullptr;
        if (isMultiEdit() && kind() == Kind::Album) removeCoverFromAlbums_ = true;
        tags_->erase("artwork");
    }
    // This also refreshes coverPresent_, which the menu and the note about several covers read.
    drawCoverButton(image);
    updateData();
}

void ZeltoMediaTagEditViewController::drawCoverButton(const ns::Ref<ui::Image>& image) {
    ui::Float scale = ui::Screen::mainScreen()->scale();
    // Without a button there is nothing to draw, but the flag must still follow the cover.
    if (!artworkView_) {
        coverPresent_ = image != nullptr;
        return;
    }
    ui::Size button = artworkView_->bounds().size;
    if (image) {
        // Image sizes are in points, so they are multiplied by the scale to compare them with the
        // button's pixels.
        ui::Size px(image->size().width * image->scale(), image->size().height * image->scale());
        ui::Float shorter = std::min(px.width, px.height);
        // The side is the smaller of the picture's shorter side and the button's width in pixels,
        // so a small picture isn't enlarged in this pass.
        int side = int(std::min(shorter, ui::Float(int(button.width * scale))));
        ns::Ref<ui::Image> square = image;
        bool isSquare = std::abs(px.width - px.height) < 0.01;
        // A square picture that already fits is used as it is, and a side of 0 skips the crop so
        // that no empty context is opened.
        if (!(px.width <= side && px.height <= side && isSquare) && side > 0) {
            ui::beginImageContext(ui::Size(side, side), false, 1);
            // Scales the shorter side to fill the square and centres the rest, which crops it. A
            // 1200 x 800 picture on a 100-point button at scale 2 gives side 200 and k 0.25, so it
            // is drawn 300 x 200 at x -50 and loses 50 pixels on the left and right.
            ui::Float k = side / shorter;
            ui::Float w = px.width * k, h = px.height * k;
            image->drawInRect(ui::Rect((side - w) / 2, (side - h) / 2, w, h));
            square = ui::imageFromCurrentImageContext();
            ui::endImageContext();
        }
        // The second pass centres the square on a canvas of the button's own size. On a 120 x 100
        // button a square is drawn 100 x 100 at x 10, with the strips beside it left transparent.
        ui::Size fitted = fitSize(square->size(), button);
        ui::beginImageContext(button, false, scale);
        square->drawInRect(ui::Rect((button.width - fitted.width) / 2, (button.height - fitted.height) / 2, fitted.width,
                                    fitted.height));
        auto picture = ui::imageFromCurrentImageContext();
        ui::endImageContext();
        artworkView_->setBackgroundImage(picture);
        artworkView_->setTitle("");
        coverPresent_ = true;
    } else {
        artworkView_->setTitle(text("Edit"));
        auto placeholder = ui::Image::imageNamed("zeltomedia/noalbumcover");
        ui::Size size = placeholder ? placeholder->size() : button;
        ui::beginImageContext(size, false, scale);
        // The placeholder is shifted up by 15 percent and a grey band covers the lowest 30
        // percent. At a height of 100 the picture spans -15 to 85 and the band 70 to 100, so the
        // band hides the picture's lower edge.
        if (placeholder) placeholder->drawInRect(ui::Rect(0, -size.height * 0.15, size.width, size.height));
        auto ctx = ui::currentContext();
        ctx->setFillColor(isIOS7() ? ui::Color::lightGrayColor() : ui::Color::darkGrayColor());
        ctx->fillRect(ui::Rect(0, size.height * 0.7, size.width, size.height * 0.3));
        auto picture = ui::imageFromCurrentImageContext();
        ui::endImageContext();
        artworkView_->setBackgroundImage(picture);
        coverPresent_ = false;
    }
}

void ZeltoMediaTagEditViewController::updateSeveralCoversNote() {
    if (!artworkView_) return;
    // The note is found again by its tag, so repeated calls neither add a second one nor need a
    // member to remember it.
    auto note = artworkView_->viewWithTag(kNoteTag);
    // The note is wanted only while the covers differ, none has been chosen and the albums aren't
    // marked to lose theirs.
    bool wanted = severalCovers_ && !coverPresent_ && !removeCoverFromAlbums_;
    if (wanted && !note) {
        auto b = artworkView_->bounds();
        // A label: the note is never edited or scrolled.
        auto tv = ns::make<ui::Label>(ui::Rect(0, 0, b.width(), b.height() * 2 / 3));
        tv->setTag(kNoteTag);
        // Touches have to reach the button underneath, so the label takes none.
        tv->setUserInteractionEnabled(false);
        tv->setNumberOfLines(0);
        tv->setFont(ui::Font::systemFontOfSize(12));
        tv->setTextColor(ui::Color::blackColor());
        tv->setTextAlignment(ui::TextAlignment::Center);
        tv->setBackgroundColor(ui::Color::clearColor());
        tv->setAutoresizingMask(ui::ViewAutoresizingFlexibleBottomMargin);
        tv->setText(text("Several Covers"));
        artworkView_->addSubview(tv);
    } else if (!wanted && note) {
        note->removeFromSuperview();
    }
}

// --- the menu ---

void ZeltoMediaTagEditViewController::artworkAction(const ns::Ref<ui::Button>& button) {
    // The positions are reset on each opening, otherwise an entry that isn't offered this time
    // would keep its number from the last menu.
    menu_ = MenuIndexes();
    bool multi = isMultiEdit();
    // When several objects have different covers there is artwork to delete or choose from,
    // although no single cover is present.
    bool withArtwork = coverPresent_ || (multi && severalCovers_);
    bool pasteImage = ui::Pasteboard::generalPasteboard()->image() != nullptr;
    std::vector<std::string> others;
    int next = 0;
    if (withArtwork) menu_.deleteIndex = next++;
    // Numbers follow the order of adding, after Delete if it is offered. For a single object with
    // a cover and an image on the pasteboard they are Delete 0, Camera Roll 1, Files 2, Paste 3,
    // Copy 4 and Save 5; with neither, Camera Roll is 0 and Files 1.
    auto add = [&](const char* title, int& index) {
        others.push_back(text(title));
        index = next++;
    };
    add("Choose from Camera Roll", menu_.cameraRoll);
    add("Choose from Files", menu_.localFiles);
    if (withArtwork && multi) add("Choose from existing", menu_.existing);
    if (pasteImage) add("Paste", menu_.paste);
    // Copy and Save act on one cover, so they are offered only when a single object is edited.
    if (withArtwork && !multi) {
        add("Copy", menu_.copy);
        add("Save to Camera Roll", menu_.saveTo);
    }
    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    std::weak_ptr<ui::Button> weakButton = button;
    auto init = [weak, weakButton](ZeltoMediaActionSheet& sheet) {
        sheet.setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
        // The positions as the sheet placed its buttons.
        if (auto s = weak.lock()) {
            // Titles are compared in their localized form, as they were added. A title the sheet
            // lacks gives -1, which can't be chosen because artworkMenuClicked() drops negative
            // numbers.
            auto find = [&](const char* title) {
                for (int i = 0; i < sheet.numberOfButtons(); ++i)
                    if (sheet.buttonTitleAtIndex(i) == text(title)) return i;
                return -1;
            };
            auto& m = s->menu_;
            if (m.deleteIndex >= 0) m.deleteIndex = find("Delete Artwork");
            if (m.cameraRoll >= 0) m.cameraRoll = find("Choose from Camera Roll");
            if (m.localFiles >= 0) m.localFiles = find("Choose from Files");
            if (m.existing >= 0) m.existing = find("Choose from existing");
            if (m.paste >= 0) m.paste = find("Paste");
            if (m.copy >= 0) m.copy = find("Copy");
            if (m.saveTo >= 0) m.saveTo = find("Save to Camera Roll");
        }
        if (!isPad()) return;
        // On a pad the sheet is anchored to the button's rectangle, so a rotation builds the menu
        // again at the new place. The weak references keep the callback from prolonging the life
        // of the editor or the button.
        sheet.setOrientationDidChangeCallback([weak, weakButton] {
            auto s = weak.lock();
            auto b = weakButton.lock();
            if (s && b) s->artworkAction(b);
        });
    };
    auto callback = [weak](ZeltoMediaActionSheet& sheet, int index) {
        // Cancel has a button number of its own, so it is turned into -1 before it is compared
        // with the menu's positions.
        if (index == sheet.cancelButtonIndex()) index = -1;
        if (auto s = weak.lock()) {
            // The sheet is let go before the action runs, so an action that presents something
            // else finds no menu recorded.
            s->artworkSheet_ = nullptr;
            s->artworkMenuClicked(index);
        }
    };
    auto destructive = withArtwork ? std::optional<std::string>(text("Delete Artwork")) : std::nullopt;
    // The pad form needs a button to point at; without one the sheet is shown in the whole view.
    if (isPad() && button)
        artworkSheet_ = ZeltoMediaActionSheet::showFromRect(button->bounds(), button, true, "", init, callback,
                                                            text("Cancel"), destructive, others);
    else
        artworkSheet_ = ZeltoMediaActionSheet::showInView(view(), "", init, callback, text("Cancel"), destructive, others);
}

void ZeltoMediaTagEditViewController::artworkMenuClicked(int index) {
    if (index < 0) return;
    if (index == menu_.deleteIndex) {
        setCover(nullptr);
        // setCover() clears this flag for a new image but doesn't set it for a null one, so a
        // deletion by the user is recorded here.
        coverDeleted_ = true;
        someThingWasModified_ = true;
    } else if (index == menu_.cameraRoll) {
        showPicker();
    } else if (index == menu_.localFiles) {
        showFilePicker();
    } else if (index == menu_.existing) {
        showExistingCoversPicker();
    } else if (index == menu_.copy) {
        if (cover_) ui::Pasteboard::generalPasteboard()->setImage(cover_);
    } else if (index == menu_.paste) {
        // The pasteboard is read again because its contents may have changed since the menu was
        // built.
        if (auto image = ui::Pasteboard::generalPasteboard()->image()) {
            setCover(image);
            someThingWasModified_ = true;
        }
    } else if (index == menu_.saveTo) {
        auto cover = getCover();
        if (!cover) return;
        auto hud = ZeltoMediaHud::showHUDAddedTo(view(), true);
        // Saving finishes later, and the weak reference lets the completion cope with a progress
        // view that has gone by then.
        std::weak_ptr<ZeltoMediaHud> weakHud = hud;
        sys::ImageWriteToSavedPhotosAlbum(cover, [weakHud](const ns::Error* error) {
            if (auto h = weakHud.lock()) {
                h->setRemoveFromSuperViewOnHide(true);
                h->hide(true);
            }
            if (error) showError(error->localizedDescription());
        });
    }
}

void ZeltoMediaTagEditViewController::showPicker() {
    auto source = ns::make<CameraRollSource>(weakSelf<ZeltoMediaTagEditViewController>());
    // The member keeps the source beyond the end of this method; imagePicked() releases it.
    cameraRollSource_ = source;
    auto picker = ns::make<ZeltoMediaLocalImagePickerViewController>();
    picker->setUseFileDelegate(true);
    picker->setDelegate(std::static_pointer_cast<ZeltoMediaLocalImagePickerViewControllerDelegate>(source));
    if (isPad()) {
        // An earlier popover is dismissed before its reference is replaced, so no two are up at
        // once.
        if (photorollPopover_) photorollPopover_->dismissPopoverAnimated(false);
        photorollPopover_ = ns::make<ui::PopoverController>(picker);
        photorollPopover_->setDelegate(weakSelf<ui::PopoverControllerDelegate>());
        // The popover needs the button's rectangle in the coordinates of the editor's view;
        // without a button an empty rectangle stands in.
        ui::Rect from = artworkView_ ? artworkView_->convertRectToView(artworkView_->bounds(), view().get()) : ui::Rect();
        photorollPopover_->presentPopoverFromRect(from, view(), ui::PopoverArrowDirectionAny, true);
        return;
    }
    if (BPUtils::isIOS7AndLater()) {
        auto app = ui::Application::sharedApplication();
        // The style is saved before it is changed, and cameraRollCropped() and
        // cameraRollCancelled() put it back. The popover path returns earlier and doesn't touch
        // the status bar.
        originalImagePickerControllerStatusBarStyle_ = app->statusBarStyle();
        app->setStatusBarStyle(ui::StatusBarStyle::Default);
    }
    presentViewController(picker, true);
}

void ZeltoMediaTagEditViewController::cameraRollPicked(const ns::Ref<ui::Image>& image, const ns::Value& referenceURL) {
    // Editing allowed: the pick is cropped to a square before it is used.
    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    // The closure holds its own references to the image and the URL, so the crop step doesn't
    // depend on the grid or its source. Both callbacks reach the editor weakly and do nothing if
    // it has gone.
    auto crop = ns::make<ZeltoMediaArtworkCropViewController>(
        image,
        [weak, image, referenceURL](const ns::Ref<ui::Image>& edited, const ui::Rect& rect) {
            auto e = weak.lock();
            if (!e) return;
            ns::Value::Dictionary info;
            info["UIImagePickerControllerOriginalImage"] = ns::Value(ns::Ref<ns::Object>(image));
            // Without an edited image the entry is left out, and imagePicked() falls back to the
            // original.
            if (edited) info["UIImagePickerControllerEditedImage"] = ns::Value(ns::Ref<ns::Object>(edited));
            info["UIImagePickerControllerCropRect"] =
                ns::Value(ns::Value::Array{ns::Value(rect.x()), ns::Value(rect.y()), ns::Value(rect.width()),
                                           ns::Value(rect.height())});
            if (!referenceURL.isNull()) info["UIImagePickerControllerReferenceURL"] = referenceURL;
            e->cameraRollCropped(info);
        },
        [weak] {
            if (auto e = weak.lock()) e->cameraRollCancelled();
        });
    // In a popover the crop step takes the grid's place in the same popover, so nothing is
    // dismissed or presented.
    if (photorollPopover_) {
        photorollPopover_->setPopoverContentSize(crop->contentSizeForViewInPopover(), true);
        photorollPopover_->setContentViewController(crop, true);
        return;
    }
    // The grid gives way at once (its own dismissal then finds nothing to do) and the crop step comes up.
    if (presentedViewController()) dismissViewControllerAnimated(false);
    presentViewController(crop, true);
}

void ZeltoMediaTagEditViewController::cameraRollCropped(const ns::Value::Dictionary& info) {
    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    ns::Value v(info);
    // The pick is used once the picker has gone.
    ns::dispatch::after(1.2, ns::dispatch::mainQueue(), [weak, v] {
        // If the editor is closed within the 1.2 seconds the pick is dropped.
        if (auto e = weak.lock()) e->imagePicked(v);
    });
    if (photorollPopover_) {
        // The member is emptied before the dismissal, so a dismissal notice that arrives during it
        // finds no match in popoverControllerDidDismissPopover().
        auto popover = std::move(photorollPopover_);
        photorollPopover_ = nullptr;
        popover->dismissPopoverAnimated(true);
        return;
    }
    dismissViewControllerAnimated(true);
    if (BPUtils::isIOS7AndLater())
        ui::Application::sharedApplication()->setStatusBarStyle(originalImagePickerControllerStatusBarStyle_);
}

void ZeltoMediaTagEditViewController::cameraRollCancelled() {
    // One cancel path serves both the grid and the crop step, since in a popover either of them is
    // closed with it.
    if (photorollPopover_) {
        auto popover = std::move(photorollPopover_);
        photorollPopover_ = nullptr;
        popover->dismissPopoverAnimated(true);
        return;
    }
    // The grid dismisses itself; the crop step is dismissed here.
    if (presentedViewController()) dismissViewControllerAnimated(true);
    if (BPUtils::isIOS7AndLater())
        ui::Application::sharedApplication()->setStatusBarStyle(originalImagePickerControllerStatusBarStyle_);
}

void ZeltoMediaTagEditViewController::popoverControllerDidDismissPopover(ui::PopoverController& popover) {
    // The comparison keeps a late notice from an older popover from clearing the reference to a
    // newer one.
    if (photorollPopover_.get() == &popover) photorollPopover_ = nullptr;
}

void ZeltoMediaTagEditViewController::showFilePicker() {
    auto picker = ns::make<ZeltoMediaLocalImagePickerViewController>();
    picker->setUseFileDelegate(false);
    picker->setDelegate(weakSelf<ZeltoMediaLocalImagePickerViewControllerDelegate>());
    presentViewController(picker, true);
}

void ZeltoMediaTagEditViewController::showProgress(bool animated) {
    progress_ = ZeltoMediaHud::showHUDAddedTo(view(), animated);
}

void ZeltoMediaTagEditViewController::hideProgress() {
    // progress_ is held under a more general type, hence the cast; when it is null the hiding is
    // skipped, so an extra call does no harm.
    if (auto hud = std::dynamic_pointer_cast<ZeltoMediaHud>(progress_)) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(false);
    }
    progress_ = nullptr;
}

std::string ZeltoMediaTagEditViewController::thumbCachePathForObject(const ns::Ref<ns::Object>& object) const {
    std::string name;
    if (auto mo = std::dynamic_pointer_cast<cd::ManagedObject>(object); mo && mo->objectID())
        name = mo->objectID()->URIRepresentation();
    for (auto& c : name)
        if (c == '/' || c == ':') c = '_';
    return ns::strings::appendingPathComponent(thumbsCachePath_, name + ".png");
}

void ZeltoMediaTagEditViewController::showExistingCoversPicker() {
    showProgress(false);
    // Calls to begin and end ignoring events are counted, so each way out of the block below must
    // end it exactly once.
    ui::Application::sharedApplication()->beginIgnoringInteractionEvents();
    itemsHavingArtwork_.clear();
    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    // The work is queued and not done at once, so the progress view can appear before the main
    // thread is busy with the covers.
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        auto s = weak.lock();
        if (!s) {
            // The editor has gone, but the touches it blocked belong to the whole application and
            // must still be released.
            ui::Application::sharedApplication()->endIgnoringInteractionEvents();
            return;
        }
        // Objects without artwork are left out, and positions in this shorter list are the indexes
        // the picker later asks for.
        for (auto& o : s->multiItems_)
            if (!artworkDataOf(o).empty()) s->itemsHavingArtwork_.push_back(cdObject(o));
        ns::FileManager::defaultManager().createDirectoryAtPath(s->thumbsCachePath_, true);
        auto screen = ui::Screen::mainScreen();
        // A thumbnail box is a quarter of the screen's shorter side: 80 points on a 320 x 480
        // screen, where a 400 x 300 cover becomes 80 x 60.
        ui::Float side = std::min(screen->bounds().width(), screen->bounds().height()) / 4;
        for (auto& o : s->itemsHavingArtwork_) {
            auto image = ui::Image::imageWithData(artworkDataOf(o));
            // A cover that can't be decoded gets no thumbnail file but keeps its place in the
            // list, so the indexes of the others don't shift.
            if (image) {
                ui::Size fitted = fitSize(image->size(), ui::Size(side, side));
                ui::beginImageContext(fitted, false, screen->scale());
                image->drawInRect(ui::Rect(0, 0, fitted.width, fitted.height));
                auto thumb = ui::imageFromCurrentImageContext();
                ui::endImageContext();
                if (thumb)
                    ns::FileManager::defaultManager().createFileAtPath(s->thumbCachePathForObject(o),
                                                                       ui::PNGRepresentation(thumb));
            }
            // One short turn of the run loop after each cover lets the progress view and waiting
            // events be handled. Nothing run in these turns may change itemsHavingArtwork_,
            // because the loop is still walking through it.
            ns::RunLoop::main().runMode(ns::DefaultRunLoopMode, ns::Date());
        }
        s->hideProgress();
        ui::Application::sharedApplication()->endIgnoringInteractionEvents();
        auto picker = ns::make<ZeltoMediaLocalImagePickerViewController>();
        picker->setUseFileDelegate(true);
        picker->setDelegate(s->weakSelf<ZeltoMediaLocalImagePickerViewControllerDelegate>());
        s->presentViewController(picker, true);
    });
}

unsigned ZeltoMediaTagEditViewController::localImagePickerNeedsNumberOfItems(ZeltoMediaLocalImagePickerViewController&) {
    return static_cast<unsigned>(itemsHavingArtwork_.size());
}

ns::Ref<ui::Image> ZeltoMediaTagEditViewController::localImagePickerNeedsImageThumbAtIndex(
    ZeltoMediaLocalImagePickerViewController&, unsigned index) {
    if (index >= itemsHavingArtwork_.size()) return nullptr;
    // Thumbnails come from the files written before the picker opened, while the full image is
    // decoded from the object's artwork on demand.
    return ui::Image::imageWithContentsOfFile(thumbCachePathForObject(itemsHavingArtwork_[index]));
}

ns::Ref<ui::Image> ZeltoMediaTagEditViewController::localImagePickerNeedsImageAtIndex(
    ZeltoMediaLocalImagePickerViewController&, unsigned index) {
    if (index >= itemsHavingArtwork_.size()) return nullptr;
    auto data = artworkDataOf(itemsHavingArtwork_[index]);
    return data.empty() ? nullptr : ui::Image::imageWithData(data);
}

void ZeltoMediaTagEditViewController::localImagePickerDidFinishPicking(ZeltoMediaLocalImagePickerViewController&,
                                                                       const ns::Ref<ui::Image>& image) {
    // The pickers for files and for existing covers both end here. The list and the thumbnail
    // folder are dropped even when nothing was picked, since the next opening builds them afresh.
    itemsHavingArtwork_.clear();
    ns::FileManager::defaultManager().removeItemAtPath(thumbsCachePath_);
    if (image) startPreparing(image);
}

// --- preparing a picked image ---

void ZeltoMediaTagEditViewController::imagePicked(const ns::Value& info) {
    cameraRollSource_ = nullptr;
    auto image = info["UIImagePickerControllerEditedImage"].as<ui::Image>();
    // The cropped image is preferred, and the original serves only when there is none.
    if (!image) image = info["UIImagePickerControllerOriginalImage"].as<ui::Image>();
    if (image) {
        startPreparing(image);
        return;
    }
    // Reached only when the info has neither image; the picture is then looked up in the album by
    // its URL. This path runs wholly on the main thread, so interaction is released at its end.
    auto app = ui::Application::sharedApplication();
    app->beginIgnoringInteractionEvents();
    auto hud = ZeltoMediaHud::showHUDAddedTo(view(), false);
    std::string url = info["UIImagePickerControllerReferenceURL"].asString();
    if (!url.empty()) {
        auto asset = sys::PhotoAlbum::sharedAlbum()->assetForURL(url);
        auto full = asset ? ui::Image::imageWithContentsOfFile(asset->path) : nullptr;
        if (full)
            applyImage(full);
        else if (!asset)
            showError(text("The picture is no longer in the photo album"));
    }
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(false);
    app->endIgnoringInteractionEvents();
}

void ZeltoMediaTagEditViewController::startPreparing(const ns::Ref<ui::Image>& image) {
    progress_ = ZeltoMediaHud::mediaHud(view());
    if (auto hud = std::dynamic_pointer_cast<ZeltoMediaHud>(progress_)) hud->show(false);
    // Released again in the main-queue block of __localImagePicked(), whichever way the
    // preparation ends.
    ui::Application::sharedApplication()->beginIgnoringInteractionEvents();
    // A strong reference, because the detached thread calls a member and the editor must outlive
    // that call.
    auto self = this->self<ZeltoMediaTagEditViewController>();
    std::thread([self, image] { self->__localImagePicked(image); }).detach();
}

void ZeltoMediaTagEditViewController::__localImagePicked(const ns::Ref<ui::Image>& image) {
    // Only the preparation runs on the worker thread. The cover, the tags and the views are
    // touched in the main-queue block, as views may be used only on the main thread.
    auto prepared = prepareImage(image);
    auto self = this->self<ZeltoMediaTagEditViewController>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [self, prepared] {
        if (prepared) {
            self->setCover(prepared);
            self->someThingWasModified_ = true;
            (*self->tags_)["artwork"] = ns::Value(ns::Ref<ns::Object>(prepared));
            self->updateData();
        } else {
            // A failed preparation leaves the cover, the tags and the modified flag as they were.
            showError(text("The picture could not be read"));
        }
        self->hideProgress();
        ui::Application::sharedApplication()->endIgnoringInteractionEvents();
    });
}

// The picture is encoded as PNG, passed through normalizeArtwork() and decoded again, so the cover
// is built from the normalized bytes. A null picture or empty bytes give null, which callers must
// check.
ns::Ref<ui::Image> ZeltoMediaTagEditViewController::prepareImage(const ns::Ref<ui::Image>& image) {
    if (!image) return nullptr;
    auto data = ZeltoMediaArtwork::normalizeArtwork(ui::PNGRepresentation(image));
    return data.empty() ? nullptr : ui::Image::imageWithData(data);
}

// Does the same work as startPreparing() but on the calling thread and without a progress view;
// imagePicked() shows its own around the call.
void ZeltoMediaTagEditViewController::applyImage(const ns::Ref<ui::Image>& image) {
    auto prepared = prepareImage(image);
    if (!prepared) return;
    setCover(prepared);
    someThingWasModified_ = true;
    (*tags_)["artwork"] = ns::Value(ns::Ref<ns::Object>(prepared));
    updateData();
}
