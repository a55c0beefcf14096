// One media item in the editor: what it shows, typing into its fields, Done
// writing the library and the file, the file rename, and what refuses or fails.
#include <filesystem>

#include "EditorFixture.h"
#include "TagFixtures.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "uikit/AlertView.h"
#include "uikit/NavigationItem.h"

using namespace editortest;
namespace fs = std::filesystem;
namespace t = ui::testing;

namespace {

// Returns the first text value of the first frame with that id. The marker for a missing frame
// keeps it distinct from a frame whose text is empty.
std::string frameText(const ns::Value& dump, const std::string& id) {
    for (const auto& f : dump["frames"].asArray())
        if (f["id"].asString() == id) return f["text"].at(0).asString();
    return "<none>";
}

// A key that is not in the map gives a marker, so a test can tell a missing tag from an empty one.
std::string tag(const ZeltoMediaTagEditViewController& e, const std::string& key) {
    auto it = e.tags()->find(key);
    return it == e.tags()->end() ? "<absent>" : it->second.asString();
}

ns::Ref<ui::AlertView> visibleAlert() { return t::findView<ui::AlertView>(); }

} // namespace

class TagEditorItem : public EditorTest {};

TEST_F(TagEditorItem, LoadsTheItemsTagsAndShowsItsSections) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"song.mp3", tags("Rain", "The Band", "Weather", "2001")}});
    auto song = item("song.mp3");
    ASSERT_TRUE(song);
    open({song});
    ASSERT_TRUE(editor);
    EXPECT_EQ(tag(*editor, "title"), "Rain");
    // The file has one artist tag, and it fills both the singer and the artist of the album.
    EXPECT_EQ(tag(*editor, "singer"), "The Band");
    EXPECT_EQ(tag(*editor, "artist"), "The Band");
    EXPECT_EQ(tag(*editor, "album"), "Weather");
    EXPECT_EQ(tag(*editor, "year"), "2001");
    // The name is held without its extension, so typing a new name cannot change the file type.
    EXPECT_EQ(tag(*editor, "filename"), "song");
    EXPECT_EQ(tag(*editor, "kind"), "MP3");
    // A tag that the file does not have is left out of the map and not stored as an empty string.
    EXPECT_EQ(tag(*editor, "track"), "<absent>");
    auto table = editor->tableView();
    ASSERT_EQ(table->numberOfSections(), 6);
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
    EXPECT_EQ(table->numberOfRowsInSection(1), 1); // "Write tags to file" for an MP3
    EXPECT_TRUE(t::findRow("Write tags to file"));
    ASSERT_TRUE(field("Title"));
    EXPECT_EQ(field("Title")->text(), "Rain");
    // One object: no Previous and Next, the title alone.
    EXPECT_FALSE(t::isVisibleOnScreen(*editor->prevButton()));
    EXPECT_EQ(editor->navigationItem()->title(), "Tag Editor");
}

TEST_F(TagEditorItem, DoneWritesTheTypedTagsIntoTheLibraryAndTheFile) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"song.mp3", tags("Rain", "The Band", "Weather", "2001")}});
    auto song = item("song.mp3");
    open({song});
    // The spaces are typed on purpose: they must already be gone from the editor's tags before
    // Done is tapped.
    retype("Title", "  Sunshine  ");
    EXPECT_EQ(tag(*editor, "title"), "Sunshine"); // spaces trimmed as typed
    retype("Album", "Seasons");
    retype("Year", "1999");
    int moved = 0;
    // Counts location changes. The file name is not touched in this test, so saving the tags must
    // not post any.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotification, ns::Value(),
        [&](const ns::Notification&) { ++moved; });
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    // The observer's lambda refers to the local counter, so it is removed before that counter goes
    // out of scope.
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(owner->closed, 1);
    EXPECT_TRUE(owner->lastDone);
    EXPECT_TRUE(owner->lastModified);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(song->title(), "Sunshine");
    ASSERT_TRUE(song->album());
    EXPECT_EQ(song->album()->title(), "Seasons");
    EXPECT_EQ(song->album()->year(), 1999u);
    EXPECT_EQ(song->album()->artist()->title(), "The Band");
    // Reads the file itself, so the checks below do not rest on what the library reports about the
    // song.
    auto dump = tagfixtures::mutagenDump(song->path());
    EXPECT_EQ(frameText(dump, "TIT2"), "Sunshine");
    EXPECT_EQ(frameText(dump, "TALB"), "Seasons");
    EXPECT_EQ(frameText(dump, "TPE1"), "The Band");
}

