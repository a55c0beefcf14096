#pragma once
// The player screen shown over a root screen of a key window, with the player's
// fake low-level players (virtual clock) or the real ones.
#include "PlayerFixtures.h"
#include "foundation/PathUtilities.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoMediaPlayerInfoPanelView.h"
#include "playerscreen/ZeltoMediaPlayerMainView.h"
#include "playerscreen/ZeltoMediaPlayerProgressPanelView.h"
#include "playerscreen/ZeltoMediaPlayerRemotePanelView.h"
#include "playerscreen/ZeltoMediaPlayerScreen.h"
#include "playerscreen/ZeltoMediaPlayerView.h"
#include "support/MediaFixtures.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace screentest {

namespace t = ui::testing;

inline support::media::Tags tagsOf(const std::string& title, const std::string& artist = "", const std::string& album = "") {
    support::media::Tags t;
    t.title = title;
    t.artist = artist;
    t.album = album;
    return t;
}

class ScreenTest : public playertest::PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        ZeltoMediaPlayerScreen::install();
        root = ns::make<ui::ViewController>();
        window = t::showWindow(root);
    }
    void TearDown() override {
        PlayerTest::TearDown();
        window = nullptr;
    }
    // Plays the list from its first item and presents the screen.
    void open(const std::vector<ns::Ref<ZeltoMediaItem>>& list, unsigned index = 0) {
        controller->setItems(list);
        controller->setCurrentItemIndex(index);
        controller->play();
        UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(root, controller, false);
        t::settle();
    }
    // An mp3 made by ffmpeg in Documents, indexed into the library.
    ns::Ref<ZeltoMediaItem> mp3(const std::string& name, double seconds, const support::media::Tags& tags) {
        std::string path = support::media::makeMP3(fixtures::docs(), name, seconds, tags);
        if (path.empty()) return nullptr;
        engine->addItemAtPath(path);
        return engine->itemForPath(path);
    }
    ns::Ref<ZeltoMediaItem> mp4(const std::string& name, double seconds = 1) {
        std::string path = support::media::makeMP4(fixtures::docs(), name, seconds);
        if (path.empty()) return nullptr;
        engine->addItemAtPath(path);
        return engine->itemForPath(path);
    }
    ns::Ref<ZeltoMediaPlayerScreen> screen() { return ZeltoMediaPlayerScreen::of(*controller); }
    ns::Ref<ZeltoMediaPlayerView> container() { return screen()->containerView(); }
    ns::Ref<ZeltoMediaPlayerInfoPanelView> info() { return container()->infoPanel(); }
    ns::Ref<ZeltoMediaPlayerProgressPanelView> progress() { return container()->progressPanel(); }
    ns::Ref<ZeltoMediaPlayerRemotePanelView> remote() { return container()->remotePanel(); }
    ui::Point centerInWindow(const ns::Ref<ui::View>& v) {
        return v->convertPointToView(ui::Point(v->bounds().width() / 2, v->bounds().height() / 2), nullptr);
    }

    ns::Ref<ui::ViewController> root;
    ns::Ref<ui::Window> window;
};

} // namespace screentest
