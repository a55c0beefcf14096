#include "media/VLCPlayer.h"

#include "media/NowPlayingInfoCenter.h"

#include "media/VolumeView.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/LogAddress.h"
#include "media/AudioSession.h"
#include "media/SoundServer.h"
#include "uikit/Bitmap.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/View.h"

namespace av {

namespace {

std::atomic<bool> gDummyOutputs{false};

// The one libvlc instance of the process; never released (libvlc's teardown at
// exit gains nothing and can block).
libvlc_instance_t* instance() {
    static libvlc_instance_t* shared = [] {
        std::string aout = (!gDummyOutputs && soundServerRuns()) ? "--aout=pulse,adummy" : "--aout=adummy";
        const char* args[] = {
            "--ignore-config", "--no-lua", "--no-stats", "--quiet", "--no-video-title-show", "--no-osd",
            "--no-snapshot-preview", "--no-xlib", "--no-sub-autodetect-file", "--no-metadata-network-access",
            "--no-media-library",
            // Only demuxers of single media: none that reads a playlist or an adaptive stream
            // (those open the addresses written inside).
            "--demux=mp4,mkv,avi,es,ps,ts,ogg,asf,real,rawdv,mpgv,h26x,wav,flacsys,aiff,au,caf,avformat",
            aout.c_str(),
        };
        libvlc_instance_t* i = libvlc_new(static_cast<int>(std::size(args)), args);
        if (!i) ns::log("libvlc: cannot create an instance");
        return i;
    }();
    return shared;
}

// Text playlists and manifests that libavformat would follow to other addresses.
bool looksLikePlaylist(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[512] = {};
    in.read(head, sizeof head - 1);
    std::string s(head, static_cast<std::size_t>(in.gcount()));
    std::size_t i = 0;
    if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    s = s.substr(i);
    for (const char* sig : {"#EXTM3U", "ffconcat", "[playlist]", "<?xml", "<MPD", "<smil", "<asx", "<ASX"})
        if (s.compare(0, std::strlen(sig), sig) == 0) return true;
    return false;
}

const libvlc_event_type_t kEvents[] = {
    libvlc_MediaPlayerOpening, libvlc_MediaPlayerPlaying,        libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerStopped, libvlc_MediaPlayerEndReached,     libvlc_MediaPlayerEncounteredError,
    libvlc_MediaPlayerLengthChanged, libvlc_MediaPlayerCorked,         libvlc_MediaPlayerUncorked,
};

} // namespace

struct VLCPlayer::Bridge {
    ns::Weak<VLCPlayer> owner;
    std::atomic<bool> suspended{false};
    std::mutex mutex; // the picture buffers
    std::vector<std::uint8_t> buffer, shown;
    unsigned width = 0, height = 0, shownWidth = 0, shownHeight = 0;
    std::atomic<std::uint64_t> frames{0};
    std::atomic<bool> framePending{false};

    void post(int type) {
        if (suspended) return;
        auto weak = owner;
        ns::dispatch::async(ns::dispatch::mainQueue(), [weak, type] {
            if (auto p = weak.lock()) p->deliver(type);
        });
    }
};

namespace {

void onEvent(const libvlc_event_t* e, void* opaque) { static_cast<VLCPlayer::Bridge*>(opaque)->post(e->type); }

void onMediaEvent(const libvlc_event_t* e, void* opaque) {
    if (e->type == libvlc_MediaParsedChanged) static_cast<VLCPlayer::Bridge*>(opaque)->post(libvlc_MediaPlayerLengthChanged);
}

unsigned onFormat(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                  unsigned* lines) {
    auto* b = static_cast<VLCPlayer::Bridge*>(*opaque);
    unsigned w = *width, h = *height;
    // Large pictures are scaled down by libvlc: the layer only needs a preview-sized frame.
    while (w > 1280 || h > 1280) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    if (w == 0 || h == 0) return 0;
    std::memcpy(chroma, "RV32", 4);
    *width = w;
    *height = h;
    *pitches = w * 4;
    *lines = h;
    std::lock_guard l(b->mutex);
    b->width = w;
    b->height = h;
    b->buffer.assign(static_cast<std::size_t>(w) * h * 4, 0);
    return 1;
}

void* onLock(void* opaque, void** planes) {
    auto* b = static_cast<VLCPlayer::Bridge*>(opaque);
    b->mutex.lock();
    planes[0] = b->buffer.data();
    return nullptr;
}

void onUnlock(void* opaque, void*, void* const*) { static_cast<VLCPlayer::Bridge*>(opaque)->mutex.unlock(); }

void onDisplay(void* opaque, void*) {
    auto* b = static_cast<VLCPlayer::Bridge*>(opaque);
    {
        std::lock_guard l(b->mutex);
        b->shown = b->buffer;
        b->shownWidth = b->width;
        b->shownHeight = b->height;
    }
    b->frames++;
    if (b->framePending.exchange(true)) return;
    auto weak = b->owner;
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        if (auto p = weak.lock()) p->showFramePublic();
    });
}

} // namespace

