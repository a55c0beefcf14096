/*
 * Offers the application's playback on the session bus as an MPRIS player, so that the desktop's
 * media keys and widgets can show and steer it. One process-wide State is shared by everything
 * here: start connects, registers two vtables, claims a name and begins watching. Property getters
 * compute their answers afresh from the now-playing information or the player's callbacks. Method
 * calls run from process through the handlers to remote-control events or the player's moveTo.
 * Notifications lead to announce and announceVolume, which signal differences from what was last
 * announced. stop undoes it all, waiting for a running dispatch to end.
 */
#include "system/DesktopMediaControls.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <poll.h>

#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "foundation/URL.h"
#include "media/MediaItem.h"
#include "media/MediaItemArtwork.h"
#include "media/NowPlayingInfoCenter.h"
#include "media/VolumeView.h"
#include "uikit/Application.h"
#include "uikit/Event.h"

namespace sys {

using namespace av;

namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The object path MPRIS reserves for "no track"; the track id is typed as a path and so cannot be
// an empty string.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// A null bus means that the service is not running. source is 0 whenever the descriptor is
// unwatched, as it is throughout a dispatch.
struct State {
    sd_bus* bus = nullptr;
    sd_bus_slot* rootSlot = nullptr;
    sd_bus_slot* playerSlot = nullptr;
    ns::RunLoop::SourceId source = 0;
    std::vector<ns::NotificationCenter::Token> tokens;
    std::string name;
    // Survives a stop, so it can be set before the service runs and serves again after a restart.
    DesktopMediaControls::Player player;
    // Inside sd_bus_process: the source is not watched, and a stop waits for the end.
    bool processing = false, stopAfterProcessing = false;
    // What was last announced, so that only real changes are signalled.
    std::string status, trackId;
    bool canNext = false, canPrevious = false, canPlay = false;
    double volume = 1;
    // announce predicts the position from these: expectedElapsed at the time announcedAt,
    // advancing by rate for each second since.
    double expectedElapsed = 0, announcedAt = 0, rate = 0;
    // The artwork file written for the current picture.
    const void* artwork = nullptr;
    // Empty when the write failed; no art address is then given until another picture object
    // arrives or the service is restarted.
    std::string artPath;
    // Limits the log of failed starts to one line per process, however often start is tried.
    bool warned = false;
};

State& state() {
    static State s;
    return s;
}

ns::Value info() { return NowPlayingInfoCenter::defaultCenter()->nowPlayingInfo(); }

// The player publishes empty texts when nothing is loaded.
bool hasItem(const ns::Value& i) {
    return i.isDict() && (!i[MediaItemPropertyTitle].asString().empty() || i.contains(NowPlayingInfoPropertyPlaybackQueueCount));
}

// The player's own state wins when it supplies one; otherwise the status is inferred from the
// information and from whether sound is playing. The texts are the three values MPRIS allows, and
// announce compares them as strings.
std::string playbackStatus() {
    const auto& player = state().player;
    if (player.state) {
        switch (player.state()) {
        case DesktopMediaControls::PlaybackState::Playing: return "Playing";
        case DesktopMediaControls::PlaybackState::Paused: return "Paused";
        case DesktopMediaControls::PlaybackState::Stopped: return "Stopped";
        }
    }
    ns::Value i = info();
    if (!hasItem(i)) return "Stopped";
    return isPlaybackActive() ? "Playing" : "Paused";
}

// Zero without an item. canGoNext and canGoPrevious fall back on this count and need at least 2,
// so a single track offers neither direction.
int queueCount(const ns::Value& i) {
    return hasItem(i) ? static_cast<int>(i[NowPlayingInfoPropertyPlaybackQueueCount].asInt()) : 0;
}

bool canGoNext() {
    const auto& player = state().player;
    return player.canGoNext ? player.canGoNext() : queueCount(info()) > 1;
}

bool canGoPrevious() {
    const auto& player = state().player;
    return player.canGoPrevious ? player.canGoPrevious() : queueCount(info()) > 1;
}

bool canPlay() {
    const auto& player = state().player;
    return player.canPlay ? player.canPlay() : hasItem(info());
}

// A stable path for the item: its persistent id where it has one, else a digest
// of what names it.
std::string trackIdFor(const ns::Value& i) {
    if (!hasItem(i)) return kNoTrack;
    // An id of 0 counts as none. The unsigned cast keeps the path valid: a negative id would put a
    // minus sign into it, which D-Bus object paths do not allow.
    std::uint64_t id = static_cast<std::uint64_t>(i[MediaItemPropertyPersistentID].asInt());
    if (!id) {
        // The separator keeps the fields apart, so that "ab" with "c" and "a" with "bc" give
        // different keys.
        std::string key = i[MediaItemPropertyTitle].asString() + '\x1f' + i[MediaItemPropertyArtist].asString() +
                          '\x1f' + i[MediaItemPropertyAlbumTitle].asString();
        // The digest has to be stable only within this run: SetPosition compares a client's id
        // with one computed here again.
        id = std::hash<std::string>{}(key);
    }
    return "/org/trovane/track/" + std::to_string(id);
}

// MPRIS times are whole microseconds: 1.5 seconds becomes 1500000. Rounding keeps a product that
// falls just short of a whole number from losing one.
std::int64_t micros(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e6)); }

