// The player screen's stars, mode buttons, play list, equaliser screen and action
// menu, driven by touches over library items made from real files (ffmpeg), on the
// virtual clock.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ScreenFixtures.h"
#include "core/widgets/ZeltoMediaActionSheet.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/PercentEscapes.h"
#include "media/AudioOutput.h"
#include "playerscreen/ZeltoAudioPlayerPlaylistViewCell.h"
#include "playerscreen/ZeltoMediaEqualizerViewController.h"
#include "playerscreen/ZeltoMediaPlayerActionPanelView.h"
#include "playerscreen/ZeltoMediaPlayerPlaylistView.h"
#include "playerscreen/ZeltoMediaPlayerRateView.h"
#include "player/lowlevel/ZeltoMediaLowEQAudioPlayer.h"
#include "extras/sharing/JQFacebookView.h"
#include "extras/sharing/ZeltoMediaImagePoster.h"
#include "foundation/UserDefaults.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "system/DesktopApps.h"
#include "system/DocumentInteractionController.h"
#include "system/MailComposeViewController.h"
#include "system/TweetComposeViewController.h"
#include "uikit/GraphicsContext.h"
#include "uikit/ImageCodec.h"
#include "uikit/TextView.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "support/Desktop.h"
#include "uikit/Device.h"
#include "uikit/Image.h"

using namespace screentest;
using playertest::FakePlayers;

namespace {

struct Ratings : ZeltoMediaPlayerRateViewDelegate {
    std::vector<int> told;
    void rateViewRatingChanged(ZeltoMediaPlayerRateView&, int rating) override { told.push_back(rating); }
};

std::vector<std::string> sheetButtons() {
    std::vector<std::string> out;
    auto sheet = ui::ActionSheet::topSheet();
    if (!sheet) return out;
    for (int i = 0; i < sheet->numberOfButtons(); ++i) out.push_back(sheet->buttonTitleAtIndex(i));
    return out;
}

} // namespace

class PlayerPanels : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        fakes.install();
    }
    std::vector<ns::Ref<ZeltoMediaItem>> songs(int n) {
        std::vector<ns::Ref<ZeltoMediaItem>> out;
        for (int i = 0; i < n; ++i) {
            auto item = mp3("song" + std::to_string(i) + ".mp3", 1, tagsOf("Song " + std::to_string(i), "Singer", "Album"));
            if (item) out.push_back(item);
        }
        return out;
    }
    // The play list side, where the stars show for songs.
    void showBack() {
        if (container()->isFrontView()) container()->flip();
        t::settle();
    }
    ns::Ref<ZeltoMediaPlayerRateView> stars() { return container()->ratePanel(); }
    ns::Ref<ZeltoMediaPlayerActionPanelView> actions() { return container()->actionPanel(); }
    ns::Ref<ZeltoMediaPlayerPlaylistView> playlist() {
        return std::dynamic_pointer_cast<ZeltoMediaPlayerPlaylistView>(screen()->backView());
    }
    // A point over the stars at x (in the control), in window coordinates.
    ui::Point starPoint(ui::Float x) {
        auto s = stars();
        return s->convertPointToView(ui::Point(x, s->bounds().height() / 2), nullptr);
    }
    ui::Float starX(int k) { return stars()->starsHolder()->frame().x() + stars()->star(k)->frame().x(); }
    FakePlayers fakes;
};

// --- stars ---

TEST_F(PlayerPanels, TheStarsStoreTheTouchedRatingInTheLibrary) {
    TROVANE_REQUIRE_FFMPEG();
    auto list = songs(1);
    ASSERT_EQ(list.size(), 1u);
    auto item = list[0];
    item->setRating(0.6f);
    open(list);
    showBack();
    EXPECT_EQ(stars()->rating(), 3);
    EXPECT_EQ(stars()->starSpan(), 20);
    EXPECT_FLOAT_EQ(stars()->starsHolder()->frame().width(), 185);
    struct Case {
        const char* what;
        ui::Float x; // relative to the first star's left edge
        float stored;
    };
    ui::Float x0 = starX(0), step = 21 + 20;
    const Case cases[] = {
        {"right of the last star", 5 * step + 30, 1.0f},
        {"left of the first star", -10, 0.0f},
        {"in the gap after the second star", 1 * step + 21 + 10, 0.4f},
        {"on the fourth star", 3 * step + 5, 0.8f},
        {"on the first star's left edge", 0, 0.2f},
    };
    for (const auto& c : cases) {
        t::tapAt(starPoint(x0 + c.x), window.get());
        t::settle();
        EXPECT_FLOAT_EQ(item->rating(), c.stored) << c.what;
    }
    // The library keeps it: the item read again carries it.
    EXPECT_FLOAT_EQ(engine->itemForPath(item->path())->rating(), 0.2f);
}

