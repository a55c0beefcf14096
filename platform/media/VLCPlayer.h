#pragma once
// A media player over libvlc 3, shared by the movie player and the libvlc
// player. One libvlc instance serves the process: no scripts, no playlist or
// adaptive-streaming demuxers (nothing that follows other addresses), and only
// files and loopback addresses are opened. Decoded pictures arrive through
// libvlc's memory output and are shown in the drawable view's layer; libvlc's
// events are handed to the main run loop and reach the delegate there.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Object.h"
#include "foundation/URL.h"

namespace ui {
class View;
class Image;
} // namespace ui

namespace av {

// libvlc's player states, in libvlc's numbering.
enum class VLCState { NothingSpecial = 0, Opening = 1, Buffering = 2, Playing = 3, Paused = 4, Stopped = 5,
                      Ended = 6, Error = 7 };

class VLCPlayer;

class VLCPlayerDelegate {
public:
    virtual ~VLCPlayerDelegate() = default;
    // On the main thread; state is the one the event announced.
    virtual void mediaPlayerStateChanged(VLCPlayer& player, VLCState state) = 0;
    // The length became known (media parsed or playback opened).
    virtual void mediaPlayerLengthChanged(VLCPlayer&) {}
};

class VLCPlayer : public ns::Object {
public:
    // Sound output of the shared instance: the sound server where one runs,
    // else nothing. Set before the first player is made (tests use dummy outputs).
    static void setUseDummyOutputs(bool on);
    // Only file URLs of existing paths and http(s) URLs of 127.0.0.1, ::1 or localhost.
    static bool isAllowedURL(const ns::URL& url);
    // The libvlc version string, "" when libvlc cannot be set up.
    static std::string version();

    // Null when libvlc cannot be set up.
    static ns::Ref<VLCPlayer> create();
    VLCPlayer();
    ~VLCPlayer() override;

    void setDelegate(VLCPlayerDelegate* delegate) { delegate_ = delegate; }
    VLCPlayerDelegate* delegate() const { return delegate_; }

    // Replaces the media (stopping playback first); null or a refused URL leaves none.
    // False when the URL was refused or libvlc could not make a media of it.
    bool setMedia(const ns::Ref<ns::URL>& url);
    // A live or on-demand stream (an HTTP Live Streaming playlist) served on the
    // loopback address: read by the adaptive-streaming demuxer, which the shared
    // instance otherwise leaves out. False for any other URL.
    bool setStreamMedia(const ns::Ref<ns::URL>& url);
    bool hasMedia() const;
    const ns::Ref<ns::URL>& url() const { return url_; }
    // Reads the length of a local file without playing it (asynchronous, bounded
    // to 5 s); mediaPlayerLengthChanged follows.
    void parseMedia();

    void play();
    void pause();
    void resume();
    // Synchronous: when it returns libvlc's threads for this media are gone.
    void stop();
    // Takes the media off the player and gives it back (stopping a paused or
    // buffering player cleanly).
    void detachAndReattachMedia();

    VLCState state() const;
    bool isPlaying() const { return state() == VLCState::Playing; }
    // 0..1; 0 without media.
    float position() const;
    void setPosition(float position);
    // Milliseconds; 0 while unknown.
    std::int64_t length() const;
    std::int64_t time() const;
    void setTime(std::int64_t ms);
    void setRate(float rate);
    // 0..100.
    // 0..100 as set here; what sounds is this times the process output volume
    // (the volume view's), followed as that changes.
    int volume() const { return volume_; }
    void setVolume(int volume);
    void setMute(bool on);

    // The view whose layer shows the pictures; null shows them nowhere.
    void setDrawable(const ns::Ref<ui::View>& view);
    ns::Ref<ui::View> drawable() const { return drawable_.lock(); }

    // Events produced while suspended are dropped.
    void suspendEvents();
    void resumeEvents();

    // Whether the media was read as media at all: a length was known at some
    // point or a picture was decoded (a file libvlc cannot read "ends" at once).
    bool wasRead() const { return maxLength_ > 0 || decodedFrames() > 0; }
    // The media's preparsing failed (it is not media libvlc can read).
    bool parseFailed() const;

    // Pictures decoded since the media was set; the last one as an image (main thread).
    std::uint64_t decodedFrames() const;
    ns::Ref<ui::Image> lastFrame() const;

    // libvlc's own player object, for comparing senders.
    void* handle() const { return player_; }

    struct Bridge; // shared with libvlc's threads
    // Main thread: the latest decoded picture goes into the drawable's layer.
    void showFramePublic();

private:
    void attachEvents();
    void detachEvents();
public:
    void deliver(int eventType);

private:

    void* player_ = nullptr; // libvlc_media_player_t
    void* media_ = nullptr;  // libvlc_media_t
    ns::Ref<ns::URL> url_;
    VLCPlayerDelegate* delegate_ = nullptr;
    ns::Weak<ui::View> drawable_;
    std::shared_ptr<Bridge> bridge_;
    ns::Ref<ui::Image> lastFrame_;
    std::int64_t maxLength_ = 0;
    int volume_ = 100;
    std::uint64_t volumeToken_ = 0;
    void applyVolume();
};

} // namespace av
