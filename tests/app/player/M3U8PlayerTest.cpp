// The HLS player over filed copies made from real HLS sets (ffmpeg): its
// loopback server (ports, ranges, 404, containment) and playback through libvlc
// to the end, also from the player controller with an audio file after it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "PlayerFixtures.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "media/AudioOutput.h"
#include "player/lowlevel/ZeltoMediaLowEQAudioPlayer.h"
#include "player/lowlevel/ZeltoMediaLowM3U8Player.h"
#include "support/MediaFixtures.h"

using namespace playertest;
namespace fs = std::filesystem;

namespace {

// Counts the callbacks, so a case can tell one end from two; success keeps the result of the last
// end. The player holds only a plain pointer to it, and the cases declare it after the player, so
// it is destroyed first. That is why they clear the delegate before they return.
struct Ends : ZeltoMediaLowPlayerDelegate {
    int ends = 0, pauses = 0;
    bool success = false;
    void player(ZeltoMediaLowPlayer&, bool s) override { ++ends, success = s; }
    void playerDidPause(ZeltoMediaLowPlayer&) override { ++pauses; }
};

// The stream is a temporary, so the text is flushed and the file closed before the function
// returns and a server or player can read it. The parent folder must exist already.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A filed copy as the downloads write it: "<name>.m3u8" in Documents and the
// segments in the folder "<name>/" beside it. With a variant, the playlist is a
// master naming "variant.m3u" inside the folder.
std::string fileCopy(const std::string& name, bool withVariant, double seconds = 3) {
    support::media::HLSOptions o;
    // One variant, whose size and bandwidth are repeated in the master playlist written by hand
    // below.
    o.variants = {{96, 64, 200000}};
    o.seconds = seconds;
    o.segmentSeconds = 1;
    // The set is made beside Documents, not in it, so that Documents gets just the playlist and
    // the folder copied here.
    auto set = support::media::makeHLS(fixtures::docs() + "/../sets", name, o);
    // An empty result tells the caller that the set could not be made.
    if (set.dir.empty()) return "";
    std::string playlist = fixtures::docs() + "/" + name + ".m3u8";
    std::string folder = fixtures::docs() + "/" + name;
    fs::create_directories(folder);
    // The segments keep their file names because the media playlist is copied unchanged and refers
    // to them. copy_file throws when the target exists, so a name can be used once per Documents
    // folder.
    for (const auto& seg : set.segments[0]) fs::copy_file(seg, folder + "/" + fs::path(seg).filename().string());
    std::string media = readText(set.variantPlaylists[0]);
    if (withVariant) {
        writeText(folder + "/variant.m3u", media);
        // The master sits outside the folder yet names the variant without it. This resolves
        // because the server answers for the playlist and for the folder's files at the same
        // level, such as /show.m3u8 and /seg0.ts.
        writeText(playlist, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=96x64\nvariant.m3u\n");
    } else {
        writeText(playlist, media);
    }
    return playlist;
}

// Holds a loopback port for the test's life (or nothing when it is already taken).
struct HeldPort {
    int fd = -1;
    explicit HeldPort(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // On Linux this lets bind take a port that only has old connections in TIME_WAIT, while a
        // port with a live listener still fails.
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // After this, fd >= 0 means the port was free and is now held. A failed socket() ends up
        // at -1 too, since bind then fails.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~HeldPort() {
        if (fd >= 0) ::close(fd);
    }
};

struct Answer {
    int status = 0;
    std::string body;
};

// curl as the client, the request path sent as it stands.
Answer get(std::uint16_t port, const std::string& path, const std::string& range = "") {
    std::string out;
    // The body goes to a file because curl's standard output carries the status code.
    std::string file = fixtures::docs() + "/../answer.bin";
    // Without --path-as-is curl would fold "/../secret.txt" into "/secret.txt" before sending it,
    // and the containment cases would test nothing.
    std::vector<std::string> args = {"curl", "-s", "--path-as-is", "-o", file, "-w", "%{http_code}",
                                     "http://127.0.0.1:" + std::to_string(port) + path};
    if (!range.empty()) args.insert(args.end(), {"-r", range});
    // The server runs on this thread's run loop: curl runs beside it.
    Answer a;
    std::atomic<bool> done{false};
    // The thread writes to out and done by reference, so it has to be joined before they are read
    // or go out of scope.
    std::thread t([&] {
        support::media::runProgram(args, &out);
        done = true;
    });
    // If the 20 seconds run out, the join below still waits for curl to finish.
    support::runUntil([&] { return done.load(); }, 20);
    t.join();
    // curl prints 000 when it got no response, which becomes 0 here.
    a.status = std::atoi(out.c_str());
    a.body = readText(file);
    // Removed so that a later request without a body cannot pick up this one's.
    fs::remove(file);
    return a;
}

} // namespace

class M3U8Player : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // The base set-up turns the virtual clock on, so this must follow it. libvlc plays in real
        // time and these cases wait for it.
        ns::Clock::setVirtual(false);
    }
};

