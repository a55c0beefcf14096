// Real files made with ffmpeg, played headless through the movie player and the
// libvlc player (dummy outputs) to their end. Waits are bounded in real time.
#include "PlayerFixtures.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "player/lowlevel/ZeltoMediaLowMMPlayer.h"
#include "player/lowlevel/ZeltoMediaLowVLCPlayer.h"
#include "support/MediaFixtures.h"
#include "uikit/Bitmap.h"
#include "uikit/Image.h"
#include "uikit/View.h"

using namespace playertest;

namespace {

// Real clips run through both low-level players, and this delegate counts their end reports and
// keeps the last verdict. The tests create a player, attach the delegate, call play and run the
// loop until the count leaves zero or the wait expires. The queue test lets the controller make
// the players instead and reads the outcome from play counts and broken marks.
struct Ends : ZeltoMediaLowPlayerDelegate {
    int ends = 0;
    bool success = false;
    void player(ZeltoMediaLowPlayer&, bool s) override { ++ends, success = s; }
};

// Writes a 64 x 48 clip at 10 frames a second into the documents folder and returns its path,
// which callers check for being empty. The default 0.6 seconds gives 6 frames, enough for a
// picture and a quick end.
std::string video(const std::string& name, double seconds = 0.6) {
    support::media::VideoOptions o;
    o.seconds = seconds;
    o.width = 64;
    o.height = 48;
    o.fps = 10;
    return support::media::makeVideo(fixtures::docs(), name, o);
}

// Fills 3000 bytes from a fixed formula, so each run gets the same noise: index 1 gives 7919 >> 3
// = 989, cut to the byte 221.
std::string garbage(const std::string& name) {
    std::string path = ns::strings::appendingPathComponent(fixtures::docs(), name);
    ns::Bytes bytes(3000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    ns::FileManager::defaultManager().createFileAtPath(path, bytes);
    return path;
}

} // namespace

class PlayerMedia : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // libvlc runs on real time; its events arrive through the main queue.
        ns::Clock::setVirtual(false);
    }
};

TEST_F(PlayerMedia, EachContainerPlaysToItsEndThroughBothPlayers) {
    TROVANE_REQUIRE_FFMPEG();
    for (std::string ext : {"mp4", "mkv", "avi", "webm"}) {
        auto path = video("clip." + ext);
        ASSERT_FALSE(path.empty());
        auto url = ns::URL::fileURLWithPath(path);
        // Kind 0 is the movie player and kind 1 the libvlc player, so four containers make eight
        // runs. The kind is printed with a failure to tell them apart.
        for (int kind = 0; kind < 2; ++kind) {
            ns::Ref<ZeltoMediaLowPlayer> p;
            if (kind == 0) p = ZeltoMediaLowMMPlayer::create(url);
            else p = ZeltoMediaLowVLCPlayer::create(url);
            ASSERT_TRUE(p) << ext << " " << kind;
            Ends ends;
            auto view = ns::make<ui::View>(ui::Rect(0, 0, 64, 48));
            p->setDelegate(&ends);
            p->setVideoView(view);
            ASSERT_TRUE(p->play());
            ASSERT_TRUE(support::runUntil([&] { return ends.ends > 0; }, 15)) << ext << " " << kind;
            EXPECT_TRUE(ends.success) << ext << " " << kind;
            // Waiting stops at the first report, so this catches a player that has reported its
            // end twice by then.
            EXPECT_EQ(ends.ends, 1) << ext << " " << kind;
            // The picture reached the view's layer: a snapshot shows the test pattern, not black.
            auto shot = view->snapshot(1);
            ASSERT_TRUE(shot);
            auto bitmap = shot->CGImage();
            bool colour = false;
            // Samples every fourth pixel both ways, 16 x 12 = 192 points at most, and stops at the
            // first bright one.
            for (int x = 0; x < 64 && !colour; x += 4)
                for (int y = 0; y < 48 && !colour; y += 4) {
                    auto px = bitmap->pixel(x, y);
                    // The sum runs from 0 for black to 765 for white; a dark grey of 41, 40, 40
                    // gives 121 and just passes.
                    colour = px.r + px.g + px.b > 120;
                }
            EXPECT_TRUE(colour) << ext << " " << kind;
            // The player was handed the address of a local that is destroyed before the player's
            // own reference, so the delegate has to be detached first.
            p->setDelegate(nullptr);
        }
    }
}

