#include "core/settings/panes/SKPlaylistsViewController.h"

#include <cstdint>
#include <mutex>

#include "core/settings/MDSettings.h"
#include "core/settings/kit/SKPaneBindings.h"
#include "foundation/Singletons.h"

namespace {

using Services = SKPlaylistsViewController::Services;

// One smart playlist: where its switch is stored and the engine's switch of the same name.
struct Playlist {
    std::int32_t (MDSettings::*get)() const;
    void (MDSettings::*set)(std::int32_t);
    void (Services::*engine)(bool);
};

constexpr Playlist kTopPlayed{&MDSettings::enableTopMostPlayedPlaylists, &MDSettings::setEnableTopMostPlayedPlaylists,
                              &Services::setEnableTopMostPlayedPlaylists};
constexpr Playlist kTopRated{&MDSettings::enableTopMostRatedPlaylists, &MDSettings::setEnableTopMostRatedPlaylists,
                             &Services::setEnableTopMostRatedPlaylists};
constexpr Playlist kRecentlyPlayed{&MDSettings::enableRecentlyPlayedPlaylists,
                                   &MDSettings::setEnableRecentlyPlayedPlaylists,
                                   &Services::setEnableRecentlyPlayedPlaylists};
constexpr Playlist kRecentlyAdded{&MDSettings::enableRecentlyAddedPlaylists,
                                  &MDSettings::setEnableRecentlyAddedPlaylists,
                                  &Services::setEnableRecentlyAddedPlaylists};

bool isOn(const Playlist& p) { return ((*MDSettings::instance()).*p.get)() != 0; }

void change(const Playlist& p, const ns::Value& value) {
    bool on = value.asBool();
    SKPaneBindings::storeSwitch(p.set, on);
    ((*Services::shared()).*p.engine)(on);
}

void registerPaneKeys() {
    static std::once_flag once;
    std::call_once(once, [] {
        using P = SKPlaylistsViewController;
        namespace b = SKPaneBindings;
        b::toggle("top25Enabled", &P::top25Enabled, "Top25Switch", &P::didChangeTop25SwitchWithValue);
        b::toggle("myTopEnabled", &P::myTopEnabled, "MyTopSwitch", &P::didChangeMyTopSwitchWithValue);
        b::toggle("recentlyPlayedEnabled", &P::recentlyPlayedEnabled, "RecentlyPlayedSwitch",
                  &P::didChangeRecentlyPlayedSwitchWithValue);
        b::toggle("recentlyAddedEnabled", &P::recentlyAddedEnabled, "RecentlyAddedSwitch",
                  &P::didChangeRecentlyAddedSwitchWithValue);
    });
}

// The pane file names this class; the shell's services keep this file in the program.
const bool registered = [] {
    SKViewController::registerClass<SKPlaylistsViewController>("SKPlaylistsViewController");
    return true;
}();

} // namespace

ns::Ref<SKPlaylistsViewController::Services> SKPlaylistsViewController::Services::shared() {
    return ns::Singleton<Services>::get();
}

void SKPlaylistsViewController::Services::setShared(ns::Ref<Services> services) {
    ns::Singleton<Services>::set(services ? std::move(services) : ns::make<Services>());
}

SKPlaylistsViewController::SKPlaylistsViewController() {
    (void)registered;
    registerPaneKeys();
}

bool SKPlaylistsViewController::top25Enabled() const { return isOn(kTopPlayed); }
void SKPlaylistsViewController::didChangeTop25SwitchWithValue(const ns::Value& v) { change(kTopPlayed, v); }
bool SKPlaylistsViewController::myTopEnabled() const { return isOn(kTopRated); }
void SKPlaylistsViewController::didChangeMyTopSwitchWithValue(const ns::Value& v) { change(kTopRated, v); }
bool SKPlaylistsViewController::recentlyPlayedEnabled() const { return isOn(kRecentlyPlayed); }
void SKPlaylistsViewController::didChangeRecentlyPlayedSwitchWithValue(const ns::Value& v) { change(kRecentlyPlayed, v); }
bool SKPlaylistsViewController::recentlyAddedEnabled() const { return isOn(kRecentlyAdded); }
void SKPlaylistsViewController::didChangeRecentlyAddedSwitchWithValue(const ns::Value& v) { change(kRecentlyAdded, v); }
