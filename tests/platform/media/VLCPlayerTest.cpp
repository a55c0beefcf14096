// The libvlc player's address rules, its events on the main run loop and its
// pictures in the drawable's layer; the movie player's finish reasons; the
// audio session's system side.
#include <gtest/gtest.h>

#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "media/AudioSession.h"
#include "media/MoviePlayerController.h"
#include "media/VLCPlayer.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "uikit/Layer.h"
#include "uikit/View.h"

namespace {

struct States : av::VLCPlayerDelegate {
    std::vector<av::VLCState> seen;
    void mediaPlayerStateChanged(av::VLCPlayer&, av::VLCState s) override { seen.push_back(s); }
    bool saw(av::VLCState s) const { return std::find(seen.begin(), seen.end(), s) != seen.end(); }
};

class VLCPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { av::VLCPlayer::setUseDummyOutputs(true); }
    support::TempDir dir;
};

} // namespace

TEST_F(VLCPlayerTest, OnlyFilesAndLoopbackAddressesAreOpened) {
    std::string file = ns::strings::appendingPathComponent(dir.path(), "x.mkv");
    ns::FileManager::defaultManager().createFileAtPath(file, ns::Bytes(10, 1));
    struct Case {
        std::string url;
        bool allowed;
    };
    const Case cases[] = {
        {"file://" + file, true},
        {"file://" + dir.path(), false},
        {"file:///nonexistent/a.mkv", false},
        {"http://127.0.0.1:8080/a.m3u8", true},
        {"https://localhost/a.mp4", true},
        {"http://[::1]:9/a", true},
        {"http://192.168.1.2/a.mp4", false},
        {"http://example.com/a.mp4", false},
        {"rtsp://127.0.0.1/a", false},
        {"smb://127.0.0.1/a", false},
    };
    for (const auto& c : cases) {
        auto url = ns::URL::URLWithString(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(av::VLCPlayer::isAllowedURL(*url), c.allowed) << c.url;
    }
}

TEST_F(VLCPlayerTest, EventsArriveOnTheMainLoopAndPicturesInTheLayer) {
    TROVANE_REQUIRE_FFMPEG();
    support::media::VideoOptions o;
    o.seconds = 0.5;
    o.width = 32;
    o.height = 24;
    auto path = support::media::makeVideo(dir.path(), "v.mkv", o);
    auto p = av::VLCPlayer::create();
    ASSERT_TRUE(p);
    States states;
    p->setDelegate(&states);
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 32, 24));
    p->setDrawable(view);
    ASSERT_TRUE(p->setMedia(ns::URL::fileURLWithPath(path)));
    p->play();
    ASSERT_TRUE(support::runUntil([&] { return states.saw(av::VLCState::Ended); }, 10));
    EXPECT_TRUE(states.saw(av::VLCState::Playing));
    EXPECT_GT(p->decodedFrames(), 0u);
    EXPECT_TRUE(view->layer()->contents());
    EXPECT_TRUE(p->wasRead());
    p->setDelegate(nullptr);
}

TEST_F(VLCPlayerTest, TheMovieControllerFinishesWithTheReason) {
    TROVANE_REQUIRE_FFMPEG();
    support::media::VideoOptions o;
    o.seconds = 0.4;
    o.width = 32;
    o.height = 24;
    auto good = support::media::makeVideo(dir.path(), "v.mp4", o);
    std::string bad = ns::strings::appendingPathComponent(dir.path(), "bad.mp4");
    ns::FileManager::defaultManager().createFileAtPath(bad, ns::Bytes(4000, 0x5a));
    for (auto [path, reason] : {std::pair{good, av::MovieFinishReason::PlaybackEnded},
                                std::pair{bad, av::MovieFinishReason::PlaybackError}}) {
        auto movie = av::MoviePlayerController::create(ns::URL::fileURLWithPath(path));
        ASSERT_TRUE(movie);
        int finished = -1;
        auto token = ns::NotificationCenter::defaultCenter().addObserver(
            av::MoviePlayerPlaybackDidFinishNotification, ns::Value(movie), [&](const ns::Notification& n) {
                finished = static_cast<int>(n.userInfo[av::MoviePlayerPlaybackDidFinishReasonUserInfoKey].asDouble());
            });
        movie->prepareToPlay();
        movie->play();
        EXPECT_TRUE(support::runUntil([&] { return finished >= 0; }, 10)) << path;
        EXPECT_EQ(finished, static_cast<int>(reason)) << path;
        EXPECT_EQ(movie->playbackState(), av::MoviePlaybackState::Stopped);
        ns::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

TEST(AudioSessionTest, TheSystemSidePostsInterruptionsAndRouteChanges) {
    auto session = av::AudioSession::sharedInstance();
    std::vector<std::string> seen;
    auto t1 = ns::NotificationCenter::defaultCenter().addObserver(
        av::AudioSessionInterruptionNotification, ns::Value(), [&](const ns::Notification& n) {
            seen.push_back("i" + std::to_string(int(n.userInfo[av::AudioSessionInterruptionTypeKey].asDouble())));
        });
    auto t2 = ns::NotificationCenter::defaultCenter().addObserver(
        av::AudioSessionRouteChangeNotification, ns::Value(), [&](const ns::Notification& n) {
            seen.push_back("r" + std::to_string(int(n.userInfo[av::AudioSessionRouteChangeReasonKey].asDouble())));
        });
    EXPECT_TRUE(session->setActive(true));
    session->simulateInterruptionBegan();
    EXPECT_FALSE(session->isActive());
    EXPECT_FALSE(session->setActive(true));
    session->simulateInterruptionEnded();
    EXPECT_TRUE(session->setActive(true));
    session->simulateRouteChange({"Headphones"}, av::AudioSessionRouteChangeReasonNewDeviceAvailable);
    EXPECT_EQ(session->currentRouteOutputs(), std::vector<std::string>{"Headphones"});
    EXPECT_EQ(seen, (std::vector<std::string>{"i1", "i0", "r1"}));
    ns::NotificationCenter::defaultCenter().removeObserver(t1);
    ns::NotificationCenter::defaultCenter().removeObserver(t2);
}