TEST_F(M3U8Player, ThePortsAreTheSeriesOfThirtyTwo) {
    auto ports = ZeltoMediaLowM3U8Player::serverPorts();
    ASSERT_EQ(ports.size(), 32u);
    // The gaps grow by 8 each time: 8, 16, 24 and so on. Port i is 8951 + 4 * i * (i + 1), so i =
    // 3 gives 8951 + 48 = 8999 and i = 31 gives 8951 + 3968 = 12919.
    EXPECT_EQ(ports[0], 8951);
    EXPECT_EQ(ports[1], 8959);
    EXPECT_EQ(ports[2], 8975);
    EXPECT_EQ(ports[3], 8999);
    EXPECT_EQ(ports[31], 12919);
}

TEST_F(M3U8Player, TheServerTakesTheFirstFreePortAndServesOnlyItsCopy) {
    TROVANE_REQUIRE_FFMPEG();
    auto playlist = fileCopy("show", false);
    ASSERT_FALSE(playlist.empty());
    // Decoys the server must not hand out: another playlist and a text file in Documents, and a
    // link inside the served folder that leads out of it.
    writeText(fixtures::docs() + "/other.m3u8", "#EXTM3U\n");
    writeText(fixtures::docs() + "/secret.txt", "secret");
    fs::create_symlink(fixtures::docs() + "/secret.txt", fixtures::docs() + "/show/link.ts");
    auto ports = ZeltoMediaLowM3U8Player::serverPorts();
    // The first two ports are unavailable from here on, whether these objects hold them or another
    // program already did.
    HeldPort first(ports[0]), second(ports[1]);
    std::uint16_t expected = 0;
    // Finds the port the server should choose. The probing HeldPort is a temporary, destroyed at
    // the end of the condition, so the port is free again before the server asks for it.
    for (std::size_t i = 2; i < ports.size() && !expected; ++i)
        if (HeldPort(ports[i]).fd >= 0) expected = ports[i];
    auto p = ZeltoMediaLowM3U8Player::create(ns::URL::fileURLWithPath(playlist));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->folderPath(), fixtures::docs() + "/show/");
    // Starts the server alone, without play(), so the requests below come from curl and not from
    // libvlc.
    ASSERT_TRUE(p->initHTTPServerWithDocumentRoot(p->folderPath()));
    auto port = p->server()->port();
    EXPECT_EQ(port, expected);
    EXPECT_EQ(p->server()->interface(), "127.0.0.1");
    EXPECT_EQ(p->server()->type(), "");

    auto list = get(port, "/show.m3u8");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body, readText(playlist));
    std::string segment = readText(fixtures::docs() + "/show/seg0.ts");
    // Makes sure that the requested range lies wholly inside the segment.
    ASSERT_GT(segment.size(), 200u);
    // Both ends of an HTTP range count, so 100-199 is 100 bytes, matching substr(100, 100).
    auto part = get(port, "/seg0.ts", "100-199");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, segment.substr(100, 100));
    EXPECT_EQ(get(port, "/seg0.ts").body, segment);
    // In turn: an absent file, the parent folder written plainly and percent-encoded, a
    // neighbouring playlist with and without the parent step, the link, and a climb through a
    // subfolder.
    for (const char* path : {"/missing.ts", "/../secret.txt", "/%2e%2e/secret.txt", "/other.m3u8", "/../other.m3u8",
                             "/link.ts", "/sub/../../secret.txt"}) {
        auto a = get(port, path);
        EXPECT_EQ(a.status, 404) << path;
        // An error page that echoed the requested path would fail here as well.
        EXPECT_EQ(a.body.find("secret"), std::string::npos) << path;
    }
    p->stop();
    EXPECT_FALSE(p->server());
}

