// The library-wide search: what it finds of each kind, its section order per
// host, the add mode, what a tap opens or plays, and the editing side: checks
// and the toolbar they enable, deletion, renaming, the tag editor's list, and
// the shadow over a focused empty search field.
#include <functional>

#include "LibraryScreensFixture.h"
#include "libraryui/ZeltoMediaAlbumsViewController.h"
#include "foundation/Strings.h"
#include "libraryui/ZeltoMediaGlobalSearchController.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "medialibrary/ZeltoMediaTagEditorServices.h"
#include "uikit/Toolbar.h"

using namespace librarytest;
using GS = ZeltoMediaGlobalSearchController;

namespace {

ns::Ref<ZeltoMediaItem> track(const std::string& title, const std::string& album, const std::string& singer,
                              const std::string& file = "") {
    fixtures::ItemFile f{.path = "Music/" + (file.empty() ? title : file) + ".mp3", .album = album, .artist = singer};
    if (!title.empty()) f.title = title;
    return fixtures::makeItem(f);
}

std::vector<std::string> names(const GS::Objects& objects) {
    std::vector<std::string> out;
    for (auto& o : objects) {
        if (auto i = ns::cast<ZeltoMediaItem>(o)) out.push_back(i->normalizedTitle());
        else if (auto g = ns::cast<ZeltoMediaGroupingObject>(o)) out.push_back(g->normalizedTitle());
        else if (auto p = ns::cast<ZeltoMediaPlaylist>(o)) out.push_back(p->title());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct FakeEditor : ZeltoMediaTagEditor {
    std::vector<ns::Ref<ns::Object>> objects;
    ns::Ref<ns::Object> current;
    ns::Weak<ZeltoMediaTagEditorDelegate> delegate;
    ns::Ref<ui::ViewController> screen = ns::make<ui::ViewController>();
    bool done = false;
    void setCurrentItem(const ns::Ref<ns::Object>& o) override { current = o, objects = {o}; }
    void setMultiItems(const std::vector<ns::Ref<ns::Object>>& o) override { objects = o, current = o.front(); }
    ns::Ref<ns::Object> currentItem() const override { return current; }
    void setDelegate(const ns::Weak<ZeltoMediaTagEditorDelegate>& d) override { delegate = d; }
    void reload() override {}
    bool doneClicked() const override { return done; }
    bool modified() const override { return false; }
    ns::Ref<ui::ViewController> editorViewController() override { return screen; }
};

} // namespace

class GlobalSearch : public LibraryScreens {
protected:
    // What the Files section shows for a filter, from every item of the library in
    // display-title order, by file name.
    GS::Objects expectedFiles(const std::string& f) {
        std::vector<ns::Ref<ZeltoMediaItem>> all;
        for (auto& i : engine->items())
            if ((i->isAudio() || i->isVideo()) && !i->isItemLocatedInSystemFolder()) all.push_back(i);
        auto name = [](const ns::Ref<ZeltoMediaItem>& i) { return ns::strings::lastPathComponent(i->relativePath()); };
        std::stable_sort(all.begin(), all.end(), [&](auto& a, auto& b) {
            return ns::strings::caseInsensitiveSortKey(name(a)) < ns::strings::caseInsensitiveSortKey(name(b));
        });
        GS::Objects out;
        for (auto& i : all)
            if (ns::strings::contains(name(i), f, ns::CaseInsensitiveSearch) && !i->isIPOD()) out.push_back(i);
        return out;
    }
    // A search on a plain table of its own, in the given layout.
    ns::Ref<GS> search(const std::string& filter, const ns::Ref<ZeltoMediaPlaylist>& target = nullptr, bool edit = false) {
        table = ns::make<ui::TableView>(ui::Rect(0, 0, 320, 480));
        auto s = GS::make();
        s->setManagedTableView(table);
        s->setTargetPlaylist(target);
        s->setEditMode(edit);
        if (edit) {
            toolbar = ns::make<ui::Toolbar>(ui::Rect(0, 0, 320, 44));
            auto flex = [] { return ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FlexibleSpace); };
            toolbar->setItems({ui::BarButtonItem::withTitle("Delete", ui::BarButtonItemStyle::Bordered), flex(),
                               ui::BarButtonItem::withTitle("Edit Tag", ui::BarButtonItemStyle::Bordered), flex(),
                               ui::BarButtonItem::withTitle("Add To Playlist", ui::BarButtonItemStyle::Bordered)});
            s->setEditModeToolbar(toolbar);
        }
        s->setFilter(filter);
        return s;
    }
    // Checks the row of that kind whose object has the title.
    void check(GS& s, GS::Kind kind, const std::string& title) {
        auto& list = s.results(kind);
        for (std::size_t r = 0; r < list.size(); ++r) {
            GS::Objects one{list[r]};
            if (names(one) == std::vector<std::string>{title}) {
                s.didSelectRowAtIndexPath(*table, ns::IndexPath::indexPathForRow(int(r), s.sectionIndex(kind)));
                return;
            }
        }
        ADD_FAILURE() << "no row " << title;
    }
    std::vector<bool> buttons() const {
        auto items = toolbar->items();
        return {items[0]->isEnabled(), items[2]->isEnabled(), items[4]->isEnabled()};
    }
    ns::Ref<ui::TableView> table;
    ns::Ref<ui::Toolbar> toolbar;
};

TEST_F(GlobalSearch, FindsEveryKindByItsOwnRules) {
    track("Cab Ride", "Road", "Zed");
    track("Quiet", "Slab Album", "Nobody");
    track("Loud", "Other", "Abbot");
    track("", "Unknown Songs Abode", "Nobody", "untitled"); // no title: found through its album
    video("Abacus clip");
    fixtures::makeItem({.path = "Video/nameless.mp4", .type = ZeltoMediaItem::kVideo});
    standardPlaylist("Fab Four");
    auto s = search("ab");
    auto songs = names(s->results(GS::Songs));
    ASSERT_EQ(songs.size(), 4u) << "the untitled song through its album";
    EXPECT_EQ(std::vector<std::string>(songs.begin(), songs.begin() + 3), (std::vector<std::string>{"Cab Ride", "Loud", "Quiet"}));
    EXPECT_EQ(names(s->results(GS::Albums)), (std::vector<std::string>{"Other", "Slab Album", "Unknown Songs Abode"}))
        << "Other through its performer Abbot";
    EXPECT_EQ(names(s->results(GS::Singers)), (std::vector<std::string>{"Abbot"}));
    EXPECT_EQ(names(s->results(GS::Videos)), (std::vector<std::string>{"Abacus clip"})) << "an untitled video is never found";
    EXPECT_EQ(names(s->results(GS::Playlists)), (std::vector<std::string>{"Fab Four"}));
    EXPECT_EQ(names(s->results(GS::Files)), (std::vector<std::string>{"Abacus clip", "Cab Ride"})) << "by file name";
    // Section headers count their rows; an empty section has none.
    EXPECT_EQ(s->titleForHeaderInSection(*table, s->sectionIndex(GS::Singers)), "Artists (results: 1)");
    auto none = search("zzz");
    EXPECT_EQ(none->titleForHeaderInSection(*table, 0), std::nullopt);
}

// The files found are the songs and videos whose file names hold the text as a
// case-insensitive search finds it, ASCII or not, ordered by name with equal
// names in display-title order; the songs found are those whose title, album
// or performer holds it, in the songs list's order.
TEST_F(GlobalSearch, FilesComeByNameEqualNamesByTitleAndEveryKindMatchesAsTheCaseInsensitiveSearch) {
    track("zulu", "Road", "Zed", "A/same");
    track("Alpha", "Road", "Zed", "B/same");
    track("mike", "Road", "Zed", "C/same");
    track("\u00c9clair", "Stra\u00dfe", "\u00d6konom", "\u00e9clair");
    track("STRASSE", "Other", "Abbot", "strasse");
    video("Same clip");
    auto has = [](const std::string& text, const std::string& f) {
        return ns::strings::contains(text, f, ns::CaseInsensitiveSearch);
    };
    auto files = [&](const std::string& f) { return expectedFiles(f); };
    auto songs = [&](const std::string& f) {
        GS::Objects out;
        for (auto& i : engine->audioItems()) {
            auto a = i->album();
            auto s = i->singer();
            if ((!i->isTitleUnknown() && has(i->normalizedTitle(), f)) ||
                (a && !a->isTitleUnknown() && has(a->normalizedTitle(), f)) ||
                (s && !s->isTitleUnknown() && has(s->normalizedTitle(), f)))
                out.push_back(i);
        }
        return out;
    };
    for (const char* f : {"same", "SAME", "a", "\u00e9cl", "\u00c9CL", "\u00df", "ss", "\u00f6", "e"}) {
        SCOPED_TRACE(f);
        auto s = search(f);
        EXPECT_EQ(s->results(GS::Files), files(f));
        EXPECT_EQ(s->results(GS::Songs), songs(f));
    }
    auto same = search("same")->results(GS::Files);
    ASSERT_EQ(same.size(), 4u);
    EXPECT_EQ(names(GS::Objects(same.begin(), same.begin() + 1)), (std::vector<std::string>{"Same clip"}));
    std::vector<std::string> titles;
    for (auto it = same.begin() + 1; it != same.end(); ++it) titles.push_back(ns::cast<ZeltoMediaItem>(*it)->normalizedTitle());
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "mike", "zulu"}));
}

