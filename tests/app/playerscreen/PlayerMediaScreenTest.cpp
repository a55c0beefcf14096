// The player screen with real files made by ffmpeg: the cover an audio file
// carries, and an mp3's tags on the screen's lines while it plays.
#include "ScreenFixtures.h"
#include "support/MediaFixtures.h"
#include "uikit/Image.h"

using namespace screentest;

namespace {

support::media::Tags tags(const std::string& title, const std::string& artist = "", const std::string& album = "",
                          bool cover = false) {
    auto t = tagsOf(title, artist, album);
    t.coverArt = cover;
    return t;
}

// A picture that is not the placeholder cover: the fixture's artwork is one colour.
bool isPlaceholder(const ns::Ref<ui::Image>& image) {
    auto placeholder = ui::Image::imageNamed("zeltomedia/player/cover");
    if (!image || !placeholder) return false;
    auto a = image->pixelAt(int(image->size().width / 2), int(image->size().height / 2));
    auto b = placeholder->pixelAt(int(placeholder->size().width / 2), int(placeholder->size().height / 2));
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

} // namespace

class PlayerMediaScreen : public ScreenTest {};

TEST_F(PlayerMediaScreen, TheArtworkAFileCarriesShowsWithOnlineCoversOff) {
    TROVANE_REQUIRE_FFMPEG();
    playertest::FakePlayers fakes;
    fakes.install();
    auto item = mp3("art.mp3", 1, tags("Art", "Painter", "Gallery", true));
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->thumb());
    auto bare = mp3("bare.mp3", 1, tags("Bare"));
    ASSERT_TRUE(bare);
    controller->setEnableCoverArtLoading(false);
    open({item, bare});
    auto cover = screen()->frontView()->keyImageView();
    ASSERT_TRUE(t::runUntil([&] { return cover->image() != nullptr; }, 5));
    EXPECT_FALSE(isPlaceholder(cover->image()));
    EXPECT_TRUE(controller->smallCoverImage());
    // Without artwork the placeholder shows and there is no small cover.
    controller->playNext();
    ASSERT_TRUE(t::runUntil([&] { return isPlaceholder(cover->image()); }, 5));
    EXPECT_FALSE(controller->smallCoverImage());
}

TEST_F(PlayerMediaScreen, AnMp3PlaysWithItsTagsOnTheLinesAndTheTimeMoves) {
    TROVANE_REQUIRE_FFMPEG();
    auto item = mp3("song.mp3", 4, tags("A Title Long Enough To Scroll Across The Whole Strip Of The Panel", "Artist", "Album"));
    ASSERT_TRUE(item);
    if (!ZeltoMediaPlayerController::makeLowLevelPlayer(*item, item->pathURL()))
        GTEST_SKIP() << "no low-level player for audio items in this build";
    ns::Clock::setVirtual(false);
    open({item});
    ASSERT_TRUE(controller->isPlaying());
    EXPECT_EQ(info()->songLabelText(), item->normalizedTitle());
    EXPECT_EQ(info()->artistAndAlbumLabelText(), item->visualArtistTitle() + " - Album");
    EXPECT_TRUE(info()->songLabel()->isDoubleText());
    EXPECT_TRUE(t::runUntil([&] { return progress()->elapsedTimeLabel()->text() == "0:01"; }, 5));
    EXPECT_EQ(progress()->remainedTimeLabel()->text().substr(0, 3), "-0:");
}
