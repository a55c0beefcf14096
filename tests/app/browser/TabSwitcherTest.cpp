// The tab switchers without a browser: the paged strip, the page-view pool, the
// iPhone strip of tabs and the iPad grid, on the tab store in the test container.
#include <gtest/gtest.h>

#include "browser/CustomWebView.h"
#include "browser/TDMultiPageView.h"
#include "browser/TDObjectManager.h"
#include "browser/TDiPadPageControllerView.h"
#include "browser/TDiPhonePageControllerView.h"
#include "foundation/UserDefaults.h"
#include "uikit/Application.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Device.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;

// --- the strip ---

struct Pages : TDMultiPageViewDataSource, TDMultiPageViewDelegate {
    std::size_t count = 0;
    int asked = 0;
    int changed = 0;
    int ended = 0;
    std::size_t numberOfPagesInMultiPageView(TDMultiPageView&) override { return count; }
    ns::Ref<ui::View> viewForItemAtIndex(TDMultiPageView&, std::size_t index, const ns::Ref<ui::View>& reuse) override {
        ++asked;
        auto v = reuse ? reuse : ns::make<ui::View>();
        v->setTag(int(index) + 1);
        return v;
    }
    ui::Size multiPageViewPageSize(TDMultiPageView&) override { return {200, 300}; }
    ui::Float multiPageViewHalfPageInterval(TDMultiPageView&) override { return 10; }
    void multiPageViewCurrentPageIndexDidChanged(TDMultiPageView&) override { ++changed; }
    void multiPageViewDidEndScrollingAnimation(TDMultiPageView&) override { ++ended; }
};

struct StripTest : ::testing::Test {
    Pages pages;
    ns::Ref<TDMultiPageView> strip = ns::make<TDMultiPageView>(ui::Rect(0, 0, 320, 300));
    void show(std::size_t n) {
        pages.count = n;
        strip->setDataSource(&pages);
        strip->setDelegate(&pages);
        strip->reloadData();
    }
    std::vector<int> liveTags() {
        std::vector<int> out;
        for (std::size_t i = 0; i < 10; ++i)
            if (auto v = strip->itemViewAtIndex(i)) out.push_back(v->tag());
        return out;
    }
    ui::Float alphaOf(std::size_t i) { return strip->itemViewAtIndex(i)->alpha(); }
};

TEST_F(StripTest, KeepsTheCentredPageAndItsNeighboursAlive) {
    show(0);
    strip->layoutIfNeeded();
    strip->showPageAtIndex(0);
    EXPECT_EQ(pages.asked, 0) << "no pages: nothing is asked for";

    show(5);
    EXPECT_EQ(strip->scrollView()->frame(), ui::Rect(50, 0, 220, 300));
    EXPECT_EQ(strip->scrollView()->contentSize(), ui::Size(1100, 300));
    EXPECT_EQ(liveTags(), (std::vector<int>{1, 2}));
    EXPECT_EQ(alphaOf(0), 1);
    EXPECT_FLOAT_EQ(alphaOf(1), 0.2f);
    // An index past the end shows the last page and its left neighbour.
    strip->showPageAtIndex(7);
    EXPECT_EQ(liveTags(), (std::vector<int>{4, 5}));
    // Scrolling moves the window and tells the delegate once per page.
    strip->scrollView()->setContentOffset(ui::Point(220 * 2, 0));
    EXPECT_EQ(strip->currentPage(), 2u);
    EXPECT_EQ(pages.changed, 1);
    EXPECT_EQ(liveTags(), (std::vector<int>{2, 3, 4}));
    // Half way between two pages both are half faded.
    strip->scrollView()->setContentOffset(ui::Point(220 * 2 + 55, 0));
    EXPECT_FLOAT_EQ(alphaOf(2), 0.75f);
    EXPECT_FLOAT_EQ(alphaOf(3), 0.25f);
    // A bounce past either end changes nothing.
    strip->scrollView()->setContentOffset(ui::Point(-30, 0));
    EXPECT_EQ(strip->currentPage(), 2u);
    EXPECT_FLOAT_EQ(alphaOf(2), 0.75f);
}

