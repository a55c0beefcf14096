// The state file across a relaunch, the resume points and the equaliser presets.
#include <sys/stat.h>

#include "PlayerFixtures.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaPlaylist.h"

namespace {
// Builds a titled playlist and saves the library, so that an engine created by a later relaunch
// can find it by name. The tests around it bring a controller to some state or write a state file
// by hand, then replace the controller and all singletons and check what the new ones read back.
// Items from before a relaunch belong to the old engine, so comparisons go by path.
ns::Ref<ZeltoMediaPlaylist> makePlaylist(const ns::Ref<ZeltoMediaEngine>& engine, const std::string& title,
                                                          const std::vector<ns::Ref<ZeltoMediaItem>>& items) {
    auto p = ZeltoMediaEnginePlaylists::emptyPlaylist(*engine);
    p->setTitle(title);
    p->addItems(items);
    engine->save();
    return p;
}
} // namespace

using namespace playertest;
using C = ZeltoMediaPlayerController;

class PlayerState : public PlayerTest {
protected:
    // Writes the state file and starts a new controller that reads it.
    void relaunchWith(const ns::Value& state) {
        // Pending writes have to finish first, or a late one could replace the hand-made file
        // below.
        controller->waitForBackgroundWrites();
        engine->save();
        ns::PropertyList::writeFile(state, C::settingsFilePath(), ns::PropertyList::Format::XML);
        relaunch(false);
    }
    // Imitates a restart in a fixed order: finish the writes, save the library, let go of the
    // controller, reset the singletons, then fetch the new engine and controller. Pointers to the
    // old engine's objects should not be used afterwards; keep paths instead.
    void relaunch(bool wait = true) {
        if (wait) controller->waitForBackgroundWrites();
        engine->save();
        // The fixture's own reference goes before the reset, so it does not keep the old
        // controller alive beside the new one.
        controller = nullptr;
        ns::Singletons::resetAll();
        ui::Application::sharedApplication()->becomeActive();
        engine = ZeltoMediaEngine::sharedEngine();
        controller = C::sharedController();
    }
    // Builds the "files" entry of a state: the paths in list order, which the "queue" numbers then
    // index.
    ns::Value files(const std::vector<ns::Ref<ZeltoMediaItem>>& list) {
        ns::Value::Array a;
        for (auto& i : list) a.push_back(ns::Value(i->path()));
        return ns::Value(a);
    }
};

TEST_F(PlayerState, TheListQueueAndModesSurviveARelaunch) {
    auto list = items(4);
    controller->setItems(list);
    controller->setUseShuffle(true);
    controller->setRepeatMode(1);
    controller->setFadeInValue(7);
    controller->setCurrentItemIndex(2);
    // Copied before the relaunch, because with shuffle on the saved order has to come back as it
    // was and not be drawn anew.
    auto queue = controller->queue();
    relaunch();
    ASSERT_EQ(controller->items().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(controller->items()[i]->path(), list[i]->path());
    EXPECT_EQ(controller->queue(), queue);
    EXPECT_TRUE(controller->useShuffle());
    EXPECT_EQ(controller->repeatMode(), 1u);
    EXPECT_EQ(controller->fadeInValue(), 7);
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInItems(), 2u);
    // The folder is the player's own.
    struct stat st {};
    ASSERT_EQ(stat(ns::strings::deletingLastPathComponent(C::settingsFilePath()).c_str(), &st), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PlayerState, FilesGoneFromTheLibraryAreDroppedAndTheQueueRenumbered) {
    auto list = items(3);
    // Taken before the removal, so the state still names the file that is about to go.
    auto f = files(list);
    list[1]->remove(true);
    // The current entry (queue position 2 names file 1... here position 0 names file 2).
    relaunchWith(ns::Value::dict({{"files", f},
                                  {"queue", ns::Value::array({ns::Value(2), ns::Value(0), ns::Value(1)})},
                                  {"shuffleMode", ns::Value(true)},
                                  {"repeatMode", ns::Value(7)},
                                  {"currentTrack", ns::Value(1)}}));
    ASSERT_EQ(controller->items().size(), 2u);
    // Queue 2, 0, 1 loses file 1 and becomes 2, 0; file 2 is now the second of two, which gives 1,
    // 0.
    EXPECT_EQ(controller->queue(), (std::vector<unsigned>{1, 0}));
    // The saved mode 7 is out of range and comes down to 2. The fade-in is absent from the state
    // and takes its default of 4 seconds.
    EXPECT_EQ(controller->repeatMode(), 2u);
    EXPECT_EQ(controller->fadeInValue(), 4.0);
    // The saved current entry (file 0) stays current after the renumbering.
    EXPECT_EQ(controller->currentItem()->path(), f.at(0).asString());
}

TEST_F(PlayerState, ASavedNoCurrentTrackMakesTheLastPositionCurrent) {
    auto list = items(4);
    relaunchWith(ns::Value::dict({{"files", files(list)},
                                  {"queue", ns::Value::array({ns::Value(0), ns::Value(1), ns::Value(2), ns::Value(3)})},
                                  {"currentTrack", ns::Value(2147483647)}}));
    // The saved number lies far beyond the four entries and gives the last position, 3, not the
    // first.
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInQueue(), 3u);
}

