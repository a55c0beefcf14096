// Edit mode on a real Documents tree: what the actions sheet offers for each
// selection, the name rules of new and renamed files and folders, an HLS
// playlist renamed with its segment folder, a delete with its progress, a
// swipe-to-delete, and a move that meets errors.
#include <gtest/gtest.h>

#include "FolderScreenSupport.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "system/PhotoAlbum.h"
#include "uikit/Application.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/TableViewCell.h"
#include "uikit/TextField.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using namespace folderscreen;
using Names = std::vector<std::string>;

class FolderEdit : public ::testing::Test {
protected:
    void SetUp() override { ZeltoMediaEngine::sharedEngine(); }
    void openActions() {
        ASSERT_TRUE(t::tap("Actions"));
        ASSERT_TRUE(ui::ActionSheet::topSheet());
    }
    void cancelSheet() { ASSERT_TRUE(t::tap("Cancel")); }
};

TEST_F(FolderEdit, ActionsSheetOffersWhatTheSelectionAllows) {
    makeItem({"song.mp3"});
    makeItem({"clip.mp4", ZeltoMediaItem::kVideo});
    makeItem({"Trip/Day one/movie.mov", ZeltoMediaItem::kVideo});
    Tab tab;
    ASSERT_TRUE(t::tap("Edit"));
    EXPECT_FALSE(tab.top()->isRenameEnabled());

    openActions();
    EXPECT_EQ(Tab::sheetButtons(), (Names{"Import", "Select All", "Cancel"}));
    cancelSheet();

    tab.select({"song.mp3"});
    EXPECT_TRUE(tab.top()->isRenameEnabled());
    openActions();
    EXPECT_EQ(Tab::sheetButtons(), (Names{"Delete", "Move", "Import", "Select All", "Deselect All", "Cancel"}))
        << "audio alone: no playlist entry, nothing to export";
    cancelSheet();

    // A folder holding a QuickTime movie two levels down: playlist and export.
    tab.select({"song.mp3", "Trip"});
    openActions();
    EXPECT_EQ(Tab::sheetButtons(), (Names{"Delete", "Add To Playlist", "Move", "Export to Photoroll", "Import",
                                          "Select All", "Deselect All", "Cancel"}));
    ASSERT_TRUE(t::tap("Add To Playlist"));
    t::settle();
    ASSERT_EQ(tab.services->addedToPlaylist.size(), 1u);
    ASSERT_EQ(tab.services->addedToPlaylist[0].size(), 1u);
    EXPECT_EQ(ns::strings::lastPathComponent(tab.services->addedToPlaylist[0][0]->path()), "movie.mov");

    openActions();
    ASSERT_TRUE(t::tap("Select All"));
    EXPECT_EQ(tab.top()->selectedCount(), 3u);
    EXPECT_FALSE(tab.top()->isRenameEnabled());
    openActions();
    auto buttons = Tab::sheetButtons();
    EXPECT_EQ(std::count(buttons.begin(), buttons.end(), "Select All"), 0);
    ASSERT_TRUE(t::tap("Deselect All"));
    EXPECT_EQ(tab.top()->selectedCount(), 0u);

    // Leaving edit mode clears the selection marks and hides the toolbar.
    tab.select({"clip.mp4"});
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_TRUE(tab.top()->toolbar()->isHidden());
    EXPECT_EQ(tab.top()->selectedCount(), 0u);
}

