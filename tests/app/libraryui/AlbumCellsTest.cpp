// The album list's header row and song rows and the reflected cover view:
// texts, the fitted and enlarged cover sizes, the reflection and the columns.
#include <gtest/gtest.h>

#include "LibraryScreensFixture.h"
#include "libraryui/ZeltoMediaItemsAlbumCoverTableViewCell.h"
#include "libraryui/ZeltoMediaReflectedImageView.h"
#include "uikit/Bitmap.h"
#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"

using namespace librarytest;

namespace {

// A solid image of w x h pixels at the given scale.
ns::Ref<ui::Image> solid(int w, int h, ui::Float scale) {
    auto ctx = ui::GraphicsContext::imageContext(ui::Size(w, h), true, 1);
    ctx->setRGBFillColor(0.2, 0.4, 0.8, 1);
    ctx->fillRect(ui::Rect(0, 0, w, h));
    return ui::Image::imageWithCGImage(ctx->makeImage(), scale);
}

} // namespace

class AlbumCells : public LibraryScreens {};

TEST_F(AlbumCells, TheHeaderWordsYearSongsAndRoundedUpMinutes) {
    ZeltoMediaItemsAlbumCoverTableViewCell cell(ui::TableViewCellStyle::Subtitle, "h");
    cell.setFrame(ui::Rect(0, 0, 320, 104));
    cell.setArtist("Band");
    cell.setAlbum("Record");
    cell.setYear(2004);
    cell.setSongsCount(12);
    cell.setDuration(47.2);
    cell.layoutSubviews();
    EXPECT_EQ(cell.artistLabel()->text(), "Band");
    EXPECT_EQ(cell.textLabel()->text(), "Record");
    EXPECT_EQ(cell.detailTextLabel()->text(), "2004\nSongs: 12, 48 min");
    EXPECT_EQ(cell.detailTextLabel()->frame().height(), 28);
    cell.setYear(0);
    cell.layoutSubviews();
    EXPECT_EQ(cell.detailTextLabel()->text(), "Songs: 12, 48 min");
    EXPECT_EQ(cell.detailTextLabel()->frame().height(), 14);
    EXPECT_EQ(cell.coverView()->frame(), ui::Rect(7, 7, 88, 88));
    EXPECT_TRUE(cell.shuffleButton()->isHidden()) << "the owner shows it";
}

TEST_F(AlbumCells, CoversAreFittedOrEnlargedToTheHeadersSquare) {
    ui::Screen::mainScreen()->setScale(2);
    struct Case {
        int w, h;
        ui::Size shown;
    } cases[] = {{300, 300, {88, 88}}, {80, 60, {88, 66}}};
    for (auto& c : cases) {
        ZeltoMediaReflectedImageView view(ui::Rect(0, 0, 88, 88));
        view.setScaleImage(true);
        view.setImage(solid(c.w, c.h, 1));
        view.layoutSubviews();
        EXPECT_EQ(view.imageView()->bounds().size, c.shown) << c.w << "x" << c.h;
        // The cover rests on the bottom edge.
        EXPECT_EQ(view.imageView()->frame().maxY(), 88);
    }
    ui::Screen::mainScreen()->setScale(1);
}

TEST_F(AlbumCells, TheReflectionMirrorsTheLowestRowsAndFadesOut) {
    EXPECT_EQ(ZeltoMediaReflectedImageView::aspectFitSize(0, 10, 5, 5), ui::Size());
    EXPECT_EQ(ZeltoMediaReflectedImageView::aspectFitSize(200, 100, 50, 50), ui::Size(50, 25));
    ZeltoMediaReflectedImageView view(ui::Rect(0, 0, 40, 40));
    view.setImage(solid(40, 40, 1));
    view.setReflectionVal(0.25f);
    view.layoutSubviews();
    auto reflection = view.reflectionView()->image();
    ASSERT_TRUE(reflection);
    EXPECT_EQ(reflection->size(), ui::Size(40, 10));
    auto near = reflection->pixelAt(20, 0), far = reflection->pixelAt(20, 9);
    EXPECT_EQ(near.a, 255) << "opaque where it touches the cover";
    EXPECT_LT(far.a, 40) << "nearly gone at the far end";
    view.setReflectionVal(0);
    view.layoutSubviews();
    EXPECT_FALSE(view.reflectionView()->image());
}

TEST_F(AlbumCells, TheDurationColumnStaysLeftOfTheAccessory) {
    ZeltoMediaItemsAlbumItemTableViewCell cell(ui::TableViewCellStyle::Subtitle, "s");
    cell.setFrame(ui::Rect(0, 0, 320, 46));
    cell.layoutSubviews();
    EXPECT_DOUBLE_EQ(cell.durationLabel()->frame().maxX(), 320);
    EXPECT_EQ(cell.indexLabel()->frame(), ui::Rect(0, 0, 46, 46));
    cell.setAccessoryView(ns::make<ui::View>(ui::Rect(0, 0, 20, 20)));
    cell.layoutSubviews();
    EXPECT_DOUBLE_EQ(cell.durationLabel()->frame().maxX(), 320 - 46);
    EXPECT_LE(cell.textLabel()->frame().maxX(), cell.durationLabel()->frame().x());
}

TEST_F(AlbumCells, AnAlbumsSongsOpenUnderItsHeaderWithShuffleForTwoSongs) {
    fixtures::makeItem({.path = "Music/a.mp3", .title = "a", .album = "Pair", .artist = "Duo", .year = 2004, .track = 1});
    auto screen = ZeltoMediaItemsViewController::initWithAlbum(engine->albums().front(), nullptr);
    show(screen);
    auto header = ns::cast<ZeltoMediaItemsAlbumCoverTableViewCell>(
        screen->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->shuffleButton()->isHidden()) << "one song";
    fixtures::makeItem({.path = "Music/b.mp3", .title = "b", .album = "Pair", .artist = "Duo", .year = 2004, .track = 2});
    screen->reload();
    header = ns::cast<ZeltoMediaItemsAlbumCoverTableViewCell>(
        screen->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0)));
    EXPECT_FALSE(header->shuffleButton()->isHidden());
    ASSERT_TRUE(T::tap(header->shuffleButton()));
    T::settle();
    EXPECT_TRUE(controller->useShuffle());
    EXPECT_EQ(controller->items().size(), 2u);
}
