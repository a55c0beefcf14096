// The fetched-results adaptor in front of a list screen's table: the extra
// section on top, the fetched rows below it, changes of the library applied row
// by row, taps answered by the list's hooks, and the table given back; the array
// form and its own notification centre.
#include "LibraryScreensFixture.h"
#include "libraryui/ZeltoFetchedResultsArray.h"
#include "libraryui/ZeltoFetchedResultsController.h"

using namespace librarytest;

namespace {

ns::Ref<cd::FetchRequest> songsRequest() { return ZeltoMediaEngine::sharedEngine()->allAudioItemsRequest(); }

class Extras : public ns::Object, public ZeltoFetchedResultsControllerDelegate {
public:
    unsigned zeltoFetchedResultControllerNumberOfRowsForExtraTopSectionAtIndex(ZeltoFetchedResultsController&,
                                                                              unsigned section) override {
        return section == 0 ? 2 : 1;
    }
    void zeltoFetchedResultControllerConfigureCellForExtraCellAtIndexPath(ZeltoFetchedResultsController&,
                                                                         ui::TableViewCell& cell,
                                                                         const ns::IndexPath& ip) override {
        cell.textLabel()->setText("extra " + std::to_string(ip.section()) + "." + std::to_string(ip.row()));
    }
    void zeltoFetchedResultControllerConfigureCellForObject(ZeltoFetchedResultsController&, ui::TableViewCell& cell,
                                                            const ns::Ref<cd::ManagedObject>& object) override {
        cell.textLabel()->setText(ns::cast<ZeltoMediaItem>(object)->title());
    }
    void zeltoFetchedResultControllerDidClickOnExtraCellAtIndexPath(ZeltoFetchedResultsController&,
                                                                   const ns::IndexPath& ip) override {
        clicks.push_back("extra " + std::to_string(ip.section()) + "." + std::to_string(ip.row()));
    }
    void zeltoFetchedResultControllerDidClickOnCellForObject(ZeltoFetchedResultsController&,
                                                             const ns::Ref<cd::ManagedObject>& object) override {
        clicks.push_back(ns::cast<ZeltoMediaItem>(object)->title());
    }
    void zeltoFetchedResultControllerContentDidChange(ZeltoFetchedResultsController&) override { ++changes; }
    std::vector<std::string> clicks;
    int changes = 0;
};

} // namespace

class FetchedResults : public LibraryScreens {};

TEST_F(FetchedResults, ExtraSectionsOnTopFetchedRowsBelowAndChangesRowByRow) {
    for (auto t : {"beta", "alpha"}) song(t);
    auto table = ns::make<ui::TableView>(ui::Rect(0, 0, 320, 600));
    auto host = ns::make<ui::ViewController>();
    window = T::showWindow(host);
    host->view()->addSubview(table);
    auto adaptor = ns::make<ZeltoFetchedResultsController>(songsRequest(), engine->managedObjectContext(), std::nullopt,
                                                            std::nullopt);
    EXPECT_EQ(adaptor->cacheName(), "Default");
    auto extras = ns::make<Extras>();
    adaptor->setDelegate(extras.get());
    adaptor->setExtraTopSectionsCount(2);
    adaptor->setTableView(table);
    EXPECT_EQ(table->dataSource(), static_cast<ui::TableViewDataSource*>(adaptor.get()));
    EXPECT_EQ(rowTexts(*table), (std::vector<std::string>{"extra 0.0", "extra 0.1", "extra 1.0", "alpha", "beta"}));

    // A new song appears in its place, a removed one goes: the table follows without a reload.
    song("gamma");
    engine->save();
    T::settle();
    EXPECT_EQ(rowTexts(*table),
              (std::vector<std::string>{"extra 0.0", "extra 0.1", "extra 1.0", "alpha", "beta", "gamma"}));
    EXPECT_GE(extras->changes, 1);
    ns::Ref<ZeltoMediaItem> beta;
    for (auto& i : engine->items())
        if (i->title() == "beta") beta = i;
    ASSERT_TRUE(beta);
    engine->managedObjectContext()->deleteObject(beta);
    engine->save();
    T::settle();
    EXPECT_EQ(rowTexts(*table), (std::vector<std::string>{"extra 0.0", "extra 0.1", "extra 1.0", "alpha", "gamma"}));

    // Taps: extra rows by their table position, fetched rows by their object.
    ASSERT_TRUE(T::tapRow("extra 1.0"));
    ASSERT_TRUE(T::tapRow("gamma"));
    EXPECT_EQ(extras->clicks, (std::vector<std::string>{"extra 1.0", "gamma"}));
    EXPECT_EQ(adaptor->editingStyleForRowAtIndexPath(*table, ns::IndexPath::indexPathForRow(0, 3)),
              ui::TableViewCellEditingStyle::None);

    // Taken away, the table has its own data source back.
    adaptor->setTableView(nullptr);
    EXPECT_EQ(table->dataSource(), nullptr);
}

