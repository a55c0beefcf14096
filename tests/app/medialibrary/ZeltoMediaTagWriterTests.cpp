#include "medialibrary/ZeltoMediaTagWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <filesystem>

#include "TagFixtures.h"
#include "foundation/DataIO.h"
#include "medialibrary/ZeltoMediaTagReader.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace {

using namespace tagfixtures;
using W = ZeltoMediaTagWriter;
namespace fs = std::filesystem;

// The frames of an id in the dump.
std::vector<ns::Value> frames(const ns::Value& dump, const std::string& id) {
    std::vector<ns::Value> out;
    for (const auto& f : dump["frames"].asArray())
        if (f["id"].asString() == id) out.push_back(f);
    return out;
}

std::string text(const ns::Value& dump, const std::string& id) {
    auto f = frames(dump, id);
    return f.empty() ? "<none>" : f[0]["text"].at(0).asString();
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

ZeltoMediaTags fullTags() {
    ZeltoMediaTags t;
    t.title = "Привет мир";
    t.singer = "Singer";
    t.artist = "Band";
    t.album = "Café";
    t.year = 2013;
    t.track = 5;
    t.lyrics = "line one\nline two";
    t.rating = 0.5f;
    t.counter = 9;
    return t;
}

std::vector<TagLib::ID3v2::Frame*> richFrames() {
    auto* comment = unicodeFrame("TCON", "Jazz");
    auto* oldLyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::Latin1);
    oldLyrics->setText("old lyrics");
    auto* popm = new TagLib::ID3v2::PopularimeterFrame;
    popm->setEmail("other@example.org");
    popm->setRating(10);
    return {latin1Frame("TIT2", "Old title"),
            latin1Frame("TPE1", "Old singer"),
            comment,
            latin1Frame("TCOM", "Composer"),
            latin1Frame("TDRC", "2001"),
            latin1Frame("TRCK", "3/12"),
            oldLyrics,
            popm,
            picture(1, "image/png", ns::Bytes(20, 1)),  // file icon: not artwork, stays
            picture(4, "image/jpeg", ns::Bytes(30, 2)), // back cover: replaced by the new artwork
            picture(3, "image/png", ns::Bytes(40, 3))};
}