TEST_F(StripTest, RemovingPages) {
    // The only page is refilled in place.
    show(1);
    auto only = strip->itemViewAtIndex(0);
    strip->removeAnimatedPageAtIndex(0);
    EXPECT_EQ(strip->itemViewAtIndex(0), only);
    EXPECT_EQ(pages.asked, 2);

    // The last of three: the strip scrolls back, and only then does the content shrink.
    show(3);
    strip->showPageAtIndexWithAnimation(2, false);
    pages.count = 2;
    strip->removeAnimatedPageAtIndex(2);
    EXPECT_TRUE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
    EXPECT_EQ(strip->scrollView()->contentSize().width, 660);
    EXPECT_EQ(strip->currentPage(), 1u);
    t::settle();
    EXPECT_EQ(strip->scrollView()->contentSize().width, 440);
    EXPECT_FALSE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
    EXPECT_FALSE(strip->animationName());

    // A middle page of four: the next two slide in and the centre keeps its index.
    show(4);
    strip->showPageAtIndexWithAnimation(1, false);
    t::settle();
    pages.count = 3;
    strip->removeAnimatedPageAtIndex(1);
    EXPECT_EQ(strip->currentPage(), 1u);
    EXPECT_EQ(strip->itemViewAtIndex(1)->tag(), 3) << "the former page 2";
    EXPECT_EQ(strip->itemViewAtIndex(2)->tag(), 4) << "the former page 3";
    EXPECT_EQ(strip->itemViewAtIndex(1)->superview()->frame().origin.x, 220);
    EXPECT_TRUE(ui::Application::sharedApplication()->isIgnoringInteractionEvents()) << "touches wait for the slide";
    EXPECT_EQ(ui::View::lastAnimation().duration, 0.3);
    t::settle();
    EXPECT_FALSE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
    EXPECT_EQ(strip->scrollView()->contentSize().width, 660);
}

// --- the pool ---

TEST(TDObjectManager, MakesPageViewsPerIndexAndFollowsTheTabList) {
    TDObjectManager pool;
    EXPECT_FALSE(pool.objectAtIndex(0)) << "no class yet";
    pool.setIsObjectCustomWebView(true);
    pool.setFrameCustomWebView(ui::Rect(0, 0, 320, 400));
    int setUp = 0;
    pool.setInitializeNewObject([&](ns::Object&) { ++setUp; });
    auto a = pool.objectAtIndexAs<CustomWebView>(0);
    auto c = pool.objectAtIndexAs<CustomWebView>(2);
    ASSERT_TRUE(a && c);
    EXPECT_EQ(setUp, 2);
    EXPECT_FALSE(pool.existingObjectAtIndex(1)) << "holes stay holes";
    a->setFrame(ui::Rect(0, 0, 10, 10));
    EXPECT_EQ(pool.objectAtIndex(0), a);
    EXPECT_EQ(a->frame(), ui::Rect(0, 0, 320, 400)) << "handed out with the pool's frame";
    EXPECT_EQ(setUp, 2);
    pool.removeObjectAtIndex(1);
    EXPECT_EQ(pool.existingObjectAtIndex(1), c) << "later views move down with their tabs";
    pool.objectAtIndex(1);
    pool.removeAllObjectsExceptUsed();
    EXPECT_FALSE(pool.existingObjectAtIndex(0));
    EXPECT_EQ(pool.existingObjectAtIndex(1), c);
    pool.removeAllObjects();
    EXPECT_FALSE(pool.existingObjectAtIndex(1));
    EXPECT_EQ(pool.usedObjectIndex(), 0u);
}

// --- the iPhone switcher ---

struct Chooser : TDPageControllerDelegate {
    std::vector<std::pair<std::string, std::size_t>> chosen;
    std::vector<std::size_t> closed;
    ui::Rect frame;
    void userChosePageWichStringURL(TDPageControllerView&, const std::string& url, std::size_t n, const ui::Rect& f) override {
        chosen.emplace_back(url, n);
        frame = f;
    }
    void closePageNumber(TDPageControllerView&, std::size_t n) override { closed.push_back(n); }
};

void saveMeta(TDDataProvider& store, std::size_t i, const std::string& url, const std::string& title) {
    ASSERT_TRUE(store.writeMeta(store.baseNameAtIndex(i), url, title));
}

