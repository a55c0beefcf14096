/*
 * Plays a playlist file from disk by serving it and its segment folder over loopback HTTP and
 * pointing the streaming player at that server. play() builds whatever is absent in a fixed order:
 * address check, server, then player, because the player's URL needs the port the server got.
 * Status changes come back through playerStatusChanged(), which raises playerReady_; until then
 * positions read as 0 and seeks wait in startSeekPosition_. Teardown clears playerReady_ again, so
 * a position worth keeping has to be read before it.
 */
#include "player/lowlevel/ZeltoMediaLowM3U8Player.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "foundation/Assert.h"
#include "foundation/ASCII.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Thread.h"
#include "net/URLPath.h"
#include "player/lowlevel/M3U8_HTTPConnection.h"
#include "uikit/Application.h"
#include "uikit/Color.h"

// The gaps grow by 8: k = 0 gives 8951, k = 1 gives 8959, k = 2 gives 8975, and k = 31 gives
// 12919, which still fits 16 bits.
std::vector<std::uint16_t> ZeltoMediaLowM3U8Player::serverPorts() {
    std::vector<std::uint16_t> ports;
    for (int k = 0; k < 32; ++k) ports.push_back(std::uint16_t(8951 + 4 * k * (k + 1)));
    return ports;
}

ns::Ref<ZeltoMediaLowM3U8Player> ZeltoMediaLowM3U8Player::create(const ns::Ref<ns::URL>& url) {
    if (!url) return nullptr;
    auto p = ns::make<ZeltoMediaLowM3U8Player>();
    std::string path = url->path();
    // The segment folder has the playlist's name without its extension: /a/film.m3u8 gives
    // /a/film/. The trailing slash is needed because file names are appended to this string
    // directly.
    p->folderPath_ = ns::strings::appendingPathComponent(ns::strings::deletingLastPathComponent(path),
                                                         ns::strings::deletingPathExtension(ns::strings::lastPathComponent(path))) +
                     "/";
    p->playingURL_ = url;
    p->view_ = ns::make<ZeltoMediaLowM3U8PlayerPlayerView>(ui::Rect());
    if (!p->view_) return nullptr;
    p->view_->setBackgroundColor(ui::Color::blackColor());
    p->view_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    auto& nc = ns::NotificationCenter::defaultCenter();
    // The observers hold a weak reference, so a callback does nothing once the player is gone.
    // They name no sender, so the end and failure handlers must check for themselves whose item it
    // is.
    ns::Weak<ZeltoMediaLowM3U8Player> weak = p;
    // The end and failure are handed on to the main queue before the delegate hears of them.
    p->observations_.push_back(nc.addObserver(av::PlayerItemDidPlayToEndTimeNotification, ns::Value(),
                                              [weak](const ns::Notification& n) {
                                                  if (auto s = weak.lock()) s->playerDidPlayToEndTimeNotification(n);
                                              }));
    p->observations_.push_back(nc.addObserver(av::PlayerItemFailedToPlayToEndTimeNotification, ns::Value(),
                                              [weak](const ns::Notification& n) {
                                                  if (auto s = weak.lock()) s->playerDidFailedToPlayToEndTimeNotification(n);
                                              }));
    p->observations_.push_back(nc.addObserver(ui::ApplicationDidEnterBackgroundNotification, ns::Value(),
                                              [weak](const ns::Notification&) {
                                                  if (auto s = weak.lock()) s->applicationDidEnterBackgroundNotification();
                                              }));
    p->observations_.push_back(nc.addObserver(ui::ApplicationWillEnterForegroundNotification, ns::Value(),
                                              [weak](const ns::Notification&) {
                                                  if (auto s = weak.lock()) s->applicationWillEnterForegroundNotification();
                                              }));
    return p;
}

