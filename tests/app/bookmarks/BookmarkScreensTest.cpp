// The bookmarks navigator, its lists and editors, used as a person would: rows
// are tapped, fields typed, rows dragged and swiped; what counts is the tree the
// navigator stores when it closes.
#include <gtest/gtest.h>

#include "bookmarks/AddBookmarkNavigationController.h"
#include "bookmarks/AddBookmarkViewController.h"
#include "bookmarks/Bookmark.h"
#include "bookmarks/Bookmarks.h"
#include "bookmarks/BookmarksDelegate.h"
#include "bookmarks/BookmarksNavigationController.h"
#include "bookmarks/BookmarksViewController.h"
#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/ChangeBookmarkViewController.h"
#include "bookmarks/ChangeFolderViewController.h"
#include "bookmarks/ChangeParentFolderViewController.h"
#include "bookmarks/ChangeTitleViewController.h"
#include "bookmarks/HistoryViewController.h"
#include "core/ZQAppNotifications.h"
#include "foundation/Clock.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

std::string nameOf(const ns::Ref<ns::Object>& item) {
    if (auto f = ns::cast<Folder>(item)) return "[" + f->name() + "]";
    if (auto b = ns::cast<Bookmark>(item)) return b->name();
    return "?";
}

std::vector<std::string> names(const Folder& folder) {
    std::vector<std::string> out;
    for (auto& item : folder.content()) out.push_back(nameOf(item));
    return out;
}

// What the user's archive holds now, as a fresh holder loads it.
ns::Ref<Bookmarks> stored() { return ns::make<Bookmarks>(std::string("Admin")); }

ns::Ref<Folder> folderNamed(const Folder& in, const std::string& name) {
    for (auto& item : in.content())
        if (auto f = ns::cast<Folder>(item); f && f->name() == name) return f;
    return nullptr;
}

// In editing mode: the row's delete control, then its confirmation.
bool deleteRow(const std::string& text) {
    auto cell = t::findRow(text);
    if (!cell || !cell->editingControl() || !t::tap(cell->editingControl())) return false;
    return cell->deleteConfirmationButton() && t::tap(cell->deleteConfirmationButton());
}

ns::Ref<ui::Image> solidImage() {
    auto ctx = ui::GraphicsContext::imageContext(ui::Size{16, 16}, true, 1);
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(ui::Rect(0, 0, 16, 16));
    return ctx->makeUIImage();
}

class Browser : public ui::ViewController, public BookmarksDelegate {
public:
    std::vector<std::string> chosen;
    void didSelectBookmarkWithUrl(const std::string& url) override { chosen.push_back(url); }
};

class BookmarkScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::setVirtual(true);
        setBrowserCurrentUserID("Admin");
        // Admin's tree: [Favorites] [History] News Mail [Work](Wiki) help.
        auto root = stored();
        auto work = ns::make<Folder>("Work");
        work->addObject(Bookmark::bookmarkWithName("Wiki", "http://wiki/"));
        root->addObject(work);
        root->addObject(Bookmark::bookmarkWithName("Mail", "http://mail/"));
        root->addObject(Bookmark::bookmarkWithName("News", "http://news/"));
        ASSERT_TRUE(root->save());
        window = t::showWindow(browser);
    }

    ns::Ref<BookmarksNavigationController> openBookmarks(bool hideOnBackground = false) {
        auto nav = BookmarksNavigationController::initWithRootViewController(browser);
        nav->setBookmarksDelegate(browser);
        nav->setHideOnBackground(hideOnBackground);
        t::settle();
        return nav;
    }
    ns::Ref<BookmarksViewController> list() { return ns::cast<BookmarksViewController>(t::visibleViewController()); }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        auto table = list()->tableView();
        for (int i = 0; i < table->numberOfRowsInSection(0); ++i)
            out.push_back(table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(i, 0))->textLabel()->text());
        return out;
    }
    bool closed() { return browser->presentedViewController() == nullptr; }

    ns::Ref<Browser> browser = ns::make<Browser>();
    ns::Ref<ui::Window> window;
};

} // namespace

