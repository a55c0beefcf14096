// The playlist exchange file against real library items and files in Documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "LibraryFixtures.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "support/TempDir.h"
#include "transfer/dropbox/PlaylistUtil.h"

using namespace fixtures;

namespace {

// Checks PlaylistUtil in both directions: a playlist written out as a property list, and such a
// file read back as a playlist. The tests fill the shared engine through makeItem, makeIpodSong
// and playlistWith, keep the exchange file in a TempDir and compare titles, paths and playlist
// counts with literal values. The file's name carries the escaped title and its extension the
// content type, so names matter here as much as contents. As the engine is shared, the failure
// tests compare the number of playlists before and after the call instead of expecting a fixed
// total.
ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

// Saves before it returns, so the playlist is among the engine's standard playlists when the code
// under test looks there. Items go in as given, repeats included: the write test passes the same
// item twice and expects it twice in the file.
ns::Ref<ZeltoMediaPlaylist> playlistWith(const std::string& title, const std::vector<ns::Ref<ZeltoMediaItem>>& items,
                                         const std::string& type = ZeltoMediaPlaylistContentAudio) {
    auto p = ZeltoMediaEnginePlaylists::emptyPlaylist(*engine());
    p->setTitle(title);
    p->setContentType(type);
    p->addItems(items);
    engine()->save();
    return p;
}

std::vector<std::string> titles(const std::vector<ns::Ref<ZeltoMediaItem>>& items) {
    std::vector<std::string> out;
    for (auto& i : items) out.push_back(i->title());
    return out;
}

// Takes its own copy, so the caller's order is untouched. The path lists are compared without
// regard to order, but a path listed twice still makes the comparison fail, because sorting keeps
// duplicates.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

// Each title must survive the round trip as well as match its stored form. The percent sign has to
// be one of the ten: "100%" is stored as "100%25", and without that a title containing "%41" would
// come back with an "A" in it. Letters outside ASCII are not escaped.
TEST(PlaylistUtil, EscapesTheTenCharactersOfAFileName) {
    struct Case {
        std::string title, stored;
    } cases[] = {
        {"Road/Trip: Live", "Road%2FTrip%3A Live"},
        {"100% <best> \"of\" a|b? c* d\\e", "100%25 %3Cbest%3E %22of%22 a%7Cb%3F c%2A d%5Ce"},
        {"Plain title", "Plain title"},
        {"Été", "Été"},
    };
    for (auto& c : cases) {
        std::string stored = PlaylistUtil::stringByAddingPercentEscapesForCharacters(PlaylistUtil::kEscapedCharacters, c.title);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(PlaylistUtil::stringByRemovingPercentEscapes(stored), c.title);
    }
    // A lone or broken escape stays as it is.
    EXPECT_EQ(PlaylistUtil::stringByRemovingPercentEscapes("50% off %4"), "50% off %4");
    // "%zz" has no hex digits and is kept, and reading goes on behind it, so "%41" still becomes
    // "A".
    EXPECT_EQ(PlaylistUtil::stringByRemovingPercentEscapes("%zz%41"), "%zzA");
}

// One mixed playlist gives three different lists: the file names all six entries, the fetch list
// only what lives in Documents, and the send list only what is on disk right now.
TEST(PlaylistUtil, WritesThePlaylistAndListsWhatTravelsWithIt) {
    auto a = makeItem({.path = "a.mp3", .title = "A"});
    auto b = makeItem({.path = "Sub/what? now.mp3", .title = "B"});
    auto movie = makeItem({.path = "Clips/show.m3u8", .type = ZeltoMediaItem::kVideo, .title = "Show"});
    writeFile(doc("Clips/show/seg0.ts"));
    auto song = makeIpodSong("Song");
    auto gone = makeItem({.path = "gone.mp3", .title = "Gone"});
    // The file goes only after the item was made, so the library still knows an item whose file is
    // missing. It must be written and fetched, but not sent.
    std::remove(doc("gone.mp3").c_str());
    // The item a stands at both ends: the written list keeps both places, while the fetch and send
    // lists name its path once.
    auto playlist = playlistWith("Road/Trip: Live", {a, b, song, movie, a, gone}, ZeltoMediaPlaylistContentMixed);
    EXPECT_EQ(PlaylistUtil::fileNameForPlaylist(*playlist), "Road%2FTrip%3A Live.mixedplist");

    support::TempDir dir;
    std::string file = dir.file(PlaylistUtil::fileNameForPlaylist(*playlist));
    // A file of that name is already there, so writePlaylist has to replace it; leftover text
    // would keep the property list from reading back.
    std::ofstream(file) << "an older file";
    ASSERT_TRUE(PlaylistUtil::writePlaylist(playlist, file));
    ns::Value written = ns::PropertyList::readFile(file);
    EXPECT_EQ(written["contentType"].asString(), "mixed");
    ns::Value expected = ns::Value::array({a->relativePath(), b->relativePath(), song->relativePath(),
                                           movie->relativePath(), a->relativePath(), gone->relativePath()});
    EXPECT_EQ(written["items"], expected);
    // rfind with position 0 looks only at the start, so this asks whether the path begins with
    // "/Documents/". In the fetch list that prefix becomes "/Files/".
    EXPECT_EQ(a->relativePath().rfind("/Documents/", 0), 0u) << a->relativePath();

    // To fetch: the files in Documents, once each, the name escaped and the folders not.
    EXPECT_EQ(sorted(PlaylistUtil::downloadablePathsForPlaylist(file)),
              sorted({"/Files/a.mp3", "/Files/Sub/what%3F now.mp3", "/Files/Clips/show.m3u8", "/Files/gone.mp3"}));
    // To send: the files here, once each; no song of the music library, no segment folder.
    EXPECT_EQ(sorted(PlaylistUtil::uploadablePaths(playlist)),
              sorted({doc("a.mp3"), doc("Sub/what? now.mp3"), doc("Clips/show.m3u8")}));
}

// The title comes from the unescaped file name and is matched with regard to case: the playlist
// "Road/Trip: Live" is replaced, "road/trip: live" stays with its item.
TEST(PlaylistUtil, ImportReplacesTheSameTitleAndKeepsTheOrder) {
    auto a = makeItem({.path = "a.mp3", .title = "A"});
    auto b = makeItem({.path = "b.mp3", .title = "B"});
    auto song = makeIpodSong("Song");
    auto same = playlistWith("Road/Trip: Live", {a});
    auto otherCase = playlistWith("road/trip: live", {b});

    support::TempDir dir;
    std::string file = dir.file("Road%2FTrip%3A Live.audioplist");
    // Five entries go in: b twice, a song of the music library, a, and a path no item has. The
    // unknown one is left out without failing the import, which gives B, Song, A, B.
    ns::Value plist = ns::Value::dict(
        {{"items", ns::Value::array({b->relativePath(), "/Documents/missing.mp3", song->relativePath(), a->relativePath(),
                                     b->relativePath()})},
         {"contentType", "audio"}});
    ASSERT_TRUE(ns::PropertyList::writeFile(plist, file, ns::PropertyList::Format::XML));

    auto imported = PlaylistUtil::createPlaylistWithPath(file);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->title(), "Road/Trip: Live");
    EXPECT_EQ(imported->contentType(), "audio");
    EXPECT_EQ(titles(imported->items()), (std::vector<std::string>{"B", "Song", "A", "B"}));
    std::vector<std::string> standard;
    for (auto& p : ZeltoMediaEnginePlaylists::standardPlaylists(*engine())) standard.push_back(p->title());
    // Exactly one of each title proves both halves: the old playlist is gone, not joined by a
    // second one, and the one in other case was not taken for it.
    EXPECT_EQ(std::count(standard.begin(), standard.end(), "Road/Trip: Live"), 1);
    EXPECT_EQ(std::count(standard.begin(), standard.end(), "road/trip: live"), 1);
    // The import makes a new playlist object; a reference held to the old one does not turn into
    // the imported one.
    EXPECT_NE(imported, same);
    EXPECT_EQ(titles(otherCase->items()), (std::vector<std::string>{"B"}));
}

