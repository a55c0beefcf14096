#include "medialibrary/ZeltoMediaTagReader.h"

#include <gtest/gtest.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TagFixtures.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace {

using namespace tagfixtures;
using R = ZeltoMediaTagReader;

const std::string kTitleRu = "Привет мир";
const std::string kArtistRu = "Исполнитель песен";
const std::string kAlbumRu = "Лучший альбом";

ns::Bytes bytes(std::size_t n, std::uint8_t fill) { return ns::Bytes(n, fill); }

TagLib::ID3v2::Frame* popularimeter(int rating, unsigned counter) {
    auto* f = new TagLib::ID3v2::PopularimeterFrame;
    f->setEmail("someone@example.org");
    f->setRating(rating);
    f->setCounter(counter);
    return f;
}

TagLib::ID3v2::Frame* lyrics(const std::string& text) {
    auto* f = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
    f->setLanguage("eng");
    f->setText(TagLib::String(text, TagLib::String::UTF8));
    return f;
}

TagLib::ID3v2::Frame* object(const std::string& mime, const ns::Bytes& data) {
    auto* f = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
    f->setMimeType(mime);
    f->setObject(TagLib::ByteVector(reinterpret_cast<const char*>(data.data()), unsigned(data.size())));
    return f;
}

TEST(ZeltoMediaTagReader, CP1251Detection) {
    struct Case {
        std::string text;
        bool cp1251;
    } cases[] = {
        {"", false},
        {"Plain English", false},
        {"\xC3\x9C" "ber die Stra\xC3\x9F" "e", false}, // German in the Latin-1 range
        {"caf\xC3\xA0 \xC3\xA0 la", true},                  // à is а
        {"Привет", false},                              // real Cyrillic lies above 0xFF
    };
    for (const auto& c : cases) EXPECT_EQ(R::isProbablyCP1251(c.text), c.cp1251) << c.text;
    // Windows-1251 bytes read as Latin-1 characters.
    for (const auto& ru : {kTitleRu, kArtistRu, kAlbumRu}) {
        std::string misread = TagLib::String(cp1251(ru), TagLib::String::Latin1).to8Bit(true);
        EXPECT_TRUE(R::isProbablyCP1251(misread)) << ru;
        EXPECT_EQ(R::textFromTagString(misread, true), ru);
        EXPECT_EQ(R::textFromTagString(misread, false), misread);
    }
    EXPECT_EQ(R::textFromTagString("Привет", true), ""); // not Latin-1: the conversion fails
    EXPECT_EQ(R::textFromTagString("Hello", true), "Hello");
}

TEST(ZeltoMediaTagReader, CyrillicStoredAsLatin1IsDecoded) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    auto latin = mp3WithFrames(dir.path(), "latin.mp3",
                               {latin1Frame("TIT2", cp1251(kTitleRu)), latin1Frame("TPE1", cp1251(kArtistRu)),
                                latin1Frame("TALB", cp1251(kAlbumRu))});
    auto tags = R::readTagsFromFile(latin);
    EXPECT_EQ(tags.title, kTitleRu);
    EXPECT_EQ(tags.singer, kArtistRu);
    EXPECT_EQ(tags.album, kAlbumRu);

    // The same text in UTF-16 frames reads unchanged.
    auto unicode = mp3WithFrames(dir.path(), "unicode.mp3",
                                 {unicodeFrame("TIT2", kTitleRu), unicodeFrame("TPE1", kArtistRu),
                                  unicodeFrame("TALB", kAlbumRu)});
    tags = R::readTagsFromFile(unicode);
    EXPECT_EQ(tags.title, kTitleRu);
    EXPECT_EQ(tags.singer, kArtistRu);
    EXPECT_EQ(tags.album, kAlbumRu);

    // A Unicode frame beside code-page frames keeps its text.
    auto mixed = mp3WithFrames(dir.path(), "mixed.mp3",
                               {latin1Frame("TALB", cp1251(kAlbumRu + " " + kAlbumRu)), unicodeFrame("TIT2", kTitleRu)});
    tags = R::readTagsFromFile(mixed);
    EXPECT_EQ(tags.album, kAlbumRu + " " + kAlbumRu);
    EXPECT_EQ(tags.title, kTitleRu);

    // The longest candidate is plain English: no frame is re-decoded.
    auto english = mp3WithFrames(dir.path(), "english.mp3",
                                 {latin1Frame("TIT2", cp1251("Привет")),
                                  latin1Frame("TALB", "A rather long English album title")});
    tags = R::readTagsFromFile(english);
    EXPECT_EQ(tags.album, "A rather long English album title");
    EXPECT_EQ(tags.title, TagLib::String(cp1251("Привет"), TagLib::String::Latin1).to8Bit(true));
}