TEST_F(TagEditorItem, DoneWithoutChangesSavesNothingButWritesTheFileUnlessSwitchedOff) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"song.mp3", tags("Rain", "The Band", "Weather")}});
    auto song = item("song.mp3");
    // Someone changed the library behind the file: Done writes the library's tags.
    song->beginUpdate();
    // The library now says one title and the file still says Rain, so a write into the file can be
    // noticed.
    song->setSafeTitle("Library title");
    song->endUpdate();
    open({song});
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    // Bringing the file up to date does not count as a modification: the flag speaks of the user's
    // edits.
    EXPECT_FALSE(owner->lastModified);
    EXPECT_EQ(frameText(tagfixtures::mutagenDump(song->path()), "TIT2"), "Library title");

    song->beginUpdate();
    song->setSafeTitle("Second");
    song->endUpdate();
    open({song});
    // Tapping the row toggles the switch, which starts out on, so one tap turns file writing off.
    ASSERT_TRUE(t::tapRow("Write tags to file"));
    t::wait(0.2);
    EXPECT_FALSE(editor->writeTags());
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    // The library holds "Second" by now, so the older title in the file shows that nothing was
    // written this time.
    EXPECT_EQ(frameText(tagfixtures::mutagenDump(song->path()), "TIT2"), "Library title");
}

TEST_F(TagEditorItem, ATypedFileNameRenamesTheFileAndATakenOneIsRefused) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"song.mp3", tags("Rain", "The Band")}, {"taken.mp3", tags("Other", "The Band")}});
    auto song = item("song.mp3");
    // Kept from before the rename, because song->path() returns the new path afterwards.
    std::string oldPath = song->path();
    open({song});
    retype("Filename", "taken");
    ASSERT_TRUE(t::tap("Done"));
    t::settle();
    ASSERT_TRUE(visibleAlert());
    // The user types the name without an extension, but the alert shows the full file name that is
    // taken.
    EXPECT_EQ(visibleAlert()->title(), "taken.mp3");
    EXPECT_EQ(visibleAlert()->message(), "File with the same name already exists");
    ASSERT_TRUE(t::tap("OK"));
    // A refused name stops Done early: the editor stays open for another try and the file keeps
    // its place.
    EXPECT_FALSE(editorClosed());
    EXPECT_TRUE(fs::exists(oldPath));

    // Slashes and colons become underscores as they are typed.
    retype("Filename", "new/name:1");
    EXPECT_EQ(tag(*editor, "filename"), "new_name_1");
    std::string oldSeen, newSeen;
    // The notification carries both paths, so a listener can replace a path it holds without
    // asking the library.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotification, ns::Value(),
        [&](const ns::Notification& n) {
            oldSeen = n.userInfo[ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotificationOldPathKey].asString();
            newSeen = n.userInfo[ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotificationNewPathKey].asString();
        });
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    std::string newPath = fixtures::doc("Music/new_name_1.mp3");
    EXPECT_EQ(oldSeen, oldPath);
    EXPECT_EQ(newSeen, newPath);
    EXPECT_FALSE(fs::exists(oldPath));
    EXPECT_TRUE(fs::exists(newPath));
    EXPECT_EQ(song->path(), newPath);
    // The renamed file still carries its tags under the new name.
    EXPECT_EQ(frameText(tagfixtures::mutagenDump(newPath), "TIT2"), "Rain");
}

TEST_F(TagEditorItem, AFileThatVanishedGetsAnAlertAndTheLibraryKeepsTheTags) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"song.mp3", tags("Rain", "The Band")}});
    auto song = item("song.mp3");
    open({song});
    retype("Title", "Kept");
    // Removed after the editor has loaded the song, so opening works and it is the write at Done
    // that fails.
    fs::remove(song->path());
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return visibleAlert() != nullptr; }, 5));
    EXPECT_EQ(visibleAlert()->message(), "The tags could not be written into the file");
    ASSERT_TRUE(t::tap("OK"));
    // The failed file write does not roll back the library, which keeps the typed title.
    EXPECT_EQ(song->title(), "Kept");
}

