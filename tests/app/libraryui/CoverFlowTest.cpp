// The album cover flow over a library of mp3 files made by ffmpeg (their album
// tags make the albums), the player playing through fake low-level players on the
// virtual clock; the view is shown in a window and touched as a person would.
#include <gtest/gtest.h>

#include "PlayerFixtures.h"
#include "libraryui/ZeltoMediaCoverFlowMainView.h"
#include "libraryui/ZeltoMediaCoverFlowReflectionView.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoAudioPlayerPlaylistViewCell.h"
#include "playerscreen/ZeltoMediaPlayerScreen.h"
#include "support/MediaFixtures.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Image.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

class CoverFlow : public playertest::PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        fakes.install();
        root = ns::make<ui::ViewController>();
        window = t::showWindow(root);
    }
    void TearDown() override {
        t::rotate(ui::InterfaceOrientation::Portrait);
        if (flow) flow->removeFromSuperview();
        flow = nullptr;
        PlayerTest::TearDown();
        window = nullptr;
    }
    ns::Ref<ZeltoMediaItem> mp3(const std::string& name, const std::string& title, const std::string& album) {
        support::media::Tags tags;
        tags.title = title;
        tags.artist = "Band";
        tags.album = album;
        std::string path = support::media::makeMP3(fixtures::docs(), name, 1, tags);
        if (path.empty()) return nullptr;
        engine->addItemAtPath(path);
        return engine->itemForPath(path);
    }
    // Three albums of two songs each.
    bool makeLibrary() {
        for (const char* album : {"Alpha", "Beta", "Gamma"})
            for (int i = 1; i <= 2; ++i) {
                auto item = mp3(std::string(album) + std::to_string(i) + ".mp3", std::string(album) + " song " + std::to_string(i), album);
                if (!item) return false;
                library.push_back(item);
            }
        return true;
    }
    ns::Ref<ZeltoMediaItem> find(const std::string& title) {
        for (auto& i : library)
            if (i->title() == title) return i;
        return nullptr;
    }
    void play(const ns::Ref<ZeltoMediaItem>& item) {
        controller->setItems({item});
        controller->setCurrentItemIndex(0);
        controller->play();
        t::settle();
    }
    // Over the whole window, turned to landscape as the player shows it.
    void show() {
        t::rotate(ui::InterfaceOrientation::LandscapeLeft);
        t::settle();
        flow = ZeltoMediaCoverFlowMainView::createWithHideAction(root->view()->bounds(), [this] { ++hides; });
        root->view()->addSubview(flow);
        t::settle();
    }
    int indexOf(const std::string& album) {
        auto& all = flow->albums();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i]->normalizedTitle() == album) return int(i);
        return -1;
    }
    ns::Ref<ui::View> cover(int index) { return flow->carousel()->itemViewAtIndex(index); }

    playertest::FakePlayers fakes;
    ns::Ref<ui::ViewController> root;
    ns::Ref<ui::Window> window;
    ns::Ref<ZeltoMediaCoverFlowMainView> flow;
    std::vector<ns::Ref<ZeltoMediaItem>> library;
    int hides = 0;
};

} // namespace

TEST_F(CoverFlow, ThePlayingAlbumIsCentredAndNamedWithThePlayingSong) {
    TROVANE_REQUIRE_FFMPEG();
    ASSERT_TRUE(makeLibrary());
    play(find("Gamma song 2"));
    show();
    ASSERT_EQ(flow->albums().size(), 3u);
    int gamma = indexOf("Gamma");
    ASSERT_GE(gamma, 0);
    EXPECT_EQ(flow->carousel()->currentItemIndex(), gamma);
    EXPECT_EQ(flow->currentAlbumIndex(), unsigned(gamma));
    EXPECT_EQ(flow->albumLabel()->text(), "Band - Gamma");
    EXPECT_FALSE(flow->soundLabel()->isHidden());
    EXPECT_EQ(flow->soundLabel()->text(), "Gamma song 2");
    // Without artwork the playing album shows the white cover, the others the black one.
    auto reflection = [&](int i) {
        return std::dynamic_pointer_cast<ZeltoMediaCoverFlowReflectionView>(cover(i)->subviews().front());
    };
    EXPECT_EQ(reflection(gamma)->image(), ui::Image::imageNamed("zeltomedia/player/coverflow/white-default-cover"));
    int other = gamma == 0 ? 1 : gamma - 1;
    ASSERT_TRUE(cover(other));
    EXPECT_EQ(reflection(other)->image(), ui::Image::imageNamed("zeltomedia/player/coverflow/black-default-cover"));
    // A drag to another album names it and hides the song.
    flow->carousel()->setCurrentItemIndex(other);
    EXPECT_EQ(flow->albumLabel()->text(), "Band - " + flow->albums()[unsigned(other)]->normalizedTitle());
    EXPECT_TRUE(flow->soundLabel()->isHidden());
}