TEST(ZeltoMediaTagReader, PictureChoice) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    struct Case {
        std::vector<int> types;
        int expected; // index of the picture taken, -1 for none
    } cases[] = {
        {{4, 3}, 1}, {{3, 4}, 0}, {{0, 18}, 1}, {{18, 0}, 1}, {{5, 0, 4}, 2}, {{1, 2, 17, 19}, -1}, {{1, 5}, 1}, {{12, 20}, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<TagLib::ID3v2::Frame*> frames;
        for (std::size_t i = 0; i < c.types.size(); ++i) frames.push_back(picture(c.types[i], "image/png", bytes(10 + i, std::uint8_t(i))));
        auto path = mp3WithFrames(dir.path(), "p" + std::to_string(n++) + ".mp3", frames);
        auto tags = R::readTagsFromFile(path);
        SCOPED_TRACE(testing::PrintToString(c.types));
        if (c.expected < 0) {
            EXPECT_FALSE(tags.artwork);
        } else {
            ASSERT_TRUE(tags.artwork);
            EXPECT_EQ(*tags.artwork, bytes(10 + std::size_t(c.expected), std::uint8_t(c.expected)));
        }
    }

    // An encapsulated image stands in when there is no picture; it is never replaced.
    auto geob = mp3WithFrames(dir.path(), "geob.mp3",
                              {object("application/pdf", bytes(5, 1)), object("image/jpeg", bytes(6, 2)),
                               picture(3, "image/png", bytes(7, 3))});
    EXPECT_EQ(R::readTagsFromFile(geob).artwork, bytes(6, 2));
}

TEST(ZeltoMediaTagReader, PicturesAtTheSizeCapAreIgnored) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    // Frame data: encoding (1), "image/png" and its NUL (10), type (1), empty description's NUL (1).
    const std::size_t overhead = 13;
    for (std::size_t frameSize : {R::MaxPictureSize, R::MaxPictureSize - 1}) {
        auto path = mp3WithFrames(dir.path(), "big" + std::to_string(frameSize) + ".mp3",
                                  {picture(3, "image/png", bytes(frameSize - overhead, 7))});
        {
            TagLib::MPEG::File file(path.c_str(), false);
            ASSERT_EQ(file.ID3v2Tag()->frameListMap()["APIC"].front()->size(), frameSize);
        }
        auto tags = R::readTagsFromFile(path);
        EXPECT_EQ(bool(tags.artwork), frameSize < R::MaxPictureSize) << frameSize;
    }
}

