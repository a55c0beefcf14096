// The folder tree of Documents in the library: finding rows by path, creating,
// renaming, moving and removing folders with their directories and items, and
// system folders.
#include <gtest/gtest.h>

#include <map>

#include "LibraryFixtures.h"
#include "NotificationCounter.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"

using namespace fixtures;

namespace {
ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

// Reduces a folder list to its names in the order given, so one comparison checks membership,
// count and sorting together.
std::vector<std::string> names(const std::vector<ns::Ref<ZeltoMediaFolder>>& folders) {
    std::vector<std::string> out;
    for (auto& f : folders) out.push_back(f->name());
    return out;
}

// Another container's identifier in place of this one's.
std::string underOtherContainer(const std::string& relative) {
    // Dropping the last component of the home directory leaves the directory that holds the
    // containers, and a fixed identifier is put in its place. The argument is appended without a
    // separator, so it has to begin with a slash: "/Documents/a" gives
    // <apps>/00000000-1111-2222-3333-444444444444/Documents/a.
    std::string apps = ns::strings::deletingLastPathComponent(ns::Container::homeDirectory());
    return apps + "/00000000-1111-2222-3333-444444444444" + relative;
}
} // namespace

TEST(ZeltoMediaUtils, ContainerRelativePaths) {
    std::string home = ns::Container::homeDirectory();
    EXPECT_EQ(ZeltoMediaUtils::appFolder(), home);
    // The home directory is cut off and the slash after it stays, so the relative form begins with
    // "/Documents".
    EXPECT_EQ(ZeltoMediaUtils::pathRelativeToApplication(doc("Music/a.mp3")), "/Documents/Music/a.mp3");
    // A path recorded under a different container identifier reduces to the same relative form,
    // which lets it be resolved again under the present home directory.
    EXPECT_EQ(ZeltoMediaUtils::pathRelativeToApplication(underOtherContainer("/Documents/a")), "/Documents/a");
    // Paths outside the containers and library URLs have nothing to cut and come back unchanged.
    EXPECT_EQ(ZeltoMediaUtils::pathRelativeToApplication("/tmp/x"), "/tmp/x");
    EXPECT_EQ(ZeltoMediaUtils::pathRelativeToApplication("ipod-library://item?id=1"), "ipod-library://item?id=1");
    EXPECT_EQ(ZeltoMediaUtils::absolutePathFromRelativeToApplication("/Documents/a"), home + "/Documents/a");
    // A path that is already absolute must not get the home directory in front of it a second
    // time.
    EXPECT_EQ(ZeltoMediaUtils::absolutePathFromRelativeToApplication(doc("a")), doc("a"));
    EXPECT_EQ(ZeltoMediaUtils::MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_NE(ZeltoMediaUtils::uniqueString(), ZeltoMediaUtils::uniqueString());

    // Identity after NFC: composed and decomposed forms are one path, accents are not ignored.
    EXPECT_TRUE(ZeltoMediaUtils::isSamePath("/Documents/R\xC3\xA9sum\xC3\xA9", "/Documents/Re\xCC\x81sume\xCC\x81"));
    // The bytes C3 A9 are é as one code point, while "e" followed by CC 81 is the same letter with
    // a combining accent. NFC joins the second form into the first but does not reduce either to a
    // plain "e", so the unaccented path stays a different one.
    EXPECT_FALSE(ZeltoMediaUtils::isSamePath("/Documents/Resume", "/Documents/R\xC3\xA9sum\xC3\xA9"));
    EXPECT_TRUE(ZeltoMediaUtils::isPathInFolder("/Documents/A/B", "/Documents/A"));
    // A folder counts as lying in itself, and a trailing slash on the folder side makes no
    // difference.
    EXPECT_TRUE(ZeltoMediaUtils::isPathInFolder("/Documents/A", "/Documents/A/"));
    // The match has to end at a path component. "/Documents/A2" begins with the text
    // "/Documents/A", so a bare prefix test would wrongly accept it.
    EXPECT_FALSE(ZeltoMediaUtils::isPathInFolder("/Documents/A2", "/Documents/A"));
    // Either side may be the decomposed one; a plain-ASCII side is its own form.
    EXPECT_TRUE(ZeltoMediaUtils::isPathInFolder("/Documents/Re\xCC\x81sume\xCC\x81/x", "/Documents/R\xC3\xA9sum\xC3\xA9"));
    EXPECT_TRUE(ZeltoMediaUtils::isPathInFolder("/Documents/R\xC3\xA9sum\xC3\xA9/x", "/Documents/Re\xCC\x81sume\xCC\x81"));
    EXPECT_FALSE(ZeltoMediaUtils::isPathInFolder("/Documents/Resume/x", "/Documents/R\xC3\xA9sum\xC3\xA9"));
    EXPECT_EQ(ZeltoMediaUtils::normalized("/Documents/Show 1/Clip.mp4"), "/Documents/Show 1/Clip.mp4");
    // The ten decomposed bytes become eight: each "e" plus CC 81, three bytes, turns into C3 A9,
    // two bytes.
    EXPECT_EQ(ZeltoMediaUtils::normalized("Re\xCC\x81sume\xCC\x81"), "R\xC3\xA9sum\xC3\xA9");

    std::string marker = ZeltoMediaUnknownTitleMarker;
    // The marker sorts behind ordinary titles whichever side it is on, and is equal to itself,
    // which keeps the comparison consistent enough to sort with.
    EXPECT_GT(ZeltoMediaUtils::mediaUnknownCompare(marker, "zzz"), 0);
    EXPECT_LT(ZeltoMediaUtils::mediaUnknownCompare("zzz", marker), 0);
    EXPECT_EQ(ZeltoMediaUtils::mediaUnknownCompare(marker, marker), 0);
    EXPECT_EQ(ZeltoMediaUtils::mediaUnknownCompare("abc", "ABC"), 0);
}

TEST(ZeltoMediaFolder, FolderForPath) {
    auto root = ZeltoMediaFolder::rootFolder();
    ASSERT_TRUE(root);
    // The root has an empty name although its full path is the Documents directory, so code that
    // builds paths from names has to treat it separately.
    EXPECT_EQ(root->name(), "");
    EXPECT_EQ(root->fullPath(), docs());
    // Asking again gives the same object, which the identity comparisons in these tests rely on.
    EXPECT_EQ(ZeltoMediaFolder::rootFolder(), root);
    auto music = ZeltoMediaFolder::create(doc("Music"));
    ASSERT_TRUE(music);
    EXPECT_EQ(music->fullPath(), doc("Music"));

    // The first four spellings must lead to an existing row: trailing and doubled slashes are
    // ignored, and so is a different container identifier. The last four must give null.
    // "Documents2/Music" shares only leading text with the root, and "/tmp/Documents/Music" has
    // the right ending in the wrong place.
    struct Case {
        std::string path;
        ns::Ref<ZeltoMediaFolder> expected;
    } cases[] = {
        {docs(), root},
        {docs() + "/", root},
        {docs() + "/Music//", music},
        {underOtherContainer("/Documents/Music"), music},
        {doc("Missing"), nullptr},
        {ns::Container::libraryDirectory(), nullptr},
        {docs() + "2/Music", nullptr},
        {"/tmp/Documents/Music", nullptr},
    };
    for (auto& c : cases) EXPECT_EQ(ZeltoMediaFolder::folderForPath(c.path), c.expected) << c.path;
    // A lookup without the creation flag leaves the disk alone, so asking for a missing folder
    // must not have made its directory.
    EXPECT_FALSE(isDirectory(doc("Missing")));
}

TEST(ZeltoMediaFolder, ForcedCreationMakesRowsAndDirectories) {
    // The first level exists on disk without a row, while "b" and "c" exist nowhere. The forced
    // lookup therefore has to adopt one directory and make two, adding a row for all three.
    ns::FileManager::defaultManager().createDirectoryAtPath(doc("a"), true);
    auto c = ZeltoMediaFolder::folderForPath(doc("a/b/c"), true);
    ASSERT_TRUE(c);
    EXPECT_TRUE(isDirectory(doc("a/b/c")));
    EXPECT_EQ(c->name(), "c");
    EXPECT_EQ(c->parent()->name(), "b");
    EXPECT_EQ(c->parent()->parent()->name(), "a");
    EXPECT_EQ(c->fullPath(), doc("a/b/c"));
    // Creating directories counts as a file operation of the engine; the mark has to be gone again
    // once the call returns.
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());
    // The root, "a", "b" and "c" make four rows. The same count after the second lookup shows that
    // no row was doubled on the way down.
    EXPECT_EQ(ZeltoMediaFolder::allFolders().size(), 4u);
    EXPECT_EQ(ZeltoMediaFolder::folderForPath(doc("a/b/c"), true), c) << "found, not made again";
    EXPECT_EQ(ZeltoMediaFolder::allFolders().size(), 4u);

    writeFile(doc("file"));
    EXPECT_FALSE(ZeltoMediaFolder::create(doc("file"))) << "a file where a directory should be";
}

