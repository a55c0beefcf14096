// The one-time import of the playlists that an older version kept as keyed
// archive files under Library/Playlists.
#include <gtest/gtest.h>

#include "LibraryFixtures.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/PathUtilities.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoAudioPlaylist.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaPlaylist.h"

using namespace fixtures;
using EP = ZeltoMediaEnginePlaylists;

namespace {

ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

void import() { EP::importOldPlaylistsIfNeeded(*engine(), engine()->managedObjectContext()); }

std::string archivePath(const std::string& content, const std::string& name) {
    std::string folder = ZeltoMediaPlaylist::oldPlaylistsFolder(content);
    ns::FileManager::defaultManager().createDirectoryAtPath(folder, true);
    return ns::strings::appendingPathComponent(folder, name);
}

std::string writeArchive(const std::string& content, const std::string& name, const std::string& title,
                         std::vector<std::string> files) {
    auto archive = ns::make<ZeltoAudioPlaylist>();
    archive->setTitle(title);
    archive->setFiles(std::move(files));
    std::string path = archivePath(content, name);
    EXPECT_TRUE(ns::KeyedArchiver::archiveRootObject(ns::Value(archive), path));
    return path;
}

std::vector<std::string> titles(const std::vector<ns::Ref<ZeltoMediaItem>>& items) {
    std::vector<std::string> out;
    for (auto& i : items) out.push_back(i->title());
    return out;
}

// The container folder as an earlier installation had it: same length, another identifier.
std::string earlierContainer() {
    std::string base = ZeltoMediaUtils::appFolder();
    std::string name = ns::strings::lastPathComponent(base);
    std::string other(name.size(), 'E');
    return ns::strings::appendingPathComponent(ns::strings::deletingLastPathComponent(base), other);
}

} // namespace

TEST(ZeltoMediaPlaylistImport, AnArchiveBecomesOneStandardPlaylistOnce) {
    makeItem({.path = "Music/a.mp3", .title = "A"});
    makeItem({.path = "b.mp3", .title = "B"});
    std::string road = writeArchive("audio", "Road.playlist", "Road Trip",
                                    {doc("b.mp3"), doc("gone.mp3"), "Documents/Music/a.mp3"});
    import();
    auto all = EP::playlists(*engine());
    ASSERT_EQ(all.size(), 1u);
    auto p = all[0];
    EXPECT_EQ(p->type(), "standard");
    EXPECT_EQ(p->contentType(), "audio");
    EXPECT_EQ(p->title(), "Road Trip");
    EXPECT_EQ(p->oldID(), "Road");
    EXPECT_EQ(titles(p->items()), (std::vector<std::string>{"B", "A"}));
    EXPECT_FALSE(engine()->managedObjectContext()->hasChanges());

    import();
    EXPECT_EQ(EP::playlists(*engine()).size(), 1u);
    EXPECT_TRUE(exists(road));

    // Removing it deletes its archive, so it never comes back.
    p->remove();
    EXPECT_TRUE(p->wasDeleted());
    EXPECT_FALSE(exists(road));
    import();
    EXPECT_TRUE(EP::playlists(*engine()).empty());
}

TEST(ZeltoMediaPlaylistImport, VideoArchivesAndPathsOfAnEarlierContainer) {
    makeItem({.path = "clip.mp4", .type = ZeltoMediaItem::kVideo, .title = "Clip"});
    std::string moved = ns::strings::appendingPathComponent(earlierContainer(), "Documents/clip.mp4");
    std::string clips = writeArchive("video", "Clips.playlist", "Clips", {moved});
    // An audio archive of the same name is another playlist.
    writeArchive("audio", "Clips.playlist", "Clips too", {});
    import();
    auto video = EP::videoPlaylists(*engine());
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0]->oldID(), "Clips");
    EXPECT_EQ(titles(video[0]->items()), (std::vector<std::string>{"Clip"}));
    EXPECT_EQ(EP::audioPlaylists(*engine()).size(), 1u);
    video[0]->remove();
    EXPECT_FALSE(exists(clips));
    EXPECT_TRUE(exists(archivePath("audio", "Clips.playlist")));
}