// Equal file names with equal titles keep the library's order, a song beside a
// video too; the Files section follows unsaved titles, items and removals and
// leaves out the files of system folders at any depth.
TEST_F(GlobalSearch, FilesWithEqualNamesAndTitlesKeepTheLibraryOrderThroughUnsavedChanges) {
    auto ctx = engine->managedObjectContext();
    track("zulu", "Road", "Zed", "A/same");
    fixtures::makeItem({.path = "Video/same.mp3", .type = ZeltoMediaItem::kVideo, .title = "Zulu"});
    auto second = track("zulu", "Road", "Zed", "B/same");
    track("Zulu", "Road", "Zed", "Locked/Deep/same");
    track("\u00e9t\u00e9", "Road", "Zed", "C/same");
    fixtures::makeItem({.path = "Video/\u00c9t\u00e9/same.mp3", .type = ZeltoMediaItem::kVideo, .title = "\u00c9T\u00c9"});
    ZeltoMediaFolder::folderForPath(fixtures::doc("Music/Locked"))->setIsSystem(true);
    engine->save();
    ns::Ref<ZeltoMediaItem> added;
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"saved", [] {}},
        {"a title changed, unsaved", [&] { second->setTitle("Alpha"); }},
        {"a new song, unsaved",
         [&] {
             added = ZeltoMediaItem::createForPath(ctx, fixtures::doc("Music/D/same.mp3"), ZeltoMediaItem::kAudio,
                                                   [](ZeltoMediaItem& i) { i.setSafeTitle(std::string("zulu")); }, false);
         }},
        {"a song removed, unsaved", [&] { ctx->deleteObject(second); }},
        {"saved again", [&] { engine->save(); }},
        {"a system folder opened", [&] { ZeltoMediaFolder::folderForPath(fixtures::doc("Music/Locked"))->setIsSystem(false); }},
    };
    for (auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        for (const char* f : {"same", "SAME"}) EXPECT_EQ(search(f)->results(GS::Files), expectedFiles(f)) << f;
    }
    EXPECT_EQ(search("same")->results(GS::Files).size(), 6u);
}