void VLCPlayer::setUseDummyOutputs(bool on) { gDummyOutputs = on; }

bool VLCPlayer::isAllowedURL(const ns::URL& url) {
    if (url.isFileURL()) {
        bool dir = false;
        return ns::FileManager::defaultManager().fileExistsAtPath(url.path(), &dir) && !dir;
    }
    std::string scheme = url.scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
    if (scheme != "http" && scheme != "https") return false;
    std::string host = url.host();
    return host == "127.0.0.1" || host == "::1" || host == "[::1]" || host == "localhost";
}

std::string VLCPlayer::version() { return instance() ? libvlc_get_version() : ""; }

ns::Ref<VLCPlayer> VLCPlayer::create() {
    if (!instance()) return nullptr;
    auto p = ns::make<VLCPlayer>();
    if (!p->player_) return nullptr;
    p->bridge_->owner = p;
    p->attachEvents();
    return p;
}

VLCPlayer::VLCPlayer() : bridge_(std::make_shared<Bridge>()) {
    if (!instance()) return;
    auto* mp = libvlc_media_player_new(instance());
    if (!mp) return;
    player_ = mp;
    libvlc_video_set_callbacks(mp, onLock, onUnlock, onDisplay, bridge_.get());
    libvlc_video_set_format_callbacks(mp, onFormat, nullptr);
    // The process output volume stands for the device's: every player follows it.
    VLCPlayer* me = this;
    volumeToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        VolumeViewOutputVolumeDidChangeNotification, ns::Value(), [me](const ns::Notification&) { me->applyVolume(); });
    applyVolume();
}

VLCPlayer::~VLCPlayer() {
    setPlaybackActive(this, false);
    if (volumeToken_) ns::NotificationCenter::defaultCenter().removeObserver(volumeToken_);
    auto* mp = static_cast<libvlc_media_player_t*>(player_);
    if (!mp) return;
    bridge_->suspended = true;
    detachEvents();
    libvlc_media_player_stop(mp);
    libvlc_media_player_release(mp);
    if (media_) {
        libvlc_event_detach(libvlc_media_event_manager(static_cast<libvlc_media_t*>(media_)),
                            libvlc_MediaParsedChanged, onMediaEvent, bridge_.get());
        libvlc_media_release(static_cast<libvlc_media_t*>(media_));
    }
}

void VLCPlayer::attachEvents() {
    auto* em = libvlc_media_player_event_manager(static_cast<libvlc_media_player_t*>(player_));
    for (auto t : kEvents) libvlc_event_attach(em, t, onEvent, bridge_.get());
}

void VLCPlayer::detachEvents() {
    auto* em = libvlc_media_player_event_manager(static_cast<libvlc_media_player_t*>(player_));
    for (auto t : kEvents) libvlc_event_detach(em, t, onEvent, bridge_.get());
}

bool VLCPlayer::setMedia(const ns::Ref<ns::URL>& url) {
    auto* mp = static_cast<libvlc_media_player_t*>(player_);
    if (!mp) return false;
    libvlc_media_t* m = nullptr;
    if (url) {
        if (!isAllowedURL(*url)) {
            ns::log("libvlc: refused to open {}", ns::addressForLog(url->absoluteString()));
            return false;
        }
        if (url->isFileURL()) {
            if (looksLikePlaylist(url->path())) {
                ns::log("libvlc: refused a playlist file {}", url->path());
                return false;
            }
            m = libvlc_media_new_path(instance(), url->path().c_str());
        } else {
            m = libvlc_media_new_location(instance(), url->absoluteString().c_str());
        }
        if (!m) return false;
    }
    bool was = bridge_->suspended.exchange(true);
    libvlc_media_player_stop(mp);
    bridge_->suspended = was;
    if (media_) {
        libvlc_event_detach(libvlc_media_event_manager(static_cast<libvlc_media_t*>(media_)),
                            libvlc_MediaParsedChanged, onMediaEvent, bridge_.get());
        libvlc_media_release(static_cast<libvlc_media_t*>(media_));
    }
    media_ = m;
    url_ = m ? url : nullptr;
    bridge_->frames = 0;
    maxLength_ = 0;
    libvlc_media_player_set_media(mp, m);
    if (m) libvlc_event_attach(libvlc_media_event_manager(m), libvlc_MediaParsedChanged, onMediaEvent, bridge_.get());
    return m != nullptr;
}