TEST_F(PlayerPanels, AnUnchangedRatingIsNotStoredAgain) {
    TROVANE_REQUIRE_FFMPEG();
    auto list = songs(2);
    ASSERT_EQ(list.size(), 2u);
    list[1]->setRating(0.6f);
    open(list);
    controller->playNext();
    showBack();
    ASSERT_EQ(stars()->rating(), 3);
    playertest::Count changes(ZeltoMediaItemDidUpdateNotification);
    t::tapAt(starPoint(starX(2) + 3), window.get());
    t::settle();
    EXPECT_EQ(changes.n, 0);
    EXPECT_FLOAT_EQ(list[1]->rating(), 0.6f);
    t::tapAt(starPoint(starX(3) + 3), window.get());
    t::settle();
    EXPECT_FLOAT_EQ(list[1]->rating(), 0.8f);
}

TEST(ZeltoMediaPlayerRateView, ASlideTellsEachNewRatingOnceAndSetRatingTellsNothing) {
    auto v = ns::make<ZeltoMediaPlayerRateView>(ui::Rect(0, 0, 300, 50));
    v->setStarSpan(20);
    Ratings r;
    v->setDelegate(&r);
    ui::Float x0 = v->starsHolder()->frame().x();
    for (ui::Float x = x0 + 1; x < x0 + 185; x += 4) v->processTouch(ui::Point(x, 25));
    EXPECT_EQ(r.told, (std::vector<int>{1, 2, 3, 4, 5}));
    r.told.clear();
    // Back and forth within the last star.
    for (ui::Float x : {x0 + 170, x0 + 180, x0 + 166, x0 + 184}) v->processTouch(ui::Point(x, 25));
    EXPECT_TRUE(r.told.empty());
    v->setRating(9);
    EXPECT_TRUE(r.told.empty());
    auto star = ui::Image::imageNamed("zeltomedia/player/toolbar/ratepanel/star.png");
    for (int k = 0; k < 5; ++k) EXPECT_EQ(v->star(k)->image(), star) << k;
}

// --- repeat, shuffle, equaliser button ---

TEST_F(PlayerPanels, RepeatCyclesThroughAllOneAndNoneAndShuffleToggles) {
    TROVANE_REQUIRE_FFMPEG();
    open(songs(2));
    controller->setRepeatMode(0);
    t::settle();
    std::vector<unsigned> modes;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(t::tap(actions()->repeatModeButton()));
        modes.push_back(controller->repeatMode());
    }
    EXPECT_EQ(modes, (std::vector<unsigned>{2, 1, 0}));
    EXPECT_EQ(actions()->repeatModeButton()->imageForState(ui::ControlStateNormal),
              ui::Image::imageNamed("zeltomedia/player/toolbar/actionpanel/repeat-off"));
    bool before = controller->useShuffle();
    ASSERT_TRUE(t::tap(actions()->shuffleModeButton()));
    EXPECT_EQ(controller->useShuffle(), !before);
    EXPECT_EQ(actions()->shuffleModeButton()->imageForState(ui::ControlStateNormal),
              ui::Image::imageNamed(std::string("zeltomedia/player/toolbar/actionpanel/") + (before ? "shuffle-off" : "shuffle-on")));
}

TEST_F(PlayerPanels, WithoutPresetsTheEqualiserButtonHidesAndTheOthersSitATenthIn) {
    TROVANE_REQUIRE_FFMPEG();
    open(songs(1));
    auto panel = actions();
    EXPECT_TRUE(panel->equalizerButton()->isHidden());
    EXPECT_FALSE(panel->lyricButton());
    panel->layoutSubviews();
    ui::Float W = panel->frame().width();
    EXPECT_FLOAT_EQ(panel->repeatModeButton()->center().x, W / 10);
    EXPECT_FLOAT_EQ(panel->shuffleModeButton()->center().x, W - W / 10);
}

// --- play list ---

TEST_F(PlayerPanels, ThePlayListShowsTheListAndPlaysTheTouchedRow) {
    TROVANE_REQUIRE_FFMPEG();
    auto list = songs(3);
    ASSERT_EQ(list.size(), 3u);
    open(list);
    showBack();
    auto table = playlist()->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    auto cell = std::dynamic_pointer_cast<ZeltoAudioPlayerPlaylistViewCell>(table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->indexLabel()->text(), "1");
    EXPECT_EQ(cell->textLabel()->text(), "Song 0");
    EXPECT_EQ(cell->detailTextLabel()->text(), "Singer");
    EXPECT_TRUE(cell->isPlaying());
    EXPECT_EQ(t::textOf(*cell->accessoryView()), list[0]->durationAsText());
    std::size_t made = fakes.made.size();
    ASSERT_TRUE(t::tapRow("Song 2"));
    t::settle();
    EXPECT_EQ(controller->currentItem(), list[2]);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(fakes.made.size(), made + 1);
    auto third = std::dynamic_pointer_cast<ZeltoAudioPlayerPlaylistViewCell>(table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(2, 0)));
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->isPlaying());
    EXPECT_EQ(third->indexLabel()->text(), "3");
    // Tapping the playing row while paused resumes it.
    controller->pause();
    t::settle();
    ASSERT_TRUE(t::tapRow("Song 2"));
    t::settle();
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(fakes.made.size(), made + 1);
}

