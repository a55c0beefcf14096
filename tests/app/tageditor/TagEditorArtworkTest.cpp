// The artwork button: its menu, paste, copy, delete, files from the media
// folders, and a stored cover that cannot be decoded.
#include <stdlib.h>

#include <filesystem>

#include "EditorFixture.h"
#include "support/TempDir.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "system/PhotoAlbum.h"
#include "tageditor/ZeltoMediaArtworkCropViewController.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/ImageView.h"
#include "uikit/PopoverController.h"
#include "tageditor/ZeltoMediaLocalImagePickerViewController.h"
#include "uikit/ActionSheet.h"
#include "uikit/Image.h"
#include "uikit/Pasteboard.h"

using namespace editortest;
namespace fs = std::filesystem;
namespace t = ui::testing;

namespace {

// This process's own folder for the pictures: the test binaries run side by side,
// and a shared file would be read while another copy's ffmpeg rewrites it.
const std::string& pictureFolder() {
    // A function-local static: the folder is made at the first call, shared by later calls, and
    // removed when the process exits normally.
    static const struct Folder {
        std::string path = [] {
            // mkdtemp overwrites the six X characters in place, so p holds the real folder name
            // afterwards. If it fails, the path is left empty.
            std::string p = support::temporaryRoot() + "/tageditor-pictures-XXXXXX";
            return ::mkdtemp(p.data()) ? p : std::string();
        }();
        // The error_code overload reports a failed removal instead of throwing it, because an
        // exception leaving a destructor would end the process.
        ~Folder() { std::error_code ignored; fs::remove_all(path, ignored); }
    } folder;
    return folder.path;
}

// The size is part of the file name, so different sizes never overwrite each other: 40 by 30 goes
// to pic40x30.png. Asking for the same size again reuses the same name.
ns::Ref<ui::Image> picture(int w, int h) {
    auto path = support::media::makeImage(pictureFolder(), "pic" + std::to_string(w) + "x" + std::to_string(h) + ".png",
                                          w, h);
    return ui::Image::imageWithContentsOfFile(path);
}

// Returns the titles in button order, so tests can check the order as well as the presence of
// entries. With no sheet on screen the result is empty.
std::vector<std::string> sheetButtons() {
    auto sheet = t::findView<ui::ActionSheet>();
    std::vector<std::string> out;
    if (!sheet) return out;
    for (int i = 0; i < sheet->numberOfButtons(); ++i) out.push_back(sheet->buttonTitleAtIndex(i));
    return out;
}

} // namespace

class TagEditorArtwork : public EditorTest {
protected:
    // The tags name an album because the tests reach the stored cover through s->album().
    ns::Ref<ZeltoMediaItem> song() {
        index({{"song.mp3", tags("Rain", "The Band", "Weather")}});
        return item("song.mp3");
    }
    void openMenu() {
        // A failed ASSERT leaves just this helper, not the calling test, which then goes on to its
        // own checks of the menu.
        ASSERT_TRUE(t::tap(editor->artworkView()));
        t::settle();
    }
};

// Pasting takes the picture as it is, without the square crop of the camera roll: 40 by 30 goes in
// and 40 by 30 is stored.
TEST_F(TagEditorArtwork, PasteShowsTheImageAndDoneStoresItAsTheAlbumsCover) {
    TROVANE_REQUIRE_FFMPEG();
    auto s = song();
    open({s});
    EXPECT_FALSE(editor->coverPresent());
    // The pasteboard must be filled before the menu opens, since the sheet lists Paste when there
    // is an image to paste.
    ui::Pasteboard::generalPasteboard()->setImage(picture(40, 30));
    openMenu();
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Cancel", "Choose from Camera Roll", "Choose from Files", "Paste"}));
    ASSERT_TRUE(t::tap("Paste")) << t::dumpScreen();
    t::settle();
    // The editor shows the cover and counts as modified before Done; the album's data is checked
    // once the editor has closed.
    EXPECT_TRUE(editor->coverPresent());
    EXPECT_TRUE(editor->someThingWasModified());
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    auto data = s->album()->artwork();
    ASSERT_FALSE(data.empty());
    // The stored data is decoded and compared by size, so the test does not depend on how the
    // cover was encoded.
    auto stored = ui::Image::imageWithData(data);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size().width, 40);
    EXPECT_EQ(stored->size().height, 30);
}

