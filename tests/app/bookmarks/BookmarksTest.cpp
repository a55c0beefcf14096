/*
 * Checks a user's bookmark tree from construction to disk and back: its fixed entries, edits,
 * archives, icon files and the history days shown inside it. The helpers build bookmarks and
 * images, turn a tree into text and write hand-made archives, so one assertion can compare a whole
 * tree or a stored file. A typical test constructs Bookmarks for a user name, changes it, saves
 * it, and then constructs a second tree or reads the archive through storedNames. The tests work
 * on process-wide state such as the file manager, user defaults, device and clock, so these are
 * set before the tree that depends on them is built.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bookmarks/Bookmark.h"
#include "bookmarks/Bookmarks.h"
#include "bookmarks/FAQBookmark.h"
#include "bookmarks/FavoritesFolder.h"
#include "bookmarks/HistoryData.h"
#include "bookmarks/HistoryFolder.h"
#include "core/settings/MDSettings.h"
#include "foundation/Clock.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "support/RunLoopHelpers.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"

namespace {

auto& fm() { return ns::FileManager::defaultManager(); }

ns::Ref<Bookmark> bm(const std::string& name) { return Bookmark::bookmarkWithName(name, "http://" + name + "/"); }

// Folders get square brackets, so a folder and a bookmark with the same name stay distinct in the
// expected lists. Any other kind of object gives "?".
std::string nameOf(const ns::Ref<ns::Object>& item) {
    if (auto f = ns::cast<Folder>(item)) return "[" + f->name() + "]";
    if (auto b = ns::cast<Bookmark>(item)) return b->name();
    return "?";
}

// Lists one level only and does not descend into subfolders; shape does that.
std::vector<std::string> names(const Folder& folder) {
    std::vector<std::string> out;
    for (auto& item : folder.content()) out.push_back(nameOf(item));
    return out;
}

// The tree as text: "[Folder](a,[Sub](b))".
std::string shape(const ns::Ref<ns::Object>& item) {
    // Bookmarks and the history folder end the recursion. What the history folder holds therefore
    // stays out of the text, while an empty ordinary folder still shows its brackets, as in
    // "[F](x,[G]())".
    auto f = ns::cast<Folder>(item);
    if (!f || f->isHistoryFolder()) return nameOf(item);
    std::string s = nameOf(item) + "(";
    for (std::size_t i = 0; i < f->count(); ++i) s += (i ? "," : "") + shape(f->objectAtIndex(i));
    return s + ")";
}

// The archive's items as stored.
std::vector<std::string> storedNames(const std::string& user) {
    // Reads the file without building a tree, so entries that Bookmarks adds while loading do not
    // appear. A file that can't be read gives the single entry "<unreadable>", which keeps it
    // apart from a readable archive with no items.
    std::vector<std::string> out;
    auto items = Bookmarks::readArchive(Bookmarks::archivePathForUser(user));
    if (!items) return {"<unreadable>"};
    for (auto& item : *items) out.push_back(nameOf(item));
    return out;
}

// The fill is fully opaque, so a transparent pixel in a stored icon must come from the mask and
// not from this image.
ns::Ref<ui::Image> solidImage(int side, double r, double g, double b) {
    auto ctx = ui::GraphicsContext::imageContext(ui::Size{double(side), double(side)}, true, 1);
    ctx->setRGBFillColor(r, g, b, 1);
    ctx->fillRect(ui::Rect(0, 0, side, side));
    return ctx->makeUIImage();
}

// An archive written by an older version: bookmarks with "faviconLocalPath".
class OldBookmark : public ns::Object, public ns::Coding {
public:
    std::string name, path;
    // Stores a full path under "faviconLocalPath", which the loading code has to turn into a bare
    // file name. The keys are the contract with the reader; changing one here makes the test stop
    // covering the old form.
    void encodeWithCoder(ns::KeyedArchiver& c) const override {
        c.encodeObject(name, "name");
        c.encodeObject("http://old/", "url");
        c.encodeObject(path, "faviconLocalPath");
    }
    // Stays empty because writeArchive renames the class inside the file, so loading creates
    // Bookmark objects and not this type.
    void initWithCoder(ns::KeyedUnarchiver&) override {}
};

// Writes XML so that the class name can be replaced as plain text. With renameOld, each string
// element that equals OldBookmark is changed, whether it is a class name or a value, so test data
// must not use that word as a name.
void writeArchive(const std::string& path, const ns::Value& root, bool renameOld = false) {
    Folder::registerClasses();
    ns::Bytes xml = ns::KeyedArchiver::archivedData(root, nullptr, ns::PropertyList::Format::XML);
    std::string text(xml.begin(), xml.end());
    if (renameOld) {
        const std::string from = "<string>OldBookmark</string>", to = "<string>Bookmark</string>";
        // Each search starts again from the beginning. The loop ends because the replacement does
        // not contain the searched text.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from)) text.replace(at, from.size(), to);
    }
    fm().createDirectoryAtPath(ns::strings::deletingLastPathComponent(path), true);
    // A fatal assertion leaves only the function it stands in, so after a failure here the calling
    // test still goes on.
    ASSERT_TRUE(fm().createFileAtPath(path, ns::Bytes(text.begin(), text.end())));
}

// Wraps the objects in an array, the root that readArchive expects; any other root counts as
// damage, as the test of damaged archives shows.
ns::Value items(std::initializer_list<ns::Ref<ns::Object>> list) {
    ns::Value::Array a;
    for (auto& i : list) a.emplace_back(i);
    return ns::Value(a);
}

// Adds no set-up or tear-down of its own, so tests that loop over system versions reset the
// singletons themselves.
class BookmarksTest : public ::testing::Test {};

} // namespace

// Here "content" is the tree in memory and "stored" is the file that construction alone leaves
// behind. On 7.1 the new Favorites folder is written at once. On 6.1 there is no such folder and
// no archive appears, hence "<unreadable>". The history folder and the help bookmark of the root
// are in memory only.
TEST_F(BookmarksTest, NewTreesHoldTheFixedEntries) {
    struct Case {
        const char* version;
        const char* user;
        std::vector<std::string> content;
        std::vector<std::string> stored;
    } cases[] = {
        {"7.1", "Admin", {"[Favorites]", "[History]", "Application HELP/FAQ"}, {"[Favorites]"}},
        {"7.1", "Guest", {"[Favorites]", "[History]"}, {"[Favorites]"}},
        {"6.1", "Admin", {"[History]", "Application HELP/FAQ"}, {"<unreadable>"}},
        {"6.1", "Guest", {"[History]"}, {"<unreadable>"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.user);
        // Both steps keep the cases apart. Admin occurs twice, and without removing the folder the
        // 6.1 case would load the archive that the 7.1 case wrote.
        ns::Singletons::resetAll();
        fm().removeItemAtPath(Bookmarks::browserFolder());
        ui::Device::currentDevice()->setSystemVersion(c.version);
        auto root = ns::make<Bookmarks>(std::string(c.user));
        EXPECT_EQ(root->name(), "Bookmarks");
        EXPECT_EQ(names(*root), c.content);
        EXPECT_EQ(storedNames(c.user), c.stored);
        if (std::string(c.user) == "Admin") {
            // The help bookmark is the last item of the root, so its index follows from the count
            // and not from the number of fixed folders.
            EXPECT_TRUE(root->isFAQBookmarkAtIndex(root->count() - 1));
            EXPECT_EQ(ns::cast<Bookmark>(root->content().back())->url(), FAQBookmark::helpStartPageURL());
        }
        if (std::string(c.version) == "7.1") {
            auto favorites = root->favoritesFolder();
            ASSERT_TRUE(favorites);
            EXPECT_FALSE(favorites->isEditable());
            ASSERT_EQ(favorites->count(), 1u);
            auto help = ns::cast<Bookmark>(favorites->objectAtIndex(0));
            // The help entry inside Favorites is a plain Bookmark with the same address. It is an
            // ordinary child that can be stored, unlike the FAQBookmark at the end of the root.
            EXPECT_FALSE(ns::isKindOf<FAQBookmark>(help));
            EXPECT_EQ(help->url(), FAQBookmark::helpStartPageURL());
            EXPECT_NE(help->faviconFileName().find("-precomposed.png"), std::string::npos);
            EXPECT_TRUE(help->favicon());
            EXPECT_TRUE(root->isHistoryFolderAtIndex(1));
        } else {
            EXPECT_EQ(root->favoritesFolder(), nullptr);
            EXPECT_TRUE(root->isHistoryFolderAtIndex(0));
        }
    }
}

// The root inserts new items directly behind its fixed folders, whereas a plain Folder appends.
// Adding a and then b gives b, a in the root, but x and then y stay x, y in F.
TEST_F(BookmarksTest, AddingToTheRootPutsNewestFirstBehindTheFixedFolders) {
    for (const char* version : {"7.1", "6.1"}) {
        SCOPED_TRACE(version);
        ns::Singletons::resetAll();
        ui::Device::currentDevice()->setSystemVersion(version);
        auto root = ns::make<Bookmarks>(std::string("Admin"));
        // The number of fixed folders in front, which is also the index of the newest item:
        // Favorites and History on 7.1, History alone on 6.1.
        const std::size_t fixed = std::string(version) == "7.1" ? 2 : 1;
        root->addObject(bm("a"));
        root->addObject(bm("b"));
        EXPECT_EQ(nameOf(root->objectAtIndex(fixed)), "b");
        EXPECT_EQ(nameOf(root->objectAtIndex(fixed + 1)), "a");
        auto folder = ns::make<Folder>("F");
        folder->addObject(bm("x"));
        folder->addObject(bm("y"));
        EXPECT_EQ(names(*folder), (std::vector<std::string>{"x", "y"}));
    }
}

TEST_F(BookmarksTest, FolderOperationsKeepArraySemantics) {
    auto f = ns::make<Folder>("F");
    for (auto n : {"a", "b", "c"}) f->addObject(bm(n));
    // The target index counts after the item has been taken out: removing a from a, b, c leaves b,
    // c, and inserting it at 2 gives b, c, a.
    f->moveObjectAtIndex(0, 2);
    EXPECT_EQ(names(*f), (std::vector<std::string>{"b", "c", "a"}));
    f->moveObjectAtIndex(2, 0);
    EXPECT_EQ(names(*f), (std::vector<std::string>{"a", "b", "c"}));
    f->moveObjectAtIndex(1, 1);
    EXPECT_EQ(names(*f), (std::vector<std::string>{"a", "b", "c"}));
    auto b = f->objectAtIndex(1);
    // The same object may occur twice. The folder is now b, a, b, c, and the lookup below returns
    // the first occurrence.
    f->insertObject(b, 0);
    EXPECT_EQ(f->indexOfObject(b), 0);
    f->removeObject(b);  // every occurrence
    EXPECT_EQ(names(*f), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(f->indexOfObject(b), ns::NotFound);
    // Out of range is ignored, never a crash.
    f->removeObjectAtIndex(9);
    f->moveObjectAtIndex(9, 0);
    // With two items left, index 9 lies past the end. The insertion is dropped and not turned into
    // an append, so the count stays 2.
    f->insertObject(bm("z"), 9);
    EXPECT_EQ(f->objectAtIndex(9), nullptr);
    EXPECT_EQ(f->count(), 2u);
    f->addObjectsFromArray({bm("d"), bm("e")});
    EXPECT_EQ(names(*f), (std::vector<std::string>{"a", "c", "d", "e"}));
    f->removeAllObjects();
    EXPECT_EQ(f->count(), 0u);
}

// Since the root puts new items first, adding news, Junk and Music leaves Music, Junk, news behind
// the two fixed folders. Removing Junk and moving index 2 to 3 then gives news, Music.
TEST_F(BookmarksTest, TreeEditsSurviveSaveAndReload) {
    auto root = ns::make<Bookmarks>(std::string("Admin"));
    auto music = ns::make<Folder>("Music");
    auto live = ns::make<Folder>("Live");
    live->addObject(bm("concert"));
    music->addObject(bm("radio"));
    music->addObject(live);
    auto junk = ns::make<Folder>("Junk");
    junk->addObject(bm("old"));
    junk->addObject(ns::make<Folder>("Deeper"));
    root->addObject(bm("news"));
    root->addObject(junk);
    root->addObject(music);
    root->favoritesFolder()->addObject(bm("fav"));
    // Delete a folder with its children; move an item to the end of the user's items.
    root->removeObject(junk);
    root->moveObjectAtIndex(2, 3);
    // The mark sits two levels below the root, so finding it after a reload proves that it is
    // stored and that the search goes down into subfolders.
    live->setIsLastRootFolderForAddBookmark(true);
    const std::string before = shape(root);
    EXPECT_EQ(before,
              "[Bookmarks]([Favorites](Application HELP/FAQ,fav),[History],news,[Music](radio,[Live](concert)),"
              "Application HELP/FAQ)");
    // Each round loads what the last one saved. A fixed entry that was both stored and added again
    // on loading would show up as an extra item in the text.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(root->save());
        EXPECT_EQ(shape(root), before) << "save leaves the tree in memory as it was";
        root = ns::make<Bookmarks>(std::string("Admin"));
        EXPECT_EQ(shape(root), before) << "exactly one help bookmark, always last";
    }
    EXPECT_EQ(root->lastRootFolderForAddBookmark()->name(), "Live");
    // The file leaves out the history folder and the help bookmark; both are put back when the
    // tree is built.
    EXPECT_EQ(storedNames("Admin"), (std::vector<std::string>{"[Favorites]", "news", "[Music]"}));
}

// The search covers all levels below the folder that is asked. With no mark set, the root falls
// back to itself, so a caller that asks the root still gets a folder to add to.
TEST_F(BookmarksTest, ProposedParentIsTheMarkedFolderOrTheRoot) {
    auto root = ns::make<Bookmarks>(std::string("Guest"));
    EXPECT_EQ(root->lastRootFolderForAddBookmark(), root);
    auto a = ns::make<Folder>("A");
    auto inner = ns::make<Folder>("Inner");
    a->addObject(inner);
    root->addObject(a);
    // An ordinary folder has no such fallback: with nothing marked below it the answer is null,
    // which callers must handle.
    EXPECT_EQ(a->lastRootFolderForAddBookmark(), nullptr);
    inner->setIsLastRootFolderForAddBookmark(true);
    EXPECT_EQ(root->lastRootFolderForAddBookmark(), inner);
    EXPECT_EQ(a->lastRootFolderForAddBookmark(), inner);
}

// The tree is Favorites, History, plain, help at indexes 0 to 3. Both special folders also count
// as folders, while the help bookmark is told apart from a plain one by its class.
TEST_F(BookmarksTest, TypeTestsAnswerBySubclass) {
    auto root = ns::make<Bookmarks>(std::string("Admin"));
    root->addObject(bm("plain"));
    EXPECT_TRUE(root->isFolderAtIndex(0));
    EXPECT_TRUE(root->isFavoritesFolderAtIndex(0));
    EXPECT_TRUE(root->isFolderAtIndex(1));
    EXPECT_TRUE(root->isHistoryFolderAtIndex(1));
    EXPECT_FALSE(root->isFolderAtIndex(2));
    EXPECT_FALSE(root->isFAQBookmarkAtIndex(2));
    EXPECT_TRUE(root->isFAQBookmarkAtIndex(3));
    EXPECT_TRUE(root->favoritesFolder()->isFavoritesFolder());
    EXPECT_FALSE(root->isFavoritesFolder());
    // The history folder obtained by user ID is found in the tree at index 1, while a folder that
    // was never added gives NotFound.
    EXPECT_EQ(root->indexOfHistoryFolder(HistoryFolder::folderWithID("Admin")), 1);
    EXPECT_EQ(root->indexOfHistoryFolder(ns::make<Folder>("nope")), ns::NotFound);
}

// The archive holds only "first" and F. Construction puts Favorites in front and writes the
// archive again without a call to save(); the history folder joins at index 1 in memory only.
TEST_F(BookmarksTest, ArchiveFromBeforeFavoritesGetsThemInFront) {
    writeArchive(Bookmarks::archivePathForUser("Guest"), items({bm("first"), ns::make<Folder>("F")}));
    auto root = ns::make<Bookmarks>(std::string("Guest"));
    EXPECT_EQ(names(*root), (std::vector<std::string>{"[Favorites]", "[History]", "first", "[F]"}));
    EXPECT_EQ(storedNames("Guest"), (std::vector<std::string>{"[Favorites]", "first", "[F]"}));
}

TEST_F(BookmarksTest, LegacyIconPathsBecomeFileNames) {
    auto old = ns::make<OldBookmark>();
    old->name = "legacy";
    old->path = "/var/mobile/Applications/X/Library/Private Documents/Browser/Favicon/Favicon-1.png";
    // The archive must carry exactly this class name, because writeArchive searches for it when it
    // renames the class to Bookmark.
    ns::Coding::registerClass<OldBookmark>("OldBookmark");
    auto favorites = ns::make<FavoritesFolder>();
    writeArchive(Bookmarks::archivePathForUser("Admin"), items({favorites, old}), true);
    auto root = ns::make<Bookmarks>(std::string("Admin"));
    // Favorites is at 0 and the history folder is slipped in at 1, so the second stored item ends
    // up at 2.
    auto legacy = ns::cast<Bookmark>(root->objectAtIndex(2));
    ASSERT_TRUE(legacy);
    // Only the last path component is kept, so the name no longer depends on where the
    // application's folder lies.
    EXPECT_EQ(legacy->faviconFileName(), "Favicon-1.png");
    ASSERT_TRUE(root->save());
    auto archive = ns::KeyedUnarchiver::unarchiveObjectWithFile(Bookmarks::archivePathForUser("Admin"));
    auto bytes = fm().contentsAtPath(Bookmarks::archivePathForUser("Admin"));
    std::string text(bytes->begin(), bytes->end());
    // The key names are plain ASCII, so a search through the raw bytes finds them. Saving must
    // have replaced the old key with the new one, not added the new one beside it.
    EXPECT_NE(text.find("filename"), std::string::npos);
    EXPECT_EQ(text.find("faviconLocalPath"), std::string::npos);
}

// Damage is tried at three depths: bytes that do not decode, a valid archive whose root is no
// list, and a list whose elements are not bookmark items. Each time the tree falls back to its
// fixed entries, the old bytes move to a ".damaged" file, and a new archive is written.
TEST_F(BookmarksTest, DamagedArchiveGivesTheFixedEntriesAndIsKeptAside) {
    const std::string path = Bookmarks::archivePathForUser("Admin");
    struct Case {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"garbage", [&] {
             fm().createDirectoryAtPath(ns::strings::deletingLastPathComponent(path), true);
             // The bytes begin like a binary property list and break off soon after, so looking at
             // the header alone would not reveal the damage.
             fm().createFileAtPath(path, ns::Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 9, 9, 9});
         }},
        {"not a list", [&] { writeArchive(path, ns::Value("text")); }},
        {"a list of strings", [&] { writeArchive(path, ns::Value::array({"a", "b"})); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the copy kept in the previous round, so the comparison below can't succeed with
        // an old file.
        fm().removeItemAtPath(path + ".damaged");
        c.write();
        // Must be read before the tree is built, because construction replaces the file at this
        // path.
        const auto damaged = *fm().contentsAtPath(path);
        auto root = ns::make<Bookmarks>(std::string("Admin"));
        EXPECT_EQ(names(*root), (std::vector<std::string>{"[Favorites]", "[History]", "Application HELP/FAQ"}));
        EXPECT_EQ(*fm().contentsAtPath(path + ".damaged"), damaged);
        EXPECT_EQ(storedNames("Admin"), std::vector<std::string>{"[Favorites]"});
    }
}

// Without a user name the tree still works in memory, but save() reports failure. It must not fall
// back to the plain "bookmarks.plist" either, since the icon clean-up reads a file of that name as
// an archive.
TEST_F(BookmarksTest, EmptyUserNameHasNoArchive) {
    auto root = ns::make<Bookmarks>(std::nullopt);
    root->addObject(bm("x"));
    EXPECT_FALSE(root->save());
    EXPECT_FALSE(fm().fileExistsAtPath(ns::strings::appendingPathComponent(Bookmarks::browserFolder(), "bookmarks.plist")));
}

// The folder is a snapshot taken when the tree is built. The visit to "later" is recorded in the
// same history object afterwards and does not appear in it.
TEST_F(BookmarksTest, HistoryFolderShowsTheHistoryAsLoaded) {
    fm().createDirectoryAtPath(HistoryData::historyFolder(), true);
    auto history = HistoryData::dataWithID("Admin");
    history->addTitle("page", "http://page/");
    auto root = ns::make<Bookmarks>(std::string("Admin"));
    auto folder = ns::cast<Folder>(root->objectAtIndex(1));
    ASSERT_EQ(folder->count(), 1u);
    EXPECT_EQ(shape(folder->objectAtIndex(0)), "[Today](page)");
    history->addTitle("later", "http://later/");
    EXPECT_EQ(shape(folder->objectAtIndex(0)), "[Today](page)");
}

TEST_F(BookmarksTest, HelpIconRepairTouchesOnlyTheCurrentStartPage) {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    // The help address depends on this setting. It is switched once to obtain a second address and
    // then put back, so that "current" is the valid one when the tree is loaded.
    defaults->setInteger(2, S_T_P_T_P);
    const std::string current = FAQBookmark::helpStartPageURL();
    defaults->setInteger(0, S_T_P_T_P);
    const std::string other = FAQBookmark::helpStartPageURL();
    defaults->setInteger(2, S_T_P_T_P);
    ASSERT_NE(current, other);

    auto favorites = ns::make<FavoritesFolder>();
    auto a = Bookmark::bookmarkWithName("help", current);
    auto b = Bookmark::bookmarkWithName("old help", other);
    favorites->addObject(a);
    favorites->addObject(b);
    writeArchive(Bookmarks::archivePathForUser("Admin"), items({favorites}));
    auto root = ns::make<Bookmarks>(std::string("Admin"));
    auto loaded = root->favoritesFolder();
    ASSERT_EQ(loaded->count(), 2u);
    // Neither bookmark was written with an icon. Loading supplies one where the address equals the
    // current help page and leaves the other bookmark alone.
    EXPECT_TRUE(ns::cast<Bookmark>(loaded->objectAtIndex(0))->favicon());
    EXPECT_FALSE(ns::cast<Bookmark>(loaded->objectAtIndex(1))->favicon());
}

// The second argument of setFavicon chooses the form: false draws the icon through the mask and
// uses a plain name, true keeps the pixels and marks the name with "-precomposed".
TEST_F(BookmarksTest, IconsAreStoredMaskedOrAsTheyAre) {
    auto b = bm("site");
    ASSERT_TRUE(b->setFavicon(solidImage(16, 1, 0, 0), false));
    const std::string masked = b->faviconFileName();
    EXPECT_EQ(masked.rfind("Favicon-", 0), 0u);
    EXPECT_EQ(ns::strings::pathExtension(masked), "png");
    EXPECT_EQ(masked.find("precomposed"), std::string::npos);
    auto image = b->favicon();
    ASSERT_TRUE(image);
    // The masked icon takes the size of the mask, not the 16 points of the source image.
    EXPECT_EQ(image->size().width, Bookmark::maskImage()->size().width);
    EXPECT_EQ(image->pixelAt(0, 0).a, 0) << "the mask's transparent corner";
    // The size is in points and pixelAt counts pixels, hence the scale: an image 60 points wide at
    // scale 2 has its middle at pixel 60.
    auto mid = image->pixelAt(int(image->size().width * image->scale() / 2), int(image->size().height * image->scale() / 2));
    EXPECT_EQ(mid.a, 255);
    EXPECT_GT(mid.r, 200);

    // A second icon in the same second does not replace the first one's file.
    ASSERT_TRUE(b->setFavicon(solidImage(16, 0, 0, 1), true));
    EXPECT_NE(b->faviconFileName(), masked);
    EXPECT_NE(b->faviconFileName().find("-precomposed.png"), std::string::npos);
    // Setting a new icon leaves the earlier file on disk. Such leftovers are collected by
    // deleteUnusedFavicon.
    EXPECT_TRUE(fm().fileExistsAtPath(ns::strings::appendingPathComponent(Bookmark::faviconFolder(), masked)));
    auto plain = b->favicon();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size().width, 16);
    EXPECT_EQ(plain->pixelAt(0, 0).a, 255);

    // nil deletes the file and keeps the name; with no name nothing is deleted.
    const std::string file = ns::strings::appendingPathComponent(Bookmark::faviconFolder(), b->faviconFileName());
    EXPECT_TRUE(b->setFavicon(nullptr, true));
    EXPECT_FALSE(fm().fileExistsAtPath(file));
    EXPECT_FALSE(b->faviconFileName().empty());
    EXPECT_FALSE(b->favicon());
    auto none = bm("none");
    EXPECT_FALSE(none->setFavicon(nullptr));
    EXPECT_TRUE(fm().fileExistsAtPath(ns::strings::appendingPathComponent(Bookmark::faviconFolder(), masked)));
}

// A file stays if its name occurs in an archive, whether of a user, in a nested folder, or in the
// "bookmarks.plist" without a user. All else in the icon folder goes, including the subfolder
// "stray".
TEST_F(BookmarksTest, CleanUpKeepsIconsThatSomeArchiveUses) {
    const std::string folder = Bookmark::faviconFolder();
    fm().createDirectoryAtPath(folder, true);
    for (auto n : {"admin.png", "guest.png", "legacy.png", "orphan.png"})
        fm().createFileAtPath(ns::strings::appendingPathComponent(folder, n), ns::Bytes{1});
    fm().createDirectoryAtPath(ns::strings::appendingPathComponent(folder, "stray"), true);
    auto withIcon = [](const char* file) {
        auto b = bm(file);
        b->setFaviconFileName(file);
        return b;
    };
    auto nested = ns::make<Folder>("deep");
    nested->addObject(withIcon("guest.png"));
    writeArchive(Bookmarks::archivePathForUser("Admin"), items({withIcon("admin.png")}));
    writeArchive(Bookmarks::archivePathForUser("Guest"), items({nested}));
    writeArchive(ns::strings::appendingPathComponent(Bookmarks::browserFolder(), "bookmarks.plist"),
                 items({withIcon("legacy.png")}));
    Bookmarks::deleteUnusedFavicon();
    // The comparison covers the order too, so it expects the directory listing to be sorted by
    // name.
    EXPECT_EQ(fm().contentsOfDirectoryAtPath(folder),
              (std::vector<std::string>{"admin.png", "guest.png", "legacy.png"}));

    // A damaged archive contributes nothing.
    fm().createFileAtPath(Bookmarks::archivePathForUser("Guest"), ns::Bytes{'x'});
    // The Guest archive was the only one that named guest.png, so that file goes now. The
    // unreadable archive does not stop the clean-up, and the icons of the other two remain.
    Bookmarks::deleteUnusedFavicon();
    EXPECT_EQ(fm().contentsOfDirectoryAtPath(folder), (std::vector<std::string>{"admin.png", "legacy.png"}));
}

TEST_F(BookmarksTest, FetchedIconIsStoredOnTheMainThread) {
    // Atomic because the fetcher answers from another thread. The callback writes "result" first
    // and this flag last, so whoever sees true also sees the result.
    std::atomic<bool> called{false};
    std::string asked;
    Bookmark::setFaviconFetcher([&](const ns::Ref<ns::URL>& url, Bookmark::FaviconCompletion done) {
        asked = url->absoluteString();
        // The completion is copied into the thread, since the fetcher returns before the detached
        // thread has finished with it.
        std::thread([done] { done(solidImage(8, 0, 1, 0), true); }).detach();
    });
    auto b = Bookmark::bookmarkWithName("idn", "http://bücher.example/page?q=1");
    bool result = false;
    b->updateFaviconWithCompletion([&](bool ok) {
        result = ok;
        called = true;
    });
    ASSERT_TRUE(support::runUntil([&] { return called.load(); }));
    // The fetcher receives the host in its ASCII form, "bücher" as "xn--bcher-kva", with path and
    // query unchanged.
    EXPECT_EQ(asked, "http://xn--bcher-kva.example/page?q=1");
    EXPECT_TRUE(result);
    EXPECT_NE(b->faviconFileName().find("-precomposed"), std::string::npos);

    Bookmark::setFaviconFetcher([](const ns::Ref<ns::URL>&, Bookmark::FaviconCompletion done) { done(nullptr, false); });
    // Cleared before the request, because this fetcher answers within the call and a later reset
    // could wipe out the answer.
    called = false;
    b->updateFaviconWithCompletion([&](bool ok) {
        result = ok;
        called = true;
    });
    ASSERT_TRUE(support::runUntil([&] { return called.load(); }));
    EXPECT_FALSE(result);
    // The fetcher is static and outlives the test, so it is taken out again for the tests that
    // follow.
    Bookmark::setFaviconFetcher(nullptr);
}

// The root holds two fixed folders, five defaults and the help bookmark, 8 in all. The file has
// Favorites and the five defaults, 6, written without a call to save(). The flag in the user
// defaults turns the second call into a no-op.
TEST_F(BookmarksTest, DefaultBookmarksAreAddedOnce) {
    auto root = ns::make<Bookmarks>(std::string("Admin"));
    root->addDefaultBookmarkOnce();
    EXPECT_EQ(root->count(), 2u + 5u + 1u);
    EXPECT_TRUE(root->isFAQBookmarkAtIndex(root->count() - 1));
    root->addDefaultBookmarkOnce();
    EXPECT_EQ(root->count(), 8u);
    EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->boolForKey(DEFAULTBOOKMARKADDED));
    EXPECT_EQ(storedNames("Admin").size(), 6u);
}

TEST_F(BookmarksTest, HelpIconAndMaskFollowTheDevice) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        double side;
    } cases[] = {{ui::UserInterfaceIdiom::Phone, 120}, {ui::UserInterfaceIdiom::Pad, 152}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.side);
        // Set before the icon is requested, since its side depends on the idiom: 120 on a phone,
        // 152 on a pad.
        ui::Device::currentDevice()->setUserInterfaceIdiom(c.idiom);
        auto icon = Bookmarks::FAQFavicon();
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->size().width, c.side);
        EXPECT_EQ(icon->pixelAt(0, 0).a, 0) << "rounded corners";
        EXPECT_EQ(icon->pixelAt(int(c.side / 2), int(c.side / 2)).a, 255);
        ASSERT_TRUE(Bookmark::maskImage());
    }
    EXPECT_NE(Bookmark::maskImage()->size().width, 0);
}

TEST_F(BookmarksTest, HistoryDaysOfOtherYearsAreKeptApart) {
    // Sunday 27 December 2020 and Sunday 27 December 2026, both at noon.
    ns::Clock::setVirtual(true);
    ns::Clock::setWallTime(1609070400);
    fm().createDirectoryAtPath(HistoryData::historyFolder(), true);
    auto history = HistoryData::dataWithID("Admin");
    history->addTitle("old", "http://old/");
    // The span is 6 × 365 days plus 29 February 2024, so 2191. That is exactly 313 weeks, so both
    // dates fall on a Sunday and a title without the year could not tell them apart. This visit is
    // one day earlier.
    ns::Clock::setWallTime(1609070400 + 2191.0 * 86400 - 86400);
    history->addTitle("yesterday", "http://yesterday/");
    ns::Clock::setWallTime(1609070400 + 2191.0 * 86400);
    history->addTitle("new", "http://new/");
    auto folder = ns::cast<Folder>(ns::make<Bookmarks>(std::string("Admin"))->objectAtIndex(1));
    // Visits were recorded from oldest to newest, but the folder lists the newest day first.
    ASSERT_EQ(folder->count(), 3u);
    EXPECT_EQ(shape(folder->objectAtIndex(0)), "[Today](new)");
    auto yesterday = ns::cast<Folder>(folder->objectAtIndex(1));
    auto old = ns::cast<Folder>(folder->objectAtIndex(2));
    EXPECT_EQ(old->count(), 1u);
    // A day of another year carries the year in its title, while a day of the current year does
    // not.
    EXPECT_NE(old->name().find("2020"), std::string::npos) << old->name();
    EXPECT_EQ(yesterday->name().find("2026"), std::string::npos) << yesterday->name();
}

TEST_F(BookmarksTest, IconFilesAreNeverSharedOrDeletedForAnother) {
    ns::Clock::setVirtual(true);
    ns::Clock::setWallTime(1798372800); // 27 December 2026, 01:20 local or so
    auto first = bm("first");
    ASSERT_TRUE(first->setFavicon(solidImage(16, 1, 0, 0), true));
    ns::Clock::advance(12 * 3600); // the same hh:mm:ss on the 12-hour clock
    auto second = bm("second");
    ASSERT_TRUE(second->setFavicon(solidImage(16, 0, 1, 0), true));
    // File names are built so that two icons stored twelve hours apart get different ones, even
    // though the clock shows the same digits.
    EXPECT_NE(first->faviconFileName(), second->faviconFileName());

    // A copy of the first bookmark, stored beside it, shows the same file.
    auto root = ns::make<Bookmarks>(std::string("Admin"));
    auto copy = bm("copy");
    copy->setFaviconFileName(first->faviconFileName());
    root->addObject(first);
    root->addObject(copy);
    // Saved before the deletion is tried, so the copy's use of the file is on record in the
    // archive.
    ASSERT_TRUE(root->save());
    const std::string file = ns::strings::appendingPathComponent(Bookmark::faviconFolder(), first->faviconFileName());
    // Returns false and leaves the file, because a second bookmark names it. In the earlier icon
    // test the bookmark was in no tree, and there the file was deleted.
    EXPECT_FALSE(first->setFavicon(nullptr));
    EXPECT_TRUE(fm().fileExistsAtPath(file)) << "the copy still shows it";

    // A name that points out of the icon folder deletes nothing.
    auto outside = bm("outside");
    const std::string victim = ns::strings::appendingPathComponent(Bookmarks::browserFolder(), "victim.txt");
    ASSERT_TRUE(fm().createFileAtPath(victim, ns::Bytes{'x'}));
    // Seen from an icon folder directly inside the browser folder, this name leads to the file
    // created above. The request has to be refused because of the name, even though the file
    // exists.
    outside->setFaviconFileName("../victim.txt");
    EXPECT_FALSE(outside->setFavicon(nullptr));
    EXPECT_TRUE(fm().fileExistsAtPath(victim));
}
