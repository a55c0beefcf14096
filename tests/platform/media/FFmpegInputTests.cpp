#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "media/FFmpegInput.h"
#include "support/ChildProcess.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace {

namespace media = support::media;
namespace fs = std::filesystem;

// What the asset classes read from an opened file, as text, so two opens compare at once.
std::string facts(AVFormatContext* ctx) {
    if (!ctx) return "(not open)";
    std::string out = std::string(ctx->iformat->name) + " duration " + std::to_string(ctx->duration) + " start " +
                      std::to_string(ctx->start_time) + " rate " + std::to_string(ctx->bit_rate) + "\n";
    AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(ctx->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
        out += std::string(" ") + e->key + "=" + e->value + "\n";
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        AVCodecParameters* p = st->codecpar;
        out += "stream " + std::to_string(st->id) + " " + avcodec_get_name(p->codec_id) + " type " +
               std::to_string(p->codec_type) + " rate " + std::to_string(p->bit_rate) + " channels " +
               std::to_string(p->ch_layout.nb_channels) + " hz " + std::to_string(p->sample_rate) + " size " +
               std::to_string(p->width) + "x" + std::to_string(p->height) + " duration " +
               std::to_string(st->duration) + "/" + std::to_string(st->time_base.den) + " picture " +
               std::to_string(st->attached_pic.size) + " disposition " + std::to_string(st->disposition) + "\n";
        while ((e = av_dict_get(st->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
            out += std::string("  ") + e->key + "=" + e->value + "\n";
    }
    return out;
}

// The file opened as FFmpeg opens any file: probing every demuxer.
std::string probedFacts(const std::string& path) {
    AVFormatContext* ctx = nullptr;
    std::string url = "file:" + path;
    if (avformat_open_input(&ctx, url.c_str(), nullptr, nullptr) < 0) return "(not open)";
    std::string out = avformat_find_stream_info(ctx, nullptr) < 0 ? "(not open)" : facts(ctx);
    avformat_close_input(&ctx);
    return out;
}

std::string ffmpegTo(const std::string& out, std::vector<std::string> args) {
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(out);
    std::string log;
    EXPECT_EQ(media::runProgram(all, &log), 0) << log;
    return out;
}

// Files whose extension names a demuxer that the open may take without probing,
// and files whose extension lies: each opens with the facts the probe finds.
TEST(FFmpegInput, OpensEveryFileWithTheFactsOfTheProbe) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    media::Tags tags;
    tags.title = "T";
    tags.artist = "A";
    tags.album = "B";
    tags.track = "3/12";
    tags.coverArt = true;
    media::VideoOptions shortVideo;
    shortVideo.seconds = 1;
    std::string sine = "sine=frequency=440:duration=";
    auto lavfi = [&](double seconds) { return std::vector<std::string>{"-f", "lavfi", "-i", sine + std::to_string(seconds)}; };
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
        a.insert(a.end(), more);
        return a;
    };
    std::vector<std::string> files = {
        media::makeMP3(dir.path(), "tagged.mp3", 2, tags),
        media::makeMP3(dir.path(), "plain.mp3", 1),
        media::makeM4A(dir.path(), "tagged.m4a", 2, tags),
        media::makeMP4(dir.path(), "clip.mp4", 1),
        media::makeVideo(dir.path(), "clip.mov", shortVideo),
        // Short, low-rate MPEG-2 audio as the library benchmark uses, in ID3v2.3 and without a tag.
        ffmpegTo(dir.file("short.mp3"), with(lavfi(0.2), {"-ac", "1", "-ar", "22050", "-b:a", "32k",
                                                          "-metadata", "title=S", "-id3v2_version", "3"})),
        ffmpegTo(dir.file("bare.mp3"), with(lavfi(0.5), {"-ar", "8000", "-b:a", "16k", "-id3v2_version", "0",
                                                         "-write_xing", "0"})),
        // A constant rate without the frame that names the length, and a variable rate.
        ffmpegTo(dir.file("cbr.mp3"), with(lavfi(3), {"-b:a", "128k", "-write_xing", "0"})),
        ffmpegTo(dir.file("vbr.mp3"), with(lavfi(3), {"-q:a", "4"})),
        // Contents the extension does not name.
        ffmpegTo(dir.file("aac.mp3"), with(lavfi(1), {"-c:a", "aac", "-f", "adts"})),
        ffmpegTo(dir.file("wave.mp3"), with(lavfi(1), {"-f", "wav"})),
        ffmpegTo(dir.file("layer2.mp3"), with(lavfi(1), {"-c:a", "mp2", "-f", "mp2"})),
        ffmpegTo(dir.file("song.m4a"), with(lavfi(1), {"-c:a", "libmp3lame", "-f", "mp3"})),
        ffmpegTo(dir.file("matroska.mp4"), with(lavfi(1), {"-f", "matroska"})),
    };
    fs::copy_file(files[2], dir.file("m4a.mp3"));
    files.push_back(dir.file("m4a.mp3"));
    // An ID3v2 tag in front of AAC frames, and a broken file of each kind.
    std::string aac = dir.file("aac.mp3");
    std::ifstream in(aac, std::ios::binary);
    std::string frames((std::istreambuf_iterator<char>(in)), {});
    std::string id3("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    std::ofstream(dir.file("id3aac.mp3"), std::ios::binary) << id3 << frames;
    files.push_back(dir.file("id3aac.mp3"));
    std::ofstream(dir.file("cut.mp3"), std::ios::binary) << std::string("\xFF\xFB\x90\x64", 4) << std::string(60, 'x');
    files.push_back(dir.file("cut.mp3"));
    std::ofstream(dir.file("cut.m4a"), std::ios::binary) << std::string("\0\0\0\x18" "ftypM4A ", 12);
    files.push_back(dir.file("cut.m4a"));

    // The files the extension names truly open without the probe (which leaves no score).
    std::set<std::string> named = {"tagged.mp3", "plain.mp3", "tagged.m4a", "clip.mp4", "clip.mov",
                                   "short.mp3",  "bare.mp3",  "cbr.mp3",    "vbr.mp3"};
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        ASSERT_FALSE(path.empty());
        av::FFmpegInput input(path);
        EXPECT_EQ(facts(input.context()), probedFacts(path));
        if (input.isOpen()) {
            EXPECT_EQ(input.context()->probe_score == 0, named.count(fs::path(path).filename().string()) > 0);
        }
    }
}

} // namespace