TEST_F(TagEditorArtwork, CopyPutsTheFullImageOnThePasteboardAndDeleteRemovesTheCoverOnSave) {
    TROVANE_REQUIRE_FFMPEG();
    auto s = song();
    // Set before the editor opens, so that it finds the cover while loading the song.
    s->album()->setArtwork(ui::PNGRepresentation(picture(200, 100)));
    open({s});
    ASSERT_TRUE(editor->coverPresent());
    // Emptying the pasteboard keeps Paste out of the expected buttons and makes sure that the
    // image read back later came from Copy.
    ui::Pasteboard::generalPasteboard()->setImage(nullptr);
    openMenu();
    // A cover adds Delete Artwork at the top and Copy and Save to Camera Roll at the end; the
    // empty pasteboard removes Paste.
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Delete Artwork", "Cancel", "Choose from Camera Roll",
                                                        "Choose from Files", "Copy", "Save to Camera Roll"}));
    ASSERT_TRUE(t::tap("Copy"));
    t::settle();
    auto copied = ui::Pasteboard::generalPasteboard()->image();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->size().width, 200); // the image held, not the button's picture
    openMenu();
    ASSERT_TRUE(t::tap("Delete Artwork"));
    t::settle();
    EXPECT_FALSE(editor->coverPresent());
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    // An empty result means the deletion reached the album and did not just clear the editor's
    // button.
    EXPECT_TRUE(s->album()->artwork().empty());
}

TEST_F(TagEditorArtwork, AStoredCoverThatCannotBeDecodedIsKeptWhenOtherFieldsAreSaved) {
    TROVANE_REQUIRE_FFMPEG();
    auto s = song();
    // These bytes are stored as the album's artwork although no picture can be made from them.
    ns::Bytes damaged = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4, 5};
    s->album()->setArtwork(damaged);
    open({s});
    // The editor reports no cover while the album does hold data. A save that took "no cover
    // shown" to mean "remove the cover" would wipe those bytes, which the last comparison would
    // catch.
    EXPECT_FALSE(editor->coverPresent());
    retype("Title", "Changed");
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    EXPECT_EQ(s->title(), "Changed");
    EXPECT_EQ(s->album()->artwork(), damaged);
}

TEST_F(TagEditorArtwork, ASongWithoutCoverMovedToAnAlbumKeepsThatAlbumsCover) {
    TROVANE_REQUIRE_FFMPEG();
    // Both songs have the same artist, so retyping the album title alone is enough to land the
    // first song on the second one's album.
    index({{"bare.mp3", tags("Rain", "The Band", "Weather")}, {"other.mp3", tags("Sun", "The Band", "Seasons")}});
    auto bare = item("bare.mp3");
    auto other = item("other.mp3");
    ns::Bytes cover = ui::PNGRepresentation(picture(50, 50));
    other->album()->setArtwork(cover);
    open({bare});
    EXPECT_FALSE(editor->coverPresent());
    retype("Album", "Seasons");
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    // Checked before the cover, because the comparison below says something about the move only if
    // both songs now share one album.
    ASSERT_EQ(bare->album(), other->album());
    // The moved song brought no cover of its own, and that absence must not replace the cover
    // already on the target album.
    EXPECT_EQ(other->album()->artwork(), cover);
}

TEST_F(TagEditorArtwork, SeveralAlbumsShowTheNoteAndASavedYearLeavesTheirCovers) {
    TROVANE_REQUIRE_FFMPEG();
    // Artist and year are equal and the album titles differ, which gives two albums that can be
    // edited together.
    index({{"a.mp3", tags("A", "X", "One", "2000")}, {"b.mp3", tags("B", "X", "Two", "2000")}});
    auto one = item("a.mp3")->album(), two = item("b.mp3")->album();
    auto cover = ui::PNGRepresentation(picture(50, 50));
    // One album gets a cover and the other stays bare. That difference already counts as several
    // covers.
    one->setArtwork(cover);
    open({one, two});
    EXPECT_TRUE(editor->severalCovers());
    EXPECT_TRUE(editor->artworkView()->viewWithTag(999));
    openMenu();
    auto buttons = sheetButtons();
    // Looks for the one entry that matters here, so the rest of the menu may change without
    // breaking this test.
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Choose from existing"), buttons.end());
    // The sheet has to go before the year can be typed into the form beneath it.
    ASSERT_TRUE(t::tap("Cancel"));
    retype("Year", "2010");
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 10));
    // The albums are looked up again through their songs, so the checks hold even if the save gave
    // the songs other album objects.
    EXPECT_EQ(item("a.mp3")->album()->year(), 2010u);
    EXPECT_EQ(item("a.mp3")->album()->artwork(), cover);
    // The bare album must stay bare: one album's cover must not spread to the others edited with
    // it.
    EXPECT_TRUE(item("b.mp3")->album()->artwork().empty());
}