ZeltoMediaLowM3U8Player::~ZeltoMediaLowM3U8Player() {
    for (auto t : observations_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    releaseAllResourse();
    stopServer();
}

void ZeltoMediaLowM3U8Player::releaseAllResourse() {
    destroyPlayer();
    if (view_) {
        view_->setPlayer(nullptr);
        view_->removeFromSuperview();
    }
    view_ = nullptr;
    folderPath_.clear();
    playingURL_ = nullptr;
}

// --- server ---

void ZeltoMediaLowM3U8Player::stopServer() {
    if (server_) server_->stop();
    server_ = nullptr;
}

bool ZeltoMediaLowM3U8Player::initHTTPServerWithDocumentRoot(const std::string& path) {
    // Dropping the earlier server first means that a failure below leaves server_ null instead of
    // pointing at an old one.
    stopServer();
    if (path.empty()) return false;
    auto server = ns::make<net::HTTPServer>();
    std::string playlist = playingURL_ ? playingURL_->path() : "";
    // The playlist lies beside the document root, not inside it, so each connection is given its
    // path separately. The lambda holds its own copy of the string and does not depend on this
    // object.
    server->setConnectionFactory([playlist] { return ns::make<M3U8_HTTPConnection>(playlist); });
    server->setDocumentRoot(path);
    server->setName("");
    // Loopback only, published nowhere (no service type).
    server->setInterface("127.0.0.1");
    for (auto port : serverPorts()) {
        server->setPort(port);
        if (server->start()) {
            server_ = server;
            return true;
        }
    }
    ns::log("HLS player: no free port for the loopback server");
    return false;
}

// --- player ---

bool ZeltoMediaLowM3U8Player::makeNewPlayerWithURL(const ns::Ref<ns::URL>& url, const std::string& port) {
    if (!url) return false;
    ns::Ref<ns::URL> target = url;
    // A file URL becomes the bare file name on the loopback server: /a/film.m3u8 is requested as
    // /film.m3u8. The raw name is tried first and percent-encoded only if it does not parse. Other
    // URLs are used unchanged.
    if (url->isFileURL()) {
        std::string name = ns::strings::lastPathComponent(url->path());
        std::string base = "http://127.0.0.1:" + port + "/";
        target = ns::URL::URLWithString(base + name);
        if (!target) target = ns::URL::URLWithString(base + net::percentEncodePath(name));
    }
    if (!target) return false;
    auto player = av::Player::playerWithURL<M3U8CustomAVPlayer>(target);
    if (!player) return false;
    // The player stores this callback, so a strong reference here would form a cycle through
    // lowPlayer_.
    ns::Weak<ZeltoMediaLowM3U8Player> weak = self<ZeltoMediaLowM3U8Player>();
    player->setStatusObserver([weak](av::PlayerStatus s) {
        if (auto p = weak.lock()) p->playerStatusChanged(s);
    });
    lowPlayer_ = player;
    view_->setPlayer(player);
    return true;
}

void ZeltoMediaLowM3U8Player::destroyPlayer() {
    // Cleared even when there is no player. From here on currentTime() returns 0 until a new
    // player reports that it is ready.
    playerReady_ = false;
    if (!lowPlayer_) return;
    lowPlayer_->pauseAnyway();
    lowPlayer_->setStatusObserver(nullptr);
    if (view_ && view_->player() == lowPlayer_) view_->setPlayer(nullptr);
    lowPlayer_ = nullptr;
}

namespace {

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line) && out.size() < 200000;) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The addresses a playlist names: its plain lines and its URI="..." attributes.
std::vector<std::string> playlistURIs(const std::vector<std::string>& lines) {
    std::vector<std::string> uris;
    for (const auto& line : lines) {
        if (line.empty()) continue;
        if (line[0] != '#') {
            uris.push_back(line);
            continue;
        }
        // Five is the length of the searched text, quote included, so URI="init.mp4" yields
        // init.mp4. A missing closing quote ends the search in that line.
        for (std::size_t at = line.find("URI=\""); at != std::string::npos; at = line.find("URI=\"", at + 1)) {
            std::size_t end = line.find('"', at + 5);
            if (end == std::string::npos) break;
            uris.push_back(line.substr(at + 5, end - at - 5));
        }
    }
    return uris;
}

bool isLocalReference(const std::string& uri) {
    // "data:" and other schemes, "//host" and absolute URLs all leave the server.
    return uri.find(':') == std::string::npos && uri.rfind("//", 0) != 0;
}

} // namespace