TEST(FFmpegInputChild, OpensWithoutTheLibraries) {
    const char* path = std::getenv("TROVANE_FFMPEG_CHILD_FILE");
    if (!path) GTEST_SKIP() << "run by FFmpegInput.WithoutFFmpegsLibrariesAFileIsAnErrorWithTheReason";
    ns::Error error;
    av::FFmpegInput input(path, &error);
    EXPECT_FALSE(input.isOpen());
    EXPECT_EQ(input.bestStream(AVMEDIA_TYPE_AUDIO), -1);
    std::string text = error.localizedDescription();
    EXPECT_EQ(text.rfind("The media file could not be read: FFmpeg's libraries cannot be opened (", 0), 0u) << text;
    EXPECT_NE(text.find("libavformat.so"), std::string::npos) << text;
}

// A machine without FFmpeg's libraries: the file is not read, and the error says why.
TEST(FFmpegInput, WithoutFFmpegsLibrariesAFileIsAnErrorWithTheReason) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    std::string file = ffmpegTo(dir.file("a.mp3"), {"-f", "lavfi", "-i", "sine=duration=0.2"});
    dir.write("lib/libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), "not a library");
    std::string out;
    EXPECT_EQ(support::runTestChild("FFmpegInputChild.OpensWithoutTheLibraries",
                                    {"TROVANE_FFMPEG_CHILD_FILE=" + file, "LD_LIBRARY_PATH=" + dir.file("lib")}, out),
              0)
        << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}
