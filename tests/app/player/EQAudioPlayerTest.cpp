// The equaliser player over real files made by ffmpeg: the output the graph
// renders is captured (instead of going to a device) and compared with the
// source decoded independently. The capture waits for the reader before each
// slice, so what it holds does not depend on timing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "PlayerFixtures.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "media/AudioOutput.h"
#include "media/AudioSession.h"
#include "media/MediaLibrary.h"
#include "media/VolumeView.h"
#include "player/lowlevel/ZeltoMediaLowEQAudioPlayer.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"

using namespace playertest;

namespace {

struct Calls : ZeltoMediaLowPlayerDelegate {
    int ends = 0, pauses = 0;
    bool success = false;
    void player(ZeltoMediaLowPlayer&, bool s) override { ++ends, success = s; }
    void playerDidPause(ZeltoMediaLowPlayer&) override { ++pauses; }
};

// A WAV of 16-bit samples from an ffmpeg filter expression per channel.
std::string makeWAV(const std::string& dir, const std::string& name, const std::string& exprs, int rate, double seconds) {
    std::string path = ns::strings::appendingPathComponent(dir, name);
    std::string out;
    int rc = support::media::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "aevalsrc=" + exprs + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds),
                                         "-c:a", "pcm_s16le", path},
                                        &out);
    EXPECT_EQ(rc, 0) << out;
    return rc == 0 ? path : "";
}

// The file decoded by the ffmpeg tool to 16-bit samples, per channel.
std::vector<std::vector<std::int32_t>> decode(const std::string& path, int channels) {
    std::string raw = path + ".raw";
    std::string out;
    EXPECT_EQ(support::media::runProgram({"ffmpeg", "-v", "error", "-y", "-i", path, "-f", "s16le", "-ac",
                                          std::to_string(channels), raw},
                                         &out),
              0)
        << out;
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::int32_t>> ch{std::size_t(channels)};
    std::size_t frames = bytes.size() / 2 / std::size_t(channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            std::int16_t v;
            std::memcpy(&v, bytes.data() + (i * std::size_t(channels) + std::size_t(c)) * 2, 2);
            ch[std::size_t(c)].push_back(std::int32_t(v) * 512); // 16-bit full scale to 8.24
        }
    return ch;
}

double rms(const std::vector<std::int32_t>& s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to && i < s.size(); ++i) sum += double(s[i]) * double(s[i]);
    return std::sqrt(sum / double(to - from));
}

} // namespace

class EQAudioPlayer : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        ns::Clock::setVirtual(false);
        av::AudioOutput::setFactory(capture.factory());
    }
    void TearDown() override {
        if (player) player->stop();
        player = nullptr;
        capture.setGate(nullptr);
        av::VolumeView::setOutputVolume(1);
        av::AudioOutput::setFactory(nullptr);
        PlayerTest::TearDown();
    }
    // Opens the file with the capture waiting for the player's reader.
    ns::Ref<ZeltoMediaLowEQAudioPlayer> open(const ns::Ref<ns::URL>& url) {
        player = ZeltoMediaLowEQAudioPlayer::create(url);
        if (player) {
            player->setDelegate(&calls);
            ZeltoMediaLowEQAudioPlayer* p = player.get();
            capture.setGate([p] { return !p->ring() || p->ring()->isIdle(); });
        }
        return player;
    }
    bool playToEnd() {
        if (!player->play()) return false;
        bool ended = support::runUntil([&] { return calls.ends > 0; }, 30);
        support::runFor(0.1); // late requests from the render side must not report again
        return ended;
    }
    av::AudioCapture capture;
    ns::Ref<ZeltoMediaLowEQAudioPlayer> player;
    Calls calls;
    support::TempDir dir;
};