TEST_F(TagEditorArtwork, ChooseFromFilesScansTheMediaFoldersAndTheTappedImageBecomesTheCover) {
    TROVANE_REQUIRE_FFMPEG();
    auto s = song();
    fs::create_directories(fixtures::doc("Pictures"));
    // The widths run from 30 to 34, so the width alone tells at the end which picture was chosen.
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(support::media::makeImage(fixtures::doc("Pictures"), "p" + std::to_string(i) + ".png", 30 + i, 30)
                         .empty());
    // A file that is not an image. The count of exactly five below shows that the scan passed over
    // it.
    fixtures::writeFile(fixtures::doc("Pictures/notes.txt"));
    open({s});
    openMenu();
    ASSERT_TRUE(t::tap("Choose from Files"));
    ns::Ref<ZeltoMediaLocalImagePickerViewController> picker;
    // The picker may not be on screen at the first poll, so each poll looks it up again. It also
    // waits for the scan to end, because the list is not complete before that.
    ASSERT_TRUE(t::runUntil([&] {
        picker = std::dynamic_pointer_cast<ZeltoMediaLocalImagePickerViewController>(t::visibleViewController());
        return picker && !picker->isScanning() && picker->imagePaths().size() == 5;
    }, 10));
    EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 2); // 5 images, 4 a row
    // Slots are tagged with the picture's index, not the column. At four a row, index 4 is the
    // first slot of row 1.
    auto cell = picker->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(1, 0));
    ASSERT_TRUE(cell);
    auto slot = cell->contentView()->viewWithTag(4);
    ASSERT_TRUE(slot);
    ASSERT_TRUE(t::tap(slot));
    EXPECT_EQ(picker->selectedIndex(), 4u);
    ASSERT_TRUE(t::runUntil([&] { return editor->coverPresent(); }, 10));
    EXPECT_TRUE(editor->someThingWasModified());
    auto shown = editor->getCover();
    ASSERT_TRUE(shown);
    // The order of the scan is not assumed: the path at index 4 is read back from the picker and
    // its width compared with that of the cover shown.
    std::string picked = picker->imagePaths()[4];
    EXPECT_EQ(shown->size().width, ui::Image::imageWithContentsOfFile(picked)->size().width);
}

TEST(TagEditorImagePicker, SquareThumbnailsCropReduceOrStandIn) {
    auto make = [](int w, int h) {
        return ui::Image::imageWithContentsOfFile(
            support::media::makeImage(pictureFolder(),
                                      "thumb" + std::to_string(w) + "x" + std::to_string(h) + ".png", w, h));
    };
    // This test uses no fixture, so it checks for ffmpeg itself. The check has to come before the
    // first make(), which needs ffmpeg to produce a picture.
    if (!support::media::haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Both sides exceed 160, so the 1000 by 500 picture comes back as a full 160 by 160 square.
    auto wide = ZeltoMediaLocalImagePickerViewController::squareThumbnailForImage(make(1000, 500), 160);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size().width, 160);
    EXPECT_EQ(wide->size().height, 160);
    auto small = make(120, 90);
    // Neither 120 nor 90 reaches 160, so the very same image object is returned: small pictures
    // are not enlarged or copied.
    EXPECT_EQ(ZeltoMediaLocalImagePickerViewController::squareThumbnailForImage(small, 160), small);
    // This larger source comes back 100 wide and not the 160 asked for, so a caller must not take
    // the requested side as the size of the result.
    auto huge = ZeltoMediaLocalImagePickerViewController::squareThumbnailForImage(make(2500, 1000), 160);
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->size().width, 100);
    // A null image gives null back, so a picture that failed to load can be passed straight in.
    EXPECT_FALSE(ZeltoMediaLocalImagePickerViewController::squareThumbnailForImage(nullptr, 160));
}