// The position runs on only while the sound plays (the rate published is 1 even
// when paused).
double positionNow(const ns::Value& i) {
    if (!hasItem(i)) return 0;
    // The player knows where it is, paused or not; the information only as of its last update.
    if (state().player.position) return std::max(0.0, state().player.position());
    if (isPlaybackActive()) return NowPlayingInfoCenter::defaultCenter()->currentElapsedTime();
    return std::max(0.0, i[NowPlayingInfoPropertyElapsedPlaybackTime].asDouble());
}

// Clients get the picture as a file address, so its bytes are written to the caches directory when
// a new picture object appears, and later calls reuse the path. The picture is recognised by its
// pointer, not by its content.
std::string artURL(const ns::Value& i) {
    State& s = state();
    auto art = i[MediaItemPropertyArtwork].as<MediaItemArtwork>();
    if (!art || art->data().empty()) return "";
    if (art.get() != s.artwork) {
        s.artwork = art.get();
        const auto& d = art->data();
        // The first two bytes of the PNG signature decide the extension; whatever else arrives is
        // named .jpg.
        bool png = d.size() > 4 && d[0] == 0x89 && d[1] == 'P';
        std::string path = ns::Container::cachesDirectory() + "/now-playing-artwork" + (png ? ".png" : ".jpg");
        s.artPath = ns::DataIO::writeFile(path, d) ? path : "";
    }
    return s.artPath.empty() ? "" : ns::URL::fileURLWithPath(s.artPath)->absoluteString();
}

// Writes one entry of an a{sv} dictionary, whose array the caller must have open. After a failure
// the remaining steps are skipped and the negative code is returned.
int appendVariantString(sd_bus_message* m, const char* key, const std::string& v) {
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", key);
    if (r >= 0) r = sd_bus_message_append(m, "v", "s", v.c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// Like appendVariantString, but the value is an array of one string, the 1 being the element
// count. MPRIS defines xesam:artist as a list, so a plain string would have the wrong type.
int appendVariantStrings(sd_bus_message* m, const char* key, const std::string& v) {
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", key);
    if (r >= 0) r = sd_bus_message_append(m, "v", "as", 1, v.c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// Builds the whole map on each read. The track id is written even without an item, as the NoTrack
// path; the other keys follow only where a value is known, so a missing album leaves no empty text
// behind.
int getMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    ns::Value i = info();
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r < 0) return r;
    std::string track = trackIdFor(i);
    r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "mpris:trackid");
    if (r >= 0) r = sd_bus_message_append(reply, "v", "o", track.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0 && hasItem(i)) {
        double duration = i[MediaItemPropertyPlaybackDuration].asDouble();
        if (duration > 0) {
            r = sd_bus_message_open_container(reply, 'e', "sv");
            if (r >= 0) r = sd_bus_message_append(reply, "s", "mpris:length");
            if (r >= 0) r = sd_bus_message_append(reply, "v", "x", micros(duration));
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        std::string title = i[MediaItemPropertyTitle].asString();
        std::string artist = i[MediaItemPropertyArtist].asString();
        std::string album = i[MediaItemPropertyAlbumTitle].asString();
        // Can write the artwork file, so reading Metadata may touch the disk when the picture is
        // new.
        std::string art = artURL(i);
        if (r >= 0 && !title.empty()) r = appendVariantString(reply, "xesam:title", title);
        if (r >= 0 && !album.empty()) r = appendVariantString(reply, "xesam:album", album);
        if (r >= 0 && !artist.empty()) r = appendVariantStrings(reply, "xesam:artist", artist);
        if (r >= 0 && !art.empty()) r = appendVariantString(reply, "mpris:artUrl", art);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

int getStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", playbackStatus().c_str());
}

int getPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "x", micros(positionNow(info())));
}

// Booleans are passed as int, since that is what sd-bus takes from the argument list for "b".
int getTrue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
}

int getFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
}

// moveTo makes the same two tests before it acts, so the property and the behaviour agree; a
// change to one belongs in the other as well.
int getCanSeek(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    bool can = state().player.moveTo && hasItem(info());
    return sd_bus_message_append(reply, "b", can ? 1 : 0);
}

int getCanGoNext(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", canGoNext() ? 1 : 0);
}

int getCanGoPrevious(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", canGoPrevious() ? 1 : 0);
}

int getCanPlay(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", canPlay() ? 1 : 0);
}

// Serves Rate, MinimumRate and MaximumRate alike: equal limits of 1 tell clients that the speed
// cannot be changed.
int getOne(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 1.0);
}

int getIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "Trovane");
}

int getDesktopEntry(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "trovane");
}

// The 0 is the number of strings that follow, which makes an empty array.
int getEmptyList(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 0);
}

// The output volume, which is what the volume slider moves.
int getVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", static_cast<double>(VolumeView::outputVolume()));
}

int setVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*, sd_bus_error*) {
    double v = 0;
    int r = sd_bus_message_read(value, "d", &v);
    if (r < 0) return r;
    // Below 0 is silence, as the interface says; the output goes no higher than 1.
    if (!std::isfinite(v)) v = 0;
    // 1.7 becomes 1.0 and -0.5 becomes 0. NaN would pass through clamp unchanged, hence the
    // replacement before it. Signalling the change is left to announceVolume.
    VolumeView::setOutputVolume(static_cast<float>(std::clamp(v, 0.0, 1.0)));
    return 1;
}

// The buttons reach the player as the platform's remote-control events, which
// it takes only while it receives them (as a headset's would).
int sendEvent(sd_bus_message* m, ui::EventSubtype subtype) {
    // Runs before the reply is made, so a handler that blocks holds back the caller's answer. That
    // answer is an empty success whatever became of the event.
    ui::Application::sharedApplication()->sendRemoteControlEvent(subtype);
    return sd_bus_reply_method_return(m, "");
}

int onPlay(sd_bus_message* m, void*, sd_bus_error*) { return sendEvent(m, ui::EventSubtype::RemoteControlPlay); }
int onPause(sd_bus_message* m, void*, sd_bus_error*) { return sendEvent(m, ui::EventSubtype::RemoteControlPause); }
int onPlayPause(sd_bus_message* m, void*, sd_bus_error*) {
    return sendEvent(m, ui::EventSubtype::RemoteControlTogglePlayPause);
}
int onStop(sd_bus_message* m, void*, sd_bus_error*) { return sendEvent(m, ui::EventSubtype::RemoteControlStop); }
int onNext(sd_bus_message* m, void*, sd_bus_error*) { return sendEvent(m, ui::EventSubtype::RemoteControlNextTrack); }
int onPrevious(sd_bus_message* m, void*, sd_bus_error*) {
    return sendEvent(m, ui::EventSubtype::RemoteControlPreviousTrack);
}

// Shared by Seek and SetPosition. With an item of 200 s, -5 goes to 0, exactly 200 still seeks,
// and 203 becomes a next-track event. Without a known duration there is no upper limit.
void moveTo(double seconds) {
    ns::Value i = info();
    if (!state().player.moveTo || !hasItem(i)) return;
    double duration = i[MediaItemPropertyPlaybackDuration].asDouble();
    if (seconds < 0) seconds = 0;
    // Past the end means the next item, as the interface says.
    if (duration > 0 && seconds > duration) {
        ui::Application::sharedApplication()->sendRemoteControlEvent(ui::EventSubtype::RemoteControlNextTrack);
        return;
    }
    // The callback is called directly and not through a remote-control event, so the condition
    // that the application receives such events is tested here.
    if (!ui::Application::sharedApplication()->isReceivingRemoteControlEvents()) return;
    // A copy: the handler's work may replace the player.
    auto moveToTime = state().player.moveTo;
    moveToTime(seconds);
}

int onSeek(sd_bus_message* m, void*, sd_bus_error*) {
    std::int64_t offset = 0;
    int r = sd_bus_message_read(m, "x", &offset);
    if (r < 0) return r;
    // The offset is relative and may be negative: at 10 s, -15000000 gives -5, which moveTo raises
    // to 0.
    moveTo(positionNow(info()) + offset / 1e6);
    return sd_bus_reply_method_return(m, "");
}