TEST_F(PlayerPanels, TappingAVideoRowTurnsToTheVideoSide) {
    TROVANE_REQUIRE_FFMPEG();
    auto list = songs(1);
    auto clip = mp4("clip.mp4");
    ASSERT_TRUE(clip);
    list.push_back(clip);
    open(list);
    showBack();
    ASSERT_TRUE(t::tapRow("clip"));
    t::settle();
    EXPECT_EQ(controller->currentItem(), clip);
    EXPECT_TRUE(container()->isFrontView());
}

TEST_F(PlayerPanels, ABrokenRowShowsItsMarkAndMovesItsTexts) {
    TROVANE_REQUIRE_FFMPEG();
    auto list = songs(2);
    ASSERT_EQ(list.size(), 2u);
    fakes.failing = {"song1.mp3"};
    open(list);
    controller->playNext(); // fails, the item is marked broken
    t::settle();
    showBack();
    auto table = playlist()->tableView();
    table->reloadData();
    table->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ZeltoAudioPlayerPlaylistViewCell>(table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(1, 0)));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(controller->itemAtIndexIsBroken(1));
    ASSERT_TRUE(cell->broken());
    ASSERT_TRUE(cell->brokenIconView());
    cell->layoutSubviews();
    ui::Rect icon = cell->brokenIconView()->frame();
    if (cell->isPlaying()) EXPECT_FLOAT_EQ(icon.x(), cell->playingMark()->frame().maxX() + 16);
    else EXPECT_FLOAT_EQ(icon.x(), 32);
    EXPECT_FLOAT_EQ(cell->textLabel()->frame().x(), icon.maxX() + 16);
}

TEST_F(PlayerPanels, ChangesWhileTheCoverShowsWaitUntilTheListTurnsUp) {
    TROVANE_REQUIRE_FFMPEG();
    auto list = songs(3);
    ASSERT_EQ(list.size(), 3u);
    open({list[0], list[1]});
    auto table = playlist()->tableView();
    controller->setItems(list);
    t::settle();
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    showBack();
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
}

// --- action menu ---

TEST_F(PlayerPanels, TheMenuOffersWhatTheItemAllows) {
    TROVANE_REQUIRE_FFMPEG();
    auto song = songs(1);
    auto clip = mp4("clip.mp4");
    ASSERT_TRUE(clip);
    ASSERT_EQ(song.size(), 1u);
    open({song[0], clip});
    ASSERT_TRUE(t::tap(container()->actionButton()));
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Delete", "Add To Playlist", "Edit Tag", "Search...", "Option...", "Share...", "Cancel"}));
    EXPECT_EQ(ui::ActionSheet::topSheet()->title(), song[0]->titleAndAlbumAndArtist());
    EXPECT_EQ(ui::ActionSheet::topSheet()->destructiveButtonIndex(), 0);
    // Cancel keeps the item the menu was opened for.
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_EQ(container()->actionsMediaItem(), song[0]);
    controller->playNext();
    t::settle();
    ASSERT_TRUE(t::tap(container()->actionButton()));
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Add To Playlist", "Open in...", "Share...", "Cancel"}));
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
}

TEST_F(PlayerPanels, ResetPlaysClearsTheCountAndLeavesAnUnplayedItemAlone) {
    TROVANE_REQUIRE_FFMPEG();
    auto list = songs(2);
    ASSERT_EQ(list.size(), 2u);
    list[0]->setPlaysCount(7);
    open(list);
    list[0]->setPlaysCount(7);
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Option..."));
    t::settle();
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Reset Plays", "Open in...", "Cancel"}));
    ASSERT_TRUE(t::tap("Reset Plays"));
    t::settle();
    EXPECT_EQ(list[0]->playsCount(), 0u);
    EXPECT_FALSE(container()->actionsMediaItem());
    // Never played: nothing is written.
    controller->playNext();
    t::settle();
    list[1]->setPlaysCount(0);
    playertest::Count changes(ZeltoMediaItemDidUpdateNotification);
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Option..."));
    ASSERT_TRUE(t::tap("Reset Plays"));
    t::settle();
    EXPECT_EQ(changes.n, 0);
}