TEST_F(EQAudioPlayer, TheFlatPresetGivesTheDecodedSourceBitForBit) {
    TROVANE_REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        std::string exprs;
        int rate, channels;
    };
    const Case cases[] = {
        {"mono.wav", "0.6*sin(2*PI*440*t)", 44100, 1},
        {"stereo.wav", "0.5*sin(2*PI*300*t)|0.4*sin(2*PI*1700*t)", 44100, 2},
        {"fast.wav", "0.5*sin(2*PI*500*t)|0.5*sin(2*PI*900*t)", 48000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Longer than the four slots together, so the ring wraps around.
        auto path = makeWAV(dir.path(), c.name, c.exprs, c.rate, 3.5);
        ASSERT_FALSE(path.empty());
        calls = {};
        capture.clear();
        ASSERT_TRUE(open(ns::URL::fileURLWithPath(path)));
        EXPECT_EQ(player->currentEqualizerPreset(), 0u);
        EXPECT_EQ(player->currentGraphFormat().mChannelsPerFrame, unsigned(c.channels));
        EXPECT_DOUBLE_EQ(player->currentGraphFormat().mSampleRate, c.rate);
        EXPECT_NEAR(player->duration(), 3.5, 0.01);
        ASSERT_TRUE(playToEnd());
        EXPECT_EQ(calls.ends, 1);
        EXPECT_TRUE(calls.success);
        EXPECT_FALSE(player->isPlaying());
        auto want = decode(path, c.channels);
        auto got = capture.samples();
        EXPECT_DOUBLE_EQ(capture.sampleRate(), c.rate);
        ASSERT_EQ(got.size(), std::size_t(c.channels));
        for (int ch = 0; ch < c.channels; ++ch) {
            const auto& w = want[std::size_t(ch)];
            const auto& g = got[std::size_t(ch)];
            ASSERT_GE(g.size(), w.size());
            EXPECT_TRUE(std::equal(w.begin(), w.end(), g.begin())) << "channel " << ch;
            // After the end only silence.
            EXPECT_TRUE(std::all_of(g.begin() + long(w.size()), g.end(), [](std::int32_t v) { return v == 0; }));
        }
        EXPECT_EQ(player->ring()->underruns(), 0u);
        player->stop();
    }
}

TEST_F(EQAudioPlayer, TheOutputVolumeScalesWhatSounds) {
    TROVANE_REQUIRE_FFMPEG();
    auto path = makeWAV(dir.path(), "half.wav", "0.6*sin(2*PI*440*t)", 44100, 1.5);
    ASSERT_FALSE(path.empty());
    av::VolumeView::setOutputVolume(0.5f);
    ASSERT_TRUE(open(ns::URL::fileURLWithPath(path)));
    ASSERT_TRUE(playToEnd());
    auto want = decode(path, 1)[0];
    auto got = capture.samples()[0];
    ASSERT_GE(got.size(), want.size());
    std::size_t off = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != std::int32_t(std::lround(want[i] * 0.5))) ++off;
    EXPECT_EQ(off, 0u);
}

TEST_F(EQAudioPlayer, ABoostingPresetRaisesTheBandItNames) {
    TROVANE_REQUIRE_FFMPEG();
    // A logarithmic sweep from 40 Hz to 10 kHz over 4 s.
    const double f0 = 40, f1 = 10000, T = 4;
    const double k = std::log(f1 / f0);
    std::string phase = "2*PI*" + std::to_string(f0 * T / k) + "*(exp(t*" + std::to_string(k / T) + ")-1)";
    auto path = makeWAV(dir.path(), "sweep.wav", "0.25*sin(" + phase + ")", 44100, T);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(open(ns::URL::fileURLWithPath(path)));
    auto names = player->equalizerPresets();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "Flat");
    auto at = std::find(names.begin(), names.end(), "Bass Booster");
    ASSERT_NE(at, names.end());
    player->setCurrentEqualizerPresetAtIndex(unsigned(at - names.begin()));
    EXPECT_EQ(player->currentEqualizerPreset(), unsigned(at - names.begin()));
    ASSERT_TRUE(playToEnd());
    auto want = decode(path, 1)[0];
    auto got = capture.samples()[0];
    // The window of the sweep around a frequency.
    auto window = [&](double f) {
        double t = T * std::log(f / f0) / k;
        return std::pair<std::size_t, std::size_t>(std::size_t((t - 0.08) * 44100), std::size_t((t + 0.08) * 44100));
    };
    auto gainDB = [&](double f) {
        auto [a, b] = window(f);
        return 20 * std::log10(rms(got, a, b) / rms(want, a, b));
    };
    EXPECT_GT(gainDB(64), 4.0);
    EXPECT_NEAR(gainDB(4000), 0.0, 1.0);
}