bool VLCPlayer::setStreamMedia(const ns::Ref<ns::URL>& url) {
    if (!url || url->isFileURL() || !isAllowedURL(*url)) {
        if (url) ns::log("libvlc: refused to stream {}", ns::addressForLog(url->absoluteString()));
        return false;
    }
    if (!setMedia(url)) return false;
    libvlc_media_add_option(static_cast<libvlc_media_t*>(media_), ":demux=adaptive");
    return true;
}

bool VLCPlayer::hasMedia() const { return media_ != nullptr; }

void VLCPlayer::parseMedia() {
    if (!media_) return;
    libvlc_media_parse_with_options(static_cast<libvlc_media_t*>(media_), libvlc_media_parse_local, 5000);
}

void VLCPlayer::play() {
    if (player_ && media_) libvlc_media_player_play(static_cast<libvlc_media_player_t*>(player_));
}

void VLCPlayer::pause() {
    if (player_) libvlc_media_player_set_pause(static_cast<libvlc_media_player_t*>(player_), 1);
}

void VLCPlayer::resume() {
    if (player_) libvlc_media_player_set_pause(static_cast<libvlc_media_player_t*>(player_), 0);
}

void VLCPlayer::stop() {
    if (player_) libvlc_media_player_stop(static_cast<libvlc_media_player_t*>(player_));
}

void VLCPlayer::detachAndReattachMedia() {
    auto* mp = static_cast<libvlc_media_player_t*>(player_);
    if (!mp) return;
    auto* m = static_cast<libvlc_media_t*>(media_);
    if (m) libvlc_media_retain(m);
    libvlc_media_player_set_media(mp, nullptr);
    libvlc_media_player_stop(mp);
    libvlc_media_player_set_media(mp, m);
    if (m) libvlc_media_release(m);
}

VLCState VLCPlayer::state() const {
    if (!player_) return VLCState::Error;
    return static_cast<VLCState>(libvlc_media_player_get_state(static_cast<libvlc_media_player_t*>(player_)));
}

float VLCPlayer::position() const {
    if (!player_ || !media_) return 0;
    float p = libvlc_media_player_get_position(static_cast<libvlc_media_player_t*>(player_));
    return p < 0 ? 0 : p;
}

void VLCPlayer::setPosition(float position) {
    if (player_) libvlc_media_player_set_position(static_cast<libvlc_media_player_t*>(player_), position);
}

std::int64_t VLCPlayer::length() const {
    if (!player_ || !media_) return 0;
    std::int64_t l = libvlc_media_player_get_length(static_cast<libvlc_media_player_t*>(player_));
    if (l <= 0) l = libvlc_media_get_duration(static_cast<libvlc_media_t*>(media_));
    return l < 0 ? 0 : l;
}

std::int64_t VLCPlayer::time() const {
    if (!player_ || !media_) return 0;
    std::int64_t t = libvlc_media_player_get_time(static_cast<libvlc_media_player_t*>(player_));
    return t < 0 ? 0 : t;
}

void VLCPlayer::setTime(std::int64_t ms) {
    if (player_) libvlc_media_player_set_time(static_cast<libvlc_media_player_t*>(player_), std::max<std::int64_t>(0, ms));
}

void VLCPlayer::setRate(float rate) {
    if (player_) libvlc_media_player_set_rate(static_cast<libvlc_media_player_t*>(player_), rate);
}

void VLCPlayer::setVolume(int volume) {
    volume_ = std::clamp(volume, 0, 100);
    applyVolume();
}

void VLCPlayer::applyVolume() {
    if (!player_) return;
    const int v = int(std::lround(volume_ * double(VolumeView::outputVolume())));
    libvlc_audio_set_volume(static_cast<libvlc_media_player_t*>(player_), v);
}

void VLCPlayer::setMute(bool on) {
    if (player_) libvlc_audio_set_mute(static_cast<libvlc_media_player_t*>(player_), on ? 1 : 0);
}