TEST(ZeltoMediaFolder, CreateWithName) {
    auto root = ZeltoMediaFolder::rootFolder();
    writeFile(doc("plain"));
    ns::FileManager::defaultManager().createDirectoryAtPath(doc("existing"), true);
    // The order of the cases matters: "fresh" succeeds the first time and is refused the second
    // time because the first call left a row. The last four names are empty or are not a single
    // plain path component.
    struct Case {
        std::string name;
        bool made;
    } cases[] = {
        {"plain", false},   // a regular file holds the name
        {"existing", true}, // a directory without a row is adopted
        {"fresh", true},
        {"fresh", false}, // a row holds it already
        {"", false},
        {"..", false},
        {"../Escaped", false},
        {"a/b", false},
    };
    for (auto& c : cases) {
        ns::Error error;
        auto f = root->createWithName(c.name, &error);
        EXPECT_EQ(bool(f), c.made) << c.name;
        // Whatever the reason for a refusal, a taken name or an unusable one, the caller gets the
        // same domain and code, so the code alone does not tell the reasons apart.
        if (!c.made) {
            EXPECT_EQ(error.domain(), "ZeltoMediaFolder") << c.name;
            EXPECT_EQ(error.code(), 1) << c.name;
        }
    }
    EXPECT_TRUE(isDirectory(doc("fresh")));
    // From Documents, "../Escaped" would resolve to the home directory, so that is where a
    // directory would turn up if the name were accepted.
    EXPECT_FALSE(exists(ns::strings::appendingPathComponent(ns::Container::homeDirectory(), "Escaped")));
    // The adopted directory is listed beside the new one, and the refused names have left no rows
    // behind.
    EXPECT_EQ(names(root->folders()), (std::vector<std::string>{"existing", "fresh"}));
}

