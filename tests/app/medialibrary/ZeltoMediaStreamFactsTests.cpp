// The tag reader's duration and bit rate of MP3 files against those of the
// file's asset (what the library stored before the tag reader gave them): equal
// wherever the reader gives them, and for the files in doubt it gives none.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "TagFixtures.h"
#include "media/AssetTrack.h"
#include "media/AudioFile.h"
#include "media/URLAsset.h"
#include "medialibrary/ZeltoMediaTagReader.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace {

namespace media = support::media;
namespace fs = std::filesystem;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void store(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The values syncing an item from its asset stores.
struct AssetFacts {
    double seconds = 0;
    std::uint32_t bitRate = 0;
};

AssetFacts assetFacts(const std::string& path) {
    AssetFacts out;
    auto asset = av::URLAsset::assetWithPath(path);
    double s = asset->duration().seconds();
    out.seconds = std::isfinite(s) && s > 0 ? s : 0;
    for (auto& track : asset->tracksWithMediaType(av::MediaTypeAudio)) {
        double rate = track->estimatedDataRate();
        if (rate > 0 && rate < 4294967295.0) out.bitRate = std::uint32_t(rate);
        break;
    }
    if (out.bitRate == 0) {
        auto file = av::AudioFile::openURL(ns::URL::fileURLWithPath(path));
        out.bitRate = file ? file->bitRate() : 0;
    }
    return out;
}

struct Case {
    std::string name;
    std::function<std::string(const support::TempDir&, const std::string& name)> make;
    bool read; // whether the tag reader gives the facts
};

TEST(ZeltoMediaStreamFacts, MP3DurationsAndRatesEqualThoseOfTheAsset) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    auto ffmpeg = [](const std::string& out, const std::string& source, std::vector<std::string> args) {
        std::vector<std::string> all = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(out);
        std::string log;
        EXPECT_EQ(media::runProgram(all, &log), 0) << log;
        return out;
    };
    auto sine = [](double seconds) { return "sine=frequency=440:duration=" + std::to_string(seconds); };
    // Noise makes the encoder's variable rate vary from frame to frame.
    auto noise = [](double seconds) { return "anoisesrc=color=pink:amplitude=0.3:duration=" + std::to_string(seconds); };
    auto encoded = [&](std::string source, std::vector<std::string> args) {
        return [=](const support::TempDir& d, const std::string& name) { return ffmpeg(d.file(name), source, args); };
    };
    // A made file changed afterwards.
    auto changed = [&](std::string source, std::vector<std::string> args, std::function<std::string(std::string)> change) {
        return [=](const support::TempDir& d, const std::string& name) {
            std::string path = ffmpeg(d.file(name + ".made.mp3"), source, args);
            store(d.file(name), change(contents(path)));
            return d.file(name);
        };
    };
    // ID3v2 pictures (mime type, bytes) written by TagLib into a made file.
    auto pictured = [&](std::string source, std::vector<std::string> args, std::vector<std::string> mimes) {
        return [=](const support::TempDir& d, const std::string& name) {
            std::string path = ffmpeg(d.file(name), source, args);
            TagLib::MPEG::File file(path.c_str(), false);
            auto* tag = file.ID3v2Tag(true);
            std::string pic = contents(media::makeImage(d.path(), name + ".png"));
            for (const auto& mime : mimes) tag->addFrame(tagfixtures::picture(3, mime, ns::Bytes(pic.begin(), pic.end())));
            EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3));
            return path;
        };
    };
    std::vector<std::string> noXing = {"-write_xing", "0"};
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
        a.insert(a.end(), more);
        return a;
    };
    // The first frame after the tag of a file without one that names the length.
    auto firstFrame = [](const std::string& bytes) {
        if (bytes.size() < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return std::size_t(0);
        auto u = [&](int i) { return std::size_t(std::uint8_t(bytes[std::size_t(i)])); };
        return 10 + ((u(6) << 21) | (u(7) << 14) | (u(8) << 7) | u(9));
    };
    media::Tags cover;
    cover.title = "T";
    cover.coverArt = true;

    std::vector<Case> cases = {
        // Constant rates: with the Info frame, without it (the length from the size), MPEG-1, 2 and 2.5.
        {"cbr-info.mp3", encoded(sine(3), {"-ac", "2", "-b:a", "128k"}), true},
        {"cbr.mp3", encoded(sine(3), with(noXing, {"-ac", "2", "-b:a", "128k"})), true},
        {"cbr-mono-info.mp3", encoded(sine(2.3), {"-ac", "1", "-b:a", "64k"}), true},
        {"cbr-48k-320.mp3", encoded(sine(1.7), with(noXing, {"-ar", "48000", "-ac", "2", "-b:a", "320k"})), true},
        {"cbr-32k-mono.mp3", encoded(sine(2.9), with(noXing, {"-ar", "32000", "-ac", "1", "-b:a", "48k"})), true},
        {"bench.mp3", encoded(sine(0.2), {"-ac", "1", "-ar", "22050", "-b:a", "32k", "-metadata", "title=S",
                                          "-id3v2_version", "3"}), true},
        {"mpeg2-stereo.mp3", encoded(sine(4.1), with(noXing, {"-ar", "24000", "-ac", "2", "-b:a", "64k"})), true},
        {"mpeg25.mp3", encoded(sine(0.5), with(noXing, {"-ar", "8000", "-b:a", "16k", "-id3v2_version", "0"})), true},
        {"mpeg25-info.mp3", encoded(sine(3.3), {"-ar", "11025", "-ac", "1", "-b:a", "24k"}), true},
        {"mpeg25-12k.mp3", encoded(sine(1.1), with(noXing, {"-ar", "12000", "-ac", "1", "-b:a", "8k"})), true},
        // Variable rates: the Xing frame names the length and the rate; without it nothing is sure.
        {"vbr.mp3", encoded(noise(3), {"-ac", "2", "-q:a", "4"}), true},
        {"vbr-mpeg2.mp3", encoded(noise(2), {"-ar", "22050", "-ac", "1", "-q:a", "6"}), true},
        {"vbr-no-xing.mp3", encoded(noise(3), with(noXing, {"-q:a", "2"})), false},
        {"vbr-no-xing-short.mp3", encoded(noise(0.4), with(noXing, {"-q:a", "2"})), false},
        // Tags: ID3v2.3, 2.4, ID3v1 alone (at the end of a short and a long file), none, pictures.
        {"v24.mp3", encoded(sine(1.2), {"-b:a", "96k", "-metadata", "title=V", "-id3v2_version", "4"}), true},
        {"v1-short.mp3", encoded(sine(0.5), {"-b:a", "64k", "-metadata", "title=V", "-id3v2_version", "0",
                                             "-write_id3v1", "1"}), true},
        {"v1.mp3", encoded(sine(2.5), with(noXing, {"-b:a", "64k", "-metadata", "title=V", "-id3v2_version", "0",
                                                     "-write_id3v1", "1"})), true},
        {"untagged.mp3", encoded(sine(1.5), {"-ac", "2", "-b:a", "112k", "-id3v2_version", "0"}), true},
        {"cover-info.mp3", [&](const support::TempDir& d, const std::string& name) {
             return media::makeMP3(d.path(), name, 2.2, cover);
         }, true},
        // Lengths where the picture stream's coarser clock rounds longer than the audio's.
        {"cover.mp3", pictured(sine(0.61), with(noXing, {"-b:a", "128k"}), {"image/png"}), true},
        {"covers.mp3", pictured(sine(0.61), with(noXing, {"-ar", "22050", "-b:a", "32k"}), {"image/jpeg", "image/PNG"}),
         true},
        {"cover-unknown-type.mp3", pictured(sine(1.3), with(noXing, {"-b:a", "64k"}), {"image/x-art"}), false},
        {"cover-unknown-type-info.mp3", pictured(sine(1.3), {"-b:a", "64k"}, {"image/x-art"}), true},
        // A VBRI frame in place of the first frame.
        {"vbri.mp3", changed(sine(2), with(noXing, {"-ac", "2", "-b:a", "128k"}), [&](std::string b) {
             std::size_t at = firstFrame(b) + 36;
             std::string vbri("VBRI\x00\x01\x00\x00\x00\x50", 10);
             // Bytes and frames: the file's as the encoder wrote them.
             std::uint32_t bytes = std::uint32_t(b.size() - firstFrame(b)), frames = 77;
             for (int i = 3; i >= 0; --i) vbri.push_back(char(bytes >> (8 * i)));
             for (int i = 3; i >= 0; --i) vbri.push_back(char(frames >> (8 * i)));
             b.replace(at, vbri.size(), vbri);
             return b;
         }), true},
        // Cut files: in the middle of a frame, by more than the Info frame allows, joined.
        {"cut.mp3", changed(sine(3), with(noXing, {"-b:a", "128k"}), [](std::string b) { return b.substr(0, b.size() - 100); }),
         true},
        {"cut-short.mp3", changed(sine(0.3), {"-ar", "22050", "-b:a", "32k"}, [](std::string b) { return b.substr(0, b.size() - 30); }),
         true},
        {"cut-half.mp3", changed(sine(3), {"-b:a", "128k"}, [](std::string b) { return b.substr(0, b.size() / 2); }), false},
        {"joined.mp3", changed(sine(2), {"-b:a", "128k"}, [](std::string b) { return b + b; }), false},
        {"vbr-cut.mp3", changed(noise(3), {"-q:a", "4"}, [](std::string b) { return b.substr(0, b.size() - 200); }), true},
        // Bytes between the tag and the frames, a second tag, a header of another rate or zeros at the
        // end, broken headers.
        {"gap.mp3", changed(sine(1), {"-b:a", "128k", "-metadata", "title=G"}, [&](std::string b) {
             return b.insert(firstFrame(b), std::string(100, '\0'));
         }), false},
        {"two-tags.mp3", changed(sine(1), {"-b:a", "128k", "-metadata", "title=G"}, [&](std::string b) {
             return b.substr(0, firstFrame(b)) + b;
         }), false},
        {"sync-at-end.mp3", changed(sine(0.3), {"-b:a", "64k"}, [](std::string b) { return b + std::string("\xFF\xFB\x90\xC4", 4) + std::string(20, 'x'); }),
         false},
        {"zeros-at-end.mp3", changed(sine(0.3), {"-b:a", "64k"}, [](std::string b) { return b + std::string(40, '\0'); }), true},
        {"one-frame.mp3", [](const support::TempDir& d, const std::string& name) {
             return d.write(name, std::string("\xFF\xFB\x90\x64", 4) + std::string(60, 'x'));
         }, false},
        {"junk.mp3", [](const support::TempDir& d, const std::string& name) { return d.write(name, std::string(3000, '\xff')); }, false},
        {"empty.mp3", [](const support::TempDir& d, const std::string& name) { return d.write(name, ""); }, false},
        // Contents the extension does not name, and the other way round.
        {"aac.mp3", encoded(sine(1), {"-c:a", "aac", "-f", "adts"}), false},
        {"wave.mp3", encoded(sine(1), {"-f", "wav"}), false},
        {"layer2.mp3", encoded(sine(1), {"-c:a", "mp2", "-f", "mp2"}), false},
        {"mp3.m4a", encoded(sine(1), {"-c:a", "libmp3lame", "-f", "mp3"}), false},
        {"mp3.MP3", encoded(sine(1), {"-c:a", "libmp3lame", "-f", "mp3", "-b:a", "96k"}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.make(dir, c.name);
        ASSERT_TRUE(fs::exists(path));
        std::optional<av::MP3StreamFacts> facts;
        ZeltoMediaTagReader::readTagsFromFile(path, nullptr, &facts);
        EXPECT_EQ(facts.has_value(), c.read);
        if (!facts) continue;
        AssetFacts asset = assetFacts(path);
        EXPECT_GT(asset.seconds, 0);
        EXPECT_EQ(facts->duration.seconds(), asset.seconds);
        EXPECT_EQ(facts->bitRate, asset.bitRate);
    }
}

} // namespace