TEST_F(CoverFlow, AnAlbumAtTheFrontIsNamedAsSoonAsTheViewShows) {
    TROVANE_REQUIRE_FFMPEG();
    ASSERT_TRUE(makeLibrary());
    auto first = engine->albums().front();
    play(first->items().front());
    show();
    EXPECT_EQ(flow->carousel()->currentItemIndex(), 0);
    EXPECT_EQ(flow->albumLabel()->text(), "Band - " + first->normalizedTitle());
    EXPECT_EQ(flow->soundLabel()->text(), first->items().front()->normalizedTitle());
    EXPECT_FALSE(flow->soundLabel()->isHidden());
}

TEST_F(CoverFlow, ATappedCoverFlipsToItsSongsAndATappedSongPlaysTheAlbumFromThere) {
    TROVANE_REQUIRE_FFMPEG();
    ASSERT_TRUE(makeLibrary());
    play(find("Alpha song 1"));
    show();
    int beta = indexOf("Beta");
    ASSERT_GE(beta, 0);
    ASSERT_TRUE(cover(beta));
    ASSERT_TRUE(t::tap(cover(beta)));
    t::settle();
    ASSERT_TRUE(flow->isItemSelect());
    EXPECT_EQ(flow->carousel()->currentItemIndex(), beta);
    EXPECT_FALSE(flow->carousel()->isScrollEnabled());
    EXPECT_TRUE(flow->albumLabel()->isHidden());
    auto item = flow->item();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->album()->text(), "Beta");
    EXPECT_EQ(item->artist()->text(), "Band");
    auto list = item->soundList();
    ASSERT_EQ(list->numberOfRowsInSection(0), 2);
    EXPECT_EQ(cover(beta)->frame(), ui::Rect(-36, 0, 298, 286));
    // While the songs show, a drag on the carousel's edge moves nothing.
    ui::Rect edge = flow->carousel()->convertRectToView(ui::Rect(0, 10, 60, 40), nullptr);
    t::drag(ui::Point(edge.x() + 50, edge.y() + 20), ui::Point(edge.x() + 5, edge.y() + 20));
    t::settle();
    EXPECT_EQ(flow->carousel()->currentItemIndex(), beta);
    auto row = std::dynamic_pointer_cast<ZeltoAudioPlayerPlaylistViewCell>(list->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(1, 0)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->indexLabel()->text(), "2");
    std::string second = row->textLabel()->text();
    ASSERT_TRUE(t::tapRow(list, ns::IndexPath::indexPathForRow(1, 0)));
    t::settle();
    ASSERT_TRUE(controller->currentItem());
    EXPECT_EQ(controller->currentItem()->normalizedTitle(), second);
    EXPECT_EQ(controller->items().size(), 2u);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(flow->soundLabel()->text(), second);
    // The song list shows the playing mark on that row now.
    auto playing = std::dynamic_pointer_cast<ZeltoAudioPlayerPlaylistViewCell>(list->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(1, 0)));
    ASSERT_TRUE(playing);
    EXPECT_TRUE(playing->isPlaying());
    // The header closes the cover.
    ASSERT_TRUE(t::tap(item->header()));
    t::settle();
    EXPECT_FALSE(flow->isItemSelect());
    EXPECT_TRUE(flow->carousel()->isScrollEnabled());
    EXPECT_FALSE(flow->albumLabel()->isHidden());
    EXPECT_EQ(cover(beta)->frame(), ui::Rect(0, 0, 226, 286));
}