TEST_F(PlayerPanels, SearchOpensTheEncyclopediaOrTheSearchPageWithTheThreeTerms) {
    TROVANE_REQUIRE_FFMPEG();
    auto item = mp3("rr.mp3", 1, tagsOf("Rock & Roll", "The Band", "Live #1"));
    ASSERT_TRUE(item);
    open({item});
    auto app = ui::Application::sharedApplication();
    std::size_t before = app->openedURLs().size();
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Search..."));
    t::settle();
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Wikipedia", "Google", "Cancel"}));
    ASSERT_TRUE(t::tap("Wikipedia"));
    t::settle();
    ASSERT_EQ(app->openedURLs().size(), before + 1);
    std::string artist = ns::strings::percentEncode(item->album()->artist()->normalizedTitle());
    std::string wikipedia =
        "http://en.m.wikipedia.org/w/index.php?search=%5BRock%20%26%20Roll%5D+%5BLive%20%231%5D+%5B" + artist + "%5D";
    EXPECT_EQ(app->openedURLs().back(), wikipedia);
    // The desktop's browser got the address as it stands.
    ASSERT_TRUE(support::waitForHandlerLaunches("browser"));
    EXPECT_EQ(support::handlerLaunches("browser").back(), std::vector<std::string>{wikipedia});
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Search..."));
    ASSERT_TRUE(t::tap("Google"));
    t::settle();
    EXPECT_EQ(app->openedURLs().back(), "http://www.google.com/search?q=Rock%20%26%20Roll%20Live%20%231%20" + artist);
    EXPECT_FALSE(container()->actionsMediaItem());

    // A desktop where nothing takes web addresses: the person hears so.
    struct NoHandlers {
        NoHandlers() {
            ui::Application::setURLOpener({[](const std::string&) { return false; },
                                           [](const std::string&) { return false; }});
        }
        ~NoHandlers() { sys::DesktopApps::installAsURLOpener(); }
    } none;
    before = app->openedURLs().size();
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Search..."));
    ASSERT_TRUE(t::tap("Wikipedia"));
    t::settle();
    EXPECT_EQ(app->openedURLs().size(), before);
    ASSERT_TRUE(ui::AlertView::topAlert());
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "No program is set up to open this address.");
    ASSERT_TRUE(t::tap("OK"));
    t::settle();
    EXPECT_FALSE(ui::AlertView::topAlert());
}

TEST_F(PlayerPanels, DeletingTheLastItemRemovesItsFileAndClosesTheScreen) {
    TROVANE_REQUIRE_FFMPEG();
    auto list = songs(1);
    ASSERT_EQ(list.size(), 1u);
    std::string path = list[0]->path();
    open(list);
    // Cancelling the confirmation changes nothing.
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Delete"));
    t::settle();
    ASSERT_TRUE(ui::AlertView::topAlert());
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "Do you want to delete the song?");
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(path));
    EXPECT_EQ(t::visibleViewController(), controller);
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Delete"));
    ASSERT_TRUE(t::tap("OK"));
    t::settle();
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(path));
    EXPECT_FALSE(engine->itemForPath(path));
    EXPECT_TRUE(controller->items().empty());
    EXPECT_NE(t::visibleViewController(), controller);
}

TEST_F(PlayerPanels, OpenInHandsTheVideoOverWithAProgressThatEndsWithin20Seconds) {
    TROVANE_REQUIRE_FFMPEG();
    auto clip = mp4("clip.mp4");
    ASSERT_TRUE(clip);
    open({clip});
    // Nothing takes a video.
    sys::DocumentInteractionController::setInstalledApplications({{"Reader", {"pdf"}}});
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Open in..."));
    t::settle();
    ASSERT_TRUE(ui::AlertView::topAlert());
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "Appropriate programs not found");
    ASSERT_TRUE(t::tap("OK"));
    t::settle();
    EXPECT_FALSE(container()->interactionController());

    sys::DocumentInteractionController::setInstalledApplications({{"Viewer", {"mp4"}}});
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Open in..."));
    t::settle();
    auto menu = container()->interactionController();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->isMenuPresented());
    ASSERT_TRUE(menu->chooseApplication("Viewer"));
    ASSERT_FALSE(sys::DocumentInteractionController::sentFiles().empty());
    EXPECT_EQ(sys::DocumentInteractionController::sentFiles().back().path, clip->path());
    // The end of the sending took the display away.
    t::settle();
    EXPECT_FALSE(ZeltoMediaHud::HUDForView(controller->view()));

    // The desktop's own applications for the video: the chosen one gets the file.
    sys::DocumentInteractionController::setInstalledApplications({});
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Open in..."));
    t::settle();
    ASSERT_TRUE(t::tapRow("Test Editor"));
    ASSERT_TRUE(support::waitForHandlerLaunches("editor"));
    EXPECT_EQ(support::handlerLaunches("editor").back(), std::vector<std::string>{clip->path()});
    t::settle();
    EXPECT_FALSE(ZeltoMediaHud::HUDForView(controller->view()));
    // When the system never says the sending ended, the display goes after 20 s.
    container()->willBeginSendingToApplication(*menu, "Viewer");
    ASSERT_TRUE(ZeltoMediaHud::HUDForView(controller->view()));
    t::wait(19);
    EXPECT_TRUE(ZeltoMediaHud::HUDForView(controller->view()));
    t::wait(2);
    EXPECT_FALSE(ZeltoMediaHud::HUDForView(controller->view()));
}

