// FFmpeg's libraries are opened on the first call of one of their functions:
// each case runs in a new process of this binary, started with or without the
// libraries within its reach, and reads what that process has mapped.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/FFmpegHeadersPrivate.h"
#include "ffmpeg/FFmpegLibraries.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/" + library) != std::string::npos) return true;
    return false;
}

bool inChild() { return std::getenv("TROVANE_FFMPEG_CHILD") != nullptr; }

} // namespace

TEST(FFmpegLibrariesChild, OpenedByTheFirstCallFromManyThreads) {
    if (!inChild()) GTEST_SKIP() << "run by FFmpegLibraries.OpenedByTheFirstCallNotAtTheStart";
    for (auto* lib : {"libavutil.so", "libavcodec.so", "libavformat.so", "libswscale.so", "libswresample.so"})
        ASSERT_FALSE(mapped(lib)) << lib << " is mapped before any call";
    // Threads race to the first call: each gets the real function.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&good, i] {
            AVDictionary* d = nullptr;
            std::string value = std::to_string(i);
            if (av_dict_set(&d, "key", value.c_str(), 0) >= 0) {
                const AVDictionaryEntry* e = av_dict_get(d, "key", nullptr, 0);
                if (e && value == e->value) ++good;
            }
            av_dict_free(&d);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 8);
    EXPECT_TRUE(ffmpeg::load());
    for (auto* lib : {"libavutil.so", "libavcodec.so", "libavformat.so", "libswscale.so", "libswresample.so"})
        EXPECT_TRUE(mapped(lib)) << lib;
    EXPECT_STREQ(avcodec_get_name(AV_CODEC_ID_MP3), "mp3");
}

TEST(FFmpegLibraries, OpenedByTheFirstCallNotAtTheStart) {
    if (inChild()) GTEST_SKIP();
    std::string out;
    EXPECT_EQ(support::runTestChild("FFmpegLibrariesChild.OpenedByTheFirstCallFromManyThreads",
                                    {"TROVANE_FFMPEG_CHILD=1"}, out),
              0)
        << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(FFmpegLibrariesChild, WithoutTheLibrariesEveryCallFails) {
    if (!inChild()) GTEST_SKIP() << "run by FFmpegLibraries.AMissingLibraryIsAnErrorWithItsReason";
    std::string why;
    EXPECT_FALSE(ffmpeg::load(&why));
    EXPECT_NE(why.find("libavformat.so"), std::string::npos) << why;
    // Each answers as FFmpeg does when it cannot do the thing.
    AVDictionary* d = nullptr;
    EXPECT_LT(av_dict_set(&d, "key", "value", 0), 0);
    EXPECT_EQ(d, nullptr);
    av_dict_free(&d);
    EXPECT_EQ(avformat_alloc_context(), nullptr);
    AVFormatContext* ctx = nullptr;
    EXPECT_LT(avformat_open_input(&ctx, "file:/nonexistent.mp3", nullptr, nullptr), 0);
    EXPECT_EQ(av_frame_alloc(), nullptr);
    EXPECT_STREQ(avcodec_get_name(AV_CODEC_ID_MP3), "");
    EXPECT_FALSE(mapped("libavformat.so"));
}

TEST(FFmpegLibraries, AMissingLibraryIsAnErrorWithItsReason) {
    if (inChild()) GTEST_SKIP();
    support::TempDir dir("ffmpeg-missing");
    // A file of the library's name that is no library comes first in the search.
    dir.write("lib/libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), "not a library");
    std::string out;
    EXPECT_EQ(support::runTestChild("FFmpegLibrariesChild.WithoutTheLibrariesEveryCallFails",
                                    {"TROVANE_FFMPEG_CHILD=1", "LD_LIBRARY_PATH=" + dir.file("lib")}, out),
              0)
        << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    // Said once in the log, with the reason.
    std::size_t said = out.find("FFmpeg's libraries cannot be opened (");
    EXPECT_NE(said, std::string::npos) << out;
    EXPECT_EQ(out.find("FFmpeg's libraries cannot be opened (", said + 1), std::string::npos) << out;
}
