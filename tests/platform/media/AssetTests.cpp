#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "media/AssetImageGenerator.h"
#include "media/AudioFile.h"
#include "media/FFmpegInput.h"
#include "media/URLAsset.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"

namespace {

using namespace av;
namespace media = support::media;

ns::Ref<MetadataItem> itemWithKey(const std::vector<ns::Ref<MetadataItem>>& items, std::uint32_t code) {
    for (const auto& i : items)
        if (i->key().isInteger() && std::uint32_t(i->key().asInt()) == code) return i;
    return nullptr;
}

ns::Ref<MetadataItem> itemWithCommonKey(const std::vector<ns::Ref<MetadataItem>>& items, const std::string& key) {
    for (const auto& i : items)
        if (i->commonKey() == key) return i;
    return nullptr;
}

TEST(Asset, DurationOfAudioAndVideoFiles) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    struct Case {
        std::string path;
        double seconds;
        std::size_t audioTracks, videoTracks;
    } cases[] = {
        {media::makeMP3(dir.path(), "a.mp3", 3), 3, 1, 0},
        {media::makeM4A(dir.path(), "b.m4a", 2), 2, 1, 0},
        {media::makeMP4(dir.path(), "c.mp4", 2), 2, 1, 1},
        {media::makeMP4(dir.path(), "d.mkv", 2), 2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto asset = URLAsset::URLAssetWithURL(ns::URL::fileURLWithPath(c.path));
        ASSERT_TRUE(asset);
        EXPECT_TRUE(asset->isReadable());
        EXPECT_TRUE(asset->isPlayable());
        EXPECT_NEAR(TimeGetSeconds(asset->duration()), c.seconds, 0.1);
        EXPECT_EQ(asset->tracksWithMediaType(MediaTypeAudio).size(), c.audioTracks);
        EXPECT_EQ(asset->tracksWithMediaType(MediaTypeVideo).size(), c.videoTracks);
    }
    // Colons in names are part of the name.
    std::string colon = dir.file("track 1: intro.mp3");
    std::filesystem::copy_file(cases[0].path, colon);
    EXPECT_NEAR(URLAsset::assetWithPath(colon)->duration().seconds(), 3, 0.1);
}

TEST(Asset, DurationOfLocalHLSPlaylistStaysOffTheNetwork) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    media::HLSOptions o;
    o.variants = {{160, 120, 200000}};
    o.seconds = 4;
    auto set = media::makeHLS(dir.path(), "show", o);
    ASSERT_FALSE(set.dir.empty());
    auto asset = URLAsset::assetWithPath(set.variantPlaylists[0]);
    EXPECT_TRUE(asset->isReadable());
    EXPECT_NEAR(asset->duration().seconds(), 4, 0.3);
    auto frame = AssetImageGenerator::assetImageGeneratorWithAsset(asset)->copyCGImageAtTime(
        Time::makeWithSeconds(2, 600), nullptr, nullptr);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 160);

    // A playlist on disk that names a network address is not followed.
    support::TestHTTPServer server;
    server.serveFile("/seg0.ts", set.segments[0][0], "video/mp2t");
    std::string remote = dir.write("remote.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" +
                                                      server.url("/seg0.ts") + "\n#EXT-X-ENDLIST\n");
    auto remoteAsset = URLAsset::assetWithPath(remote);
    EXPECT_FALSE(remoteAsset->isPlayable());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(Asset, UnreadableFilesGiveAnAssetWithoutDuration) {
    support::TempDir dir;
    std::string garbage = dir.write("junk.mp3", std::string(5000, '\x55'));
    std::string empty = dir.write("empty.m4a", "");
    for (const std::string& path : {garbage, empty, dir.file("missing.mp4")}) {
        SCOPED_TRACE(path);
        auto asset = URLAsset::assetWithPath(path);
        ASSERT_TRUE(asset);
        EXPECT_FALSE(asset->isPlayable());
        EXPECT_FALSE(asset->duration().isValid() && asset->duration().seconds() > 0);
        EXPECT_TRUE(asset->metadataForFormat(MetadataFormatiTunesMetadata).empty());
    }
    EXPECT_FALSE(URLAsset::URLAssetWithURL(nullptr));
    // A name that looks like another protocol is still a file name.
    std::string odd = dir.write("data:audio.mp3", std::string(100, '\x11'));
    EXPECT_FALSE(URLAsset::assetWithPath(odd)->isReadable());
    EXPECT_FALSE(AudioFile::openURL(ns::URL::fileURLWithPath(garbage)));
}