TEST(ZeltoMediaFolder, NamesAreTheirIdentityAfterNFCNotIgnoringAccents) {
    auto root = ZeltoMediaFolder::rootFolder();
    auto resume = root->createWithName("Resume");
    auto accented = root->createWithName("R\xC3\xA9sum\xC3\xA9");
    ASSERT_TRUE(resume);
    ASSERT_TRUE(accented) << "Resume and R\xC3\xA9sum\xC3\xA9 are two folders";
    EXPECT_NE(resume, accented);
    // Three lookups separate the rules: the exact name finds its own folder, the decomposed
    // spelling finds the composed one, and a different letter case finds nothing.
    EXPECT_EQ(root->folderWithName("Resume"), resume);
    EXPECT_EQ(root->folderWithName("Re\xCC\x81sume\xCC\x81"), accented) << "decomposed form of the same name";
    EXPECT_FALSE(root->folderWithName("resume")) << "case kept";
    EXPECT_EQ(ZeltoMediaFolder::folderForPath(doc("R\xC3\xA9sum\xC3\xA9")), accented);
    // Creation compares names the same way as lookup, so the decomposed spelling is refused
    // because the composed row already holds it.
    EXPECT_FALSE(root->createWithName("Re\xCC\x81sume\xCC\x81"));
}