TEST(ZeltoMediaTagReader, PerformerAndAlbumArtist) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    struct Case {
        std::vector<std::pair<const char*, const char*>> frames;
        const char* singer;
        const char* artist;
    } cases[] = {
        {{{"TOPE", "Original"}, {"TPE1", "Lead"}}, "Lead", nullptr},
        {{{"TPE1", "Lead"}, {"TOPE", "Original"}, {"TPE3", "Conductor"}}, "Lead", nullptr},
        {{{"TPE4", "Remixer"}, {"TPE3", "Conductor"}}, "Conductor", nullptr},
        {{{"TPE3", "Conductor"}, {"TPE4", "Remixer"}}, "Conductor", nullptr},
        {{{"TOPE", "Original"}, {"TPE3", "Conductor"}}, "Original", nullptr},
        {{{"TPE2", "Band"}}, nullptr, "Band"},
        {{{"TPE2", "First"}, {"TPE2", "Last"}}, nullptr, "Last"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<TagLib::ID3v2::Frame*> frames;
        for (const auto& [id, text] : c.frames) frames.push_back(unicodeFrame(id, text));
        auto tags = R::readTagsFromFile(mp3WithFrames(dir.path(), "s" + std::to_string(n++) + ".mp3", frames, 4));
        SCOPED_TRACE(n);
        EXPECT_EQ(tags.singer, c.singer ? std::optional<std::string>(c.singer) : std::nullopt);
        EXPECT_EQ(tags.artist, c.artist ? std::optional<std::string>(c.artist) : std::nullopt);
    }
    // tagsForPath stands the album artist in for a missing performer.
    auto onlyBand = mp3WithFrames(dir.path(), "band.mp3", {unicodeFrame("TPE2", "Band")});
    EXPECT_EQ(R::tagsForPath(onlyBand)[R::ArtistTag].asString(), "Band");
}

TEST(ZeltoMediaTagReader, NumbersRatingsLyricsAndTrimming) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    auto path = mp3WithFrames(dir.path(), "n.mp3",
                              {unicodeFrame("TDRC", "2012-05-01"), unicodeFrame("TRCK", "3/12"),
                               unicodeFrame("TIT2", "  Title with blanks \t\n"), unicodeFrame("TIT2", "Second title"),
                               popularimeter(128, 42), popularimeter(255, 1), lyrics("\nSome words\n")},
                              4);
    auto tags = R::readTagsFromFile(path);
    EXPECT_EQ(tags.year, 2012u);
    EXPECT_EQ(tags.track, 3u);
    EXPECT_EQ(tags.title, "Title with blanks");
    EXPECT_NEAR(tags.rating.value_or(0), 128.0 / 255.0, 1e-4);
    EXPECT_EQ(tags.counter, 42u);
    EXPECT_EQ(tags.lyrics, "Some words");

    auto full = mp3WithFrames(dir.path(), "full.mp3", {popularimeter(255, 0), unicodeFrame("TDRC", "12345")}, 4);
    tags = R::readTagsFromFile(full);
    EXPECT_FLOAT_EQ(tags.rating.value_or(0), 1.0f);
    EXPECT_EQ(tags.year, 12345u); // the library stores years of 10000 and more as 0

    auto dict = tags.dictionary();
    EXPECT_DOUBLE_EQ(dict[ZeltoMediaTags::RatingKey].asDouble(), 1.0);
    EXPECT_FALSE(dict.contains(ZeltoMediaTags::TitleKey));
    EXPECT_EQ(ZeltoMediaTags::fromDictionary(dict).year, 12345u);
}