// n tabs in the Admin store, tab i at "http://tI.test/" titled "Tab I".
void makeTabs(std::size_t n) {
    auto store = ns::make<TDDataProvider>();
    ASSERT_TRUE(store->loadListFiles());
    while (store->count() < n) ASSERT_TRUE(store->createNewPage());
    for (std::size_t i = 0; i < n; ++i)
        saveMeta(*store, i, "http://t" + std::to_string(i) + ".test/", "Tab " + std::to_string(i));
}

struct IPhoneSwitcherTest : ::testing::Test {
    Chooser chooser;
    // The flag is the process's, not a singleton's.
    void TearDown() override { TDPageControllerView::setMemoryUsageToOptimization(false); }
    ns::Ref<TDiPhonePageControllerView> open() {
        auto v = ns::make<TDiPhonePageControllerView>(ui::Rect(0, 0, 320, 460));
        v->setDelegate(&chooser);
        v->layoutIfNeeded();
        v->multiPageView()->layoutIfNeeded();
        return v;
    }
    bool newPageEnabled(TDiPhonePageControllerView& v) {
        for (auto& i : v.toolBar()->items())
            if (i->tag() == TDiPhonePageControllerView::kNewPageTag) return i->isEnabled();
        return false;
    }
};

TEST_F(IPhoneSwitcherTest, ShowsTheStoredTabAndReportsTheChoice) {
    makeTabs(3);
    ns::UserDefaults::standardUserDefaults()->setInteger(1, "td_ud_browser_multipage_last_page_number" "Admin");
    auto v = open();
    EXPECT_EQ(v->indexCurrentPage(), 1u);
    EXPECT_EQ(v->pageControl()->numberOfPages(), 3);
    EXPECT_EQ(v->urlLabel()->text(), "http://t1.test/");
    EXPECT_EQ(v->titleLabel()->text(), "Tab 1");
    EXPECT_EQ(v->multiPageView()->frame(), ui::Rect(0, 90, 320, 280));
    // A swipe to the next tab shows its address; Done chooses it.
    v->multiPageView()->scrollView()->setContentOffset(ui::Point(2 * 236, 0));
    EXPECT_EQ(v->titleLabel()->text(), "Tab 2");
    EXPECT_EQ(v->pageControl()->currentPage(), 2);
    v->btnBackClick();
    ASSERT_EQ(chooser.chosen.size(), 1u);
    EXPECT_EQ(chooser.chosen[0], (std::pair<std::string, std::size_t>{"http://t2.test/", 2}));
    EXPECT_GT(chooser.frame.size.width, 0);
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->integerForKey("td_ud_browser_multipage_last_page_number" "Admin"), 2);

    // A stored index past the tabs opens on tab 0.
    ns::UserDefaults::standardUserDefaults()->setInteger(5, "td_ud_browser_multipage_last_page_number" "Admin");
    EXPECT_EQ(open()->indexCurrentPage(), 0u);
}

TEST_F(IPhoneSwitcherTest, ClosingTabs) {
    makeTabs(3);
    auto v = open();
    // A middle tab: the next one slides in and is shown.
    v->multiPageView()->scrollView()->setContentOffset(ui::Point(236, 0));
    auto cell = ns::cast<TDiPhonePageView>(v->multiPageView()->currentItemView());
    ASSERT_TRUE(cell);
    cell->btnCloseClick();
    EXPECT_EQ(chooser.closed, (std::vector<std::size_t>{1}));
    EXPECT_EQ(v->numberPages(), 2u);
    EXPECT_EQ(v->indexCurrentPage(), 1u);
    EXPECT_EQ(v->titleLabel()->text(), "Tab 2");
    t::settle();
    // The last of several: the previous one becomes current.
    ns::cast<TDiPhonePageView>(v->multiPageView()->currentItemView())->btnCloseClick();
    t::settle();
    EXPECT_EQ(v->indexCurrentPage(), 0u);
    EXPECT_EQ(v->titleLabel()->text(), "Tab 0");
    // The only one: an empty tab takes its place.
    ns::cast<TDiPhonePageView>(v->multiPageView()->currentItemView())->btnCloseClick();
    EXPECT_EQ(v->numberPages(), 1u);
    EXPECT_EQ(v->urlLabel()->text(), "about:blank");
    EXPECT_EQ(v->titleLabel()->text(), "Empty Page");
    EXPECT_EQ(chooser.closed, (std::vector<std::size_t>{1, 1, 0}));
    EXPECT_EQ(v->dataProvider()->metadataAtIndex(0).first, "about:blank");
}