TEST_F(BookmarkScreensTest, TheRootListsTheFixedFoldersFirstAndHelpLast) {
    openBookmarks();
    auto l = list();
    ASSERT_TRUE(l) << t::dumpScreen();
    EXPECT_EQ(l->title(), "Bookmarks");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Favorites", "History", "News", "Mail", "Work", "Application HELP/FAQ"}));
    auto cell = [&](int row) { return l->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(row, 0)); };
    EXPECT_EQ(cell(0)->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(cell(2)->accessoryType(), ui::TableViewCellAccessoryType::None);
    EXPECT_EQ(cell(5)->editingAccessoryType(), ui::TableViewCellAccessoryType::None);
    EXPECT_EQ(cell(2)->editingAccessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_FALSE(l->navigationControllerRef()->isToolbarHidden());
    for (int row = 0; row < 6; ++row) EXPECT_TRUE(cell(row)->imageView()->image()) << "row " << row << " has its icon";
}

TEST_F(BookmarkScreensTest, BeforeSystemSevenHistoryComesFirst) {
    ns::FileManager::defaultManager().removeItemAtPath(Bookmarks::browserFolder());
    ns::Singletons::resetAll();
    ui::Device::currentDevice()->setSystemVersion("6.1");
    setBrowserCurrentUserID("Admin");
    window = t::showWindow(browser);
    {
        auto root = stored();
        root->addObject(Bookmark::bookmarkWithName("Mail", "http://mail/"));
        ASSERT_TRUE(root->save());
    }
    openBookmarks();
    ASSERT_TRUE(list());
    EXPECT_EQ(rows(), (std::vector<std::string>{"History", "Mail", "Application HELP/FAQ"}));
}

TEST_F(BookmarkScreensTest, TappingABookmarkInAFolderOpensItAndClosesTheNavigator) {
    openBookmarks();
    ASSERT_TRUE(t::tapRow("Work"));
    ASSERT_EQ(list()->title(), "Work");
    EXPECT_EQ(rows(), std::vector<std::string>{"Wiki"});
    ASSERT_TRUE(t::tapRow("Wiki"));
    t::settle();
    EXPECT_EQ(browser->chosen, std::vector<std::string>{"http://wiki/"});
    EXPECT_TRUE(closed());
}

TEST_F(BookmarkScreensTest, TheHistoryFolderOpensTheHistoryScreen) {
    openBookmarks();
    ASSERT_TRUE(t::tapRow("History"));
    EXPECT_TRUE(ns::cast<HistoryViewController>(t::visibleViewController()));
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_TRUE(closed());
}

TEST_F(BookmarkScreensTest, EditingSwapsTheBarsAndLeavesTheFixedRowsAlone) {
    openBookmarks();
    auto l = list();
    ASSERT_TRUE(t::tap("Edit"));
    EXPECT_TRUE(l->tableView()->isEditing());
    EXPECT_EQ(l->navigationItem()->rightBarButtonItem(), nullptr);
    ASSERT_EQ(l->toolbarItems().size(), 3u);
    EXPECT_EQ(l->toolbarItems().front()->title(), "New folder");
    EXPECT_EQ(l->toolbarItems().back()->title(), "Done");
    auto table = l->tableView();
    for (int row : {0, 1, 5}) {
        auto ip = ns::IndexPath::indexPathForRow(row, 0);
        EXPECT_EQ(l->editingStyleForRowAtIndexPath(*table, ip), ui::TableViewCellEditingStyle::None) << row;
        EXPECT_FALSE(l->canMoveRowAtIndexPath(*table, ip)) << row;
        EXPECT_EQ(table->cellForRowAtIndexPath(ip)->selectionStyle(), ui::TableViewCellSelectionStyle::None);
    }
    // Tapping a fixed row while editing does nothing.
    ASSERT_TRUE(t::tapRow("History"));
    EXPECT_EQ(t::visibleViewController(), l);
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_FALSE(table->isEditing());
    EXPECT_EQ(l->navigationItem()->rightBarButtonItem(), l->closeButton());
    EXPECT_EQ(l->toolbarItems().size(), 2u);
}

TEST_F(BookmarkScreensTest, DraggedRowsLandBetweenTheFixedRowsAndAreStoredInOrder) {
    openBookmarks();
    auto l = list();
    ASSERT_TRUE(t::tap("Edit"));
    auto table = l->tableView();
    auto at = [](int row) { return ns::IndexPath::indexPathForRow(row, 0); };
    // Onto the favorites row: right behind the fixed folders.
    ASSERT_TRUE(table->userMovedRow(at(4), at(0)));
    EXPECT_EQ(names(*l->node()), (std::vector<std::string>{"[Favorites]", "[History]", "[Work]", "News", "Mail",
                                                           "Application HELP/FAQ"}));
    // Onto the help row: just above it.
    ASSERT_TRUE(table->userMovedRow(at(2), at(5)));
    EXPECT_EQ(names(*l->node()), (std::vector<std::string>{"[Favorites]", "[History]", "News", "Mail", "[Work]",
                                                           "Application HELP/FAQ"}));
    ASSERT_TRUE(table->userMovedRow(at(3), at(2)));
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_TRUE(closed());
    EXPECT_EQ(names(*stored()), (std::vector<std::string>{"[Favorites]", "[History]", "Mail", "News", "[Work]",
                                                           "Application HELP/FAQ"}));
}

TEST_F(BookmarkScreensTest, DeletingABookmarkDropsItsIconAtOnceAndAFolderGoesWithItsContent) {
    {
        auto root = stored();
        auto news = ns::cast<Bookmark>(root->objectAtIndex(2));
        ASSERT_TRUE(news->setFavicon(solidImage()));
        ASSERT_TRUE(root->save());
    }
    auto icon = stored()->objectAtIndex(2);
    const std::string iconPath = Bookmark::faviconFolder() + "/" + ns::cast<Bookmark>(icon)->faviconFileName();
    ASSERT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(iconPath));
    openBookmarks();
    ASSERT_TRUE(t::tap("Edit"));
    ASSERT_TRUE(deleteRow("News")) << t::dumpScreen();
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(iconPath));
    ASSERT_TRUE(deleteRow("Work"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Favorites", "History", "Mail", "Application HELP/FAQ"}));
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_EQ(names(*stored()), (std::vector<std::string>{"[Favorites]", "[History]", "Mail", "Application HELP/FAQ"}));
}

TEST_F(BookmarkScreensTest, ANewFolderIsCreatedOnlyWithAName) {
    openBookmarks();
    ASSERT_TRUE(t::tap("Edit"));
    ASSERT_TRUE(t::tap("New folder"));
    auto editor = ns::cast<ChangeFolderViewController>(t::visibleViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title(), "New folder");
    EXPECT_TRUE(editor->navigationControllerRef()->isToolbarHidden());
    ASSERT_TRUE(t::back());
    EXPECT_EQ(rows().size(), 6u) << "an empty name creates nothing";

    ASSERT_TRUE(t::tap("New folder"));
    editor = ns::cast<ChangeFolderViewController>(t::visibleViewController());
    ASSERT_TRUE(t::type(editor->nameCell()->textField(), "  Music \n"));
    EXPECT_EQ(t::visibleViewController(), list()) << "the return key closes the editor";
    EXPECT_EQ(rows(), (std::vector<std::string>{"Favorites", "History", "Music", "News", "Mail", "Work",
                                                "Application HELP/FAQ"}));
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::tap("Done"));
    auto root = stored();
    ASSERT_TRUE(folderNamed(*root, "Music"));
    EXPECT_EQ(nameOf(root->objectAtIndex(2)), "[Music]");
}

