/*
 * Lets the tests drive the real controller without any media. PlayerTest hands each case the
 * shared engine and controller on a virtual clock, then stops the controller and removes the
 * player factory. FakePlayers::install puts in a factory that builds a FakeLowPlayer per start, so
 * the controller's calls land in its counters and lists. The case answers by setting length and
 * now, or calls finish, which reports to the delegate the controller set. The factory points at
 * the FakePlayers object, which must outlive the last start made through it.
 */
#pragma once
#include "media/NowPlayingInfoCenter.h"
// A low-level player the tests control (duration, position, whether it opens),
// which records what the controller asks of it, and helpers for the cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibraryFixtures.h"
#include "foundation/Clock.h"
#include "media/VLCPlayer.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "player/lowlevel/ZeltoMediaLowPlayer.h"
#include "support/RunLoopHelpers.h"
#include "uikit/Application.h"

namespace playertest {

// Nothing here runs by itself: now moves only when a case sets it or a seek does, and the media
// ends only through finish.
class FakeLowPlayer : public ZeltoMediaLowPlayer {
public:
    ns::Ref<ns::Object> lowLevelPlayer() override { return nullptr; }
    void setDelegate(ZeltoMediaLowPlayerDelegate* d) override { delegate = d; }
    // The sound it makes, as far as the system can tell.
    ~FakeLowPlayer() override { av::setPlaybackActive(this, false); }
    bool play() override {
        ++plays;
        playing = true;
        // The attempt is counted even when playResult is false, but sound is reported to the
        // system only for a successful start.
        av::setPlaybackActive(this, playResult);
        return playResult;
    }
    void stop() override { ++stops, playing = false, av::setPlaybackActive(this, false); }
    void pause() override { ++pauses, playing = false, av::setPlaybackActive(this, false); }
    double duration() override { return length; }
    double currentTime() override { return now; }
    void detachView() override {}
    void setVideoView(const ns::Ref<ui::View>&) override {}
    void seek(double t) override {
        // The new position holds at once, so currentTime() right after seek(30) gives 30.
        seeks.push_back(t);
        now = t;
    }
    void setVideoIsCropped(bool) override {}
    bool isPlaying() override { return playing; }
    bool cropAndFitIsSupported() override { return false; }
    void setURL(const ns::Ref<ns::URL>&) override {}
    bool supportAirPlay() override { return airPlay; }
    void setVideoMode(bool) override {}
    bool responds(ZeltoMediaLowPlayerOptional op) const override {
        // Of the optional calls only the two for volume can be supported, and only with withVolume
        // set.
        return withVolume && (op == ZeltoMediaLowPlayerOptional::setVolume || op == ZeltoMediaLowPlayerOptional::volume);
    }
    void setVolume(float v) override { volumes.push_back(v); }
    // The player reaches the end of its media.
    void finish(bool success) {
        // Does nothing when no delegate is set.
        if (delegate) delegate->player(*this, success);
    }

    // Not owned; whoever sets it must clear it or outlive the player.
    ZeltoMediaLowPlayerDelegate* delegate = nullptr;
    double length = 100, now = 0;
    bool playResult = true, playing = false, withVolume = false, airPlay = false;
    int plays = 0, stops = 0, pauses = 0;
    std::vector<double> seeks;
    std::vector<float> volumes;
};

// Every start gets a fake player (failing for the paths listed), recorded in made.
struct FakePlayers {
    // In order of starting. These references keep a player readable after the controller has let
    // it go.
    std::vector<ns::Ref<FakeLowPlayer>> made;
    // Parts of paths: "item1" matches any item whose path contains it.
    std::vector<std::string> failing;
    // Copied into a player when it is made, so a later change affects only players made after it.
    double length = 100;
    bool withVolume = false, withAirPlay = false;
    void install() {
        ZeltoMediaPlayerController::setLowLevelPlayerFactory(
            [this](const ZeltoMediaItem& item, const ns::Ref<ns::URL>&) -> ns::Ref<ZeltoMediaLowPlayer> {
                for (auto& f : failing)
                    if (item.path().find(f) != std::string::npos) return nullptr;
                auto p = ns::make<FakeLowPlayer>();
                p->length = length;
                p->withVolume = withVolume;
                p->airPlay = withAirPlay;
                made.push_back(p);
                return p;
            });
    }
    // Needs at least one start before it, since back() on an empty vector is undefined.
    FakeLowPlayer& last() { return *made.back(); }
};

// Library items over small files in Documents.
inline ns::Ref<ZeltoMediaItem> item(const std::string& name, const std::string& type = ZeltoMediaItem::kVideo) {
    return fixtures::makeItem({.path = name, .type = type, .title = name});
}

inline std::vector<ns::Ref<ZeltoMediaItem>> items(int n, const std::string& type = ZeltoMediaItem::kVideo) {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    // Names run from item0.mkv, so a second call uses the same names again.
    for (int i = 0; i < n; ++i) out.push_back(item("item" + std::to_string(i) + ".mkv", type));
    return out;
}

// Counts posts of a notification.
struct Count {
    explicit Count(const char* name) {
        // The callback holds this, so the object must stay where it was made until the destructor
        // removes the observer.
        token = ns::NotificationCenter::defaultCenter().addObserver(name, ns::Value(), [this](const ns::Notification&) { ++n; });
    }
    ~Count() { ns::NotificationCenter::defaultCenter().removeObserver(token); }
    int n = 0;
    ns::NotificationCenter::Token token;
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        av::VLCPlayer::setUseDummyOutputs(true);
        ns::Clock::setVirtual(true);
        // A case before may have left the shared application in the background.
        ui::Application::sharedApplication()->becomeActive();
        engine = ZeltoMediaEngine::sharedEngine();
        controller = ZeltoMediaPlayerController::sharedController();
    }
    void TearDown() override {
        if (controller) {
            controller->stop();
            // Waits for pending writes so that they do not run on into the next case.
            controller->waitForBackgroundWrites();
        }
        ZeltoMediaPlayerController::setLowLevelPlayerFactory(nullptr);
    }
    ns::Ref<ZeltoMediaEngine> engine;
    ns::Ref<ZeltoMediaPlayerController> controller;
};

} // namespace playertest