// Covers two ways to fail: a playlist or a remote URL is refused by create, while local noise gets
// a player and fails through the delegate.
TEST_F(PlayerMedia, GarbageAndPlaylistsInDisguiseFail) {
    auto bad = garbage("noise.mkv");
    std::string list = ns::strings::appendingPathComponent(fixtures::docs(), "list.avi");
    // Playlist text under a video's extension, pointing at a remote file. Create has to return
    // nothing, so the entry inside is not followed.
    std::string other = "#EXTM3U\n#EXTINF:1,x\nhttp://192.0.2.1/elsewhere.mkv\n";
    ns::FileManager::defaultManager().createFileAtPath(list, ns::Bytes(other.begin(), other.end()));
    EXPECT_FALSE(ZeltoMediaLowVLCPlayer::create(ns::URL::fileURLWithPath(list)));
    EXPECT_FALSE(ZeltoMediaLowVLCPlayer::create(ns::URL::URLWithString("http://192.0.2.1/a.mkv")));
    EXPECT_FALSE(ZeltoMediaLowMMPlayer::create(ns::URL::URLWithString("http://example.com/a.mp4")));
    for (int kind = 0; kind < 2; ++kind) {
        auto url = ns::URL::fileURLWithPath(bad);
        // Both arms are converted to the base reference because a conditional expression needs one
        // common type.
        ns::Ref<ZeltoMediaLowPlayer> p = kind == 0 ? ns::Ref<ZeltoMediaLowPlayer>(ZeltoMediaLowMMPlayer::create(url))
                                                   : ns::Ref<ZeltoMediaLowPlayer>(ZeltoMediaLowVLCPlayer::create(url));
        ASSERT_TRUE(p);
        Ends ends;
        p->setDelegate(&ends);
        // The result of play is not checked here; the verdict is taken from the end report, which
        // must arrive with success false.
        p->play();
        ASSERT_TRUE(support::runUntil([&] { return ends.ends > 0; }, 15)) << kind;
        EXPECT_FALSE(ends.success) << kind;
        p->setDelegate(nullptr);
    }
}

TEST_F(PlayerMedia, TheQueueAdvancesThroughRealFilesAndSkipsABrokenOne) {
    TROVANE_REQUIRE_FFMPEG();
    std::vector<ns::Ref<ZeltoMediaItem>> list;
    for (std::string name : {"a.mp4", "b.mkv"}) {
        ASSERT_FALSE(video(name, 0.4).empty());
        list.push_back(item(name));
    }
    garbage("c.avi");
    // The list held a, b; inserting at 1 and appending d gives a.mp4, c.avi, b.mkv, d.webm. The
    // noise is therefore position 1 in the checks below.
    list.insert(list.begin() + 1, item("c.avi"));
    ASSERT_FALSE(video("d.webm", 0.4).empty());
    list.push_back(item("d.webm"));
    controller->setRepeatMode(0);
    controller->setItems(list);
    Count stops(ZeltoMediaPlayerControllerDidStopPlayingNotification);
    ASSERT_TRUE(controller->play());
    EXPECT_TRUE(ns::isKindOf<ZeltoMediaLowMMPlayer>(controller->lowLevelPlayer()));
    // The end of the last entry with repeat none leaves position 0 current and nothing loaded.
    ASSERT_TRUE(support::runUntil(
        [&] { return list[3]->playsCount() == 1 && !controller->isPlaying(); }, 30));
    EXPECT_EQ(list[0]->playsCount(), 1u);
    EXPECT_EQ(list[2]->playsCount(), 1u);
    EXPECT_TRUE(controller->itemAtIndexIsBroken(1));
    EXPECT_FALSE(controller->itemAtIndexIsBroken(0));
    EXPECT_FALSE(controller->itemAtIndexIsBroken(2));
    EXPECT_FALSE(controller->itemAtIndexIsBroken(3));
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInQueue(), 0u);
    // Four entries give at least four stops, the broken one included. A lower bound is used, so
    // extra stop notifications do not fail the test.
    EXPECT_GE(stops.n, 4);
}

TEST_F(PlayerMedia, TheChoiceOfPlayerGoesByTheLowerCaseExtension) {
    TROVANE_REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        bool movie;
    };
    const Case cases[] = {{"A.MKV", false}, {"B.M4V", true}, {"c.MOV", true}, {"d.avi", false}, {"e.3gp", true}};
    // One Matroska clip is copied under all five names, so the content is the same each time and
    // only the extension can decide the player.
    auto source = video("source.mkv", 0.3);
    for (const auto& c : cases) {
        std::string path = ns::strings::appendingPathComponent(fixtures::docs(), c.name);
        ns::FileManager::defaultManager().copyItemAtPath(source, path);
        auto i = item(c.name);
        auto p = ZeltoMediaPlayerController::makeLowLevelPlayer(*i, i->pathURL());
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(ns::isKindOf<ZeltoMediaLowMMPlayer>(p), c.movie) << c.name;
        // Checking both classes means a case passes only when the expected one was made and the
        // other was not.
        EXPECT_EQ(ns::isKindOf<ZeltoMediaLowVLCPlayer>(p), !c.movie) << c.name;
    }
}

TEST_F(PlayerMedia, AVLCSeekBeforeTheLengthIsKnownWaitsForIt) {
    TROVANE_REQUIRE_FFMPEG();
    auto path = video("long.mkv", 3);
    auto p = ZeltoMediaLowVLCPlayer::create(ns::URL::fileURLWithPath(path));
    ASSERT_TRUE(p);
    p->play();
    // Called right after play with no turn of the run loop between them, so the request comes
    // before the length is known.
    p->seek(1.5);
    ASSERT_TRUE(support::runUntil([&] { return p->currentTime() >= 1.4; }, 10));
    // The time is read as soon as it reaches 1.4, so a value near the end of the 3-second clip
    // would mean the seek overshot 1.5.
    EXPECT_LT(p->currentTime(), 2.8);
    p->stop();
    EXPECT_FALSE(p->isPlaying());
}