TEST_F(PlayerState, MalformedStateLoadsNoList) {
    auto list = items(2);
    // Each row breaks one rule: paths that are not strings, a queue number used twice, a queue
    // shorter than the file list, a queue entry that is not a number, and a root that is not a
    // dictionary. The table is built before the first relaunch, while the items still belong to
    // the current engine.
    const ns::Value bad[] = {
        ns::Value::dict({{"files", ns::Value::array({ns::Value(3), ns::Value(4)})},
                         {"queue", ns::Value::array({ns::Value(0), ns::Value(1)})}}),
        ns::Value::dict({{"files", files(list)}, {"queue", ns::Value::array({ns::Value(0), ns::Value(0)})}}),
        ns::Value::dict({{"files", files(list)}, {"queue", ns::Value::array({ns::Value(0)})}}),
        ns::Value::dict({{"files", files(list)}, {"queue", ns::Value::array({ns::Value("x"), ns::Value(1)})}}),
        ns::Value::array({ns::Value(1)}),
    };
    for (const auto& state : bad) {
        relaunchWith(state);
        // The files themselves still exist, so an empty list comes from the malformed state and
        // not from missing entries.
        EXPECT_TRUE(controller->items().empty()) << state.description();
        EXPECT_EQ(controller->currentItem(), nullptr);
    }
}

TEST_F(PlayerState, ThePlaylistNameBindsOnlyAnUnchangedPlaylist) {
    for (bool same : {true, false}) {
        relaunch();
        // The library outlives each pass, so the tag keeps the files and playlists of the two
        // passes apart.
        std::string tag = same ? "same" : "other";
        auto list = C::Items{item(tag + "0.mkv"), item(tag + "1.mkv")};
        // In the second pass the playlist holds one entry while the state lists two. The name then
        // does not bind, but both files still load.
        makePlaylist(engine, "Road " + tag, same ? list : C::Items{list[1]});
        relaunchWith(ns::Value::dict({{"files", files(list)},
                                      {"queue", ns::Value::array({ns::Value(0), ns::Value(1)})},
                                      {"playlistName", ns::Value("Road " + tag)}}));
        EXPECT_EQ(controller->playlist() != nullptr, same);
        EXPECT_EQ(controller->items().size(), 2u);
        if (same) {
            // Later changes of the bound playlist reach the list.
            auto p = controller->playlist();
            p->removeItem(p->items()[0]);
            EXPECT_EQ(controller->items().size(), 1u);
        }
    }
}

TEST_F(PlayerState, ResumePointsFollowTheirRules) {
    FakePlayers fakes;
    fakes.length = 10;
    auto film = item("film.mkv");
    film->setDuration(10);
    auto song = item("song.mp3", ZeltoMediaItem::kAudio);
    song->setDuration(10);
    // Copied as strings because the relaunches below replace the engine; items are looked up again
    // by path.
    std::string filmPath = film->path(), songPath = song->path(), filmRelative = film->relativePath(),
                songRelative = song->relativePath();
    struct Case {
        double position;
        bool used;
    };
    // With a length of 10, a point at 9 is too near the end to be used and one at 8 is taken.
    for (const Case& c : {Case{9.0, false}, Case{8.0, true}}) {
        controller->setItems({engine->itemForPath(filmPath)});
        ns::UserDefaults::standardUserDefaults()->setObject(
            ns::Value::dict({{"relativePath", ns::Value(filmRelative)}, {"position", ns::Value(c.position)}}),
            ZeltoMediaPlayerVideoPart);
        // The resume point is stored before the relaunch, so the new controller finds it as after
        // a real restart.
        relaunch();
        // The relaunch made a new controller, so the fakes are installed again before it plays.
        fakes.install();
        ASSERT_TRUE(controller->play());
        // The jump does not come with play itself; it shows only after the quarter second below.
        EXPECT_TRUE(fakes.last().seeks.empty());
        support::advance(0.25);
        EXPECT_EQ(fakes.last().seeks.size(), c.used ? 1u : 0u) << c.position;
        controller->stop();
    }
    auto defaults = ns::UserDefaults::standardUserDefaults();
    // Starting an audio item drops the video resume point; playing writes the audio one.
    controller->setRepeatMode(0);
    controller->setItems({engine->itemForPath(songPath)});
    controller->play();
    EXPECT_TRUE(defaults->objectForKey(ZeltoMediaPlayerVideoPart).isNull());
    fakes.last().now = 3;
    support::advance(0.5);
    // The point is written in the background, so reading it before this wait could give an older
    // value.
    controller->waitForBackgroundWrites();
    auto part = defaults->objectForKey(ZeltoMediaPlayerAudioPart);
    EXPECT_EQ(part["relativePath"].asString(), songRelative);
    EXPECT_EQ(part["position"].asDouble(), 3);
    EXPECT_EQ(controller->savedPositionForCurrentItem(), 3);
    // A good end drops the audio point. With repeat none the only entry does not start over, so
    // nothing writes a new one.
    fakes.last().finish(true);
    controller->waitForBackgroundWrites();
    EXPECT_TRUE(defaults->objectForKey(ZeltoMediaPlayerAudioPart).isNull());
}