TEST_F(GlobalSearch, BlanksAreTrimmedAndTheSameTextAgainDoesNotSearchAgain) {
    track("one", "A", "B");
    auto s = search("  \t ");
    EXPECT_EQ(s->filter(), std::string());
    EXPECT_EQ(s->results(GS::Songs).size(), 1u) << "an empty filter leaves the candidates unfiltered";
    s->setFilter("one");
    ASSERT_EQ(s->results(GS::Songs).size(), 1u);
    track("one more", "A", "B");
    s->setFilter(" one ");
    EXPECT_EQ(s->results(GS::Songs).size(), 1u) << "the same trimmed text keeps the results";
    // The library's notifications refresh once, on the next turn.
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaEngineItemsListUpdatedNotification, ns::Value(engine));
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaEngineAlbumsListUpdatedNotification, ns::Value(engine));
    EXPECT_EQ(s->results(GS::Songs).size(), 1u);
    T::settle();
    EXPECT_EQ(s->results(GS::Songs).size(), 2u);
}

TEST_F(GlobalSearch, KeystrokesFilterKeptListsThatFollowEveryChangeOfTheLibrary) {
    auto cab = track("Cab Ride", "Road", "Zed", "cab");
    track("Slab", "Other", "Abbot", "slab");
    auto s = search("ab");
    ASSERT_EQ(names(s->results(GS::Songs)), (std::vector<std::string>{"Cab Ride", "Slab"}));
    EXPECT_EQ(names(s->results(GS::Files)), (std::vector<std::string>{"Cab Ride", "Slab"}));
    // No notification in between: the next keystroke still sees a rename, a new
    // song and a removal made since the last one.
    cab->beginUpdate();
    cab->setTitle("Taxi Ride");
    cab->endUpdate();
    track("Fable", "Road", "Zed", "fable");
    s->setFilter("a");
    EXPECT_EQ(names(s->results(GS::Songs)), (std::vector<std::string>{"Fable", "Slab", "Taxi Ride"}));
    s->setFilter("ab");
    EXPECT_EQ(names(s->results(GS::Songs)), (std::vector<std::string>{"Fable", "Slab"})) << "the old title no longer matches";
    EXPECT_EQ(names(s->results(GS::Files)), (std::vector<std::string>{"Fable", "Slab", "Taxi Ride"}))
        << "files by their unchanged names";
    engine->managedObjectContext()->deleteObject(cab);
    s->setFilter("a");
    EXPECT_EQ(names(s->results(GS::Songs)), (std::vector<std::string>{"Fable", "Slab"}));
}