// Reading must succeed before anything is replaced. Each case has a playlist with the file's title
// ready, so an import that removed the old one first would be seen.
TEST(PlaylistUtil, AFileThatDoesNotReadKeepsTheOldPlaylistAndSaysSo) {
    auto a = makeItem({.path = "a.mp3", .title = "A"});
    support::TempDir dir;
    struct Case {
        std::string name, contents;
    } cases[] = {
        {"Broken.audioplist", "<plist><dict><key>items"},
        {"Not a dictionary.videoplist", "<?xml version=\"1.0\"?><plist><array/></plist>"},
        {"Items not a list.audioplist",
         "<?xml version=\"1.0\"?><plist><dict><key>items</key><string>a</string></dict></plist>"},
        {"Empty.audioplist", ""},
        {"Nowhere.audioplist", "-"},
    };
    for (auto& c : cases) {
        // The title is the file name without its extension, which is what makes the playlist below
        // the one an import would replace.
        std::string title = ns::strings::deletingPathExtension(c.name);
        auto old = playlistWith(title, {a});
        std::string file = dir.file(c.name);
        // The contents "-" mean that no file is written at all, which is a different failure from
        // the empty file of the case before.
        if (c.contents != "-") std::ofstream(file) << c.contents;
        std::size_t before = ZeltoMediaEnginePlaylists::standardPlaylists(*engine()).size();
        ns::Error error;
        EXPECT_FALSE(PlaylistUtil::createPlaylistWithPath(file, &error)) << c.name;
        EXPECT_NE(error.code(), 0) << c.name;
        EXPECT_EQ(ZeltoMediaEnginePlaylists::standardPlaylists(*engine()).size(), before) << c.name;
        auto now = ZeltoMediaEnginePlaylists::standardPlaylists(*engine());
        // Looks for the very same object, so a copy made under the same title would not pass.
        EXPECT_NE(std::find(now.begin(), now.end(), old), now.end()) << c.name;
        EXPECT_EQ(titles(old->items()), (std::vector<std::string>{"A"})) << c.name;
        EXPECT_TRUE(PlaylistUtil::downloadablePathsForPlaylist(file).empty());
    }
}