bool ZeltoMediaLowM3U8Player::playlistStaysLocal() const {
    if (!playingURL_) return false;
    for (const auto& uri : playlistURIs(readLines(playingURL_->path()))) {
        if (!isLocalReference(uri)) return false;
        // The query is cut off before the extension is read, so low.M3U8?x=1 is recognised as a
        // playlist and its own addresses are checked too.
        std::string ext = ns::ascii::lowercased(ns::strings::pathExtension(uri.substr(0, uri.find('?'))));
        if (ext != "m3u" && ext != "m3u8") continue;
        // A playlist it names lies in the segment folder (the server serves nothing else).
        for (const auto& inner : playlistURIs(readLines(folderPath_ + uri.substr(0, uri.find('?')))))
            if (!isLocalReference(inner)) return false;
    }
    return true;
}

bool ZeltoMediaLowM3U8Player::play() {
    // The files are read only when a player has to be made; an existing one resumes without
    // another check.
    if (!lowPlayer_ && !playlistStaysLocal()) {
        ns::log("HLS player: the playlist names addresses elsewhere; not played");
        return false;
    }
    if (!server_ && !initHTTPServerWithDocumentRoot(folderPath_)) return false;
    if (!lowPlayer_ && !makeNewPlayerWithURL(playingURL_, std::to_string(server_->port()))) return false;
    clearTimeCache();
    lowPlayer_->play();
    // A status that is still unknown counts as success. A failure that shows up later reaches the
    // delegate through playerStatusChanged().
    return lowPlayer_->status() != av::PlayerStatus::Failed;
}

void ZeltoMediaLowM3U8Player::pause() {
    clearTimeCache();
    if (lowPlayer_) lowPlayer_->pauseAnyway();
    auto app = ui::Application::sharedApplication();
    if (app && app->applicationState() == ui::ApplicationState::Background) {
        // This must come before destroyPlayer(), or the saved position would be 0 and playback
        // would resume from the start.
        startSeekPosition_ = currentTime();
        destroyPlayer();
        stopServer();
    }
    if (delegate_) delegate_->playerDidPause(*this);
}

void ZeltoMediaLowM3U8Player::stop() {
    if (view_) view_->setPlayer(nullptr);
    destroyPlayer();
    stopServer();
    clearTimeCache();
}

double ZeltoMediaLowM3U8Player::duration() {
    if (!playerReady_ || !lowPlayer_ || !lowPlayer_->currentItem()) return 0;
    double d = lowPlayer_->currentItem()->duration().seconds();
    // A master playlist may leave the stream's length unknown: the filed segments tell it.
    return std::isfinite(d) && d > 0 ? d : playlistSeconds();
}

double ZeltoMediaLowM3U8Player::playlistSeconds() {
    // The initial -1 means not yet read, and any value from 0 up is a finished answer, so the
    // files are parsed once. Without a URL the -1 is clamped to 0.
    if (playlistSeconds_ >= 0 || !playingURL_) return std::max(0.0, playlistSeconds_);
    playlistSeconds_ = 0;
    auto text = readLines(playingURL_->path());
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i].rfind("#EXT-X-STREAM-INF", 0) != 0) continue;
        // The first variant, by a plain name inside the segment folder only.
        const std::string& name = text[i + 1];
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return 0;
        // name refers into text, which this assignment replaces; the path is built before that
        // happens, and the break stops the loop from using either again. Without a variant tag,
        // text remains the playlist itself and its own segments are summed.
        text = readLines(folderPath_ + name);
        break;
    }
    double sum = 0;
    for (const auto& line : text)
        if (line.rfind("#EXTINF:", 0) == 0) {
            // Eight is the length of the tag with its colon, and strtod stops at the comma.
            // Segments of 10, 10 and 4.5 seconds add up to 24.5.
            double v = std::strtod(line.c_str() + 8, nullptr);
            if (std::isfinite(v) && v > 0) sum += v;
        }
    playlistSeconds_ = sum;
    return sum;
}