TEST_F(GlobalSearch, TheHostsFirstSectionTypeOrdersTheSections) {
    struct Case {
        int type;
        std::vector<GS::Kind> order;
    } cases[] = {
        {0, {GS::Singers, GS::Albums, GS::Songs, GS::Playlists, GS::Files, GS::Videos}},
        {1, {GS::Albums, GS::Singers, GS::Songs, GS::Playlists, GS::Files, GS::Videos}},
        {2, {GS::Songs, GS::Singers, GS::Albums, GS::Playlists, GS::Files, GS::Videos}},
        {3, {GS::Playlists, GS::Singers, GS::Albums, GS::Songs, GS::Files, GS::Videos}},
        {4, {GS::Files, GS::Singers, GS::Albums, GS::Songs, GS::Playlists, GS::Videos}},
        {7, {GS::Singers, GS::Albums, GS::Songs, GS::Playlists, GS::Files, GS::Videos}},
    };
    for (auto& c : cases) {
        auto s = search("x");
        s->setFirstSectionType(c.type);
        for (int section = 0; section < 6; ++section)
            EXPECT_EQ(s->sectionIndex(c.order[section]), section) << "type " << c.type << " section " << section;
    }
}

TEST_F(GlobalSearch, AVideoTargetFindsOnlyVideosAndAMixedOneNothing) {
    track("clip song", "clip album", "clip singer");
    video("clip");
    standardPlaylist("clip videos", "video");
    standardPlaylist("clip songs", "audio");
    auto videoTarget = standardPlaylist("target", "video");
    auto s = search("clip", videoTarget);
    EXPECT_TRUE(s->results(GS::Songs).empty());
    EXPECT_TRUE(s->results(GS::Singers).empty());
    EXPECT_TRUE(s->results(GS::Albums).empty());
    EXPECT_EQ(names(s->results(GS::Videos)), (std::vector<std::string>{"clip"}));
    EXPECT_EQ(names(s->results(GS::Playlists)), (std::vector<std::string>{"clip videos"}));
    EXPECT_EQ(names(s->results(GS::Files)), (std::vector<std::string>{"clip"}));
    auto mixed = search("clip", standardPlaylist("mixed", "mixed"));
    for (int k = 0; k < GS::KindCount; ++k) EXPECT_TRUE(mixed->results(GS::Kind(k)).empty()) << k;
}