TEST(Asset, ITunesMetadataOfM4A) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    media::Tags tags;
    tags.title = "Song Title";
    tags.artist = "Performer";
    tags.albumArtist = "Band";
    tags.album = "The Album";
    tags.year = "2011";
    tags.track = "3/12";
    tags.extra["lyrics"] = "la la la";
    tags.coverArt = true;
    auto path = media::makeM4A(dir.path(), "song.m4a", 1, tags);
    auto asset = URLAsset::assetWithPath(path);
    ASSERT_TRUE(asset->isReadable());
    ASSERT_EQ(asset->availableMetadataFormats(), std::vector<std::string>{MetadataFormatiTunesMetadata});
    auto items = asset->metadataForFormat(MetadataFormatiTunesMetadata);
    for (const auto& i : items) EXPECT_EQ(i->keySpace(), MetadataKeySpaceiTunes);

    struct Text {
        std::uint32_t code;
        const char* value;
    } texts[] = {{fourCC("\xA9nam"), "Song Title"}, {fourCC("\xA9" "ART"), "Performer"}, {fourCC("aART"), "Band"},
                 {fourCC("\xA9" "alb"), "The Album"}, {fourCC("\xA9lyr"), "la la la"}};
    for (const auto& t : texts) {
        auto item = itemWithKey(items, t.code);
        ASSERT_TRUE(item) << fourCCString(t.code);
        EXPECT_EQ(item->stringValue(), t.value);
    }
    EXPECT_EQ(fourCC("\xA9" "day"), 0xA9646179u);
    auto day = itemWithKey(items, fourCC("\xA9" "day"));
    ASSERT_TRUE(day);
    ASSERT_TRUE(day->dateValue());
    EXPECT_NEAR(day->dateValue()->timeIntervalSince1970(), 1293840000, 1); // 2011-01-01 UTC

    auto trkn = itemWithKey(items, fourCC("trkn"));
    ASSERT_TRUE(trkn);
    EXPECT_EQ(trkn->numberValue().value_or(0), 3);
    EXPECT_EQ(trkn->dataValue(), (ns::Bytes{0, 0, 0, 3, 0, 12, 0, 0}));

    auto covr = itemWithKey(items, fourCC("covr"));
    ASSERT_TRUE(covr);
    auto png = covr->dataValue();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');

    auto common = asset->commonMetadata();
    EXPECT_EQ(itemWithCommonKey(common, MetadataCommonKeyTitle)->stringValue(), "Song Title");
    EXPECT_EQ(itemWithCommonKey(common, MetadataCommonKeyAlbumName)->stringValue(), "The Album");
    EXPECT_EQ(itemWithCommonKey(common, MetadataCommonKeyArtist)->stringValue(), "Performer");
    EXPECT_EQ(itemWithCommonKey(common, MetadataCommonKeyArtwork)->dataValue(), png);
    EXPECT_TRUE(itemWithCommonKey(common, MetadataCommonKeyCreationDate)->dateValue());
}

TEST(Asset, MetadataDates) {
    struct Case {
        const char* text;
        double unix;
    } good[] = {{"2012", 1325376000}, {"2012-05-01", 1335830400}, {"2012-05-01T10:20:30Z", 1335867630}};
    for (const auto& c : good) {
        auto d = parseMetadataDate(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_DOUBLE_EQ(d->timeIntervalSince1970(), c.unix) << c.text;
    }
    for (const char* bad : {"", "12", "abcd", "2012-13-01", "2012-05-01T25:00"}) EXPECT_FALSE(parseMetadataDate(bad)) << bad;
}

TEST(AssetImageGenerator, FrameAtHalfTheDurationWithItsPreferredTransform) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    media::VideoOptions plainOptions;
    plainOptions.seconds = 2;
    plainOptions.audio = false;
    auto plainPath = media::makeMP4(dir.path(), "plain.mp4", plainOptions);
    media::VideoOptions rotatedOptions = plainOptions;
    rotatedOptions.rotation = 90;
    auto rotatedPath = media::makeMP4(dir.path(), "rotated.mp4", rotatedOptions);

    auto plain = URLAsset::assetWithPath(plainPath);
    auto rotated = URLAsset::assetWithPath(rotatedPath);
    auto track = rotated->tracksWithMediaType(MediaTypeVideo).at(0);
    EXPECT_EQ(track->naturalSize(), (ui::Size{160, 120}));
    EXPECT_EQ(track->rotationDegrees(), 90);
    EXPECT_EQ(track->preferredTransform(), (ui::AffineTransform{0, 1, -1, 0, 120, 0}));
    EXPECT_TRUE(plain->tracksWithMediaType(MediaTypeVideo).at(0)->preferredTransform().isIdentity());

    Time half = Time::makeWithSeconds(plain->duration().seconds() / 2, 600);
    auto gen = AssetImageGenerator::assetImageGeneratorWithAsset(plain);
    gen->setAppliesPreferredTrackTransform(true);
    Time actual;
    ns::Error error;
    auto frame = gen->copyCGImageAtTime(half, &actual, &error);
    ASSERT_TRUE(frame) << error.description();
    EXPECT_EQ(frame->width(), 160);
    EXPECT_EQ(frame->height(), 120);
    EXPECT_TRUE(frame->isOpaque());
    EXPECT_NEAR(actual.seconds(), 1.0, 0.1);

    auto rgen = AssetImageGenerator::assetImageGeneratorWithAsset(rotated);
    rgen->setAppliesPreferredTrackTransform(true);
    auto turned = rgen->copyCGImageAtTime(half, nullptr, &error);
    ASSERT_TRUE(turned) << error.description();
    EXPECT_EQ(turned->width(), 120);
    EXPECT_EQ(turned->height(), 160);
    // Turned clockwise: the stored frame's bottom-left corner is now the top-left one.
    auto near = [](ui::Bitmap::RGBA a, ui::Bitmap::RGBA b) {
        return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40;
    };
    EXPECT_TRUE(near(turned->pixel(2, 2), frame->pixel(2, 117)));
    EXPECT_TRUE(near(turned->pixel(117, 157), frame->pixel(157, 2)));

    rgen->setAppliesPreferredTrackTransform(false);
    auto stored = rgen->copyCGImageAtTime(half, nullptr, nullptr);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width(), 160);
}