TEST(ZeltoMediaFolder, SetName) {
    auto a = ZeltoMediaFolder::create(doc("A"));
    ZeltoMediaFolder::create(doc("B"));
    // The item sits two levels down, so the rename below has to reach items in subfolders and not
    // just those directly in the renamed folder.
    auto item = makeItem({.path = "A/Sub/song.mp3", .title = "Song"});

    // "B" is held by a sibling row, and the others are not usable as one path component. After a
    // refusal both the row and the directory must still carry the old name.
    for (std::string refused : {"B", "", "x/y", ".."}) {
        EXPECT_FALSE(a->setName(refused)) << refused;
        EXPECT_EQ(a->name(), "A");
        EXPECT_TRUE(isDirectory(doc("A")));
    }

    a->beginUpdate();
    EXPECT_TRUE(a->setName("RowOnly"));
    a->endUpdate();
    EXPECT_EQ(a->name(), "RowOnly");
    EXPECT_TRUE(isDirectory(doc("A"))) << "inside a bracket only the row changes";
    // The old name is put back in a bracket as well, so that row and directory agree again.
    // Otherwise the row would point to Documents/RowOnly, which is not on disk, when the real
    // rename starts.
    a->beginUpdate();
    a->setName("A");
    a->endUpdate();

    // Outside a bracket the directory is renamed together with the row, and the stored paths of
    // the items below follow.
    ASSERT_TRUE(a->setName("C"));
    EXPECT_TRUE(isDirectory(doc("C/Sub")));
    EXPECT_FALSE(exists(doc("A")));
    // The item's path, its folder path and its folder row are checked one by one, since they have
    // to change together; the last check confirms that the file is really at the new path.
    EXPECT_EQ(item->relativePath(), "/Documents/C/Sub/song.mp3");
    EXPECT_EQ(item->relativeFolder(), "/Documents/C/Sub");
    EXPECT_EQ(item->folder()->fullPath(), doc("C/Sub"));
    EXPECT_TRUE(exists(item->path()));
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());
}

TEST(ZeltoMediaFolder, FailedRenameIsReportedAndChangesNothing) {
    auto a = ZeltoMediaFolder::create(doc("A"));
    auto item = makeItem({.path = "A/song.mp3", .title = "Song"});
    // Only on disk, not in the library: the move fails.
    writeFile(doc("Taken"));
    ns::Error error;
    // No row is called "Taken", so the name check lets it through and the failure comes from the
    // disk. The row and item paths may change only if the directory move succeeds.
    EXPECT_FALSE(a->setName("Taken", &error));
    EXPECT_NE(error.code(), 0);
    EXPECT_EQ(a->name(), "A");
    EXPECT_EQ(item->relativePath(), "/Documents/A/song.mp3");
    EXPECT_TRUE(exists(doc("A/song.mp3")));
    // The failing path has to end the file operation too, or the engine would go on reporting one
    // in progress.
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());
}

TEST(ZeltoMediaFolder, MoveTo) {
    auto a = ZeltoMediaFolder::create(doc("A"));
    auto c = ZeltoMediaFolder::create(doc("C"));
    auto sub = ZeltoMediaFolder::create(doc("A/B"));
    auto item = makeItem({.path = "A/B/song.mp3", .title = "Song"});

    // A folder moved into itself or below itself would be cut off from the root as a cycle. These
    // targets, and null, are refused before anything changes on disk or in the rows.
    EXPECT_FALSE(a->moveTo(a)) << "into itself";
    EXPECT_FALSE(a->moveTo(sub)) << "into its own subtree";
    EXPECT_FALSE(a->moveTo(nullptr));
    EXPECT_EQ(a->parent(), ZeltoMediaFolder::rootFolder());
    EXPECT_TRUE(exists(doc("A/B/song.mp3")));

    ASSERT_TRUE(a->moveTo(c));
    EXPECT_TRUE(exists(doc("C/A/B/song.mp3")));
    EXPECT_EQ(a->parent(), c);
    // The row of "B" keeps its parent "A", yet the item's stored path still has to change, because
    // the path of a folder further up did.
    EXPECT_EQ(item->relativeFolder(), "/Documents/C/A/B");
    // The item stays with the same folder object, and the engine finds it under its new path: the
    // move changes existing rows instead of building a new subtree.
    EXPECT_EQ(item->folder(), sub);
    EXPECT_EQ(engine()->itemForPath(doc("C/A/B/song.mp3")), item);
    // Still the root, "A", "B" and "C".
    EXPECT_EQ(ZeltoMediaFolder::allFolders().size(), 4u) << "no duplicate rows";

    auto d = ZeltoMediaFolder::create(doc("D"));
    // This row alone takes the name in "D", so the refusal that follows comes from the library;
    // the later case with "E" takes the name by a plain file instead.
    ZeltoMediaFolder::create(doc("D/A"));
    EXPECT_FALSE(a->moveTo(d)) << "the target holds the name";

    // Only on disk: the disk move fails and the library stays as it was.
    auto e = ZeltoMediaFolder::create(doc("E"));
    writeFile(doc("E/A"));
    ns::Error error;
    EXPECT_FALSE(a->moveTo(e, &error));
    EXPECT_EQ(a->parent(), c);
    EXPECT_EQ(item->relativeFolder(), "/Documents/C/A/B");
    EXPECT_TRUE(exists(doc("C/A/B/song.mp3")));
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());
}

