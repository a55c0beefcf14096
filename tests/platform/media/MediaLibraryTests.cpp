#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>

#include <filesystem>

#include "foundation/Notification.h"
#include "media/MediaItemArtwork.h"
#include "media/MediaLibrary.h"
#include "media/MediaQuery.h"
#include "media/URLAsset.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"

namespace {

using namespace av;
namespace media = support::media;
namespace fs = std::filesystem;

void setMTime(const std::string& path, double unixSeconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(unixSeconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void addPopularimeter(const std::string& path, int rating, unsigned counter) {
    TagLib::MPEG::File file(path.c_str(), false);
    auto* popm = new TagLib::ID3v2::PopularimeterFrame;
    popm->setRating(rating);
    popm->setCounter(counter);
    file.ID3v2Tag(true)->addFrame(popm);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3));
}

media::Tags titled(const std::string& title, const std::string& artist = "") {
    media::Tags t;
    t.title = title;
    t.artist = artist;
    return t;
}

ns::Ref<MediaItem> byTitle(const std::vector<ns::Ref<MediaItem>>& items, const std::string& title) {
    for (const auto& i : items)
        if (i->valueForProperty(MediaItemPropertyTitle).asString() == title) return i;
    return nullptr;
}

// Every time below 2020 so that the folders' own dates (now) stay the newest.
struct LibraryFolder {
    support::TempDir dir;
    std::string music = dir.file("Music");
    std::string song, other, movie;

    LibraryFolder() {
        media::Tags tags;
        tags.title = "First Song";
        tags.artist = "Singer";
        tags.albumArtist = "Band";
        tags.album = "Record";
        tags.year = "2012-05-01";
        tags.track = "3/12";
        tags.extra["lyrics"] = "words";
        tags.coverArt = true;
        song = media::makeMP3(music, "a.mp3", 1, tags);
        addPopularimeter(song, 196, 7);
        other = media::makeM4A(music + "/sub", "b.m4a", 1, titled("Second Song", "Other"));
        movie = media::makeMP4(music, "c.mp4", 1);
        media::makeMP3(music, ".hidden.mp3", 1);
        dir.write("Music/notes.txt", "not media");
        dir.write("Music/broken.mp3", std::string(4000, '\x33'));
        fs::remove(music + "/.cover-art.png");
        fs::remove(music + "/sub/.cover-art.png");
    }
};

TEST(MediaLibrary, SongsAndTheirPropertiesComeFromTheFolder) {
    TROVANE_REQUIRE_FFMPEG();
    LibraryFolder f;
    auto library = MediaLibrary::defaultMediaLibrary();
    library->setFolder(f.music);

    auto all = library->items();
    EXPECT_EQ(all.size(), 3u); // hidden, text and unreadable files are left out
    auto songs = MediaQuery::songsQuery()->items();
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_FALSE(byTitle(songs, "c"));
    EXPECT_TRUE(byTitle(all, "c")); // the movie, titled by its file name
    EXPECT_EQ(byTitle(all, "c")->valueForProperty(MediaItemPropertyMediaType).asInt(), MediaTypeMovie);

    auto first = byTitle(songs, "First Song");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->valueForProperty(MediaItemPropertyMediaType).asInt(), MediaTypeMusic);
    EXPECT_EQ(first->valueForProperty(MediaItemPropertyArtist).asString(), "Singer");
    EXPECT_EQ(first->valueForProperty(MediaItemPropertyAlbumArtist).asString(), "Band");
    EXPECT_EQ(first->valueForProperty(MediaItemPropertyAlbumTitle).asString(), "Record");
    EXPECT_EQ(first->valueForProperty(MediaItemPropertyLyrics).asString(), "words");
    EXPECT_EQ(first->valueForProperty(MediaItemPropertyAlbumTrackNumber).asInt(), 3);
    EXPECT_EQ(first->valueForProperty(MediaItemPropertyAlbumTrackCount).asInt(), 12);
    EXPECT_EQ(first->valueForProperty(MediaItemPropertyYear).asInt(), 2012);
    EXPECT_DOUBLE_EQ(first->valueForProperty(MediaItemPropertyReleaseDate).asDate().timeIntervalSince1970(),
                     1335830400);
    EXPECT_EQ(first->valueForProperty(MediaItemPropertyRating).asInt(), 4);
    EXPECT_EQ(first->valueForProperty(MediaItemPropertyPlayCount).asInt(), 7);
    EXPECT_NEAR(first->valueForProperty(MediaItemPropertyPlaybackDuration).asDouble(), 1, 0.1);
    auto artwork = first->valueForProperty(MediaItemPropertyArtwork).as<MediaItemArtwork>();
    ASSERT_TRUE(artwork);
    EXPECT_EQ(artwork->bounds().size, (ui::Size{64, 64}));
    auto small = artwork->imageWithSize({32, 32});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), (ui::Size{32, 32}));

    auto second = byTitle(songs, "Second Song");
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->valueForProperty(MediaItemPropertyRating).isNull());
    EXPECT_TRUE(second->valueForProperty(MediaItemPropertyArtwork).isNull());

    // Asset URLs lead back to the files, through assets too.
    auto url = first->valueForProperty(MediaItemPropertyAssetURL).as<ns::URL>();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString().rfind("ipod-library://item/item.mp3?id=", 0), 0u) << url->absoluteString();
    EXPECT_EQ(library->pathForAssetURL(url), f.song);
    EXPECT_TRUE(ns::isEqual(library->assetURLForPath(f.song), url));
    auto asset = URLAsset::URLAssetWithURL(url);
    EXPECT_TRUE(asset->isReadable());
    EXPECT_NEAR(asset->duration().seconds(), 1, 0.1);
    EXPECT_EQ(library->pathForAssetURL(ns::URL::URLWithString("ipod-library://item/item.mp3?id=1")), "");
    EXPECT_FALSE(URLAsset::URLAssetWithURL(ns::URL::URLWithString("ipod-library://item/item.mp3?id=1"))->isReadable());

    // The same file keeps its ID in a new library of the same folder.
    auto again = ns::make<MediaLibrary>();
    again->setFolder(f.music);
    auto same = byTitle(again->items(), "First Song");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->persistentID(), first->persistentID());
}