TEST_F(EQAudioPlayer, SixChannelsPlayThroughTheStereoFormat) {
    TROVANE_REQUIRE_FFMPEG();
    auto path = makeWAV(dir.path(), "six.wav",
                        "0.3*sin(2*PI*200*t)|0.3*sin(2*PI*300*t)|0.3*sin(2*PI*400*t)|0.1*sin(2*PI*50*t)|"
                        "0.2*sin(2*PI*500*t)|0.2*sin(2*PI*600*t)",
                        44100, 1.5);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(open(ns::URL::fileURLWithPath(path)));
    EXPECT_EQ(player->currentGraphFormat().mChannelsPerFrame, 2u);
    ASSERT_TRUE(playToEnd());
    EXPECT_EQ(calls.ends, 1);
    auto got = capture.samples();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GE(got[0].size(), 66150u);
    EXPECT_GT(rms(got[0], 0, 44100), 1e5);
    EXPECT_GT(rms(got[1], 0, 44100), 1e5);
}

TEST_F(EQAudioPlayer, ASeekContinuesFromTheWholeSecondAsked) {
    TROVANE_REQUIRE_FFMPEG();
    auto path = makeWAV(dir.path(), "long.wav", "0.5*sin(2*PI*(200+100*t)*t)", 44100, 5);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(open(ns::URL::fileURLWithPath(path)));
    // The device takes nothing until both seeks were asked.
    std::atomic<bool> hold{true};
    ZeltoMediaLowEQAudioPlayer* p = player.get();
    capture.setGate([p, &hold] { return !hold && p->ring()->isIdle(); });
    ASSERT_TRUE(player->play());
    player->seek(0.6); // within 1 s of the position: nothing happens
    player->seek(3.7); // to 3 s
    EXPECT_DOUBLE_EQ(player->currentTime(), 3.0);
    hold = false;
    ASSERT_TRUE(support::runUntil([&] { return calls.ends > 0; }, 30));
    auto want = decode(path, 1)[0];
    auto got = capture.samples()[0];
    // The capture starts at 3 s and runs on to the end.
    std::vector<std::int32_t> tail(want.begin() + 3 * 44100, want.end());
    auto it = std::search(got.begin(), got.end(), tail.begin(), tail.begin() + 4096);
    ASSERT_NE(it, got.end());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), it));
    EXPECT_EQ(it, got.begin());
    EXPECT_EQ(calls.ends, 1);
}

TEST_F(EQAudioPlayer, ASeekPastTheEndEndsTheItem) {
    TROVANE_REQUIRE_FFMPEG();
    auto path = makeWAV(dir.path(), "short.wav", "0.5*sin(2*PI*300*t)", 44100, 2);
    ASSERT_TRUE(open(ns::URL::fileURLWithPath(path)));
    ASSERT_TRUE(player->play());
    player->seek(30);
    ASSERT_TRUE(support::runUntil([&] { return calls.ends > 0; }, 30));
    support::runFor(0.1);
    EXPECT_EQ(calls.ends, 1);
    // Played again from idle it starts over.
    calls = {};
    capture.clear();
    ASSERT_TRUE(playToEnd());
    EXPECT_EQ(calls.ends, 1);
    EXPECT_GE(capture.frames(), 2u * 44100);
}

TEST_F(EQAudioPlayer, TheSessionRateFollowsTheFileWhilePlaying) {
    TROVANE_REQUIRE_FFMPEG();
    auto session = av::AudioSession::sharedInstance();
    session->setPreferredHardwareSampleRate(44100);
    auto path = makeWAV(dir.path(), "r48.wav", "0.5*sin(2*PI*300*t)", 48000, 2);
    ASSERT_TRUE(open(ns::URL::fileURLWithPath(path)));
    ASSERT_TRUE(player->play());
    EXPECT_DOUBLE_EQ(session->preferredHardwareSampleRate(), 48000);
    player->pause();
    EXPECT_DOUBLE_EQ(session->preferredHardwareSampleRate(), 44100);
    ASSERT_TRUE(player->play());
    EXPECT_DOUBLE_EQ(session->preferredHardwareSampleRate(), 48000);
    player->stop();
    EXPECT_DOUBLE_EQ(session->preferredHardwareSampleRate(), 44100);
    EXPECT_EQ(calls.ends, 0); // a stop is not reported
}