TEST_F(GlobalSearch, TheIpodFilterOfTheAddModeEmptiesTheFiles) {
    track("tune", "A", "B");
    fixtures::makeIpodSong("tune from the device", "A", "B");
    engine->setIncludeItemsFromIpodLibrary(true);
    ZeltoMediaListController::setAddModeFilter(1);
    auto s = search("tune", standardPlaylist("target"));
    EXPECT_TRUE(s->results(GS::Files).empty());
    EXPECT_EQ(names(s->results(GS::Songs)), (std::vector<std::string>{"tune from the device"}));
    ZeltoMediaListController::setAddModeFilter(2);
    s->update();
    EXPECT_EQ(names(s->results(GS::Songs)), (std::vector<std::string>{"tune"}));
    ZeltoMediaListController::setAddModeFilter(0);
}

TEST_F(GlobalSearch, TheSongsScreenHandsItsSearchOverAndASongTapAddsAnotherCopy) {
    auto tune = track("tune", "A", "B");
    auto target = standardPlaylist("target", "audio", {tune, tune});
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    screen->setTargetPlaylist(target);
    show(screen);
    screen->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), "tun"));
    auto s = screen->globalSearchController();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->firstSectionType(), 2);
    EXPECT_EQ(screen->tableView()->tableFooterView(), nullptr);
    auto row = ns::IndexPath::indexPathForRow(0, s->sectionIndex(GS::Songs));
    auto cell = ns::cast<ZeltoMediaIpodItemTableViewCell>(screen->tableView()->cellForRowAtIndexPath(row));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->countLabel()->text(), "x2");
    EXPECT_TRUE(cell->textLabel()->textColor()->isEqual(ui::Color::grayColor()));
    ASSERT_TRUE(T::tapRow(screen->tableView(), row));
    EXPECT_EQ(target->items().size(), 3u);
    cell = ns::cast<ZeltoMediaIpodItemTableViewCell>(screen->tableView()->cellForRowAtIndexPath(row));
    EXPECT_EQ(cell->countLabel()->text(), "x3");
    // Emptying the text gives the table back.
    T::deleteBackward(3);
    EXPECT_FALSE(screen->globalSearchController());
    EXPECT_EQ(screen->tableView()->dataSource(), static_cast<ui::TableViewDataSource*>(screen.get()));
}

TEST_F(GlobalSearch, APerformerOpensItsOnlyAlbumOrItsAlbumList) {
    track("x1", "Lone", "Single Minded");
    track("y1", "First", "Twice Around");
    track("y2", "Second", "Twice Around");
    auto screen = ns::make<ZeltoMediaArtistsViewController>();
    auto nav = show(screen);
    screen->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), "single"));
    auto s = screen->globalSearchController();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sectionIndex(GS::Singers), 0) << "the artists screen shows performers first";
    ASSERT_TRUE(T::tapRow(screen->tableView(), ns::IndexPath::indexPathForRow(0, 0)));
    T::settle();
    auto items = ns::cast<ZeltoMediaItemsViewController>(nav->topViewController());
    ASSERT_TRUE(items);
    EXPECT_EQ(items->album()->title(), "Lone");
    T::back();
    T::settle();
    screen->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), ""));
    T::deleteBackward(6);
    T::type("twice");
    ASSERT_EQ(screen->searchString(), "twice");
    ASSERT_TRUE(T::tapRow(screen->tableView(), ns::IndexPath::indexPathForRow(0, 0)));
    T::settle();
    auto albums = ns::cast<ZeltoMediaAlbumsViewController>(nav->topViewController());
    ASSERT_TRUE(albums);
    ASSERT_TRUE(albums->singer());
    EXPECT_EQ(albums->singer()->title(), "Twice Around");
}