TEST_F(FolderEdit, NewFolderNamesFollowTheRules) {
    Tab tab;
    ASSERT_TRUE(t::tap("Edit"));
    struct Case {
        std::string typed;
        std::string message;
    };
    for (const Case& c : {Case{".", "Invalid name"}, Case{"..", "Invalid name"}, Case{"a/b", "Invalid name"},
                          Case{"   ", "Invalid name"}}) {
        ASSERT_TRUE(t::tap("New folder"));
        Tab::answer(c.typed);
        EXPECT_EQ(Tab::alertMessage(), c.message) << c.typed;
        ASSERT_TRUE(t::tap("Cancel"));
    }
    // Typing a slash or a colon is refused key by key.
    ASSERT_TRUE(t::tap("New folder"));
    auto field = ui::AlertView::topAlert()->textFieldAtIndex(0);
    EXPECT_FALSE(tab.top()->shouldChangeCharactersInRange(*field, ns::Range{0, 0}, "x:y"));
    EXPECT_EQ(field->tag(), MDFolderViewController::kNameFieldTag);
    Tab::answer("  Music  ");
    EXPECT_EQ(tab.rows(), (Names{"Music"}));
    EXPECT_TRUE(exists(doc("Music")));

    ASSERT_TRUE(t::tap("New folder"));
    Tab::answer("Music");
    EXPECT_EQ(Tab::alertMessage(), "A folder with this name already exists");
    ASSERT_TRUE(t::tap("OK"));
    // The prompt comes back holding the name.
    ASSERT_TRUE(ui::AlertView::topAlert());
    EXPECT_EQ(ui::AlertView::topAlert()->textFieldAtIndex(0)->text(), "Music");
    ASSERT_TRUE(t::tap("Cancel"));
}

TEST_F(FolderEdit, RenameKeepsExtensionsIgnoresTheOwnNameAndAsksBeforeAChange) {
    makeItem({"song.mp3"});
    makeItem({"other.mp3"});
    makeItem({"clip.mp4", ZeltoMediaItem::kVideo});
    ZeltoMediaFolder::rootFolder()->createWithName("Folder");
    Tab tab;
    ASSERT_TRUE(t::tap("Edit"));
    auto rename = [&](const std::string& row, const std::string& typed) {
        tab.top()->actionDeselectAll();
        tab.select({row});
        ASSERT_TRUE(t::tap("Rename"));
        EXPECT_EQ(ui::AlertView::topAlert()->textFieldAtIndex(0)->text(), row);
        Tab::answer(typed);
    };

    rename("song.mp3", "song");
    EXPECT_FALSE(ui::AlertView::topAlert()) << "the file's own base name changes nothing";
    EXPECT_TRUE(exists(doc("song.mp3")));

    rename("song.mp3", "tune");
    EXPECT_TRUE(exists(doc("tune.mp3")));
    EXPECT_FALSE(exists(doc("song.mp3")));

    rename("tune.mp3", "other");
    EXPECT_EQ(Tab::alertMessage(), "A file with this name already exists");
    ASSERT_TRUE(t::tap("OK"));

    rename("clip.mp4", "clip.avi");
    EXPECT_EQ(Tab::alertMessage(),
              "You changed file extension. It may bring to incompatibility with this program. Do you want to continue?");
    ASSERT_TRUE(t::tap("OK"));
    t::settle();
    EXPECT_TRUE(exists(doc("clip.avi")));

    rename("Folder", "..");
    EXPECT_EQ(Tab::alertMessage(), "Invalid name");
    ASSERT_TRUE(t::tap("OK"));
    rename("Folder", "Renamed");
    EXPECT_TRUE(exists(doc("Renamed")));
    EXPECT_EQ(tab.rows().front(), "Renamed");
}