TEST_F(EQAudioPlayer, PausesPresetsVolumeAndMute) {
    TROVANE_REQUIRE_FFMPEG();
    auto path = makeWAV(dir.path(), "p.wav", "0.5*sin(2*PI*300*t)", 44100, 2);
    ASSERT_TRUE(open(ns::URL::fileURLWithPath(path)));
    player->pause(); // never started
    EXPECT_EQ(calls.pauses, 0);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    player->pause();
    player->pause();
    EXPECT_EQ(calls.pauses, 1);
    EXPECT_FALSE(player->isPlaying());

    unsigned count = player->numberEqualizerPresets();
    ASSERT_GT(count, 1u);
    player->setCurrentEqualizerPresetAtIndex(1);
    player->setCurrentEqualizerPresetAtIndex(count);
    EXPECT_EQ(player->currentEqualizerPreset(), 1u);

    auto& mixer = player->graph()->mixer();
    player->setVolume(1.5f);
    EXPECT_FLOAT_EQ(player->volume(), 1.0f);
    player->setMute(true);
    player->setVolume(0.3f);
    EXPECT_FLOAT_EQ(mixer.inputVolume(0), 0.0f);
    player->setMute(false);
    EXPECT_FLOAT_EQ(mixer.inputVolume(0), 0.3f);
    EXPECT_TRUE(player->responds(ZeltoMediaLowPlayerOptional::equalizerPresets));
    EXPECT_FALSE(player->responds(ZeltoMediaLowPlayerOptional::beginSeekingForward));
}

TEST_F(EQAudioPlayer, BrokenSourcesGiveNoPlayer) {
    std::string junk = ns::strings::appendingPathComponent(dir.path(), "junk.mp3");
    ns::FileManager::defaultManager().createFileAtPath(junk, ns::Bytes(5000, 0x5a));
    EXPECT_FALSE(ZeltoMediaLowEQAudioPlayer::create(ns::URL::fileURLWithPath(junk)));
    EXPECT_FALSE(ZeltoMediaLowEQAudioPlayer::create(ns::URL::fileURLWithPath(dir.path() + "/missing.mp3")));
    EXPECT_FALSE(ZeltoMediaLowEQAudioPlayer::create(ns::URL::URLWithString("ipod-library://item/item.mp3?id=1")));
}

TEST_F(EQAudioPlayer, AMusicLibrarySongPlaysThroughTheAssetReader) {
    TROVANE_REQUIRE_FFMPEG();
    auto path = makeWAV(dir.path(), "song.wav", "0.5*sin(2*PI*300*t)|0.5*sin(2*PI*600*t)", 44100, 2.5);
    ASSERT_FALSE(path.empty());
    auto library = av::MediaLibrary::defaultMediaLibrary();
    library->setFolder(dir.path());
    auto url = library->assetURLForPath(path);
    ASSERT_TRUE(url);
    ASSERT_TRUE(open(url));
    ASSERT_TRUE(player->assetReader());
    EXPECT_EQ(player->currentGraphFormat().mChannelsPerFrame, 2u);
    EXPECT_NEAR(player->duration(), 2.5, 0.05);
    ASSERT_TRUE(playToEnd());
    EXPECT_EQ(calls.ends, 1);
    auto want = decode(path, 2);
    auto got = capture.samples();
    ASSERT_EQ(got.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        ASSERT_GE(got[std::size_t(c)].size(), want[std::size_t(c)].size());
        EXPECT_TRUE(std::equal(want[std::size_t(c)].begin(), want[std::size_t(c)].end(), got[std::size_t(c)].begin())) << c;
    }
    library->setFolder("");
}