// The position is absolute, in microseconds. A negative one is dropped here, whereas Seek's is
// raised to 0; an ignored request still gets an empty success as its answer.
int onSetPosition(sd_bus_message* m, void*, sd_bus_error*) {
    // Points into the message after the read, so it is not freed here and must not be kept beyond
    // the handler.
    const char* track = nullptr;
    std::int64_t position = 0;
    int r = sd_bus_message_read(m, "ox", &track, &position);
    if (r < 0) return r;
    // A stale track id is ignored, as the interface asks.
    if (track && trackIdFor(info()) == track && position >= 0) moveTo(position / 1e6);
    return sd_bus_reply_method_return(m, "");
}

// Answers Raise and Quit, which CanRaise and CanQuit declare to be without effect.
int onNothing(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// The filled error together with the negative result makes sd-bus answer the call with an error.
int onOpenUri(sd_bus_message*, void*, sd_bus_error* error) {
    return sd_bus_error_set_const(error, "org.mpris.MediaPlayer2.Error.NotSupported", "Opening addresses is not offered");
}

// Names and type strings follow the MPRIS root interface and must match it exactly for clients to
// find them. sd-bus keeps using the table after registration, hence static storage. CONST promises
// clients that a value will not change, so they may cache it.
const sd_bus_vtable kRootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", onNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", onNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", getFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", getFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", getFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", getIdentity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", getDesktopEntry, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", getEmptyList, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", getEmptyList, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// A property marked EMITS_CHANGE needs a matching emit in announce or announceVolume, or clients
// go on showing a cached value. Position carries no such mark because it moves all the time:
// clients read it and listen for Seeked.
const sd_bus_vtable kPlayerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", onNext, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", onPrevious, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", onPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", onPlayPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", onStop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", onPlay, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", onSeek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", onSetPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", onOpenUri, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", getStatus, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Rate", "d", getOne, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Metadata", "a{sv}", getMetadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", getVolume, setVolume, 0,
                             SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE | SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Position", "x", getPosition, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", getOne, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", getOne, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", getCanGoNext, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanGoPrevious", "b", getCanGoPrevious, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanPlay", "b", getCanPlay, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanPause", "b", getTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanSeek", "b", getCanSeek, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanControl", "b", getTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Declared ahead because watch installs process as its callback and process ends by calling watch.
void process();

// Needed after a signal is queued outside a dispatch: without the writable watch, output the
// socket did not take at once would wait for the next incoming message.
void updateEvents() {
    State& s = state();
    if (!s.bus || !s.source) return;
    int ev = sd_bus_get_events(s.bus);
    std::uint32_t want = ns::RunLoop::Readable;
    if (ev > 0 && (ev & POLLOUT)) want |= ns::RunLoop::Writable;
    ns::RunLoop::main().modifyFd(s.source, want);
}

void finishStop();

// The errors that mean the connection itself is gone, as opposed to the failure of a single
// message.
bool connectionLost(int r) {
    return r == -ENOTCONN || r == -ECONNRESET || r == -EPIPE || r == -ESHUTDOWN || r == -ECONNREFUSED;
}

// Called again after each dispatch, since process drops the source. Does nothing while a source
// exists, so the descriptor is not added twice.
void watch() {
    State& s = state();
    if (!s.bus || s.source) return;
    s.source = ns::RunLoop::main().addFd(sd_bus_get_fd(s.bus), ns::RunLoop::Readable,
                                         [](std::uint32_t) { process(); }, ns::EveryRunLoopMode);
    updateEvents();
}

// Dispatches until sd-bus has nothing left, then takes one of three ways: finish a stop asked for
// meanwhile, stop because the connection is lost, or watch again.
void process() {
    State& s = state();
    if (!s.bus || s.processing) return;
    // A handler may run a nested loop (an alert, a synchronous wait): the
    // connection is not watched meanwhile, as sd-bus cannot be entered again;
    // what arrives waits for this dispatch to go on.
    if (s.source) ns::RunLoop::main().removeFd(s.source);
    s.source = 0;
    s.processing = true;
    // A reference of its own keeps the connection valid for the loop and the check after it,
    // whatever the handlers do to the state.
    sd_bus* bus = sd_bus_ref(s.bus);
    int r;
    // Testing the flag after each message keeps the ones still waiting from being handled once a
    // handler has called stop.
    while ((r = sd_bus_process(bus, nullptr)) > 0 && !s.stopAfterProcessing) {
    }
    // Cleared before the call to stop below, which would otherwise merely set the deferral flag
    // and leave the connection up.
    s.processing = false;
    bool lost = r < 0 && (connectionLost(r) || sd_bus_is_open(bus) <= 0);
    sd_bus_unref(bus);
    if (s.stopAfterProcessing) {
        finishStop();
        return;
    }
    if (lost) {
        ns::log("media controls: the session bus went away ({})", strerror(-r));
        DesktopMediaControls::stop();
        return;
    }
    // One message's failure is its own (its caller hears it); the service goes on.
    if (r < 0) ns::log("media controls: a message was not handled ({})", strerror(-r));
    watch();
}

// The information changed: say what the desktop shows anew, and a jump of the
// position as Seeked (the position itself is read, not signalled).
void announce() {
    State& s = state();
    if (!s.bus) return;
    ns::Value i = info();
    auto center = NowPlayingInfoCenter::defaultCenter();
    std::string status = playbackStatus();
    std::string track = trackIdFor(i);
    double elapsed = positionNow(i);
    double now = center->updateTime();
    // If 40 s was announced at time 100 with rate 1, then 45 is expected at time 105: an elapsed
    // time of 45.3 stays silent, while 60 goes out as Seeked with 60000000. When not playing the
    // rate is 0 and the expected value stays at 40.
    double expected = s.expectedElapsed + s.rate * (now - s.announcedAt);
    bool next = canGoNext(), previous = canGoPrevious(), play = canPlay();
    // Names alone are passed; sd-bus calls the getters for the values. The three go out together
    // even if just one has changed.
    if (next != s.canNext || previous != s.canPrevious || play != s.canPlay)
        sd_bus_emit_properties_changed(s.bus, kPath, kPlayerInterface, "CanGoNext", "CanGoPrevious", "CanPlay", nullptr);
    s.canNext = next;
    s.canPrevious = previous;
    s.canPlay = play;
    // A jump is looked for only when track and status are both unchanged, since a new track brings
    // its own position. CanSeek goes along because it depends on whether an item is loaded.
    if (status != s.status || track != s.trackId) {
        sd_bus_emit_properties_changed(s.bus, kPath, kPlayerInterface, "PlaybackStatus", "Metadata", "CanSeek",
                                       nullptr);
    } else if (hasItem(i) && std::fabs(elapsed - expected) > 1.0) {
        sd_bus_emit_signal(s.bus, kPath, kPlayerInterface, "Seeked", "x", micros(elapsed));
    }
    s.status = status;
    s.trackId = track;
    // The baseline is renewed on each call, so small drifts do not add up over many announcements
    // to a false jump.
    s.expectedElapsed = elapsed;
    s.announcedAt = now;
    s.rate = hasItem(i) && status == "Playing" ? i[NowPlayingInfoPropertyPlaybackRate].asDouble() : 0;
    // During a dispatch there is no source to modify; process watches again, with the events read
    // anew, when it ends.
    if (!s.processing) updateEvents();
}

// Compares with the last announced value, so a notification that brings the same volume again is
// not signalled.
void announceVolume() {
    State& s = state();
    if (!s.bus) return;
    double v = VolumeView::outputVolume();
    if (v != s.volume) sd_bus_emit_properties_changed(s.bus, kPath, kPlayerInterface, "Volume", nullptr);
    s.volume = v;
    if (!s.processing) updateEvents();
}

// Drops the old observers before adding new ones, so a repeated call leaves no duplicates. Without
// a connection it only drops them, and start calls it again once there is one.
void observe() {
    State& s = state();
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : s.tokens) center.removeObserver(t);
    s.tokens.clear();
    if (!s.bus) return;
    s.tokens.push_back(center.addObserver(NowPlayingInfoDidChangeNotification, ns::Value(),
                                          [](const ns::Notification&) { announce(); }));
    s.tokens.push_back(center.addObserver(VolumeViewOutputVolumeDidChangeNotification, ns::Value(),
                                          [](const ns::Notification&) { announceVolume(); }));
    // These lead to the same announce, which compares before it signals, so overlapping
    // notifications do not repeat a property change.
    for (const auto& name : s.player.changeNotifications)
        s.tokens.push_back(center.addObserver(name, ns::Value(), [](const ns::Notification&) { announce(); }));
}