TEST(MediaLibrary, WithoutAFolderTheLibraryIsEmpty) {
    auto library = MediaLibrary::defaultMediaLibrary();
    library->setFolder("");
    EXPECT_TRUE(library->items().empty());
    EXPECT_FALSE(library->lastModifiedDate());
    support::TempDir dir;
    library->setFolder(dir.file("missing"));
    EXPECT_TRUE(library->items().empty());
}

TEST(MediaLibrary, DateAndCountFollowTheDisk) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    std::string music = dir.file("Music");
    std::string a = media::makeMP3(music, "a.mp3", 1, titled("A"));
    std::string spare = media::makeMP3(dir.file("spare"), "b.mp3", 1, titled("B"));
    fs::remove(music + "/.cover-art.png");
    setMTime(a, 1000000000);
    setMTime(music, 1000000000);
    auto library = MediaLibrary::defaultMediaLibrary();
    library->setFolder(music);
    ASSERT_EQ(library->items().size(), 1u);
    auto first = library->lastModifiedDate();
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->timeIntervalSince1970(), 1000000000);
    std::size_t reads = library->readCount();

    // Nothing changed: same date, no file read again.
    EXPECT_FALSE(library->reload());
    library->items();
    EXPECT_EQ(library->readCount(), reads);
    EXPECT_DOUBLE_EQ(library->lastModifiedDate()->timeIntervalSince1970(), 1000000000);

    // A song added (an old copy): the count and the date move.
    fs::copy_file(spare, music + "/b.mp3");
    setMTime(music + "/b.mp3", 900000000);
    setMTime(music, 1100000000);
    EXPECT_EQ(library->items().size(), 2u);
    EXPECT_DOUBLE_EQ(library->lastModifiedDate()->timeIntervalSince1970(), 1100000000);
    EXPECT_EQ(library->readCount(), reads + 1);

    // A song replaced by another of the same size and an older date: still a change.
    auto before = library->lastModifiedDate()->timeIntervalSince1970();
    fs::remove(music + "/b.mp3");
    fs::copy_file(spare, music + "/b.mp3");
    setMTime(music + "/b.mp3", 800000000);
    setMTime(music, 1100000000);
    EXPECT_TRUE(library->reload());
    EXPECT_GT(library->lastModifiedDate()->timeIntervalSince1970(), before);

    // A song removed.
    fs::remove(a);
    EXPECT_EQ(MediaQuery::songsQuery()->items().size(), 1u);
}

TEST(MediaLibrary, PostsItsChangeNotificationWhenTheFolderChanges) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    std::string music = dir.file("Music");
    fs::create_directories(music + "/sub");
    std::string spare = media::makeMP3(dir.file("spare"), "b.mp3", 1, titled("B"));
    auto library = MediaLibrary::defaultMediaLibrary();
    library->setFolder(music);
    EXPECT_TRUE(library->items().empty());

    int posts = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        MediaLibraryDidChangeNotification, ns::Value(), [&](const ns::Notification& n) {
            EXPECT_EQ(n.object.as<MediaLibrary>(), library);
            ++posts;
        });
    library->beginGeneratingLibraryChangeNotifications();
    fs::copy_file(spare, music + "/sub/b.mp3");
    EXPECT_TRUE(support::runUntil([&] { return posts > 0 && library->items().size() == 1; }));

    library->endGeneratingLibraryChangeNotifications();
    int seen = posts;
    fs::remove(music + "/sub/b.mp3");
    support::runFor(0.2);
    EXPECT_EQ(posts, seen);
    EXPECT_TRUE(library->items().empty()); // still follows the disk when asked
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace
