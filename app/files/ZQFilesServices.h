#pragma once
// What the Files tab asks of the modules above it: the player controller and its
// screen, and the add-to-playlist screen. The shell installs the
// real services at start-up; until then nothing plays and those screens do not
// open.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "uikit/BarButtonItem.h"
#include "uikit/ViewController.h"

class ZeltoMediaItem;

class ZQFilesServices : public ns::Object {
public:
    static ns::Ref<ZQFilesServices> shared();
    static void setShared(ns::Ref<ZQFilesServices> services);

    // --- the player controller ---
    virtual bool canPlayAudioFile(const std::string&) { return false; }
    virtual bool canPlayVideoFile(const std::string&) { return false; }
    virtual std::vector<ns::Ref<ZeltoMediaItem>> playerItems() { return {}; }
    virtual void setPlayerItems(const std::vector<ns::Ref<ZeltoMediaItem>>&) {}
    virtual ns::Ref<ZeltoMediaItem> playerCurrentItem() { return nullptr; }
    virtual void setPlayerCurrentItem(const ns::Ref<ZeltoMediaItem>&) {}
    virtual void updatePlayerDoneMode() {}
    virtual bool playerPlay() { return false; }
    virtual bool isPlayerPlaying() { return false; }
    virtual void playerStop() {}
    // The player screen is up.
    virtual bool isPlayerVisible() { return false; }
    virtual void showPlayer(const ns::Ref<ui::ViewController>& presenter, bool animated) {
        (void)presenter, (void)animated;
    }
    // The player's now-playing bar button for a screen; null gives none.
    virtual ns::Ref<ui::BarButtonItem> nowPlayingButtonForController(const ns::Ref<ui::ViewController>&) {
        return nullptr;
    }

    // --- the library screens ---
    // False when the screen is not there: the caller then does nothing.
    virtual bool presentAddToPlaylist(const std::vector<ns::Ref<ZeltoMediaItem>>& items,
                                      const ns::Ref<ui::ViewController>& presenter) {
        (void)items, (void)presenter;
        return false;
    }
};