// --- share menu ---

namespace {
ns::Ref<JQFacebookView> facebookComposer(const ns::Ref<ui::View>& in) {
    for (auto& v : in->subviews())
        if (auto c = std::dynamic_pointer_cast<JQFacebookView>(v)) return c;
    return nullptr;
}

// A JPEG cover of the given size.
ns::Bytes coverOfSize(int w, int h) {
    ui::beginImageContext({ui::Float(w), ui::Float(h)}, true, 1);
    ui::Color::colorWithRed(0.8, 0.2, 0.1)->setFill();
    ui::rectFill(ui::Rect(0, 0, w, h));
    auto image = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return ui::JPEGRepresentation(image, 0.9);
}
} // namespace

TEST_F(PlayerPanels, ShareTweetsTheSongAndItsPerformer) {
    TROVANE_REQUIRE_FFMPEG();
    open(songs(1));
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Share..."));
    t::settle();
    EXPECT_EQ(ui::ActionSheet::topSheet()->title(), "Tell your friends what are you listening to (right now)");
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Share on Facebook", "Tweet", "Email", "Cancel"}));
    ASSERT_TRUE(t::tap("Tweet"));
    t::settle();
    auto composer = std::dynamic_pointer_cast<sys::TweetComposeViewController>(controller->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->tweet().text, "I'm listening to  Song 0 by Singer #Trovane");
    EXPECT_FALSE(container()->actionsMediaItem());
    composer->finishWithResult(sys::TweetComposeResult::Cancelled);
    t::settle();

    // Without a mail account there is no Email entry.
    sys::MailComposeViewController::setCanSendMail(false);
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Share..."));
    t::settle();
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Share on Facebook", "Tweet", "Cancel"}));
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_FALSE(container()->actionsMediaItem());
    sys::MailComposeViewController::setCanSendMail(true);
}

TEST_F(PlayerPanels, FacebookWithoutArtworkOpensTheComposerAtOnce) {
    TROVANE_REQUIRE_FFMPEG();
    open(songs(1));
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Share..."));
    ASSERT_TRUE(t::tap("Share on Facebook"));
    t::settle();
    EXPECT_FALSE(container()->imagePoster());
    auto composer = facebookComposer(controller->view());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->textView()->text(), "\u266B I'm listening to Song 0 by Singer in ");
    EXPECT_EQ(composer->name(), std::optional<std::string>("\u266B Song 0 by Singer"));
    EXPECT_FALSE(composer->picture());
    EXPECT_EQ(composer->link(), std::optional<std::string>(""));
    EXPECT_FALSE(composer->caption());
    EXPECT_FALSE(container()->actionsMediaItem());
    composer->cancelButtonAction();
    t::settle();
}