TEST_F(FolderEdit, RenamingAnHlsPlaylistCarriesItsSegmentFolder) {
    writeFile(doc("show/seg0.ts"), 188);
    auto segments = ZeltoMediaFolder::folderForPath(doc("show"), true);
    ASSERT_TRUE(segments);
    segments->setIsSystem(true);
    makeItem({"show.m3u8", ZeltoMediaItem::kVideo, 0, 1700000000, "#EXTM3U\n#EXTINF:1,\nshow/seg0.ts\n#EXT-X-ENDLIST\n"});
    Tab tab;
    EXPECT_EQ(tab.rows(), (Names{"show.m3u8"})) << "the segment folder is not listed";
    ASSERT_TRUE(t::tap("Edit"));
    tab.select({"show.m3u8"});
    ASSERT_TRUE(t::tap("Rename"));
    Tab::answer("episode.mp4");
    EXPECT_EQ(Tab::alertMessage(), "Invalid name") << "an HLS playlist keeps its extension";
    ASSERT_TRUE(t::tap("OK"));

    ASSERT_TRUE(t::tap("Rename"));
    Tab::answer("episode");
    EXPECT_TRUE(exists(doc("episode.m3u8")));
    EXPECT_TRUE(exists(doc("episode/seg0.ts")));
    EXPECT_FALSE(exists(doc("show")));
}

TEST_F(FolderEdit, DeletingFourFilesCountsEachStep) {
    makeItem({"Box/a.mp3"});
    makeItem({"Box/b.mp3"});
    makeItem({"Box/c.mp3"});
    makeItem({"keep.mp3"});
    Tab tab;
    ASSERT_TRUE(t::tap("Edit"));
    tab.select({"Box"});
    openActions();
    ASSERT_TRUE(t::tap("Delete"));
    EXPECT_EQ(Tab::alertMessage(), "Delete selected?");
    ASSERT_TRUE(t::tap("OK"));
    ASSERT_TRUE(t::runUntil([&] { return tab.top()->backTaskCounter() == 0; }));
    idle();
    EXPECT_EQ(tab.top()->lastDeleteProgressTexts(), (Names{"1/4", "2/4", "3/4", "4/4"}));
    EXPECT_EQ(tab.top()->lastDeleteFailures(), 0u);
    EXPECT_FALSE(ui::AlertView::topAlert()) << "nothing failed, nothing to report";
    EXPECT_FALSE(exists(doc("Box")));
    EXPECT_EQ(tab.rows(), (Names{"keep.mp3"}));
    EXPECT_TRUE(tab.top()->isEditingMode()) << "edit mode stays on";
}

TEST_F(FolderEdit, SwipeToDeleteRemovesTheRowThatWasSwiped) {
    makeItem({"a.mp3"});
    makeItem({"b.mp3"});
    makeItem({"c.mp3"});
    Tab tab;
    ASSERT_TRUE(t::swipeToDelete("b.mp3"));
    ASSERT_TRUE(t::runUntil([] { return !ui::Application::sharedApplication()->isIgnoringInteractionEvents(); }));
    idle();
    EXPECT_EQ(tab.rows(), (Names{"a.mp3", "c.mp3"}));
    EXPECT_FALSE(exists(doc("b.mp3")));
    EXPECT_TRUE(exists(doc("a.mp3")));
    EXPECT_TRUE(exists(doc("c.mp3")));
}

TEST_F(FolderEdit, SwipeToDeleteKeepsTheRecordWhenTheRowsMoveMeanwhile) {
    makeItem({"b.mp3"});
    makeItem({"c.mp3"});
    Tab tab;
    auto screen = tab.top();
    auto ip = ns::IndexPath::indexPathForRow(0, 0);
    // The row is committed, then a new file lands before it before the step runs.
    screen->commitEditingStyle(*screen->tableView(), ui::TableViewCellEditingStyle::Delete, ip);
    makeItem({"a.mp3"});
    screen->reloadItems();
    ASSERT_TRUE(t::runUntil([] { return !ui::Application::sharedApplication()->isIgnoringInteractionEvents(); }));
    idle();
    EXPECT_FALSE(exists(doc("b.mp3")));
    EXPECT_TRUE(exists(doc("a.mp3")));
    EXPECT_EQ(tab.rows(), (Names{"a.mp3", "c.mp3"}));
}