TEST_F(BookmarkScreensTest, TheBookmarkEditorRenamesMovesAndKeepsAnEmptiedAddress) {
    openBookmarks();
    ASSERT_TRUE(t::tap("Edit"));
    ASSERT_TRUE(t::tapRow("Mail"));
    auto editor = ns::cast<ChangeBookmarkViewController>(t::visibleViewController());
    ASSERT_TRUE(editor) << t::dumpScreen();
    EXPECT_EQ(editor->title(), "Edit Bookmark");
    EXPECT_EQ(editor->folderCell()->detailTextLabel()->text(), "Bookmarks");
    editor->nameCell()->textField()->setText("");
    ASSERT_TRUE(t::type(editor->nameCell()->textField(), "Post"));
    editor->urlCell()->textField()->setText("   ");

    // The chooser offers every folder but history; the current place is checked.
    ASSERT_TRUE(t::tapRow("Place"));
    auto chooser = ns::cast<ChangeParentFolderViewController>(t::visibleViewController());
    ASSERT_TRUE(chooser);
    std::vector<std::string> choices;
    for (auto& f : chooser->array()) choices.push_back(f->name());
    EXPECT_EQ(choices, (std::vector<std::string>{"Favorites", "Bookmarks", "Work"}));
    EXPECT_EQ(chooser->space(), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(chooser->selectedIndex(), 1u);
    ASSERT_TRUE(t::tapRow("Work"));
    t::settle();
    ASSERT_EQ(t::visibleViewController(), editor);
    EXPECT_EQ(editor->folderCell()->detailTextLabel()->text(), "Work");
    ASSERT_TRUE(t::back());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Favorites", "History", "News", "Work", "Application HELP/FAQ"}));
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::tap("Done"));
    auto work = folderNamed(*stored(), "Work");
    ASSERT_TRUE(work);
    ASSERT_EQ(names(*work), (std::vector<std::string>{"Wiki", "Post"}));
    EXPECT_EQ(ns::cast<Bookmark>(work->objectAtIndex(1))->url(), "http://mail/");
}