// An asset made for a frame opens the file once: its generator takes the
// asset's opened file, once, and gives the very frame a fresh open gives.
TEST(AssetImageGenerator, AnAssetMadeForAFrameGivesTheSameFrameFromItsOwnOpen) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    struct Case {
        const char* name;
        int rotation;
        double at; // fraction of the duration
    } cases[] = {{"clip.mp4", 0, 0.5}, {"turned.mp4", 90, 0.5}, {"clip.mkv", 0, 0}, {"clip.webm", 0, 0.5},
                 {"clip.avi", 0, 0.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media::VideoOptions options;
        options.seconds = 1.5;
        options.rotation = c.rotation;
        auto path = media::makeVideo(dir.path(), c.name, options);
        ASSERT_FALSE(path.empty());
        auto plain = URLAsset::assetWithPath(path);
        auto once = URLAsset::assetForFrameWithPath(path);
        ASSERT_TRUE(once->isReadable());
        EXPECT_EQ(once->duration().seconds(), plain->duration().seconds());
        EXPECT_EQ(once->path(), plain->path());
        Time at = Time::makeWithSeconds(plain->duration().seconds() * c.at, 600);
        auto frameOf = [&](const ns::Ref<Asset>& asset) {
            auto gen = AssetImageGenerator::assetImageGeneratorWithAsset(asset);
            gen->setAppliesPreferredTrackTransform(true);
            return gen->copyCGImageAtTime(at, nullptr, nullptr);
        };
        auto want = frameOf(plain);
        auto got = frameOf(once);
        ASSERT_TRUE(want && got);
        ASSERT_EQ(got->width(), want->width());
        ASSERT_EQ(got->height(), want->height());
        for (int y = 0; y < want->height(); ++y)
            ASSERT_EQ(0, std::memcmp(got->data() + std::ptrdiff_t(y) * got->stride(),
                                     want->data() + std::ptrdiff_t(y) * want->stride(), std::size_t(want->width()) * 4))
                << "row " << y;
        // Handed out once: a second frame opens the file anew, and still comes.
        EXPECT_FALSE(once->takeOpenedInput());
        EXPECT_TRUE(frameOf(once));
        EXPECT_FALSE(plain->takeOpenedInput());
    }
}

TEST(AssetImageGenerator, AudioOnlyOrBrokenFilesGiveNoFrame) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    auto mp3 = URLAsset::assetWithPath(media::makeMP3(dir.path(), "a.mp3", 1));
    auto junk = URLAsset::assetWithPath(dir.write("junk.mp4", std::string(3000, '\x01')));
    for (const auto& asset : {mp3, junk}) {
        ns::Error error;
        auto gen = AssetImageGenerator::assetImageGeneratorWithAsset(asset);
        EXPECT_FALSE(gen->copyCGImageAtTime(Time::makeWithSeconds(0.5, 600), nullptr, &error));
        EXPECT_NE(error.code(), 0);
    }
}

TEST(AudioFile, BitRateOfAudioFiles) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    auto mp3 = AudioFile::openURL(ns::URL::fileURLWithPath(media::makeMP3(dir.path(), "a.mp3", 2)));
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->bitRate(), 64000u);
    auto m4a = AudioFile::openURL(ns::URL::fileURLWithPath(media::makeM4A(dir.path(), "b.m4a", 2)));
    ASSERT_TRUE(m4a);
    EXPECT_NEAR(double(m4a->bitRate()), 64000, 16000);
    ns::Error error;
    EXPECT_FALSE(AudioFile::openURL(ns::URL::fileURLWithPath(dir.file("none.mp3")), &error));
    EXPECT_NE(error.code(), 0);
}

} // namespace