TEST_F(FetchedResults, AListScreenAnswersTheAdaptorWithItsHooks) {
    for (auto t : {"one", "two"}) song(t);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    auto* ownSource = screen->tableView()->dataSource();
    auto adaptor = ns::make<ZeltoFetchedResultsController>(songsRequest(), engine->managedObjectContext(), std::nullopt,
                                                            std::string("songs"));
    screen->setResultsController(adaptor);
    T::settle();
    // The shuffle row above the fetched songs, each drawn by the list's own cells.
    EXPECT_EQ(adaptor->extraTopSectionsCount(), 1u);
    EXPECT_EQ(adaptor->delegate(), static_cast<ZeltoFetchedResultsControllerDelegate*>(screen.get()));
    auto texts = rowTexts(*screen->tableView());
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()), (std::vector<std::string>{"one", "two"}));
    ASSERT_TRUE(T::tapRow("two"));
    T::settle();
    ASSERT_TRUE(controller->currentItem());
    EXPECT_EQ(controller->currentItem()->title(), "two");
    screen->setResultsController(nullptr);
    EXPECT_EQ(adaptor->extraTopSectionsCount(), 0u);
    EXPECT_EQ(adaptor->delegate(), nullptr);
    EXPECT_EQ(screen->tableView()->dataSource(), ownSource);
}

TEST_F(FetchedResults, TheArrayCountsItsOneSectionAndTellsItsOwnCentre) {
    song("first");
    auto array = ns::make<ZeltoFetchedResultsArray>(songsRequest(), engine->managedObjectContext(), std::nullopt);
    EXPECT_EQ(array->count(), 0u) << "before any fetch";
    ASSERT_TRUE(array->fetchedResultsController());
    ASSERT_TRUE(array->fetchedResultsController()->performFetch());
    EXPECT_EQ(array->count(), 1u);
    EXPECT_EQ(ns::cast<ZeltoMediaItem>(array->objectAtIndex(0))->title(), "first");
    std::vector<std::string> seen, onDefault;
    auto& own = ZeltoFetchedResultsArray::sharedNotificationCenter();
    EXPECT_NE(&own, &ns::NotificationCenter::defaultCenter());
    auto a = own.addObserver("", ns::Value(), [&](const ns::Notification& n) { seen.push_back(n.name); });
    auto b = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoFetchedResultsArrayDidChangeNotification, ns::Value(), [&](const ns::Notification& n) { onDefault.push_back(n.name); });
    song("second");
    engine->save();
    T::settle();
    own.removeObserver(a);
    ns::NotificationCenter::defaultCenter().removeObserver(b);
    EXPECT_EQ(array->count(), 2u);
    // Each round of changes is bracketed, never told object by object.
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.size() % 2, 0u);
    for (std::size_t i = 0; i < seen.size(); i += 2) {
        EXPECT_EQ(seen[i], ZeltoFetchedResultsArrayWillChangeNotification);
        EXPECT_EQ(seen[i + 1], ZeltoFetchedResultsArrayDidChangeNotification);
    }
    EXPECT_TRUE(onDefault.empty());
}