TEST_F(IPhoneSwitcherTest, NewPagesUpToTheLimit) {
    makeTabs(19);
    auto v = open();
    EXPECT_TRUE(newPageEnabled(*v));
    v->btnAddClick();
    EXPECT_EQ(v->numberPages(), 20u);
    EXPECT_FALSE(newPageEnabled(*v));
    EXPECT_FALSE(v->canAddNewPage());
    EXPECT_TRUE(chooser.chosen.empty()) << "the new tab is chosen when the strip reaches it";
    t::settle();
    ASSERT_EQ(chooser.chosen.size(), 1u);
    EXPECT_EQ(chooser.chosen[0], (std::pair<std::string, std::size_t>{"about:blank", 19}));
    auto page = ns::make<CustomWebView>(ui::Rect(0, 0, 320, 400));
    v->addNewPage("http://more.test/", *page, ns::make<TDURLContainer>());
    EXPECT_EQ(v->numberPages(), 20u) << "at the limit nothing is added";
    EXPECT_FALSE(v->addNewPageURL());
    ns::cast<TDiPhonePageView>(v->multiPageView()->currentItemView())->btnCloseClick();
    t::settle();
    EXPECT_TRUE(newPageEnabled(*v));
}

TEST_F(IPhoneSwitcherTest, ClearingAndMemorySaving) {
    makeTabs(4);
    TDPageControllerView::setMemoryUsageToOptimization(true);
    auto v = open();
    EXPECT_TRUE(v->hasTitleCache());
    v->multiPageView()->scrollView()->setContentOffset(ui::Point(236 * 3, 0));
    EXPECT_EQ(v->titleLabel()->text(), "Tab 3");
    // The cache answers until memory saving ends; then the store does.
    saveMeta(*v->dataProvider(), 2, "http://changed.test/", "Changed");
    v->multiPageView()->scrollView()->setContentOffset(ui::Point(236 * 2, 0));
    EXPECT_EQ(v->titleLabel()->text(), "Changed") << "not in the cache yet: read from the store";
    saveMeta(*v->dataProvider(), 3, "http://changed3.test/", "Changed 3");
    v->multiPageView()->scrollView()->setContentOffset(ui::Point(236 * 3, 0));
    EXPECT_EQ(v->titleLabel()->text(), "Tab 3") << "cached";
    TDPageControllerView::setMemoryUsageToOptimization(false);
    EXPECT_FALSE(v->hasTitleCache());
    v->multiPageView()->scrollView()->setContentOffset(ui::Point(236 * 2, 0));
    v->multiPageView()->scrollView()->setContentOffset(ui::Point(236 * 3, 0));
    EXPECT_EQ(v->titleLabel()->text(), "Changed 3");

    // Clearing the user's tabs leaves one, current, and the stored index 0.
    EXPECT_TRUE(TDDataProvider::clearHistoryForUserID("Admin"));
    EXPECT_EQ(v->numberPages(), 1u);
    EXPECT_EQ(v->indexCurrentPage(), 0u);
    EXPECT_EQ(v->pageControl()->numberOfPages(), 1);
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->integerForKey("td_ud_browser_multipage_last_page_number" "Admin"), 0);
}

// --- the iPad grid ---

struct IPadSwitcherTest : ::testing::Test {
    Chooser chooser;
    void SetUp() override { ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad); }
    ns::Ref<TDiPadPageControllerView> open() {
        auto v = ns::make<TDiPadPageControllerView>(ui::Rect(0, 0, 768, 1004));
        v->setDelegate(&chooser);
        v->layoutIfNeeded();
        return v;
    }
};