// The second half of stop, run outside any dispatch. The slots are released before the connection,
// and the flush still sends what is queued, such as the reply to the call whose handler asked for
// the stop. Forgetting the artwork makes a restarted service write the file again.
void finishStop() {
    State& s = state();
    s.stopAfterProcessing = false;
    sd_bus_slot_unref(s.rootSlot);
    sd_bus_slot_unref(s.playerSlot);
    sd_bus_flush_close_unref(s.bus);
    s.bus = nullptr;
    s.rootSlot = s.playerSlot = nullptr;
    s.name.clear();
    s.artwork = nullptr;
}

} // namespace

// Returns true at once when already connected. The vtables are added before the name is requested,
// so the objects can answer as soon as clients see it. The state takes the connection only after
// every step has succeeded, so a refused start can be tried again.
bool DesktopMediaControls::start(std::string* why) {
    ns::assertMainThread();
    State& s = state();
    if (s.bus) return true;
    auto fail = [&](const std::string& reason, sd_bus* bus) {
        if (bus) sd_bus_flush_close_unref(bus);
        if (why) *why = reason;
        if (!s.warned) {
            s.warned = true;
            ns::log("media controls: {}; the desktop's media keys and controls will not reach the player", reason);
        }
        return false;
    };
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) return fail("no session bus (" + std::string(strerror(-r)) + ")", nullptr);
    r = sd_bus_add_object_vtable(bus, &s.rootSlot, kPath, kRootInterface, kRootVtable, nullptr);
    if (r >= 0) r = sd_bus_add_object_vtable(bus, &s.playerSlot, kPath, kPlayerInterface, kPlayerVtable, nullptr);
    if (r < 0) return fail("the media interface cannot be offered (" + std::string(strerror(-r)) + ")", bus);
    std::string name = "org.mpris.MediaPlayer2.trovane";
    r = sd_bus_request_name(bus, name.c_str(), 0);
    // With flags of 0 the request does not queue behind the owner but fails at once. Process 4321
    // then asks for org.mpris.MediaPlayer2.trovane.instance4321, the form MPRIS gives for further
    // instances.
    if (r == -EEXIST) {
        // Another instance holds the plain name.
        name += ".instance" + std::to_string(getpid());
        r = sd_bus_request_name(bus, name.c_str(), 0);
    }
    if (r < 0) {
        // Released before fail closes the connection, and cleared so that the next attempt begins
        // with empty fields.
        sd_bus_slot_unref(s.rootSlot);
        sd_bus_slot_unref(s.playerSlot);
        s.rootSlot = s.playerSlot = nullptr;
        return fail("the bus name is refused (" + std::string(strerror(-r)) + ")", bus);
    }
    s.bus = bus;
    s.name = name;
    observe();
    // The starting values become the baseline for announce and are not signalled: a client that
    // sees the name appear reads the properties itself.
    s.status = playbackStatus();
    s.trackId = trackIdFor(info());
    s.canNext = canGoNext();
    s.canPrevious = canGoPrevious();
    s.canPlay = canPlay();
    s.volume = VolumeView::outputVolume();
    watch();
    // While waiting for the bus to answer the setup calls, sd-bus may have read other messages
    // into its own queue. The descriptor does not turn readable for those, so they are dispatched
    // now.
    process();
    return true;
}

// Watching and observing end at once in either case; only the closing may be put off. A second
// call while it is pending does nothing.
void DesktopMediaControls::stop() {
    State& s = state();
    if (!s.bus || s.stopAfterProcessing) return;
    if (s.source) ns::RunLoop::main().removeFd(s.source);
    s.source = 0;
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : s.tokens) center.removeObserver(t);
    s.tokens.clear();
    // Called from a handler: the connection goes once its dispatch has unwound.
    if (s.processing) s.stopAfterProcessing = true;
    else finishStop();
}

// A pending stop already counts as not running, although the connection is still there.
bool DesktopMediaControls::isRunning() { return state().bus != nullptr && !state().stopAfterProcessing; }

std::string DesktopMediaControls::busName() { return isRunning() ? state().name : std::string(); }

// Works before start and while running. The observers are renewed because the new player may name
// other notifications. Nothing is announced here, so differences go out with the next
// notification.
void DesktopMediaControls::setPlayer(Player player) {
    State& s = state();
    s.player = std::move(player);
    observe();
}

// -1 when not running. The descriptor still belongs to sd-bus, so a caller must not close it.
int DesktopMediaControls::connectionFd() { return isRunning() ? sd_bus_get_fd(state().bus) : -1; }

} // namespace sys