double ZeltoMediaLowM3U8Player::currentTime() {
    if (!playerReady_) return 0;
    // During a seek the player may still report the old position, so the target is returned until
    // the seek's completion clears the flag.
    if (isCurrentTimeCache_) return cacheCurrentTime_;
    return lowPlayer_ ? lowPlayer_->currentTime().seconds() : 0;
}

void ZeltoMediaLowM3U8Player::seek(double t) {
    if (!playerReady_ || !lowPlayer_) {
        startSeekPosition_ = t;
        return;
    }
    isCurrentTimeCache_ = true;
    cacheCurrentTime_ = t;
    ns::Weak<ZeltoMediaLowM3U8Player> weak = self<ZeltoMediaLowM3U8Player>();
    // The time scale is 1, so seeks go in whole seconds: 12.7 is sent as 12, while currentTime()
    // gives 12.7 until the completion runs. The completion ignores its result and clears the cache
    // either way.
    lowPlayer_->seekToTime(av::Time::make(std::int64_t(std::trunc(t)), 1), [weak](bool) {
        if (auto p = weak.lock()) p->isCurrentTimeCache_ = false;
    });
}

void ZeltoMediaLowM3U8Player::setVideoView(const ns::Ref<ui::View>& view) {
    if (view && view_->superview() == view) return;
    view_->removeFromSuperview();
    view_->setFrame(ui::Rect());
    view_->setFrame(view ? view->bounds() : ui::Rect());
    if (view) view->addSubview(view_);
}

void ZeltoMediaLowM3U8Player::detachView() { view_->removeFromSuperview(); }

// --- observations ---

void ZeltoMediaLowM3U8Player::playerStatusChanged(av::PlayerStatus status) {
    ns::assertMainThread();
    if (status == av::PlayerStatus::ReadyToPlay) {
        // From here positions and seeks use the player itself. A stored start of 75.4 is sent as
        // 75, and one below a second needs no seek.
        playerReady_ = true;
        // Where a seek before readiness or a rebuilt player wants to be.
        if (std::trunc(startSeekPosition_) > 0)
            lowPlayer_->seekToTime(av::Time::make(std::int64_t(std::trunc(startSeekPosition_)), 1));
    } else if (status == av::PlayerStatus::Failed) {
        if (delegate_) delegate_->player(*this, false);
    }
}

void ZeltoMediaLowM3U8Player::playerDidPlayToEndTimeNotification(const ns::Notification& n) {
    // The observer hears the items of other players too, and late posts from a player already
    // replaced; both are dropped here.
    if (!lowPlayer_ || n.object.asObject() != lowPlayer_->currentItem()) return;
    ns::Weak<ZeltoMediaLowM3U8Player> weak = self<ZeltoMediaLowM3U8Player>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        if (auto p = weak.lock()) p->tellDelegateplayerDidPlayToEndTime();
    });
}

void ZeltoMediaLowM3U8Player::playerDidFailedToPlayToEndTimeNotification(const ns::Notification& n) {
    if (!lowPlayer_ || n.object.asObject() != lowPlayer_->currentItem()) return;
    ns::Weak<ZeltoMediaLowM3U8Player> weak = self<ZeltoMediaLowM3U8Player>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        if (auto p = weak.lock()) p->tellDelegatePlayerDidFailedToPlayToEndTime();
    });
}

void ZeltoMediaLowM3U8Player::tellDelegateplayerDidPlayToEndTime() {
    if (delegate_) delegate_->player(*this, true);
}

void ZeltoMediaLowM3U8Player::tellDelegatePlayerDidFailedToPlayToEndTime() {
    if (delegate_) delegate_->player(*this, false);
}

void ZeltoMediaLowM3U8Player::applicationDidEnterBackgroundNotification() {
    if (isPlaying()) return;
    startSeekPosition_ = currentTime();
    destroyPlayer();
    stopServer();
}

void ZeltoMediaLowM3U8Player::applicationWillEnterForegroundNotification() {
    if (!isPlaying()) return;
    // The player is rebuilt even though it is playing, so the time is read before stop() discards
    // it. If the new player is not ready when seek(t) is called, the target waits in
    // startSeekPosition_ and is applied on readiness.
    double t = currentTime();
    stop();
    play();
    seek(t);
}