TEST(ZeltoMediaFolder, TheSamePathAgainFollowsRenamesMovesAndRemovals) {
    // Paths are looked up again after each change, so an answer remembered from an earlier lookup
    // would show up here as a stale folder.
    auto b = ZeltoMediaFolder::folderForPath(doc("A/B"), true);
    ASSERT_TRUE(b);
    EXPECT_EQ(ZeltoMediaFolder::folderForPath(doc("A/B")), b);
    EXPECT_EQ(ZeltoMediaFolder::folderForPath(doc("A/B/")), b);
    ASSERT_TRUE(b->setName("Renamed"));
    EXPECT_EQ(ZeltoMediaFolder::folderForPath(doc("A/B")), nullptr) << "the old name no longer leads there";
    EXPECT_EQ(ZeltoMediaFolder::folderForPath(doc("A/Renamed")), b);
    auto c = ZeltoMediaFolder::create(doc("C"));
    ASSERT_TRUE(b->moveTo(c));
    EXPECT_EQ(ZeltoMediaFolder::folderForPath(doc("A/Renamed")), nullptr) << "moved away";
    EXPECT_EQ(ZeltoMediaFolder::folderForPath(doc("C/Renamed")), b);
    auto a = ZeltoMediaFolder::folderForPath(doc("A"));
    ASSERT_TRUE(a);
    // The forced lookup makes a second folder at the path that "b" left. From here on "b" answers
    // only for C/Renamed and the new folder for A/Renamed, so the two must not be mixed up.
    auto again = ZeltoMediaFolder::folderForPath(doc("A/Renamed"), true);
    ASSERT_TRUE(again);
    EXPECT_NE(again, b) << "a new folder of the old path";
    EXPECT_EQ(ZeltoMediaFolder::folderForPath(doc("C/Renamed")), b);
    EXPECT_EQ(ZeltoMediaFolder::folderForPath(doc("A/Renamed")), again);
    ASSERT_TRUE(again->remove());
    EXPECT_EQ(ZeltoMediaFolder::folderForPath(doc("A/Renamed")), nullptr) << "removed";
}

TEST(ZeltoMediaFolder, RemoveTakesDirectoryItemsAndRowsInOrder) {
    auto outer = ZeltoMediaFolder::create(doc("Outer"));
    auto inner = ZeltoMediaFolder::create(doc("Outer/Inner"));
    auto item = makeItem({.path = "Outer/Inner/a.mp3", .title = "A"});
    makeItem({.path = "Outer/b.mp3", .title = "B"});
    // A file the library does not know has to go with the directory as well, which the check that
    // "Outer" is gone covers.
    writeFile(doc("Outer/notes.txt"));
    std::vector<std::string> events;
    auto& nc = ns::NotificationCenter::defaultCenter();
    // A removed row has lost its name by its did-remove; the names are taken beforehand.
    std::map<const ZeltoMediaFolder*, std::string> nameOf{{outer.get(), "Outer"}, {inner.get(), "Inner"}};
    // Returns an observer that adds an entry such as "will Outer". The label is captured by value
    // because the parameter no longer exists when the observer runs; the event list and the name
    // map are captured by reference and outlive both observers.
    auto record = [&](const char* what) {
        return [&, what](const ns::Notification& n) {
            events.push_back(std::string(what) + " " + nameOf[n.object.as<ZeltoMediaFolder>().get()]);
        };
    };
    auto t1 = nc.addObserver(ZeltoMediaFolderWillRemoveNotification, ns::Value(), record("will"));
    auto t2 = nc.addObserver(ZeltoMediaFolderDidRemoveNotification, ns::Value(), record("did"));

    EXPECT_TRUE(outer->remove());
    // The observers refer to local variables, so they are removed before the test ends.
    nc.removeObserver(t1);
    nc.removeObserver(t2);
    // A parent announces its removal before its child does and reports it done after the child, so
    // the child's whole removal lies between the two events of its parent.
    EXPECT_EQ(events, (std::vector<std::string>{"will Outer", "will Inner", "did Inner", "did Outer"}));
    EXPECT_FALSE(exists(doc("Outer")));
    EXPECT_TRUE(item->isRemoved());
    EXPECT_TRUE(engine()->items().empty());
    // Only the root is left.
    EXPECT_EQ(ZeltoMediaFolder::allFolders().size(), 1u);
    // A reference held past the removal can still be asked: the name and path answer with fixed
    // texts, the folder list is empty and the system mark is off.
    EXPECT_EQ(inner->name(), "???????????????????????????");
    EXPECT_EQ(inner->fullPath(), "??????????????????");
    EXPECT_TRUE(inner->folders().empty());
    EXPECT_FALSE(inner->isSystem());
    EXPECT_TRUE(outer->remove()) << "a second removal does nothing";
    EXPECT_FALSE(engine()->someFileOperationIsInProgress());
}