TEST_F(GlobalSearch, ASongTapPlaysItsAlbumFromThatSong) {
    track("first", "Shared", "Band");
    track("second", "Shared", "Band");
    track("elsewhere", "Other", "Band");
    auto screen = ns::make<ZeltoMediaAlbumsViewController>();
    show(screen);
    screen->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), "second"));
    auto s = screen->globalSearchController();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sectionIndex(GS::Albums), 0);
    ASSERT_TRUE(T::tapRow(screen->tableView(), ns::IndexPath::indexPathForRow(0, s->sectionIndex(GS::Songs))));
    T::settle();
    EXPECT_EQ(titles(controller->items()), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(controller->currentItem()->title(), "second");
    EXPECT_TRUE(controller->isPlaying());
}

// --- editing ---

TEST_F(GlobalSearch, TheChecksEnableTheToolbarByKind) {
    track("m song", "m album", "m singer");
    video("m video");
    fixtures::makeIpodSong("m device", "m device album", "m device singer");
    engine->setIncludeItemsFromIpodLibrary(true);
    standardPlaylist("m mixed", "mixed");
    struct Case {
        std::vector<std::pair<GS::Kind, std::string>> checks;
        std::vector<bool> enabled; // Delete, Edit Tag, Add To Playlist
        bool selectAll;
    } cases[] = {
        {{{GS::Files, "m video"}}, {true, false, true}, false},
        {{{GS::Songs, "m song"}, {GS::Videos, "m video"}}, {true, false, false}, true},
        {{{GS::Singers, "m singer"}, {GS::Singers, "m device singer"}}, {true, true, true}, true},
        {{{GS::Singers, "m device singer"}}, {false, false, true}, true},
        {{{GS::Playlists, "m mixed"}}, {false, false, false}, false},
    };
    for (auto& c : cases) {
        auto s = search("m ", nullptr, true);
        for (auto& [kind, title] : c.checks) check(*s, kind, title);
        EXPECT_EQ(buttons(), c.enabled) << c.checks.front().second;
    }
}

TEST_F(GlobalSearch, SelectAllFromTheListChecksTheSearchRowsAndDeselectAllClearsThem) {
    track("q one", "q", "q singer");
    track("q two", "q", "q singer");
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    screen->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), "q"));
    T::pressReturn();
    ASSERT_TRUE(T::tap("Edit"));
    T::settle();
    auto s = screen->globalSearchController();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->editMode());
    ASSERT_TRUE(T::tap("Select All"));
    EXPECT_EQ(s->currentlySelectedMultiItems().size(), 6u) << "a performer, an album, two songs, two files";
    EXPECT_EQ(s->currentlySelectedMediaItems().size(), 2u) << "each song once";
    EXPECT_TRUE(screen->addToPlaylistBarButtonItem()->isEnabled());
    ASSERT_TRUE(T::tap("Deselect All"));
    EXPECT_TRUE(s->currentlySelectedMultiItems().empty());
    EXPECT_FALSE(screen->deleteBarButtonItem()->isEnabled());
}

TEST_F(GlobalSearch, DeletingACheckedDeviceSongAndAFileDeletesOnlyTheFile) {
    auto file = track("d file", "d", "d singer");
    std::string path = file->path();
    fixtures::makeIpodSong("d device", "d device album", "d device singer");
    engine->setIncludeItemsFromIpodLibrary(true);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    screen->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), "d "));
    T::pressReturn();
    ASSERT_TRUE(T::tap("Edit"));
    T::settle();
    auto s = screen->globalSearchController();
    ASSERT_TRUE(s);
    table = screen->tableView();
    check(*s, GS::Songs, "d device");
    check(*s, GS::Files, "d file");
    EXPECT_TRUE(screen->deleteBarButtonItem()->isEnabled());
    ASSERT_TRUE(T::tap("Delete"));
    EXPECT_FALSE(screen->deleteBarButtonItem()->isEnabled()) << "the toolbar waits for the answer";
    ASSERT_TRUE(T::tap("Delete")) << "the sheet's destructive button";
    T::settle();
    EXPECT_FALSE(fixtures::exists(path));
    EXPECT_EQ(names(s->results(GS::Songs)), (std::vector<std::string>{"d device"}));
}