TEST(ZeltoMediaPlaylistImport, UnreadableFilesAreSkippedAndTheRestImported) {
    makeItem({.path = "a.mp3", .title = "A"});
    fixtures::writeFile(doc("untracked.mp3"));
    auto write = [](const std::string& name, const ns::Bytes& data) {
        ASSERT_TRUE(ns::DataIO::writeFile(archivePath("audio", name), data, true));
    };
    auto text = [](const std::string& s) { return ns::Bytes(s.begin(), s.end()); };
    write("garbage.playlist", text("not an archive at all"));
    write("empty.playlist", {});
    write("truncated.playlist", [&] {
        auto data = ns::KeyedArchiver::archivedData(ns::Value::dict({{"title", "x"}}));
        data.resize(data.size() / 2);
        return data;
    }());
    // A keyed archive whose root is another class.
    write("dictionary.playlist", ns::KeyedArchiver::archivedData(ns::Value::dict({{"title", "x"}})));
    write("notes.txt", text("ignored"));
    writeArchive("audio", "Good.playlist", "Good", {doc("untracked.mp3"), doc("a.mp3")});
    import();
    auto all = EP::playlists(*engine());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->title(), "Good");
    // A file without a library item is skipped.
    EXPECT_EQ(titles(all[0]->items()), (std::vector<std::string>{"A"}));
}

TEST(ZeltoMediaPlaylistImport, AHandBuiltArchiveOfTheOldFormat) {
    makeItem({.path = "hand.mp3", .title = "Hand"});
    makeItem({.path = "Old/moved.mp3", .title = "Moved"});
    std::string moved = ns::strings::appendingPathComponent(earlierContainer(), "Documents/Old/moved.mp3");
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>$archiver</key><string>NSKeyedArchiver</string>
  <key>$objects</key>
  <array>
    <string>$null</string>
    <dict>
      <key>$class</key><dict><key>CF$UID</key><integer>5</integer></dict>
      <key>files</key><dict><key>CF$UID</key><integer>3</integer></dict>
      <key>title</key><dict><key>CF$UID</key><integer>2</integer></dict>
    </dict>
    <string>Hand Made</string>
    <dict>
      <key>$class</key><dict><key>CF$UID</key><integer>4</integer></dict>
      <key>NS.objects</key>
      <array>
        <dict><key>CF$UID</key><integer>6</integer></dict>
        <dict><key>CF$UID</key><integer>7</integer></dict>
        <dict><key>CF$UID</key><integer>8</integer></dict>
      </array>
    </dict>
    <dict>
      <key>$classes</key><array><string>NSMutableArray</string><string>NSArray</string><string>NSObject</string></array>
      <key>$classname</key><string>NSMutableArray</string>
    </dict>
    <dict>
      <key>$classes</key><array><string>ZeltoAudioPlaylist</string><string>NSObject</string></array>
      <key>$classname</key><string>ZeltoAudioPlaylist</string>
    </dict>
    <string>Documents/hand.mp3</string>
    <string>MOVED</string>
    <string>/nowhere/at/all.mp3</string>
  </array>
  <key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>
  <key>$version</key><integer>100000</integer>
</dict>
</plist>
)";
    xml.replace(xml.find("MOVED"), 5, moved);
    ASSERT_TRUE(ns::DataIO::writeFile(archivePath("audio", "Hand.playlist"), ns::Bytes(xml.begin(), xml.end()), true));
    import();
    auto all = EP::playlists(*engine());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->title(), "Hand Made");
    EXPECT_EQ(titles(all[0]->items()), (std::vector<std::string>{"Hand", "Moved"}));
}

TEST(ZeltoMediaPlaylistImport, RecordedPathsInTheCurrentContainer) {
    const std::string base = "/c/Applications/0123";
    struct Case {
        std::string recorded, expected;
    };
    for (auto& c : {Case{"Documents/a.mp3", "/c/Applications/0123/Documents/a.mp3"},
                    Case{"/c/Applications/0123/Documents/a.mp3", "/c/Applications/0123/Documents/a.mp3"},
                    Case{"/c/Applications/9999/Documents/a.mp3", "/c/Applications/0123/Documents/a.mp3"},
                    Case{"/short", ""}, Case{"", ""}}) {
        EXPECT_EQ(ZeltoAudioPlaylist::resolvePath(c.recorded, base), c.expected) << c.recorded;
    }
}

TEST(ZeltoMediaPlaylistImport, AnOldIdentifierThatIsNoPlainNameDeletesNothing) {
    std::string outside = fixtures::writeFile(ns::strings::appendingPathComponent(
        ns::strings::deletingLastPathComponent(ZeltoMediaPlaylist::oldPlaylistsFolder("audio")), "keep.playlist"));
    auto p = EP::emptyPlaylist(*engine());
    p->setContentType("audio");
    p->setOldID("../keep");
    p->remove();
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(EP::playlists(*engine()).empty());
}