TEST_F(CoverFlow, TappingAnotherCoverWhileOneIsOpenOnlyClosesIt) {
    TROVANE_REQUIRE_FFMPEG();
    ASSERT_TRUE(makeLibrary());
    play(find("Beta song 1"));
    show();
    int beta = indexOf("Beta");
    ASSERT_TRUE(t::tap(flow->rightButton()));
    t::settle();
    ASSERT_TRUE(flow->isItemSelect());
    EXPECT_EQ(flow->carousel()->currentItemIndex(), beta);
    int other = beta == 0 ? 1 : beta - 1;
    flow->carousel()->layoutSubviews();
    ASSERT_TRUE(cover(other));
    // A tap on the part of the other cover that the open one does not hide.
    auto c = cover(other);
    ui::Point p = c->convertPointToView(ui::Point(other < beta ? 20 : c->bounds().width() - 20, 20), nullptr);
    t::tapAt(p, window.get());
    t::settle();
    EXPECT_FALSE(flow->isItemSelect());
    EXPECT_EQ(flow->carousel()->currentItemIndex(), beta);
    // The info button opens the centred cover again and closes it.
    ASSERT_TRUE(t::tap(flow->rightButton()));
    t::settle();
    EXPECT_TRUE(flow->isItemSelect());
    ASSERT_TRUE(t::tap(flow->rightButton()));
    t::settle();
    EXPECT_FALSE(flow->isItemSelect());
}

TEST_F(CoverFlow, APlayingSongOfAnotherAlbumKeepsTheOpenCoverAndRefreshesTheCovers) {
    TROVANE_REQUIRE_FFMPEG();
    ASSERT_TRUE(makeLibrary());
    play(find("Alpha song 1"));
    show();
    int alpha = indexOf("Alpha"), gamma = indexOf("Gamma");
    ASSERT_TRUE(t::tap(flow->rightButton()));
    t::settle();
    ASSERT_TRUE(flow->isItemSelect());
    controller->setItems({find("Gamma song 1")});
    controller->setCurrentItemIndex(0);
    t::settle();
    EXPECT_TRUE(flow->isItemSelect());
    EXPECT_EQ(flow->carousel()->currentItemIndex(), alpha);
    EXPECT_EQ(flow->currentAlbumIndex(), unsigned(gamma));
}

TEST_F(CoverFlow, PlayAndPauseFollowThePlayerAndHideAsksThePlayer) {
    TROVANE_REQUIRE_FFMPEG();
    ASSERT_TRUE(makeLibrary());
    play(find("Alpha song 1"));
    show();
    EXPECT_EQ(flow->leftButton()->imageForState(ui::ControlStateNormal), ui::Image::imageNamed("zeltomedia/player/coverflow/pause"));
    ASSERT_TRUE(t::tap(flow->leftButton()));
    t::settle();
    EXPECT_TRUE(controller->isPaused());
    EXPECT_EQ(flow->leftButton()->imageForState(ui::ControlStateNormal), ui::Image::imageNamed("zeltomedia/player/coverflow/play"));
    ASSERT_TRUE(t::tap(flow->leftButton()));
    t::settle();
    EXPECT_FALSE(controller->isPaused());
    ASSERT_TRUE(t::tap("Hide"));
    EXPECT_EQ(hides, 1);
}

TEST_F(CoverFlow, AnEmptyLibraryShowsAnEmptyCarouselAndStaysResponsive) {
    show();
    EXPECT_EQ(flow->carousel()->numberOfItems(), 0);
    ASSERT_TRUE(t::tap(flow->rightButton()));
    t::settle();
    EXPECT_FALSE(flow->isItemSelect());
    EXPECT_FALSE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
}

TEST_F(CoverFlow, ThePlayerShowsItOnAPhoneInLandscapeAndHideTakesItAway) {
    TROVANE_REQUIRE_FFMPEG();
    ASSERT_TRUE(makeLibrary());
    ZeltoMediaPlayerScreen::install();
    ZeltoMediaPlayerScreen::setCoverFlowFactory([](const ui::Rect& frame, std::function<void()> hide) -> ns::Ref<ui::View> {
        return ZeltoMediaCoverFlowMainView::createWithHideAction(frame, std::move(hide));
    });
    controller->setEnableCoverflow(true);
    controller->setItems({find("Beta song 2")});
    controller->setCurrentItemIndex(0);
    controller->play();
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(root, controller, false);
    t::settle();
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    t::settle();
    auto screen = ZeltoMediaPlayerScreen::of(*controller);
    ASSERT_TRUE(screen);
    auto shown = std::dynamic_pointer_cast<ZeltoMediaCoverFlowMainView>(screen->coverFlow());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->superview());
    EXPECT_EQ(shown->soundLabel()->text(), "Beta song 2");
    ASSERT_TRUE(t::tap(shown->hideButton()));
    t::wait(1);
    EXPECT_FALSE(screen->coverFlow());
    EXPECT_FALSE(shown->superview());
    t::rotate(ui::InterfaceOrientation::Portrait);
}