void VLCPlayer::setDrawable(const ns::Ref<ui::View>& view) {
    if (auto old = drawable_.lock(); old && old != view) {
        old->layer()->setContents(nullptr);
        old->setNeedsDisplay();
    }
    drawable_ = view;
    if (view && lastFrame_) {
        view->layer()->setContents(lastFrame_);
        view->setNeedsDisplay();
    }
}

void VLCPlayer::suspendEvents() { bridge_->suspended = true; }
void VLCPlayer::resumeEvents() { bridge_->suspended = false; }

std::uint64_t VLCPlayer::decodedFrames() const { return bridge_->frames; }

ns::Ref<ui::Image> VLCPlayer::lastFrame() const { return lastFrame_; }

bool VLCPlayer::parseFailed() const {
    return media_ && libvlc_media_get_parsed_status(static_cast<libvlc_media_t*>(media_)) == libvlc_media_parsed_status_failed;
}

void VLCPlayer::deliver(int type) {
    maxLength_ = std::max(maxLength_, length());
    // The sound server corked the player's stream for another program's call or alert.
    if (type == libvlc_MediaPlayerCorked || type == libvlc_MediaPlayerUncorked) {
        AudioSession::soundServerInterruption(type == libvlc_MediaPlayerCorked);
        return;
    }
    if (type == libvlc_MediaPlayerPlaying) setPlaybackActive(this, true);
    else if (type == libvlc_MediaPlayerPaused || type == libvlc_MediaPlayerStopped ||
             type == libvlc_MediaPlayerEndReached || type == libvlc_MediaPlayerEncounteredError)
        setPlaybackActive(this, false);
    if (!delegate_) return;
    switch (type) {
    case libvlc_MediaPlayerOpening: delegate_->mediaPlayerStateChanged(*this, VLCState::Opening); break;
    case libvlc_MediaPlayerPlaying: delegate_->mediaPlayerStateChanged(*this, VLCState::Playing); break;
    case libvlc_MediaPlayerPaused: delegate_->mediaPlayerStateChanged(*this, VLCState::Paused); break;
    case libvlc_MediaPlayerStopped: delegate_->mediaPlayerStateChanged(*this, VLCState::Stopped); break;
    case libvlc_MediaPlayerEndReached: delegate_->mediaPlayerStateChanged(*this, VLCState::Ended); break;
    case libvlc_MediaPlayerEncounteredError: delegate_->mediaPlayerStateChanged(*this, VLCState::Error); break;
    case libvlc_MediaPlayerLengthChanged: delegate_->mediaPlayerLengthChanged(*this); break;
    default: break;
    }
}

void VLCPlayer::showFramePublic() {
    bridge_->framePending = false;
    std::vector<std::uint8_t> pixels;
    unsigned w, h;
    {
        std::lock_guard l(bridge_->mutex);
        pixels = bridge_->shown;
        w = bridge_->shownWidth;
        h = bridge_->shownHeight;
    }
    if (w == 0 || h == 0 || pixels.size() < static_cast<std::size_t>(w) * h * 4) return;
    // The decoder's buffer may be taller or wider than the picture (coded sizes are
    // padded to whole blocks): keep the visible part, so that the aspect is the picture's.
    const unsigned pitch = w;
    unsigned vw = 0, vh = 0;
    if (player_ && libvlc_video_get_size(static_cast<libvlc_media_player_t*>(player_), 0, &vw, &vh) == 0 && vw > 0 &&
        vh > 0 && vw <= w && vh <= h) {
        w = vw;
        h = vh;
    }
    auto bitmap = ui::Bitmap::create(static_cast<int>(w), static_cast<int>(h));
    if (!bitmap) return;
    // RV32 is B, G, R, unused: the native 32-bit layout once alpha is made opaque.
    for (unsigned y = 0; y < h; ++y) {
        std::uint8_t* row = bitmap->data() + static_cast<std::size_t>(y) * bitmap->stride();
        std::memcpy(row, pixels.data() + static_cast<std::size_t>(y) * pitch * 4, static_cast<std::size_t>(w) * 4);
        for (unsigned x = 0; x < w; ++x) row[x * 4 + 3] = 0xFF;
    }
    bitmap->markDirty();
    bitmap->setOpaque(true);
    lastFrame_ = ui::Image::imageWithCGImage(bitmap);
    if (auto view = drawable_.lock()) {
        view->layer()->setContents(lastFrame_);
        view->setNeedsDisplay();
    }
}

} // namespace av
