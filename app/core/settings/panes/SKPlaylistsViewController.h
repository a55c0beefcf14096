#pragma once
// The smart-playlists pane: one switch for each of the library's smart
// playlists (most played, top rated, recently played, recently added), stored
// in MDSettings and handed to the media engine.
#include "core/settings/kit/SKViewController.h"
#include "foundation/Value.h"

class SKPlaylistsViewController : public SKViewController {
public:
    // What the pane needs of the media engine, which lives above this library.
    // The shell installs its own at start-up; until then the switches are only stored.
    class Services : public ns::Object {
    public:
        static ns::Ref<Services> shared();
        static void setShared(ns::Ref<Services> services);

        virtual void setEnableTopMostPlayedPlaylists(bool on) { (void)on; }
        virtual void setEnableTopMostRatedPlaylists(bool on) { (void)on; }
        virtual void setEnableRecentlyPlayedPlaylists(bool on) { (void)on; }
        virtual void setEnableRecentlyAddedPlaylists(bool on) { (void)on; }
    };

    SKPlaylistsViewController();

    bool top25Enabled() const;
    void didChangeTop25SwitchWithValue(const ns::Value& value);
    bool myTopEnabled() const;
    void didChangeMyTopSwitchWithValue(const ns::Value& value);
    bool recentlyPlayedEnabled() const;
    void didChangeRecentlyPlayedSwitchWithValue(const ns::Value& value);
    bool recentlyAddedEnabled() const;
    void didChangeRecentlyAddedSwitchWithValue(const ns::Value& value);
};