TEST_F(IPadSwitcherTest, TheGridInPortrait) {
    makeTabs(8);
    auto v = open();
    EXPECT_EQ(v->cellRectForIndex(0), ui::Rect(3.5, 7, 232, 316));
    EXPECT_EQ(v->cellRectForIndex(4), ui::Rect(267.5, 333, 232, 316));
    EXPECT_EQ(v->cellRectForIndex(9), ui::Rect(770.5, 7, 232, 316));
    EXPECT_EQ(v->cellAtIndex(4)->frame(), v->cellRectForIndex(4));
    EXPECT_EQ(v->cellAtIndex(4)->name()->text(), "Tab 4");
    EXPECT_EQ(v->pageControl()->numberOfPages(), 1);
    EXPECT_EQ(v->addNewPageCell()->frame(), v->cellRectForIndex(8));
    // The ninth tab gives "New Page" a second screen.
    v->iPadCellChose(nullptr);
    EXPECT_EQ(v->numberPages(), 9u);
    EXPECT_EQ(v->indexCurrentPage(), 8u);
    EXPECT_EQ(v->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(v->contentScroll()->contentSize().width, 768 * 2);
    ASSERT_EQ(chooser.chosen.size(), 1u);
    EXPECT_EQ(chooser.chosen[0], (std::pair<std::string, std::size_t>{"about:blank", 8}));
    // A tab cell chooses its own tab with its stored address.
    v->iPadCellChose(v->cellAtIndex(3).get());
    EXPECT_EQ(chooser.chosen.back(), (std::pair<std::string, std::size_t>{"http://t3.test/", 3}));
}

TEST_F(IPadSwitcherTest, AFullGridHidesNewPage) {
    makeTabs(27);
    auto v = open();
    EXPECT_EQ(v->pageControl()->numberOfPages(), 3);
    EXPECT_TRUE(v->addNewPageCell()->isHidden());
    EXPECT_FALSE(v->canAddNewPage());
    // Closing the last tab of a full grid shows "New Page" in its place at once.
    v->iPadCellClosed(*v->cellAtIndex(26));
    EXPECT_EQ(chooser.closed, (std::vector<std::size_t>{26}));
    t::settle();
    EXPECT_EQ(v->numberPages(), 26u);
    EXPECT_FALSE(v->addNewPageCell()->isHidden());
    EXPECT_EQ(v->addNewPageCell()->frame(), v->cellRectForIndex(26));
    EXPECT_TRUE(v->canAddNewPage());
}

TEST_F(IPadSwitcherTest, ClosingMovesTheLaterCellsBackRowByRow) {
    makeTabs(12);
    auto v = open();
    auto cell9 = v->cellAtIndex(9);
    auto cell11 = v->cellAtIndex(11);
    v->iPadCellClosed(*v->cellAtIndex(2));
    EXPECT_FALSE(v->removePageEnded());
    // Choices wait until the cells have moved.
    v->iPadCellChose(v->cellAtIndex(5).get());
    EXPECT_TRUE(chooser.chosen.empty());
    ASSERT_TRUE(t::runUntil([&] { return v->removePageEnded(); }));
    EXPECT_EQ(v->numberPages(), 11u);
    EXPECT_EQ(v->dataProvider()->count(), 11u);
    EXPECT_EQ(cell9->number(), 8);
    EXPECT_EQ(cell9->frame(), v->cellRectForIndex(8)) << "from the second screen into the first";
    EXPECT_EQ(cell11->number(), 10);
    EXPECT_EQ(v->cellAtIndex(2)->name()->text(), "Tab 3");
    EXPECT_EQ(v->cellAtIndex(10), cell11);
    EXPECT_FALSE(v->cellAtIndex(11));
    EXPECT_EQ(v->addNewPageCell()->frame(), v->cellRectForIndex(11));
    for (int i = 0; i < 11; ++i) EXPECT_EQ(v->cellAtIndex(i)->frame(), v->cellRectForIndex(std::size_t(i))) << i;
}

} // namespace

#include "browser/TDDataProvider.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"