TEST_F(PlayerPanels, FacebookUploadsTheFittedCoverFirstAndPostsItsAddress) {
    TROVANE_REQUIRE_FFMPEG();
    support::TestHTTPServer host;
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(host.url("")), ZQImageHostURLKey);
    std::atomic<bool> answer{true}, hold{true};
    // The host answers an upload once the case lets it.
    host.route("/upload.php", [&](const support::TestHTTPRequest&) {
        for (int i = 0; hold && i < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return support::TestHTTPResponse::text("<a href=\"" + host.url("/view/c") + "\">your image</a>", "text/html");
    });
    host.route("/view/c", [&](const support::TestHTTPRequest&) {
        return support::TestHTTPResponse::text(answer ? "<img id=\"pic\" src=\"/i/c.jpg\">" : "no picture here", "text/html");
    });
    auto list = songs(1);
    ASSERT_EQ(list.size(), 1u);
    list[0]->album()->setArtwork(coverOfSize(300, 200));
    open(list);
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Share..."));
    ASSERT_TRUE(t::tap("Share on Facebook"));
    auto hud = ZeltoMediaHud::HUDForView(controller->view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText(), "Preparing album cover");
    EXPECT_TRUE(hud->showCancel());
    hold = false;
    ASSERT_TRUE(support::runUntil([&] { return facebookComposer(controller->view()) != nullptr; }, 15));
    auto composer = facebookComposer(controller->view());
    EXPECT_EQ(composer->picture(), std::optional<std::string>(host.url("/i/c.jpg")));
    EXPECT_FALSE(ZeltoMediaHud::HUDForView(controller->view()));
    EXPECT_FALSE(container()->imagePoster());
    EXPECT_FALSE(container()->actionsMediaItem());
    // The uploaded cover is the artwork fitted into 120 x 120.
    auto uploads = host.requestsFor("/upload.php");
    ASSERT_EQ(uploads.size(), 1u);
    std::string body = uploads[0].body;
    auto start = body.find("\xFF\xD8");
    ASSERT_NE(start, std::string::npos);
    std::string jpeg = body.substr(start);
    auto size = ui::ImageCodec::pixelSize(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
    EXPECT_EQ(size, (ui::ImageCodec::PixelSize{120, 80}));
    composer->cancelButtonAction();
    t::settle();

    // A failed upload still opens the composer, without a picture.
    answer = false;
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Share..."));
    ASSERT_TRUE(t::tap("Share on Facebook"));
    ASSERT_TRUE(support::runUntil([&] { return facebookComposer(controller->view()) != nullptr; }, 15));
    EXPECT_FALSE(facebookComposer(controller->view())->picture());
    facebookComposer(controller->view())->cancelButtonAction();
    t::settle();

    // Cancel on the display ends the upload: no composer, even when the host answers after all.
    answer = true;
    hold = true;
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Share..."));
    ASSERT_TRUE(t::tap("Share on Facebook"));
    hud = ZeltoMediaHud::HUDForView(controller->view());
    ASSERT_TRUE(hud && hud->cancelButton());
    ASSERT_TRUE(t::tap(hud->cancelButton()));
    ASSERT_TRUE(support::runUntil([&] { return !ZeltoMediaHud::HUDForView(controller->view()); }, 5));
    EXPECT_FALSE(container()->imagePoster());
    hold = false;
    support::runUntil([] { return false; }, 0.5);
    EXPECT_FALSE(facebookComposer(controller->view()));
}

TEST_F(PlayerPanels, EmailAttachesTheFileUpTo15Megabytes) {
    TROVANE_REQUIRE_FFMPEG();
    auto list = songs(2);
    ASSERT_EQ(list.size(), 2u);
    open(list);
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Share..."));
    ASSERT_TRUE(t::tap("Email"));
    t::settle();
    auto mail = std::dynamic_pointer_cast<sys::MailComposeViewController>(controller->presentedViewController());
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->message().subject, "song0.mp3");
    EXPECT_EQ(mail->message().body, "");
    ASSERT_EQ(mail->message().attachments.size(), 1u);
    EXPECT_EQ(mail->message().attachments[0].fileName, "song0.mp3");
    EXPECT_EQ(mail->message().attachments[0].mimeType, "audio/mpeg");
    EXPECT_EQ(mail->message().attachments[0].data, *ns::FileManager::defaultManager().contentsAtPath(list[0]->path()));
    ns::Error failure("SendDomain", 3, "The mail server refused the message.");
    mail->finishWithResult(sys::MailComposeResult::Failed, &failure);
    t::settle();
    ASSERT_TRUE(ui::AlertView::topAlert());
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "The mail server refused the message.");
    EXPECT_FALSE(controller->presentedViewController());
    ASSERT_TRUE(t::tap("OK"));
    t::settle();

    // A file over the limit is not read: the alert tells the limit.
    controller->playNext();
    t::settle();
    ASSERT_EQ(::truncate(list[1]->path().c_str(), 16 * 1024 * 1024), 0);
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Share..."));
    ASSERT_TRUE(t::tap("Email"));
    t::settle();
    EXPECT_FALSE(controller->presentedViewController());
    ASSERT_TRUE(ui::AlertView::topAlert());
    EXPECT_EQ(ui::AlertView::topAlert()->title(), "Cannot Email File");
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "The maximum size of file attachment is limited to 15 MB");
    ASSERT_TRUE(t::tap("OK"));
    t::settle();
}

