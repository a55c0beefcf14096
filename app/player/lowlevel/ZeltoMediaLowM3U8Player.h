#pragma once
// Plays a downloaded HLS copy (a playlist beside its segment folder) through a
// private HTTP server on the loopback address and the streaming player. The
// server and the player are torn down while the application is in the
// background and paused, and made again on demand, resuming at the same second.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "net/HTTPServer.h"
#include "player/lowlevel/M3U8CustomAVPlayer.h"
#include "player/lowlevel/ZeltoMediaLowM3U8PlayerPlayerView.h"
#include "player/lowlevel/ZeltoMediaLowPlayer.h"

class ZeltoMediaLowM3U8Player : public ZeltoMediaLowPlayer {
public:
    // The ports tried in order: 8951 + 4k(k+1) for k = 0 to 31.
    static std::vector<std::uint16_t> serverPorts();

    // initWithURL: null without a URL or a view.
    static ns::Ref<ZeltoMediaLowM3U8Player> create(const ns::Ref<ns::URL>& url);
    ZeltoMediaLowM3U8Player() = default;
    ~ZeltoMediaLowM3U8Player() override;

    ns::Ref<ns::Object> lowLevelPlayer() override { return lowPlayer_; }
    void setDelegate(ZeltoMediaLowPlayerDelegate* d) override { delegate_ = d; }
    ZeltoMediaLowPlayerDelegate* delegate() const { return delegate_; }
    bool play() override;
    void stop() override;
    void pause() override;
    double duration() override;
    double currentTime() override;
    void detachView() override;
    void setVideoView(const ns::Ref<ui::View>& view) override;
    void seek(double seconds) override;
    void setVideoIsCropped(bool cropped) override { view_->setCropAndFit(cropped); }
    bool isPlaying() override { return lowPlayer_ && lowPlayer_->rate() > 0.1f; }
    bool cropAndFitIsSupported() override { return true; }
    void setURL(const ns::Ref<ns::URL>&) override { isCurrentTimeCache_ = false; }
    bool supportAirPlay() override { return false; }
    void setVideoMode(bool) override {}

    bool responds(ZeltoMediaLowPlayerOptional op) const override {
        return op == ZeltoMediaLowPlayerOptional::volume || op == ZeltoMediaLowPlayerOptional::setVolume;
    }
    float volume() override { return 0.0f; }
    void setVolume(float) override {}

    const ns::Ref<ZeltoMediaLowM3U8PlayerPlayerView>& view() const { return view_; }
    const std::string& folderPath() const { return folderPath_; }
    const ns::Ref<ns::URL>& playingURL() const { return playingURL_; }
    const ns::Ref<net::HTTPServer>& server() const { return server_; }
    bool playerReady() const { return playerReady_; }
    double startSeekPosition() const { return startSeekPosition_; }

    bool initHTTPServerWithDocumentRoot(const std::string& path);
    bool makeNewPlayerWithURL(const ns::Ref<ns::URL>& url, const std::string& port);
    void destroyPlayer();
    void releaseAllResourse();
    void playerStatusChanged(av::PlayerStatus status);
    void playerDidPlayToEndTimeNotification(const ns::Notification& n);
    void playerDidFailedToPlayToEndTimeNotification(const ns::Notification& n);
    void tellDelegateplayerDidPlayToEndTime();
    void tellDelegatePlayerDidFailedToPlayToEndTime();
    void applicationDidEnterBackgroundNotification();
    void applicationWillEnterForegroundNotification();

private:
    void stopServer();
    // The length written in the filed playlist (its first variant's segments), 0 when none.
    double playlistSeconds();
    // Every address the playlist (and the playlists it names) lists is local:
    // the streaming player follows them, and only this server may be asked.
    bool playlistStaysLocal() const;
    void clearTimeCache() { isCurrentTimeCache_ = false; }

    ns::Ref<M3U8CustomAVPlayer> lowPlayer_;
    ns::Ref<ZeltoMediaLowM3U8PlayerPlayerView> view_;
    bool playerReady_ = false;
    ns::Ref<net::HTTPServer> server_;
    bool isCurrentTimeCache_ = false;
    double cacheCurrentTime_ = 0;
    double startSeekPosition_ = 0;
    ZeltoMediaLowPlayerDelegate* delegate_ = nullptr;
    std::string folderPath_;
    ns::Ref<ns::URL> playingURL_;
    std::vector<ns::NotificationCenter::Token> observations_;
    double playlistSeconds_ = -1;
};