TEST_F(BookmarkScreensTest, TheFolderChooserLeavesOutTheMovedFolderAndMarksItsNewPlace) {
    {
        auto root = stored();
        auto work = folderNamed(*root, "Work");
        auto inner = ns::make<Folder>("Inner");
        work->addObject(inner);
        root->addObject(ns::make<Folder>("Play"));
        ASSERT_TRUE(root->save());
    }
    openBookmarks();
    ASSERT_TRUE(t::tap("Edit"));
    ASSERT_TRUE(t::tapRow("Work"));
    auto editor = ns::cast<ChangeFolderViewController>(t::visibleViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title(), "Edit Folder");
    ASSERT_TRUE(t::tapRow("Place"));
    auto chooser = ns::cast<ChangeParentFolderViewController>(t::visibleViewController());
    std::vector<std::string> choices;
    for (auto& f : chooser->array()) choices.push_back(f->name());
    EXPECT_EQ(choices, (std::vector<std::string>{"Favorites", "Bookmarks", "Play"}));
    ASSERT_TRUE(t::tapRow("Play"));
    t::settle();
    ASSERT_TRUE(t::back());
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::tap("Done"));
    auto root = stored();
    auto play = folderNamed(*root, "Play");
    ASSERT_TRUE(play);
    EXPECT_EQ(names(*play), std::vector<std::string>{"[Work]"});
    EXPECT_TRUE(play->isLastRootFolderForAddBookmark());
    EXPECT_EQ(root->lastRootFolderForAddBookmark(), play);

    // The next add-bookmark screen proposes that folder.
    AddBookmarkNavigationController::initWithRootViewController(browser, "Page", std::string("http://page/"));
    t::settle();
    auto add = ns::cast<AddBookmarkViewController>(t::visibleViewController());
    ASSERT_TRUE(add);
    EXPECT_EQ(add->folderCell()->detailTextLabel()->text(), "Play");
}

TEST_F(BookmarkScreensTest, AddingSavesANamedBookmarkAndCancelAddsNothing) {
    struct Case {
        const char* name;
        const char* url;
        const char* action;
        bool added;
    } cases[] = {
        {"Page", "http://page/", "Save", true},
        {"Page", "http://page/", "Cancel", false},
        {"Page", "", "Save", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.url);
        const auto before = stored()->count();
        AddBookmarkNavigationController::initWithRootViewController(browser, c.name, std::string(c.url));
        t::settle();
        auto add = ns::cast<AddBookmarkViewController>(t::visibleViewController());
        ASSERT_TRUE(add);
        EXPECT_EQ(add->title(), "Bookmark");
        EXPECT_EQ(add->folderCell()->detailTextLabel()->text(), "Bookmarks");
        EXPECT_TRUE(add->saveButton()->isEnabled());
        ASSERT_TRUE(t::tap(c.action));
        EXPECT_TRUE(closed());
        auto root = stored();
        ASSERT_EQ(root->count(), before + (c.added ? 1 : 0));
        if (!c.added) continue;
        auto added = ns::cast<Bookmark>(root->objectAtIndex(2));
        ASSERT_TRUE(added);
        EXPECT_EQ(added->name(), c.name);
        EXPECT_EQ(added->url(), *c.url ? c.url : "about:blank");
        root->removeObjectAtIndex(2);
        ASSERT_TRUE(root->save());
    }
}