// A mail the composer cannot hand over: its own alert says why, and the player adds none.
TEST_F(PlayerPanels, AMailThatCannotBeHandedOverShowsOneAlert) {
    TROVANE_REQUIRE_FFMPEG();
    open(songs(1));
    ASSERT_TRUE(t::tap(container()->actionButton()));
    ASSERT_TRUE(t::tap("Share..."));
    ASSERT_TRUE(t::tap("Email"));
    t::settle();
    auto mail = std::dynamic_pointer_cast<sys::MailComposeViewController>(controller->presentedViewController());
    ASSERT_TRUE(mail);
    // The attachments' folder cannot be made: a file stands where it goes.
    ASSERT_TRUE(ns::FileManager::defaultManager().createFileAtPath(
        ns::strings::appendingPathComponent(ns::Container::temporaryDirectory(), "MailAttachments"), ns::Bytes{'x'}));
    mail->send();
    t::settle();
    ASSERT_TRUE(ui::AlertView::topAlert());
    EXPECT_EQ(ui::AlertView::topAlert()->title(), "Cannot Send Mail");
    EXPECT_FALSE(controller->presentedViewController());
    ASSERT_TRUE(t::tap("OK"));
    t::settle();
    EXPECT_FALSE(ui::AlertView::topAlert());
}

namespace {
// The tag editor as the player sees it: a screen that records its delegate.
struct FakeTagEditor : ZeltoMediaTagEditor {
    ns::Ref<ns::Object> current;
    ns::Weak<ZeltoMediaTagEditorDelegate> delegate;
    ns::Ref<ui::ViewController> screen = ns::make<ui::ViewController>();
    bool changed = false;
    void setCurrentItem(const ns::Ref<ns::Object>& o) override { current = o; }
    void setMultiItems(const std::vector<ns::Ref<ns::Object>>&) override {}
    ns::Ref<ns::Object> currentItem() const override { return current; }
    void setDelegate(const ns::Weak<ZeltoMediaTagEditorDelegate>& d) override { delegate = d; }
    void reload() override {}
    bool doneClicked() const override { return true; }
    bool modified() const override { return changed; }
    ns::Ref<ui::ViewController> editorViewController() override { return screen; }
};
} // namespace

TEST_F(PlayerPanels, TheTagEditorStepsThroughTheEditableItemsAndItsChangesReachTheScreen) {
    TROVANE_REQUIRE_FFMPEG();
    auto list = songs(3);
    auto clip = mp4("clip.mp4");
    ASSERT_EQ(list.size(), 3u);
    ASSERT_TRUE(clip);
    std::shared_ptr<FakeTagEditor> editor;
    ZeltoMediaTagEditorServices::install([&] {
        editor = std::make_shared<FakeTagEditor>();
        return editor;
    });
    open({list[0], clip, list[1], list[2]});
    auto v = container();
    ASSERT_TRUE(t::tap(v->actionButton()));
    ASSERT_TRUE(t::tap("Edit Tag"));
    t::settle();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->current, list[0]);
    EXPECT_EQ(editor->delegate.lock().get(), static_cast<ZeltoMediaTagEditorDelegate*>(v.get()));
    EXPECT_FALSE(v->actionsMediaItem());
    // Only the editable items, in list order; previous and next wrap round.
    ASSERT_EQ(v->tagItems().size(), 3u);
    editor->current = list[2];
    EXPECT_EQ(v->tagEditorQueryNext(*editor), list[0]);
    editor->current = list[0];
    EXPECT_EQ(v->tagEditorQueryPrevious(*editor), list[2]);
    editor->current = clip;
    EXPECT_EQ(v->tagEditorQueryNext(*editor), list[0]);
    EXPECT_EQ(v->tagEditorQueryPrevious(*editor), list[2]);
    EXPECT_EQ(v->tagEditorNeedsIndexOfItem(*editor, list[1]), 1u);
    EXPECT_EQ(v->tagEditorQueryItemAtIndex(*editor, 3).value(), nullptr);
    EXPECT_EQ(v->tagEditorCanQueryNext(*editor).value(), true);
    // A saved change makes the screen show the item again.
    editor->changed = true;
    playertest::Count shown(ZeltoMediaPlayerControllerDidChangeCurrentItemNotification);
    v->tagEditorDidClose(*editor);
    t::settle();
    EXPECT_EQ(shown.n, 1);
    EXPECT_TRUE(v->tagItems().empty());
    ZeltoMediaTagEditorServices::install(nullptr);
}

TEST_F(PlayerPanels, OnATabletATurnReopensTheMenuRebuilt) {
    TROVANE_REQUIRE_FFMPEG();
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    open(songs(1));
    ASSERT_TRUE(t::tap(container()->actionButton()));
    auto first = ui::ActionSheet::topSheet();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), "");
    // The interface turns.
    ns::NotificationCenter::defaultCenter().post(ui::ApplicationDidChangeStatusBarOrientationNotification);
    t::wait(0.5);
    auto again = ui::ActionSheet::topSheet();
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Delete", "Add To Playlist", "Edit Tag", "Search...", "Option...", "Share...", "Cancel"}));
    // A sheet beside its button has no Cancel of its own: a touch outside closes it.
    again->tapOutside();
    t::settle();
    EXPECT_FALSE(ui::ActionSheet::topSheet());
}