TEST(ZeltoMediaTagWriter, WritesEveryFieldAsAnIndependentReaderSeesIt) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    auto path = mp3WithFrames(dir.path(), "song.mp3", richFrames());
    auto jpeg = ns::DataIO::readFile(support::media::makeImage(dir.path(), "cover.jpg", 40, 30)).value();
    ZeltoMediaTags t = fullTags();
    t.artwork = jpeg;
    ::chmod(path.c_str(), 0640);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ns::Error error;
    ASSERT_TRUE(W::writeTagsToFile(path, t, W::AllFields, &error)) << error.description();

    auto dump = mutagenDump(path);
    EXPECT_EQ(dump["version"].at(1).asInt(), 4);
    for (const char* id : {"TIT2", "TPE1", "TPE2", "TALB", "TDRC", "TRCK"}) {
        auto f = frames(dump, id);
        ASSERT_EQ(f.size(), 1u) << id;
        EXPECT_EQ(f[0]["encoding"].asInt(), 3) << id; // UTF-8
    }
    EXPECT_EQ(text(dump, "TIT2"), "Привет мир");
    EXPECT_EQ(text(dump, "TPE1"), "Singer");
    EXPECT_EQ(text(dump, "TPE2"), "Band");
    EXPECT_EQ(text(dump, "TALB"), "Café");
    EXPECT_EQ(text(dump, "TDRC"), "2013");
    EXPECT_EQ(text(dump, "TRCK"), "5");

    auto popm = frames(dump, "POPM");
    ASSERT_EQ(popm.size(), 1u);
    EXPECT_EQ(popm[0]["email"].asString(), "");
    EXPECT_EQ(popm[0]["rating"].asInt(), 127);
    EXPECT_EQ(popm[0]["count"].asInt(), 9);

    auto uslt = frames(dump, "USLT");
    ASSERT_EQ(uslt.size(), 1u);
    EXPECT_EQ(uslt[0]["text"].asString(), "line one\nline two");
    EXPECT_EQ(uslt[0]["encoding"].asInt(), 3);

    auto apic = frames(dump, "APIC");
    ASSERT_EQ(apic.size(), 2u);
    EXPECT_EQ(apic[0]["type"].asInt(), 1); // the icon stays
    EXPECT_EQ(apic[1]["type"].asInt(), 3);
    EXPECT_EQ(apic[1]["mime"].asString(), "image/jpeg");
    EXPECT_EQ(apic[1]["size"].asInt(), std::int64_t(jpeg.size()));

    // Frames the library does not manage stay.
    EXPECT_EQ(text(dump, "TCON"), "Jazz");
    EXPECT_EQ(text(dump, "TCOM"), "Composer");

    // ID3v1 holds Latin-1: "é" as one byte, Cyrillic replaced.
    ASSERT_TRUE(dump["v1"].isDict());
    EXPECT_EQ(dump["v1"]["title"].asString(), hex("?????? ???"));
    EXPECT_EQ(dump["v1"]["album"].asString(), hex("Caf\xE9"));
    EXPECT_EQ(dump["v1"]["artist"].asString(), hex("Singer"));
    EXPECT_EQ(dump["v1"]["year"].asString(), "2013");
    EXPECT_EQ(dump["v1"]["track"].asInt(), 5);

    // Replaced by rename: a new file with the old permissions, no copy left behind.
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().find(".tagwrite") != std::string::npos) ++entries;
    EXPECT_EQ(entries, 0);

    // Our own reader reads back what was written.
    auto back = ZeltoMediaTagReader::readTagsFromFile(path);
    EXPECT_EQ(back.title, t.title);
    EXPECT_EQ(back.singer, t.singer);
    EXPECT_EQ(back.artist, t.artist);
    EXPECT_EQ(back.album, t.album);
    EXPECT_EQ(back.year, t.year);
    EXPECT_EQ(back.track, t.track);
    EXPECT_EQ(back.lyrics, t.lyrics);
    EXPECT_EQ(back.artwork, t.artwork);
    EXPECT_NEAR(back.rating.value_or(0), 127.0 / 255.0, 1e-4);
}

TEST(ZeltoMediaTagWriter, EmptyAndMissingValuesRemoveTheirFrames) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    auto path = mp3WithFrames(dir.path(), "song.mp3", richFrames());
    ZeltoMediaTags t;
    t.title = "";
    t.rating = 1.0f;
    t.lyrics = ""; // empty lyrics still give a frame
    ASSERT_TRUE(W::writeTagsToFile(path, t));
    auto dump = mutagenDump(path);
    for (const char* id : {"TIT2", "TPE1", "TPE2", "TALB", "TDRC", "TRCK"}) EXPECT_TRUE(frames(dump, id).empty()) << id;
    EXPECT_EQ(frames(dump, "POPM").at(0)["rating"].asInt(), 255);
    {
        // mutagen drops a lyrics frame whose text is empty (no terminator to find); TagLib reads it.
        TagLib::MPEG::File file(path.c_str(), false);
        auto uslt = file.ID3v2Tag()->frameListMap()["USLT"];
        ASSERT_EQ(uslt.size(), 1u);
        EXPECT_TRUE(uslt.front()->toString().isEmpty());
    }
    EXPECT_EQ(ZeltoMediaTagReader::readTagsFromFile(path).lyrics, "");
    auto apic = frames(dump, "APIC");
    ASSERT_EQ(apic.size(), 1u); // no artwork: the pictures taken as artwork go, the icon stays
    EXPECT_EQ(apic[0]["type"].asInt(), 1);

    t.lyrics.reset();
    ASSERT_TRUE(W::writeTagsToFile(path, t));
    EXPECT_TRUE(frames(mutagenDump(path), "USLT").empty());
}