TEST(TagEditorImagePicker, TheScanSkipsFilesDirectlyInsideASkippedFolderOnly) {
    support::TempDir dir;
    fixtures::writeFile(dir.path() + "/a.jpg");
    fixtures::writeFile(dir.path() + "/Skip/b.png");
    // Covers two rules at once: skipping a folder does not reach into its subfolders, and the
    // extension matches in upper case too.
    fixtures::writeFile(dir.path() + "/Skip/Deeper/c.PNG");
    fixtures::writeFile(dir.path() + "/Other/d.tif");
    // The folder is scanned, since d.tif beside it is found, but a .gif is not among the accepted
    // types.
    fixtures::writeFile(dir.path() + "/Other/e.gif");
    auto found = ZeltoMediaLocalImagePickerViewController::scan({dir.path()}, {"Skip"});
    // Sorting removes any dependence on the order of the directory walk. Capitals sort before
    // small letters, hence Other, Skip and then a.jpg in the expected list.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{dir.path() + "/Other/d.tif", dir.path() + "/Skip/Deeper/c.PNG",
                                               dir.path() + "/a.jpg"}));
}

namespace {

// One picture of w x h in the saved-photos album.
bool albumHoldsPicture(int w, int h) {
    // Saving answers through a callback, so the helper waits up to ten seconds for it. An error
    // and a timeout both return false.
    bool saved = false, done = false;
    sys::PhotoAlbum::sharedAlbum()->saveImage(picture(w, h), [&](const ns::Error* error) {
        saved = !error;
        done = true;
    });
    t::runUntil([&] { return done; }, 10);
    return saved;
}

// The first picture's slot of a grid picker (tag 0, as its own index).
ns::Ref<ui::View> firstSlot(ZeltoMediaLocalImagePickerViewController& grid) {
    auto cell = grid.tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0));
    if (!cell) return nullptr;
    // Tag 0 alone could match another subview, so the slot must also be an image view that accepts
    // touches. Null is returned if nothing fits.
    for (auto& v : cell->contentView()->subviews())
        if (v->tag() == 0 && std::dynamic_pointer_cast<ui::ImageView>(v) && v->isUserInteractionEnabled()) return v;
    return nullptr;
}

// Null whenever some other controller is on top, so it serves both to wait for the crop step and
// to show that it has gone.
ns::Ref<ZeltoMediaArtworkCropViewController> cropStep() {
    return std::dynamic_pointer_cast<ZeltoMediaArtworkCropViewController>(t::visibleViewController());
}

} // namespace

