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
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace screentest {

namespace t = ui::testing;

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