TEST(ZeltoMediaTagWriter, OnlyTheFieldsAskedForChange) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    auto path = mp3WithFrames(dir.path(), "song.mp3", richFrames());
    ZeltoMediaTags t;
    t.title = "New title";
    ASSERT_TRUE(W::writeTagsToFile(path, t, W::Title));
    auto dump = mutagenDump(path);
    EXPECT_EQ(text(dump, "TIT2"), "New title");
    EXPECT_EQ(text(dump, "TPE1"), "Old singer");
    EXPECT_EQ(text(dump, "TRCK"), "3/12");
    EXPECT_EQ(frames(dump, "APIC").size(), 3u);
    EXPECT_EQ(frames(dump, "POPM").at(0)["email"].asString(), "other@example.org");
    EXPECT_EQ(frames(dump, "USLT").size(), 1u);

    // Unchanged numbers keep the fuller frames; changed ones are rewritten.
    ZeltoMediaTags numbers;
    numbers.year = 2001;
    numbers.track = 3;
    ASSERT_TRUE(W::writeTagsToFile(path, numbers, W::Year | W::Track));
    dump = mutagenDump(path);
    EXPECT_EQ(text(dump, "TRCK"), "3/12");
    EXPECT_EQ(text(dump, "TDRC"), "2001");
    numbers.track = 4;
    ASSERT_TRUE(W::writeTagsToFile(path, numbers, W::Year | W::Track));
    EXPECT_EQ(text(mutagenDump(path), "TRCK"), "4");
}

TEST(ZeltoMediaTagWriter, PicturesCarryTheirRealMimeType) {
    struct Case {
        ns::Bytes data;
        const char* mime;
    } cases[] = {
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, "image/png"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0}, "image/jpeg"},
        {{'G', 'I', 'F', '8', '9', 'a'}, "image/gif"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "image/webp"},
        {{'B', 'M', 0, 0}, "image/bmp"},
        {{1, 2, 3}, "image/png"},
        {{}, "image/png"},
    };
    for (const auto& c : cases) EXPECT_EQ(W::mimeTypeForImageData(c.data), c.mime);
    EXPECT_EQ(W::latin1Text("Café Привет €"), "Café ?????? ?");
}

TEST(ZeltoMediaTagWriter, FailuresLeaveTheFileAsItWas) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    ZeltoMediaTags t = fullTags();
    ns::Error error;

    // Not an MP3: refused before anything is touched.
    auto m4a = support::media::makeM4A(dir.path(), "a.m4a", 1);
    auto m4aBefore = ns::DataIO::readFile(m4a).value();
    EXPECT_FALSE(W::writeTagsToFile(m4a, t, W::AllFields, &error));
    EXPECT_EQ(ns::DataIO::readFile(m4a).value(), m4aBefore);

    EXPECT_FALSE(W::writeTagsToFile(dir.file("missing.mp3"), t, W::AllFields, &error));
    EXPECT_NE(error.code(), 0);

    // A folder that takes no new file: the copy cannot be made, the file stays whole.
    fs::create_directories(dir.file("locked"));
    auto path = mp3WithFrames(dir.file("locked"), "song.mp3", richFrames());
    auto original = ns::DataIO::readFile(path).value();
    ::chmod(dir.file("locked").c_str(), 0555);
    bool writable = ::access(dir.file("locked").c_str(), W_OK) == 0; // root ignores the mode
    if (!writable) {
        EXPECT_FALSE(W::writeTagsToFile(path, t, W::AllFields, &error));
        EXPECT_EQ(ns::DataIO::readFile(path).value(), original);
    }
    ::chmod(dir.file("locked").c_str(), 0755);

    // A symbolic link is followed: the file it names gets the tags, the link stays.
    fs::create_symlink(path, dir.file("link.mp3"));
    ASSERT_TRUE(W::writeTagsToFile(dir.file("link.mp3"), t));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.mp3")));
    EXPECT_EQ(ZeltoMediaTagReader::readTagsFromFile(path).title, t.title);
}

} // namespace
