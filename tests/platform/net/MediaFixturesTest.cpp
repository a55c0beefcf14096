// The generated media are real: ffprobe reads them back, and an HLS set plays over HTTP.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/MediaFixtures.h"
#include "support/TestHTTPServer.h"

namespace {

namespace fs = std::filesystem;
namespace media = support::media;

class MediaFixturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = (fs::temp_directory_path() / ("media-" + std::to_string(::getpid()))).string();
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string probe(const std::string& path, const std::string& entries) {
        std::string out;
        media::runProgram({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", path}, &out);
        return out;
    }
    std::string dir_;
};

TEST_F(MediaFixturesTest, FilesCarryCodecsDurationAndTags) {
    TROVANE_REQUIRE_FFMPEG();
    media::Tags tags;
    tags.title = "Title \"quoted\"";
    tags.artist = "Artist";
    tags.album = "Album";
    tags.track = "3/12";
    struct Case {
        std::string path;
        const char* codecs;
    } cases[] = {
        {media::makeMP4(dir_, "v.mp4", 1.5, tags), "codec_name=h264\ncodec_name=aac\n"},
        {media::makeMP3(dir_, "a.mp3", 1.5, tags), "codec_name=mp3\n"},
        {media::makeM4A(dir_, "a.m4a", 1.5, tags), "codec_name=aac\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_FALSE(c.path.empty());
        EXPECT_EQ(probe(c.path, "stream=codec_name"), c.codecs);
        std::string fmt = probe(c.path, "format=duration:format_tags=title,artist,album,track");
        EXPECT_NE(fmt.find("TAG:title=Title \"quoted\""), std::string::npos) << fmt;
        EXPECT_NE(fmt.find("TAG:artist=Artist"), std::string::npos) << fmt;
        EXPECT_NE(fmt.find("TAG:track=3/12"), std::string::npos) << fmt;
        double duration = std::stod(fmt.substr(fmt.find("duration=") + 9));
        EXPECT_NEAR(duration, 1.5, 0.2);
    }
}

TEST_F(MediaFixturesTest, CoverArtIsAttached) {
    TROVANE_REQUIRE_FFMPEG();
    media::Tags tags;
    tags.coverArt = true;
    for (const auto& path : {media::makeMP3(dir_, "c.mp3", 1, tags), media::makeM4A(dir_, "c.m4a", 1, tags)}) {
        SCOPED_TRACE(path);
        EXPECT_NE(probe(path, "stream=codec_name:stream_disposition=attached_pic").find("codec_name=png\nDISPOSITION:attached_pic=1"),
                  std::string::npos);
    }
}

TEST_F(MediaFixturesTest, EncryptedHLSSetPlaysOverHTTP) {
    TROVANE_REQUIRE_FFMPEG();
    media::HLSOptions o;
    o.encrypt = true;
    o.seconds = 4;
    auto set = media::makeHLS(dir_, "show", o);
    ASSERT_FALSE(set.dir.empty());
    ASSERT_EQ(set.variantPlaylists.size(), 2u);
    EXPECT_EQ(set.segments[0].size(), 2u);
    EXPECT_EQ(set.key.size(), 16u);

    std::ifstream master(set.masterPlaylist);
    std::stringstream m;
    m << master.rdbuf();
    EXPECT_EQ(m.str(), "#EXTM3U\n#EXT-X-VERSION:3\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=160x120\nv0/index.m3u8\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=500000,RESOLUTION=320x240\nv1/index.m3u8\n");
    std::ifstream variant(set.variantPlaylists[1]);
    std::stringstream v;
    v << variant.rdbuf();
    EXPECT_NE(v.str().find("#EXT-X-KEY:METHOD=AES-128,URI=\"../key.bin\""), std::string::npos) << v.str();

    support::TestHTTPServer server;
    std::string url = media::serveHLS(server, set);
    EXPECT_EQ(url, server.url("/hls/master.m3u8"));
    // ffmpeg follows the master playlist, fetches the key and decrypts the segments.
    std::string out;
    int rc = media::runProgram({"ffprobe", "-v", "error", "-allowed_extensions", "ALL", "-show_entries",
                                "stream=codec_name", "-of", "csv=p=0", url}, &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("h264"), std::string::npos) << out;
    EXPECT_EQ(server.requestsFor("/hls/key.bin").size() > 0, true);
}

} // namespace