TEST(ZeltoMediaFolder, SystemFoldersAreHidden) {
    auto root = ZeltoMediaFolder::rootFolder();
    auto parts = ZeltoMediaFolder::create(doc("Parts"));
    auto child = ZeltoMediaFolder::create(doc("Parts/Child"));
    auto grandchild = ZeltoMediaFolder::create(doc("Parts/Child/Grand"));
    auto own = makeItem({.path = "Parts/own.mp3", .title = "Own"});
    auto childItem = makeItem({.path = "Parts/Child/deep.mp3", .title = "Deep"});
    ZeltoMediaFolder::create(doc("Visible"));

    root->setIsSystem(true);
    EXPECT_FALSE(root->isSystem()) << "the root cannot be marked";

    // The mark goes down one level: to the folder's own items and its direct child folders.
    // "Grand" and the item inside "Child" do not get it.
    parts->setIsSystem(true);
    EXPECT_TRUE(parts->isSystem());
    EXPECT_TRUE(own->isSystem());
    EXPECT_TRUE(child->isSystem());
    EXPECT_FALSE(grandchild->isSystem());
    EXPECT_FALSE(childItem->isSystem());
    // A marked folder leaves the ordinary list and appears in the system list instead, so each
    // folder shows up in one of the two.
    EXPECT_EQ(names(root->folders()), (std::vector<std::string>{"Visible"}));
    EXPECT_EQ(names(root->systemFolders()), (std::vector<std::string>{"Parts"}));
    EXPECT_TRUE(parts->mediaItems().empty());
    EXPECT_EQ(child->mediaItems().size(), 1u) << "the child's items keep their own mark";
    // This asks about the folders above the item and not about the item's own mark, so "deep.mp3"
    // answers true here although its isSystem is false.
    EXPECT_TRUE(own->isItemLocatedInSystemFolder());
    EXPECT_TRUE(childItem->isItemLocatedInSystemFolder()) << "below a system folder at any depth";
}

TEST(ZeltoMediaFolder, ListsAreSortedCaseInsensitively) {
    auto root = ZeltoMediaFolder::rootFolder();
    for (const char* n : {"beta", "Alpha", "gamma"}) root->createWithName(n);
    EXPECT_EQ(names(root->folders()), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    auto folder = ZeltoMediaFolder::create(doc("Files"));
    // All three share one title, so the file name has to decide the order. By bytes "C.mp3" would
    // come first, because capitals precede small letters; ignoring case puts it last.
    for (const char* n : {"Files/b.mp3", "Files/C.mp3", "Files/a.mp3"}) makeItem({.path = n, .title = "Same"});
    std::vector<std::string> files;
    for (auto& i : folder->mediaItems()) files.push_back(i->lastPathComponent());
    EXPECT_EQ(files, (std::vector<std::string>{"a.mp3", "b.mp3", "C.mp3"}));
}