TEST_F(BookmarkScreensTest, SaveFollowsTheTrimmedNameAndAChosenPlaceIsUsed) {
    AddBookmarkNavigationController::initWithRootViewController(browser, "Page", std::string("http://page/"));
    t::settle();
    auto add = ns::cast<AddBookmarkViewController>(t::visibleViewController());
    ASSERT_TRUE(add);
    auto field = add->nameCell()->textField();
    ASSERT_TRUE(field->isFirstResponder()) << "in portrait the name is edited in place";
    ASSERT_TRUE(t::deleteBackward(4));
    EXPECT_FALSE(add->saveButton()->isEnabled());
    ASSERT_TRUE(t::type("  "));
    EXPECT_FALSE(add->saveButton()->isEnabled());
    ASSERT_TRUE(t::type("Docs"));
    EXPECT_TRUE(add->saveButton()->isEnabled());
    ASSERT_TRUE(t::tapRow("Place"));
    ASSERT_TRUE(t::tapRow("Work"));
    t::settle();
    ASSERT_EQ(t::visibleViewController(), add);
    EXPECT_EQ(add->folderCell()->detailTextLabel()->text(), "Work");
    ASSERT_TRUE(t::tap("Save"));
    auto root = stored();
    auto work = folderNamed(*root, "Work");
    EXPECT_EQ(names(*work), (std::vector<std::string>{"Wiki", "Docs"}));
    EXPECT_EQ(root->lastRootFolderForAddBookmark(), work);
}

TEST_F(BookmarkScreensTest, EnteringTheBackgroundClosesTheNavigatorsWhenAsked) {
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide);
        auto nav = AddBookmarkNavigationController::initWithRootViewController(browser, "Late", std::string("http://late/"));
        nav->setHideOnBackground(hide);
        t::settle();
        ns::NotificationCenter::defaultCenter().post(didEnterBackgroundNotification);
        t::settle();
        EXPECT_EQ(closed(), hide);
        if (!hide) {
            ASSERT_TRUE(t::tap("Cancel"));
            continue;
        }
        EXPECT_EQ(nameOf(stored()->objectAtIndex(2)), "Late") << "a named bookmark is added";
    }
    openBookmarks(true);
    ASSERT_TRUE(t::tap("Edit"));
    ASSERT_TRUE(deleteRow("Mail"));
    ns::NotificationCenter::defaultCenter().post(didEnterBackgroundNotification);
    t::settle();
    EXPECT_TRUE(closed());
    EXPECT_FALSE(folderNamed(*stored(), "Mail"));
    auto kept = names(*stored());
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "Mail"), 0);
}

TEST_F(BookmarkScreensTest, InLandscapeTheRowsOpenTheTitleEditor) {
    openBookmarks();
    ASSERT_TRUE(t::tap("Edit"));
    ASSERT_TRUE(t::tapRow("News"));
    auto editor = ns::cast<ChangeBookmarkViewController>(t::visibleViewController());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    EXPECT_FALSE(editor->urlCell()->textField()->isEnabled());
    EXPECT_EQ(editor->urlCell()->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    ASSERT_TRUE(t::tapRow(editor->tableView(), ns::IndexPath::indexPathForRow(1, 0)));
    auto title = ns::cast<ChangeTitleViewController>(t::visibleViewController());
    ASSERT_TRUE(title) << t::dumpScreen();
    EXPECT_EQ(title->title(), "Edit Address");
    EXPECT_EQ(title->cell()->textField()->text(), "http://news/");
    title->cell()->textField()->setText("");
    ASSERT_TRUE(t::type("http://daily/"));
    ASSERT_TRUE(t::back());
    t::settle();
    ASSERT_EQ(t::visibleViewController(), editor);
    EXPECT_EQ(editor->urlCell()->textField()->text(), "http://daily/");
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::Portrait));
    EXPECT_TRUE(editor->urlCell()->textField()->isEnabled());
    ASSERT_TRUE(t::back());
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(t::tap("Done"));
    bool found = false;
    auto root = stored();
    for (auto& item : root->content())
        if (auto b = ns::cast<Bookmark>(item); b && b->name() == "News") found = b->url() == "http://daily/";
    EXPECT_TRUE(found);
}
