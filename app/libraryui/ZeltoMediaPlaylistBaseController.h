#pragma once
// The base of the playlist content screen: the "Songs" title and the
// now-playing button, which follows the player.
#include <vector>

#include "foundation/Notification.h"
#include "uikit/ViewController.h"

class ZeltoMediaPlaylistBaseController : public ui::ViewController {
public:
    ~ZeltoMediaPlaylistBaseController() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    virtual void updateNowPlayingButtonState();
    void globalPlayerSettingsChanged() { updateNowPlayingButtonState(); }
    void actionShowPlayer();

private:
    void removeObservers();
    std::vector<ns::NotificationCenter::Token> tokens_;
};