TEST(ZeltoMediaTagReader, ID3v1OnlyAndUntaggedFiles) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    auto v1 = plainMP3(dir.path(), "v1.mp3");
    {
        TagLib::MPEG::File file(v1.c_str(), false);
        auto* tag = file.ID3v1Tag(true);
        tag->setTitle(TagLib::String(cp1251(kTitleRu), TagLib::String::Latin1));
        tag->setArtist("Artist");
        tag->setAlbum("Album");
        tag->setYear(1999);
        tag->setTrack(7);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone));
    }
    auto tags = R::readTagsFromFile(v1);
    EXPECT_EQ(tags.title, kTitleRu);
    EXPECT_EQ(tags.singer, "Artist");
    EXPECT_EQ(tags.artist, "Artist");
    EXPECT_EQ(tags.album, "Album");
    EXPECT_EQ(tags.year, 1999u);
    EXPECT_EQ(tags.track, 7u);

    auto none = plainMP3(dir.path(), "No Tags Here.mp3");
    EXPECT_TRUE(R::readTagsFromFile(none).empty());
    auto d = R::tagsForPath(none);
    EXPECT_EQ(d[R::TitleTag].asString(), "No Tags Here");
    EXPECT_EQ(d[R::AlbumTag].asString(), "");
    EXPECT_EQ(d[R::ArtistTag].asString(), "");
    EXPECT_NEAR(d[R::DurationTag].asDouble(), 1, 0.1);

    // Files that are not MP3 or not there at all.
    EXPECT_TRUE(R::tagsForPath(dir.write("a.txt", "text")).isNull());
    EXPECT_TRUE(R::readTagsFromFile(dir.file("missing.mp3")).empty());
    // A folder and a pipe by an audio name: no tags, and no wait for a writer.
    std::filesystem::create_directory(dir.file("folder.mp3"));
    EXPECT_TRUE(R::readTagsFromFile(dir.file("folder.mp3")).empty());
    ASSERT_EQ(::mkfifo(dir.file("pipe.mp3").c_str(), 0600), 0);
    EXPECT_TRUE(R::readTagsFromFile(dir.file("pipe.mp3")).empty());
    EXPECT_TRUE(R::readTagsFromFile(dir.write("junk.mp3", std::string(3000, '\xff'))).empty());
    std::string truncated = dir.write("truncated.mp3", std::string("ID3\x03\x00\x00\x00\x00\x7f\x7f" "TIT2\x00\x00\x10\x00", 18));
    EXPECT_FALSE(R::readTagsFromFile(truncated).title.has_value() && !R::readTagsFromFile(truncated).title->empty());
}

TEST(ZeltoMediaTagReader, M4AMetadataComesFromTheAsset) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    support::media::Tags t;
    t.title = " Song ";
    t.artist = "Singer";
    t.albumArtist = "Band";
    t.album = "Record";
    t.year = "2010";
    t.track = "4/9";
    t.extra["lyrics"] = "m4a words";
    t.coverArt = true;
    auto path = support::media::makeM4A(dir.path(), "song.m4a", 1, t);
    auto tags = R::readTagsFromFile(path);
    EXPECT_EQ(tags.title, "Song");
    EXPECT_EQ(tags.singer, "Singer");
    EXPECT_EQ(tags.artist, "Band");
    EXPECT_EQ(tags.album, "Record");
    EXPECT_EQ(tags.year, 2010u);
    EXPECT_EQ(tags.track, 4u);
    EXPECT_EQ(tags.lyrics, "m4a words");
    ASSERT_TRUE(tags.artwork);
    EXPECT_EQ((*tags.artwork)[1], 'P');
    // The same file under another extension is read by the MPEG reader only.
    std::filesystem::copy_file(path, dir.file("song.mp4"));
    EXPECT_FALSE(R::readTagsFromFile(dir.file("song.mp4")).title);
}

} // namespace

namespace {

TEST(ZeltoMediaTagReader, DamagedTagsNeverCrashTheReader) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    auto good = mp3WithFrames(dir.path(), "good.mp3",
                              {unicodeFrame("TIT2", "Title"), latin1Frame("TPE1", cp1251(kArtistRu)),
                               picture(3, "image/png", bytes(300, 9)), popularimeter(20, 3), lyrics("words")});
    std::ifstream in(good, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 600u);
    // Flip bytes across the tag (header, frame headers, sizes, payloads) and cut it short.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 120; ++i) {
        std::string damaged = data;
        seed = seed * 1103515245u + 12345u;
        std::size_t at = seed % 600;
        damaged[at] = char(damaged[at] ^ (1 + (seed >> 16) % 255));
        if (i % 10 == 0) damaged.resize(at + 10);
        std::string path = dir.write("damaged.mp3", damaged);
        ZeltoMediaTags tags = R::readTagsFromFile(path);
        if (tags.artwork) {
            EXPECT_LT(tags.artwork->size(), R::MaxPictureSize);
        }
    }
}

} // namespace