TEST_F(M3U8Player, FiledCopiesPlayThroughLibvlcToTheirEnd) {
    TROVANE_REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        bool variant;
    };
    for (const Case& c : {Case{"plain", false}, Case{"with variant", true}}) {
        SCOPED_TRACE(c.name);
        auto playlist = fileCopy(c.name, c.variant, 2);
        ASSERT_FALSE(playlist.empty());
        auto p = ZeltoMediaLowM3U8Player::create(ns::URL::fileURLWithPath(playlist));
        ASSERT_TRUE(p);
        Ends ends;
        p->setDelegate(&ends);
        auto view = ns::make<ui::View>(ui::Rect(0, 0, 96, 64));
        p->setVideoView(view);
        EXPECT_EQ(p->view()->superview(), view);
        EXPECT_EQ(p->currentTime(), 0.0);
        p->seek(0.7); // before ready: kept for later
        EXPECT_DOUBLE_EQ(p->startSeekPosition(), 0.7);
        ASSERT_TRUE(p->play());
        ASSERT_TRUE(p->lowLevelPlayer());
        // The space in the name reaches the server escaped.
        EXPECT_NE(std::dynamic_pointer_cast<av::Player>(p->lowLevelPlayer())->currentItem()->URL()->absoluteString().find(
                      std::string("/") + (c.variant ? "with%20variant.m3u8" : "plain.m3u8")),
                  std::string::npos);
        ASSERT_TRUE(support::runUntil([&] { return p->playerReady(); }, 20));
        // A master playlist's length comes a moment after the first picture.
        EXPECT_TRUE(support::runUntil([&] { return p->duration() > 0 || ends.ends > 0; }, 10));
        EXPECT_NEAR(p->duration(), 2.0, 0.3);
        ASSERT_TRUE(support::runUntil([&] { return ends.ends > 0; }, 30));
        EXPECT_TRUE(ends.success);
        EXPECT_EQ(ends.ends, 1);
        // The player does not take a volume: after setting 0.2 it still reports 0.
        p->setVolume(0.2f);
        EXPECT_EQ(p->volume(), 0.0f);
        p->stop();
        p->setDelegate(nullptr);
    }
}