TEST_F(GlobalSearch, SwipeDeletionAndRenamingSkipDeviceSongs) {
    track("r song", "r album", "r singer");
    fixtures::makeIpodSong("r device", "r album 2", "r singer 2");
    engine->setIncludeItemsFromIpodLibrary(true);
    auto s = search("r ");
    auto styleOf = [&](GS::Kind kind, int row) {
        return s->editingStyleForRowAtIndexPath(*table, ns::IndexPath::indexPathForRow(row, s->sectionIndex(kind)));
    };
    for (int r = 0; r < int(s->results(GS::Songs).size()); ++r) {
        auto i = ns::cast<ZeltoMediaItem>(s->results(GS::Songs)[r]);
        EXPECT_EQ(styleOf(GS::Songs, r), i->isIPOD() ? ui::TableViewCellEditingStyle::None : ui::TableViewCellEditingStyle::Delete);
    }
    auto withTarget = search("r ", standardPlaylist("target"));
    EXPECT_EQ(withTarget->editingStyleForRowAtIndexPath(*table, ns::IndexPath::indexPathForRow(0, withTarget->sectionIndex(GS::Songs))),
              ui::TableViewCellEditingStyle::None);
    // Renaming a performer in place merges nothing and saves.
    auto cell = ns::make<ZeltoMediaEditableTableViewCell>(ui::TableViewCellStyle::Subtitle, "x");
    for (int r = 0; r < int(s->results(GS::Singers).size()); ++r) {
        auto singer = ns::cast<ZeltoMediaSinger>(s->results(GS::Singers)[r]);
        if (singer->title() != "r singer") continue;
        cell->setIndexPath(ns::IndexPath::indexPathForRow(r, s->sectionIndex(GS::Singers)));
        EXPECT_TRUE(s->editableTableViewCellCanStartEditing(*cell));
        s->editableTableViewCellDidChangeText(*cell, "renamed singer");
        EXPECT_EQ(singer->title(), "renamed singer");
    }
}

TEST_F(GlobalSearch, TheTagEditorStepsThroughTheCheckedObjectsAndDoneClearsTheChecks) {
    std::shared_ptr<FakeEditor> last;
    ZeltoMediaTagEditorServices::install([&] {
        last = std::make_shared<FakeEditor>();
        return last;
    });
    for (auto t : {"t a", "t b", "t c"}) track(t, "t album", "t singer");
    auto window = show(ns::make<ui::ViewController>());
    auto s = search("t ", nullptr, true);
    s->setNavigationController(window);
    for (auto t : {"t a", "t b", "t c"}) check(*s, GS::Songs, t);
    s->editItems();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->objects.size(), 3u);
    EXPECT_EQ(s->tagEditorCanQueryNext(*last), true);
    last->current = s->tagItems().back();
    EXPECT_EQ(s->tagEditorQueryNext(*last), s->tagItems().front());
    last->current = s->tagItems().front();
    EXPECT_EQ(s->tagEditorQueryPrevious(*last), s->tagItems().back());
    last->done = true;
    s->tagEditorDidClose(*last);
    EXPECT_TRUE(s->currentlySelectedMultiItems().empty());
    ZeltoMediaTagEditorServices::install(nullptr);
}

TEST_F(GlobalSearch, TheShadowIsLaidOnceAndRemovedOnlyWhenThere) {
    auto host = ns::make<ui::View>(ui::Rect(0, 0, 320, 480));
    auto t = ns::make<ui::TableView>(ui::Rect(0, 0, 320, 480));
    t->setTableHeaderView(ns::make<ui::SearchBar>(ui::Rect(0, 0, 320, 44)));
    host->addSubview(t);
    GS::removeSearchShadow(t);
    EXPECT_EQ(host->subviews().size(), 1u);
    std::size_t own = t->gestureRecognizers().size();
    GS::appleSearchShadow(t);
    GS::appleSearchShadow(t);
    EXPECT_EQ(host->subviews().size(), 2u);
    auto shadow = host->viewWithTag(GS::kShadowTag);
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->frame(), ui::Rect(0, 44, 320, 436));
    EXPECT_EQ(t->gestureRecognizers().size(), own + 1) << "the pan that holds the table still";
    GS::removeSearchShadow(t);
    T::settle();
    EXPECT_EQ(host->subviews().size(), 1u);
    EXPECT_EQ(t->gestureRecognizers().size(), own);
}