// --- equaliser screen, with the real equaliser player ---

class PlayerEqualizer : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        av::AudioOutput::setFactory(capture.factory());
    }
    void TearDown() override {
        ScreenTest::TearDown();
        av::AudioOutput::setFactory(nullptr);
    }
    av::AudioCapture capture;
};

TEST_F(PlayerEqualizer, ChoosingAPresetChangesWhatTheAudioGraphUses) {
    TROVANE_REQUIRE_FFMPEG();
    auto item = mp3("eq.mp3", 30, tagsOf("Equalised", "Singer", "Album"));
    ASSERT_TRUE(item);
    open({item});
    ASSERT_TRUE(controller->isPlaying());
    auto low = std::dynamic_pointer_cast<ZeltoMediaLowEQAudioPlayer>(controller->lowLevelPlayer());
    ASSERT_TRUE(low);
    ASSERT_TRUE(low->graph());
    auto panel = container()->actionPanel();
    EXPECT_FALSE(panel->equalizerButton()->isHidden());
    EXPECT_FALSE(panel->equalizerButton()->isSelected());
    ASSERT_TRUE(t::tap(panel->equalizerButton()));
    t::settle();
    auto eq = std::dynamic_pointer_cast<ZeltoMediaEqualizerViewController>(t::visibleViewController());
    ASSERT_TRUE(eq);
    EXPECT_TRUE(ZeltoMediaEqualizerViewController::isVisible());
    ASSERT_EQ(eq->presets().size(), 22u);
    EXPECT_EQ(eq->presets()[0], "Flat");
    auto table = eq->tableView();
    EXPECT_EQ(table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0))->accessoryType(),
              ui::TableViewCellAccessoryType::Checkmark);
    // A second tap while the screen is up opens nothing more.
    panel->actionOpenEqualizer();
    t::settle();
    EXPECT_EQ(t::visibleViewController(), eq);

    std::string name = eq->presets()[5];
    ASSERT_TRUE(t::tapRow(table, ns::IndexPath::indexPathForRow(5, 0)));
    t::settle();
    // The captured output runs ahead of real time: when the song came round again
    // the new player took the stored choice.
    low = std::dynamic_pointer_cast<ZeltoMediaLowEQAudioPlayer>(controller->lowLevelPlayer());
    ASSERT_TRUE(low && low->graph());
    EXPECT_EQ(low->graph()->equalizer().presentPreset().presetName, name);
    EXPECT_EQ(low->currentEqualizerPreset(), 5u);
    EXPECT_EQ(eq->presetIndex(), 5u);
    EXPECT_EQ(table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(5, 0))->accessoryType(),
              ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0))->accessoryType(),
              ui::TableViewCellAccessoryType::None);
    EXPECT_TRUE(panel->equalizerButton()->isSelected());
    EXPECT_EQ(controller->equalizerPresetIndexForLowLevelPlayerClass(low->className()), 5u);
    // Done closes the screen; the panel may open it again.
    ASSERT_TRUE(t::tap("Done"));
    t::settle();
    eq = nullptr;
    table = nullptr;
    t::settle();
    EXPECT_EQ(t::visibleViewController(), controller);
    EXPECT_FALSE(panel->isEqualizerUIVisible());
    // Back to the flat preset: the button shows off again.
    controller->setEqualizerPresetIndex(0, low->className());
    t::settle();
    low = std::dynamic_pointer_cast<ZeltoMediaLowEQAudioPlayer>(controller->lowLevelPlayer());
    ASSERT_TRUE(low && low->graph());
    EXPECT_FALSE(panel->equalizerButton()->isSelected());
    EXPECT_EQ(low->graph()->equalizer().presentPreset().presetName, "Flat");
}

TEST_F(PlayerEqualizer, OnATabletTheScreenIsAPopoverThatGoesWithTheApplication) {
    TROVANE_REQUIRE_FFMPEG();
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    auto item = mp3("eq.mp3", 30, tagsOf("Equalised", "Singer", "Album"));
    ASSERT_TRUE(item);
    open({item});
    auto panel = container()->actionPanel();
    ASSERT_FALSE(panel->equalizerButton()->isHidden());
    ASSERT_TRUE(t::tap(panel->equalizerButton()));
    t::settle();
    auto popover = panel->equalizerPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_TRUE(panel->isEqualizerUIVisible());
    popover = nullptr;
    ui::Application::sharedApplication()->resignActive();
    t::settle();
    ui::Application::sharedApplication()->becomeActive();
    t::settle();
    EXPECT_FALSE(panel->equalizerPopover());
    EXPECT_FALSE(panel->isEqualizerUIVisible());
    EXPECT_FALSE(ZeltoMediaEqualizerViewController::isVisible());
}