TEST_F(TagEditorArtwork, ChooseFromCameraRollCropsASquareAndRestoresTheStatusBar) {
    TROVANE_REQUIRE_FFMPEG();
    auto s = song();
    open({s});
    ASSERT_TRUE(albumHoldsPicture(120, 60));
    // Exactly one picture in the album means that the first slot of the grid must be the one just
    // saved.
    ASSERT_EQ(sys::PhotoAlbum::sharedAlbum()->assets().size(), 1u);
    auto app = ui::Application::sharedApplication();
    // A style other than the default makes both changes visible: the picker switches to Default
    // and must put LightContent back.
    app->setStatusBarStyle(ui::StatusBarStyle::LightContent);
    openMenu();
    ASSERT_TRUE(t::tap("Choose from Camera Roll"));
    t::settle();
    EXPECT_EQ(app->statusBarStyle(), ui::StatusBarStyle::Default) << "the picker's own style while it shows";
    auto grid = std::dynamic_pointer_cast<ZeltoMediaLocalImagePickerViewController>(t::visibleViewController());
    ASSERT_TRUE(grid);
    ASSERT_TRUE(t::tap(firstSlot(*grid)));
    // Editing allowed: the crop step, a square over the picture, moved by the finger.
    ASSERT_TRUE(t::runUntil([&] { return cropStep() != nullptr; }, 5)) << t::dumpScreen() << (t::visibleViewController() ? t::visibleViewController()->className() : "none");
    auto crop = cropStep();
    // The square's side is the picture's shorter side, 60 of 120 by 60, and centring gives x =
    // (120 - 60) / 2 = 30.
    EXPECT_EQ(crop->cropRect(), ui::Rect(30, 0, 60, 60)) << "centred at first";
    // Moving by -1000 would put x at -970; it stops at 0 and the square keeps its size.
    crop->moveFrameBy({-1000, 0});
    EXPECT_EQ(crop->cropRect(), ui::Rect(0, 0, 60, 60)) << "never past the picture's edge";
    ASSERT_TRUE(t::tap("Choose"));
    ASSERT_TRUE(t::runUntil([&] { return editor->coverPresent(); }, 10));
    EXPECT_EQ(app->statusBarStyle(), ui::StatusBarStyle::LightContent);
    auto shown = editor->getCover();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size().width, shown->size().height) << "the square, not the whole picture";
    EXPECT_FALSE(cropStep()) << "the crop step has gone";

    // Cancel at the crop step leaves the artwork as it was and the style restored.
    auto before = editor->getCover();
    // Goes through the same steps a second time, now with a cover already in place that Cancel
    // could spoil.
    openMenu();
    ASSERT_TRUE(t::tap("Choose from Camera Roll"));
    t::settle();
    grid = std::dynamic_pointer_cast<ZeltoMediaLocalImagePickerViewController>(t::visibleViewController());
    ASSERT_TRUE(grid);
    ASSERT_TRUE(t::tap(firstSlot(*grid)));
    ASSERT_TRUE(t::runUntil([&] { return cropStep() != nullptr; }, 5));
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    // Allows extra time, so that a late change of the cover or the status bar would show before
    // the checks.
    t::wait(1.5);
    EXPECT_FALSE(cropStep());
    // Compares the image objects themselves: Cancel must not even replace the cover with an equal
    // copy.
    EXPECT_EQ(editor->getCover(), before);
    EXPECT_EQ(app->statusBarStyle(), ui::StatusBarStyle::LightContent);
    // The application object is shared by the tests in this process, so the default style is put
    // back for those that follow.
    app->setStatusBarStyle(ui::StatusBarStyle::Default);
}

TEST_F(TagEditorArtwork, OnATabletTheCameraRollOpensInAPopoverFromTheButton) {
    TROVANE_REQUIRE_FFMPEG();
    // Set before the editor opens, so that everything it builds sees a tablet.
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    auto s = song();
    open({s});
    ASSERT_TRUE(albumHoldsPicture(50, 80));
    ASSERT_EQ(sys::PhotoAlbum::sharedAlbum()->assets().size(), 1u);
    openMenu();
    ASSERT_TRUE(t::tap("Choose from Camera Roll"));
    t::settle();
    // Holding a reference here lets the test ask the popover whether it is visible after the
    // editor has let go of it.
    auto popover = editor->photorollPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPopoverVisible());
    auto grid = std::dynamic_pointer_cast<ZeltoMediaLocalImagePickerViewController>(popover->contentViewController());
    ASSERT_TRUE(grid);
    ASSERT_TRUE(t::tap(firstSlot(*grid)));
    // The popover's content is replaced by the crop step, so it is read from the popover and not
    // through the visible controller as on a phone.
    auto crop = std::dynamic_pointer_cast<ZeltoMediaArtworkCropViewController>(popover->contentViewController());
    ASSERT_TRUE(crop) << "the crop step inside the same popover";
    // A tall picture this time: the side is 50, and y = (80 - 50) / 2 = 15.
    EXPECT_EQ(crop->cropRect(), ui::Rect(0, 15, 50, 50));
    ASSERT_TRUE(t::tap("Choose")) << t::dumpScreen();
    ASSERT_TRUE(t::runUntil([&] { return editor->coverPresent(); }, 10));
    EXPECT_FALSE(editor->photorollPopover());
    EXPECT_FALSE(popover->isPopoverVisible());

    // A tap outside dismisses the popover, which is then forgotten.
    openMenu();
    ASSERT_TRUE(t::tap("Choose from Camera Roll"));
    t::settle();
    ASSERT_TRUE(editor->photorollPopover());
    editor->photorollPopover()->tapOutside();
    t::settle();
    EXPECT_FALSE(editor->photorollPopover());
    // The device object is shared too; later tests expect a phone.
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
}