TEST_F(TagEditorItem, CancelDropsTheEditsAndNeverWritesTheFile) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"song.mp3", tags("Rain", "The Band")}});
    auto song = item("song.mp3");
    song->beginUpdate();
    // Gives the library and the file different titles. An unwanted write at Cancel would then put
    // "Library title" into the file, where the last check expects Rain.
    song->setSafeTitle("Library title");
    song->endUpdate();
    open({song});
    retype("Title", "Dropped");
    ASSERT_TRUE(t::tap("Cancel"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    EXPECT_EQ(owner->closed, 1);
    EXPECT_FALSE(owner->lastDone);
    EXPECT_EQ(song->title(), "Library title");
    EXPECT_EQ(frameText(tagfixtures::mutagenDump(song->path()), "TIT2"), "Rain");
}

TEST_F(TagEditorItem, NextWrapsAroundAndCancelAfterNextKeepsWhatNextSaved) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"a.mp3", tags("A", "X")}, {"b.mp3", tags("B", "X")}, {"c.mp3", tags("C", "X")}});
    auto a = item("a.mp3"), b = item("b.mp3"), c = item("c.mp3");
    // Opens on the last song while the owner lists all three, so the first Next has to wrap.
    open({c}, {a, b, c});
    EXPECT_EQ(editor->positionLabel()->text(), "3/3");
    retype("Title", "C2");
    ASSERT_TRUE(t::tap("Next"));
    t::settle();
    EXPECT_EQ(editor->currentItem(), a); // from the last to the first
    EXPECT_EQ(editor->positionLabel()->text(), "1/3");
    // Stepping away saves: the edit is in the library and in the file without Done being tapped.
    EXPECT_EQ(c->title(), "C2");
    EXPECT_EQ(frameText(tagfixtures::mutagenDump(c->path()), "TIT2"), "C2");
    // From index 0 Previous wraps back to the last song; the second tap then takes the ordinary
    // step to the middle one.
    ASSERT_TRUE(t::tap("Previous"));
    t::settle();
    EXPECT_EQ(editor->currentItem(), c);
    ASSERT_TRUE(t::tap("Previous"));
    t::settle();
    EXPECT_EQ(editor->currentItem(), b);
    retype("Title", "B2");
    ASSERT_TRUE(t::tap("Cancel"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    // Cancel drops the edit of the current song alone. What an earlier step saved stays saved.
    EXPECT_EQ(c->title(), "C2");
    EXPECT_EQ(b->title(), "B");
}

TEST_F(TagEditorItem, ClearingTheTitleRestoresTheOriginalOnSave) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"song.mp3", tags("Rain", "The Band")}});
    auto song = item("song.mp3");
    open({song});
    retype("Title", "");
    // A second, valid edit gives Done something to save, so the title is seen to survive a real
    // save.
    retype("Artist", "Someone");
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    // An empty title is not stored; the song keeps the one it had.
    EXPECT_EQ(song->title(), "Rain");
    EXPECT_EQ(song->singer()->title(), "Someone");
}

TEST_F(TagEditorItem, DeleteRemovesTheItemAndItsFileAndCloses) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"song.mp3", tags("Rain", "The Band")}});
    auto song = item("song.mp3");
    // Read now, because the item is removed from the library before the file check.
    std::string path = song->path();
    open({song});
    // The delete button sits in the last of the six sections, so its row is scrolled into view
    // before it is fetched and tapped.
    editor->tableView()->scrollToRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 5), ui::TableViewScrollPosition::Bottom,
                                                false);
    t::settle();
    auto cell = editor->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 5));
    ASSERT_TRUE(cell);
    auto del = std::dynamic_pointer_cast<ui::Button>(cell->contentView()->viewWithTag(5 * 65536));
    ASSERT_TRUE(del);
    ASSERT_TRUE(t::tap(del)) << t::isVisibleOnScreen(*del) << t::dumpTree();
    ASSERT_TRUE(t::tap("Delete")); // the confirmation's destructive button
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    EXPECT_FALSE(fs::exists(path));
    // The test's own reference keeps the object alive, so it can still be asked whether it was
    // removed.
    EXPECT_TRUE(song->isRemoved());
}

TEST_F(TagEditorItem, ThePlainListFormStepsThroughTheListAndReportsTheClose) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"a.mp3", tags("A", "X")}, {"b.mp3", tags("B", "X")}});
    auto a = item("a.mp3"), b = item("b.mp3");
    int closes = 0;
    bool done = false, modified = false;
    // This form takes the list directly and reports through a callback, so the fixture's owner
    // plays no part here.
    auto e = ZeltoMediaTagEditorServices::presentForList(root, {a, b}, b, false, [&](bool d, bool m) {
        ++closes;
        done = d;
        modified = m;
    });
    // Stored by hand because open() is not used; the fixture's helpers work on this member.
    editor = std::dynamic_pointer_cast<ZeltoMediaTagEditViewController>(e);
    t::settle();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->currentItem(), b);
    // b is the second of two, so Next wraps to a, as it does with a delegate.
    ASSERT_TRUE(t::tap("Next"));
    t::settle();
    EXPECT_EQ(editor->currentItem(), a);
    retype("Title", "A2");
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([&] { return editorClosed(); }, 5));
    // Stepping to another song must not report a close: the callback runs once, after Done.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(done);
    EXPECT_TRUE(modified);
    EXPECT_EQ(a->title(), "A2");
}