// These files parse, unlike those above, yet no entry leads to a library item. Taking them as
// empty playlists would wipe the user's list, so the import fails with its own error code.
TEST(PlaylistUtil, AFileThatNamesNoItemKeepsAPlaylistThatHasItemsAndSaysSo) {
    auto a = makeItem({.path = "a.mp3", .title = "A"});
    support::TempDir dir;
    // Puts the varying part before a valid contentType, so the items are the only thing wrong with
    // a case.
    auto xml = [](const std::string& body) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + body +
               "<key>contentType</key><string>audio</string></dict></plist>";
    };
    struct Case {
        std::string name, contents;
    } cases[] = {
        {"No items", xml("")},
        {"Misspelt key", xml("<key>itmes</key><array><string>" + a->relativePath() + "</string></array>")},
        {"Integers", xml("<key>items</key><array><integer>1</integer><integer>2</integer></array>")},
        {"Empty strings", xml("<key>items</key><array><string></string><string></string></array>")},
        {"Empty list", xml("<key>items</key><array/>")},
        {"Garbled paths", xml("<key>items</key><array><string>/Documents/no such/a.mp3</string><string>%%%%</string>"
                              "<string>../../etc/passwd</string></array>")},
        {"OpenStep", "{ itemz = (\"" + a->relativePath() + "\"); contentType = audio; }"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto old = playlistWith(c.name, {a});
        std::string file = dir.file(c.name + ".audioplist");
        std::ofstream(file) << c.contents;
        // Guards the test itself: if a shape failed to parse, the import would fail for the wrong
        // reason and the case would prove nothing.
        ASSERT_TRUE(ns::PropertyList::readFile(file).isDict()) << "each shape reads as a dictionary";
        std::size_t before = ZeltoMediaEnginePlaylists::standardPlaylists(*engine()).size();
        ns::Error error;
        EXPECT_FALSE(PlaylistUtil::createPlaylistWithPath(file, &error));
        EXPECT_EQ(error.code(), PlaylistUtilNoItemsError);
        EXPECT_NE(error.localizedDescription().find("names no item"), std::string::npos) << error.localizedDescription();
        auto now = ZeltoMediaEnginePlaylists::standardPlaylists(*engine());
        EXPECT_EQ(now.size(), before);
        EXPECT_NE(std::find(now.begin(), now.end(), old), now.end());
        EXPECT_EQ(titles(old->items()), (std::vector<std::string>{"A"}));
    }
    // With no playlist of that title, or an empty one, the file's empty playlist is made.
    std::string file = dir.file("Fresh.audioplist");
    // The same contents as the "No items" case, accepted here because no playlist called "Fresh"
    // has items to lose.
    std::ofstream(file) << xml("");
    auto fresh = PlaylistUtil::createPlaylistWithPath(file);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->title(), "Fresh");
    EXPECT_TRUE(fresh->items().empty());
}