// The coded forms that nothing in the product writes: a store, an iPad switcher and its cell.
TEST(TabStoreArchive, AStoreComesBackWithItsTabsAndUserAndNoFolderOfItsChoosing) {
    auto store = ns::make<TDDataProvider>();
    store->setUserID("Guest");
    ASSERT_TRUE(store->createNewPage());
    ASSERT_GE(store->count(), 2u);
    const std::size_t tabs = store->count();
    ns::Error error;
    auto data = ns::KeyedArchiver::archivedData(ns::Value(std::static_pointer_cast<ns::Object>(store)), &error);
    ASSERT_FALSE(data.empty()) << error.localizedDescription();
    auto back = ns::KeyedUnarchiver::unarchiveObject(data, &error).asObject();
    auto copy = std::dynamic_pointer_cast<TDDataProvider>(back);
    ASSERT_TRUE(copy) << error.localizedDescription();
    EXPECT_EQ(copy->userID(), "Guest");
    ASSERT_EQ(copy->count(), tabs);
    for (std::size_t i = 0; i < tabs; ++i) EXPECT_EQ(copy->baseNameAtIndex(i), store->baseNameAtIndex(i));
    EXPECT_EQ(copy->listPathAtIndex(1), store->listPathAtIndex(1));

    // Names that would lead out of the user's folder make the archive unreadable.
    struct Hostile : ns::Object, ns::Coding {
        ns::Value names, user;
        void encodeWithCoder(ns::KeyedArchiver& c) const override {
            c.encodeObject(names, "1_PATH_LIST_data_provider3");
            c.encodeObject(ns::Value("/etc"), "2_FOLDER_data_provider2");
            c.encodeObject(user, "3_USER_ID_data_provider3");
        }
        void initWithCoder(ns::KeyedUnarchiver&) override {}
    };
    // A name as long as the store's, so that the archive's bytes can be renamed in place.
    ns::Coding::registerClass<Hostile>("HostileProvide");
    struct Case {
        const char* what;
        ns::Value names, user;
        bool reads;
    };
    const Case cases[] = {
        {"a tab name with a parent step", ns::Value::array({ns::Value("../../x")}), ns::Value("Guest"), false},
        {"a user with a slash", ns::Value::array({}), ns::Value("a/b"), false},
        {"a list that is no list", ns::Value("x"), ns::Value("Guest"), false},
        {"plain names, a foreign folder", ns::Value::array({ns::Value("p1")}), ns::Value("Guest"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto h = ns::make<Hostile>();
        h->names = c.names;
        h->user = c.user;
        auto bytes = ns::KeyedArchiver::archivedData(ns::Value(std::static_pointer_cast<ns::Object>(h)));
        // Read as a store: the archive names the store's class in place of its own.
        std::string text(bytes.begin(), bytes.end());
        for (auto at = text.find("HostileProvide"); at != std::string::npos; at = text.find("HostileProvide"))
            text.replace(at, 14, "TDDataProvider");
        ns::Bytes renamed(text.begin(), text.end());
        ns::Error e;
        auto read = std::dynamic_pointer_cast<TDDataProvider>(ns::KeyedUnarchiver::unarchiveObject(renamed, &e).asObject());
        EXPECT_EQ(bool(read), c.reads) << e.localizedDescription();
        if (read) {
            EXPECT_EQ(read->listPathAtIndex(0).rfind(TDDataProvider::storeFolder(), 0), 0u) << read->listPathAtIndex(0);
        }
    }
}

TEST(TabStoreArchive, AnIPadSwitcherAndItsCellComeBackWithTheirFields) {
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    auto switcher = ns::make<TDiPadPageControllerView>(ui::Rect(0, 0, 768, 1004));
    switcher->layoutIfNeeded();
    auto data = ns::KeyedArchiver::archivedData(ns::Value(std::static_pointer_cast<ns::Object>(switcher)));
    ASSERT_FALSE(data.empty());
    auto copy = std::dynamic_pointer_cast<TDiPadPageControllerView>(ns::KeyedUnarchiver::unarchiveObject(data).asObject());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->pageSize(), switcher->pageSize());
    EXPECT_EQ(copy->intervalFromEdge(), switcher->intervalFromEdge());
    EXPECT_EQ(copy->pageSizeWithIntervalBetweenPages(), switcher->pageSizeWithIntervalBetweenPages());
    EXPECT_EQ(copy->removePageEnded(), switcher->removePageEnded());
    EXPECT_EQ(copy->lastOrientation(), switcher->lastOrientation());
    EXPECT_EQ(copy->contentScroll()->frame(), switcher->contentScroll()->frame());
    EXPECT_EQ(copy->pageControl()->frame(), switcher->pageControl()->frame());
    EXPECT_FALSE(copy->addNewPageURL());

    auto cell = ns::make<TDiPadPageView>(ui::Rect(0, 0, 200, 260));
    cell->setNumber(7);
    auto cellData = ns::KeyedArchiver::archivedData(ns::Value(std::static_pointer_cast<ns::Object>(cell)));
    auto cellCopy = std::dynamic_pointer_cast<TDiPadPageView>(ns::KeyedUnarchiver::unarchiveObject(cellData).asObject());
    ASSERT_TRUE(cellCopy);
    EXPECT_EQ(cellCopy->number(), 7);
}