TEST_F(M3U8Player, APlaylistNamingAddressesElsewhereIsNotPlayed) {
    struct Case {
        const char* name;
        std::string text;
        std::string inner; // the variant inside the folder
    };
    // The foreign address appears as a segment, without a scheme, as a key and in a variant inside
    // the folder. The addresses are from the range reserved for documentation.
    const Case cases[] = {
        {"remote", "#EXTM3U\n#EXTINF:1,\nhttp://192.0.2.1/seg0.ts\n#EXT-X-ENDLIST\n", ""},
        {"schemeless", "#EXTM3U\n#EXTINF:1,\n//192.0.2.1/seg0.ts\n", ""},
        {"key", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"https://192.0.2.1/k\"\n#EXTINF:1,\nseg0.ts\n", ""},
        {"inner", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nvariant.m3u\n", "#EXTM3U\n#EXTINF:1,\nhttp://192.0.2.1/a.ts\n"},
    };
    for (const auto& c : cases) {
        std::string playlist = fixtures::docs() + "/" + c.name + ".m3u8";
        writeText(playlist, c.text);
        fs::create_directories(fixtures::docs() + "/" + c.name);
        if (!c.inner.empty()) writeText(fixtures::docs() + "/" + c.name + "/variant.m3u", c.inner);
        auto p = ZeltoMediaLowM3U8Player::create(ns::URL::fileURLWithPath(playlist));
        // Creating the player succeeds even for these; the refusal comes from play(), which leaves
        // no server behind.
        ASSERT_TRUE(p) << c.name;
        EXPECT_FALSE(p->play()) << c.name;
        EXPECT_FALSE(p->server()) << c.name;
    }
}

TEST_F(M3U8Player, PausedInTheBackgroundItLetsTheServerGo) {
    TROVANE_REQUIRE_FFMPEG();
    auto playlist = fileCopy("bg", false, 4);
    auto p = ZeltoMediaLowM3U8Player::create(ns::URL::fileURLWithPath(playlist));
    ASSERT_TRUE(p);
    Ends ends;
    p->setDelegate(&ends);
    ASSERT_TRUE(p->play());
    ASSERT_TRUE(support::runUntil([&] { return p->playerReady(); }, 20));
    // A pause alone keeps the server. Going to the background while paused drops both the server
    // and the low-level player, and the next play() has to build them again.
    p->pause();
    EXPECT_EQ(ends.pauses, 1);
    EXPECT_TRUE(p->server());
    ui::Application::sharedApplication()->enterBackground();
    EXPECT_FALSE(p->server());
    EXPECT_FALSE(p->lowLevelPlayer());
    ui::Application::sharedApplication()->becomeActive();
    ASSERT_TRUE(p->play());
    EXPECT_TRUE(p->server());
    ASSERT_TRUE(support::runUntil([&] { return ends.ends > 0; }, 30));
    EXPECT_TRUE(ends.success);
    p->setDelegate(nullptr);
}

TEST_F(M3U8Player, HLSAndMP3ItemsPlayThroughTheControllerAndTheQueueAdvances) {
    TROVANE_REQUIRE_FFMPEG();
    av::AudioCapture capture;
    av::AudioOutput::setFactory(capture.factory());
    auto playlist = fileCopy("clip", false, 2);
    ASSERT_FALSE(playlist.empty());
    ASSERT_FALSE(support::media::makeMP3(fixtures::docs(), "song.mp3", 1.5).empty());
    std::vector<ns::Ref<ZeltoMediaItem>> list = {item("clip.m3u8"), item("song.mp3", ZeltoMediaItem::kAudio)};
    // With repeat off, the controller stops after the second item, which the last wait relies on.
    controller->setRepeatMode(0);
    controller->setItems(list);
    // No fake factory is installed here, so the controller picks the real player for each item.
    ASSERT_TRUE(controller->play());
    EXPECT_TRUE(ns::isKindOf<ZeltoMediaLowM3U8Player>(controller->lowLevelPlayer()));
    // Nothing asks for the next item; the change of player class shows that the end of the clip
    // moved the queue on.
    ASSERT_TRUE(support::runUntil([&] { return ns::isKindOf<ZeltoMediaLowEQAudioPlayer>(controller->lowLevelPlayer()); }, 30));
    ASSERT_TRUE(support::runUntil([&] { return list[1]->playsCount() == 1 && !controller->isPlaying(); }, 30));
    EXPECT_EQ(list[0]->playsCount(), 1u);
    EXPECT_FALSE(controller->itemAtIndexIsBroken(0));
    EXPECT_FALSE(controller->itemAtIndexIsBroken(1));
    // At 44.1 kHz this is one second of sound, so the 1.5 second song passes with room to spare.
    EXPECT_GT(capture.frames(), std::size_t(44100));
    // The factory came from the local capture, so it is taken away before capture is destroyed.
    av::AudioOutput::setFactory(nullptr);
}