TEST_F(FolderEdit, MoveAsksOnErrorsWithSkipSkipAllAndCancel) {
    makeItem({"one.mp3"});
    makeItem({"two.mp3"});
    makeItem({"three.mp3"});
    makeItem({"Target/two.mp3"});
    makeItem({"Target/three.mp3"});
    Tab tab;
    ASSERT_TRUE(t::tap("Edit"));
    tab.select({"one.mp3", "three.mp3", "two.mp3"});
    openActions();
    ASSERT_TRUE(t::tap("Move"));
    ASSERT_TRUE(t::tapRow("Target"));
    ASSERT_TRUE(t::tap("Move here"));
    t::settle();
    // one.mp3 went; three.mp3 (second of three rows shown in order one, three, two) fails first.
    ASSERT_TRUE(ui::AlertView::topAlert());
    EXPECT_EQ(Tab::alertMessage(), "File three.mp3 already exists");
    auto first = ui::AlertView::topAlert();
    EXPECT_EQ(first->buttonTitleAtIndex(first->numberOfButtons() - 1), "Skip all");
    ASSERT_TRUE(t::tap("Skip all"));
    t::settle();
    EXPECT_FALSE(ui::AlertView::topAlert()) << "after Skip all no question is asked";
    EXPECT_FALSE(tab.top()->isMoving());
    EXPECT_TRUE(exists(doc("Target/one.mp3")));
    EXPECT_TRUE(exists(doc("two.mp3")));
    EXPECT_EQ(tab.rows(), (Names{"Target", "three.mp3", "two.mp3"}));

    // A single failing file gets no "Skip all"; Cancel ends the move normally.
    tab.top()->actionDeselectAll();
    tab.select({"two.mp3"});
    openActions();
    ASSERT_TRUE(t::tap("Move"));
    ASSERT_TRUE(t::tapRow("Target"));
    ASSERT_TRUE(t::tap("Move here"));
    t::settle();
    auto alert = ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    Names titles;
    for (int i = 0; i < alert->numberOfButtons(); ++i) titles.push_back(alert->buttonTitleAtIndex(i));
    EXPECT_EQ(titles, (Names{"Cancel", "Skip"}));
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_FALSE(tab.top()->isMoving());
    EXPECT_EQ(tab.top()->backTaskCounter(), 0u);
    EXPECT_TRUE(exists(doc("two.mp3")));
}

} // namespace

namespace {

TEST_F(FolderEdit, ImportCopiesThePickedAlbumAssetsIntoTheFolder) {
    writeFile(doc("../tmp/take.mp4"), 2048);
    bool saved = false;
    sys::PhotoAlbum::sharedAlbum()->saveVideoAtPath(doc("../tmp/take.mp4"), [&](const ns::Error* e) { saved = !e; });
    ASSERT_TRUE(t::runUntil([&] { return saved; }));
    makeItem({"Album/old.mp3"});
    Tab tab;
    ASSERT_TRUE(t::tapRow("Album"));
    ASSERT_TRUE(t::tap("Edit"));
    openActions();
    ASSERT_TRUE(t::tap("Import"));
    ASSERT_TRUE(t::tapRow(sys::PhotoAlbum::sharedAlbum()->assets()[0].path.substr(
        sys::PhotoAlbum::sharedAlbum()->assets()[0].path.find_last_of('/') + 1)));
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::runUntil([] {
        auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(doc("Album"));
        return names.size() == 2 && !ui::Application::sharedApplication()->isIgnoringInteractionEvents();
    }, 20));
    idle();
    std::string imported;
    for (auto& n : ns::FileManager::defaultManager().contentsOfDirectoryAtPath(doc("Album")))
        if (n != "old.mp3") imported = n;
    ASSERT_FALSE(imported.empty());
    EXPECT_EQ(ns::strings::lowercase(ns::strings::pathExtension(imported)), "mp4");
    EXPECT_EQ(readFile(doc("Album/" + imported)).size(), 2048u);
    EXPECT_FALSE(tab.top()->view()->window() == nullptr);
}

} // namespace
