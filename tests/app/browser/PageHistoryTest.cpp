// The page's own back/forward list, the tab store and the sparse array.
#include <gtest/gtest.h>

#include <thread>

#include "browser/TDCookieManager.h"
#include "browser/TDDataProvider.h"
#include "browser/TDPageControllerView.h"
#include "browser/TDPageHistoryNavigatorWebView.h"
#include "browser/TDReplaceMutableArray.h"
#include "browser/TDURLContainer.h"
#include "browser/TDUTF16Text.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/DataIO.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/RunLoop.h"
#include "foundation/Strings.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/View.h"
#include "uikit/testing/Testing.h"

namespace {

ns::Ref<ns::URL> url(const std::string& s) { return ns::URL::URLWithString(s); }

std::vector<std::string> slots(const TDURLContainer& c) {
    std::vector<std::string> out;
    for (auto& u : c.listPath()) out.push_back(u->absoluteString());
    return out;
}

// A picture red left of splitX and blue from there.
ns::Ref<ui::Image> twoColours(int w, int h, int splitX) {
    auto ctx = ui::GraphicsContext::imageContext(ui::Size(w, h), true, 1);
    ctx->setFillColor(1, 0, 0, 1);
    ctx->fillRect(ui::Rect(0, 0, splitX, h));
    ctx->setFillColor(0, 0, 1, 1);
    ctx->fillRect(ui::Rect(splitX, 0, w - splitX, h));
    return ctx->makeUIImage();
}

bool reddish(ui::Bitmap::RGBA p) { return p.r > 200 && p.b < 60; }
bool bluish(ui::Bitmap::RGBA p) { return p.b > 200 && p.r < 60; }

struct Counter : TDURLConteinerDelegate {
    int told = 0;
    void stateUpdateURLConteiner(TDURLContainer&) override { ++told; }
};

TEST(TDURLContainer, AddsAndRefusesAsTheListExpects) {
    auto c = ns::make<TDURLContainer>();
    Counter counter;
    c->setDelegate(&counter);
    EXPECT_EQ(slots(*c), std::vector<std::string>{"about:blank"});
    c->addURL(url("http://a.test/"));
    EXPECT_EQ(slots(*c), std::vector<std::string>{"http://a.test/"});
    EXPECT_FALSE(c->canGoBack());
    struct Refused {
        const char* what;
        ns::Ref<ns::URL> u;
    };
    c->addURL(url("http://b.test/"));
    int told = counter.told;
    for (auto& r : std::vector<Refused>{{"the current one", url("http://b.test/")},
                                        {"blank with a back step", url("about:blank")},
                                        {"nothing", nullptr}}) {
        c->addURL(r.u);
        EXPECT_EQ(slots(*c), (std::vector<std::string>{"http://a.test/", "http://b.test/"})) << r.what;
    }
    EXPECT_EQ(counter.told, told);
    EXPECT_EQ(c->goBack()->absoluteString(), "http://a.test/");
    EXPECT_TRUE(c->canGoForward());
    // A new address drops the forward steps.
    c->addURL(url("http://c.test/"));
    EXPECT_FALSE(c->canGoForward());
    EXPECT_EQ(c->currentURL()->absoluteString(), "http://c.test/");
}

TEST(TDURLContainer, ARingOfThirty) {
    auto c = ns::make<TDURLContainer>();
    for (int i = 0; i < 31; ++i) c->addURL(url("http://p" + std::to_string(i) + ".test/"));
    EXPECT_EQ(c->listPath().size(), 30u);
    auto all = slots(*c);
    EXPECT_EQ(std::count(all.begin(), all.end(), "http://p0.test/"), 0);
    EXPECT_EQ(c->backSteps(), 29u);
    int steps = 0;
    while (c->goBack()) ++steps;
    EXPECT_EQ(steps, 29);
    EXPECT_EQ(c->currentURL()->absoluteString(), "http://p1.test/");
    while (c->goForward()) {}
    EXPECT_EQ(c->currentURL()->absoluteString(), "http://p30.test/");
}

TEST(TDURLContainer, ArchivesAndReadsTheOlderText) {
    auto c = ns::make<TDURLContainer>();
    c->addURL(url("http://a.test/"));
    c->addURL(url("http://b.test/"));
    c->goBack();
    auto data = ns::KeyedArchiver::archivedData(ns::Value(std::static_pointer_cast<ns::Object>(c)));
    auto back = std::dynamic_pointer_cast<TDURLContainer>(ns::KeyedUnarchiver::unarchiveObject(data).asObject());
    ASSERT_TRUE(back);
    EXPECT_EQ(slots(*back), slots(*c));
    EXPECT_EQ(back->index(), 0u);
    EXPECT_EQ(back->forwardSteps(), 1u);

    std::string dir = ns::Container::temporaryDirectory();
    std::string old = ns::strings::appendingPathComponent(dir, "old.list");
    ASSERT_TRUE(td::writeUTF16File(old, "1&??&lp&?1&??&lp&?0&??&lp&?http://a.test/&??&lp&?http://b.test/"));
    auto read = ns::make<TDURLContainer>();
    EXPECT_TRUE(read->deserialize(old));
    EXPECT_EQ(slots(*read), (std::vector<std::string>{"http://a.test/", "http://b.test/"}));
    EXPECT_TRUE(read->canGoBack());
    // Too few fields: an empty list.
    ASSERT_TRUE(td::writeUTF16File(old, "2&??&lp&?1"));
    EXPECT_TRUE(read->deserialize(old));
    EXPECT_EQ(slots(*read), std::vector<std::string>{"about:blank"});
    EXPECT_EQ(read->backSteps(), 0u);
    // Counters past the list: an empty list, no crash.
    ASSERT_TRUE(td::writeUTF16File(old, "9&??&lp&?40&??&lp&?3&??&lp&?http://a.test/"));
    EXPECT_TRUE(read->deserialize(old));
    EXPECT_EQ(slots(*read), std::vector<std::string>{"about:blank"});
}

TEST(TDPageHistoryNavigatorWebView, DirectLinks) {
    struct Case {
        const char* text;
        bool direct;
    };
    for (auto& c : std::vector<Case>{{"http://a.test/movie.mp4", true},
                                     {"  HTTP://A.TEST/Movie.MP4\n", true},
                                     {"http://a.test/movie.mp4?x=1", true},
                                     {"http://a.test/movie.mp4x", false},
                                     {"http://a.test/page.html", false},
                                     {"http://a.test/archive.zip", true}})
        EXPECT_EQ(TDPageHistoryNavigatorWebView::isDirectLink(c.text), c.direct) << c.text;
    EXPECT_EQ(TDPageHistoryNavigatorWebView::getSupportedFormats().size(), 57u);
}

TEST(TDReplaceMutableArray, KeepsHoles) {
    TDReplaceMutableArray a;
    auto o = ns::make<ns::Object>();
    a.setObject(o, 5);
    EXPECT_EQ(a.count(), 6u);
    EXPECT_EQ(a.objectAtIndex(3), nullptr);
    a.removeObjectAtIndex(2);
    EXPECT_EQ(a.objectAtIndex(4), o);
    EXPECT_EQ(a.objectAtIndex(9), nullptr);
    a.setObject(nullptr, 1);
    EXPECT_EQ(a.count(), 5u);
}

TEST(TDDataProvider, AUserGetsOneEmptyTab) {
    auto store = ns::make<TDDataProvider>();
    store->setUserID("Guest");
    ASSERT_EQ(store->count(), 1u);
    auto meta = store->metadataAtIndex(0);
    EXPECT_EQ(meta.first, "about:blank");
    EXPECT_EQ(meta.second, "Empty Page");
    std::string folder = ns::strings::appendingPathComponent(TDDataProvider::storeFolder(), "Guest");
    auto files = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(folder);
    EXPECT_EQ(files.size(), 3u);
    // The title is everything after the first separator.
    ASSERT_TRUE(store->writeMeta(store->baseNameAtIndex(0), "http://a.test/", "x&??&lp&?y"));
    EXPECT_EQ(store->metadataAtIndex(0), (std::pair<std::string, std::string>{"http://a.test/", "x&??&lp&?y"}));
    // The user's name never leaves the store's folder.
    store->setUserID("../../evil");
    EXPECT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(
        ns::strings::appendingPathComponent(TDDataProvider::storeFolder(), ".._.._evil")));
}

TEST(TDPageControllerView, UserSwitchesAndSavesInOrder) {
    auto pages = ns::make<TDPageControllerView>();
    EXPECT_EQ(pages->userID(), "Admin");
    pages->setUserID("admin");
    EXPECT_EQ(pages->userID(), "Admin");
    pages->setUserID("Guest");
    auto stored = ns::KeyedUnarchiver::unarchiveObjectWithFile(
        ns::strings::appendingPathComponent(TDDataProvider::storeFolder(), "user_id.dat"));
    EXPECT_EQ(stored.asString(), "Guest");
    // Many saves of one tab: the newest is what stays.
    for (int i = 0; i < 200; ++i) pages->saveAsynchCurrentPage("http://p" + std::to_string(i) + ".test/", "T");
    pages->flushSaves();
    EXPECT_EQ(pages->dataProvider()->metadataAtIndex(0).first, "http://p199.test/");
    // A save keyed by its tab's name stays in that tab even when the current tab changes before it is written.
    ASSERT_TRUE(pages->dataProvider()->createNewPage());
    pages->setIndexCurrentPage(0);
    pages->saveAsynchCurrentPage("http://first.test/", "First");
    pages->setIndexCurrentPage(1);
    pages->saveAsynchCurrentPage("http://second.test/", "Second");
    pages->flushSaves();
    EXPECT_EQ(pages->dataProvider()->metadataAtIndex(0).first, "http://first.test/");
    EXPECT_EQ(pages->dataProvider()->metadataAtIndex(1).first, "http://second.test/");
}

TEST(TDDataProvider, PreviewSizesFollowTheDevice) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        ui::Size screen;
        ui::Size portrait, album;
    };
    const Case cases[] = {
        {ui::UserInterfaceIdiom::Pad, {768, 1024}, {222, 295}, {303, 213}},
        {ui::UserInterfaceIdiom::Phone, {320, 568}, {200, 307}, {342, 167}},
        {ui::UserInterfaceIdiom::Phone, {320, 480}, {200, 269}, {325, 167}},
    };
    for (auto& c : cases) {
        ui::Device::currentDevice()->setUserInterfaceIdiom(c.idiom);
        ui::Screen::mainScreen()->setSize(c.screen);
        auto store = ns::make<TDDataProvider>();
        EXPECT_EQ(store->redrawSize().portraitSize, c.portrait);
        EXPECT_EQ(store->redrawSize().albumSize, c.album);
        // A tall snapshot: the portrait preview is all of it, the landscape one its top.
        auto previews = store->prepareToSaveImage(twoColours(300, 600, 150));
        ASSERT_TRUE(previews);
        EXPECT_EQ(previews->first->size(), c.portrait);
        EXPECT_EQ(previews->second->size(), c.album);
    }
}

TEST(TDDataProvider, AWideSnapshotOnAnIPadKeepsItsLeftPartInPortrait) {
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    auto store = ns::make<TDDataProvider>();
    ASSERT_TRUE(store->loadListFiles());
    TDSaveRecord r;
    // Red up to x 700: in the portrait preview (the snapshot drawn 295 x 295) that is x 206.5.
    r.image = twoColours(1000, 500, 700);
    r.url = "http://a.test/";
    r.title = "A";
    EXPECT_FALSE(store->savePage(r, store->count())) << "no tab there";
    ASSERT_TRUE(store->savePage(r, 0));
    auto portrait = store->imageAtIndex(0);
    auto album = store->albumImageAtIndex(0);
    ASSERT_TRUE(portrait && album);
    EXPECT_EQ(portrait->size(), ui::Size(222, 295));
    EXPECT_EQ(album->size(), ui::Size(303, 213));
    EXPECT_TRUE(reddish(portrait->pixelAt(200, 150)));
    EXPECT_TRUE(bluish(portrait->pixelAt(215, 150)));
    EXPECT_TRUE(reddish(album->pixelAt(200, 100)));
    EXPECT_TRUE(bluish(album->pixelAt(220, 100)));
    EXPECT_EQ(store->metadataAtIndex(0), (std::pair<std::string, std::string>{"http://a.test/", "A"}));
    // Nothing was written for the index past the end; a new tab has no pictures yet.
    ASSERT_TRUE(store->createNewPage());
    EXPECT_FALSE(store->imageAtIndex(1));
    EXPECT_FALSE(store->albumImageAtIndex(1));
    EXPECT_FALSE(store->imageAtIndex(7));
    const std::string folder = ns::strings::deletingLastPathComponent(store->listPathAtIndex(0));
    EXPECT_EQ(ns::FileManager::defaultManager().contentsOfDirectoryAtPath(folder).size(), 6u);
}

TEST(TDDataProvider, RemovingATabTakesItsFilesAndToleratesMissingOnes) {
    auto store = ns::make<TDDataProvider>();
    ASSERT_TRUE(store->loadListFiles());
    ASSERT_TRUE(store->createNewPage());
    ASSERT_TRUE(store->createNewPage());
    const std::string folder = ns::strings::deletingLastPathComponent(store->listPathAtIndex(0));
    const std::string second = store->baseNameAtIndex(1);
    // The tab's list is already gone, its landscape preview too.
    ns::FileManager::defaultManager().removeItemAtPath(ns::strings::appendingPathComponent(folder, second + "album"));
    ASSERT_TRUE(store->removeDataAtIndex(1));
    EXPECT_EQ(store->count(), 2u);
    for (auto suffix : {"", "album", "meta", "list"})
        EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(ns::strings::appendingPathComponent(folder, second + suffix)));
    EXPECT_FALSE(store->removeDataAtIndex(2));
    // A save that arrives for a closed tab writes nothing.
    TDSaveRecord r;
    r.image = twoColours(20, 40, 10);
    EXPECT_FALSE(store->savePageNamed(r, second));
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(ns::strings::appendingPathComponent(folder, second)));
}

struct PreviewCell : ui::View, TDPagePreview {
    ns::Ref<ui::Image> portrait, album;
    void setImage(const ns::Ref<ui::Image>& i) override { portrait = i; }
    void setAlbumImage(const ns::Ref<ui::Image>& i) override { album = i; }
};

class PreviewSaver : public TDPageControllerView {
public:
    void queue(const TDSaveRecord& r, std::size_t index, const ns::Ref<ui::View>& page) { queueSave(r, index, page); }
};

TEST(TDPageControllerView, TheSaveThreadHandsTheStoredPreviewsToTheTabsCell) {
    auto pages = ns::make<PreviewSaver>();
    ASSERT_TRUE(pages->dataProvider()->createNewPage());
    auto cell = ns::make<PreviewCell>();
    TDSaveRecord r;
    r.image = twoColours(400, 600, 200);
    r.url = "http://second.test/";
    r.title = "Second";
    pages->queue(r, 1, cell);
    // A newer save of the same tab with only its address: the newer address stays,
    // and the picture still reaches the tab whether or not the two were merged.
    pages->setIndexCurrentPage(1);
    pages->saveAsynchCurrentPage("http://second.test/newer", "Newer");
    pages->flushSaves();
    ASSERT_TRUE(ui::testing::runUntil([&] { return cell->portrait && cell->album; }));
    EXPECT_EQ(cell->portrait->size(), pages->dataProvider()->redrawSize().portraitSize);
    EXPECT_EQ(cell->album->size(), pages->dataProvider()->redrawSize().albumSize);
    EXPECT_EQ(pages->dataProvider()->metadataAtIndex(1).first, "http://second.test/newer");
    EXPECT_TRUE(pages->dataProvider()->imageAtIndex(1));
    EXPECT_FALSE(pages->dataProvider()->imageAtIndex(0));
    // A cell gone before the pictures come back is simply skipped.
    auto gone = ns::make<PreviewCell>();
    pages->queue(r, 0, gone);
    gone.reset();
    pages->flushSaves();
    ui::testing::settle();
    EXPECT_TRUE(pages->dataProvider()->imageAtIndex(0));
}

ns::Ref<ns::HTTPCookie> cookie(const std::string& name) {
    ns::Value::Dictionary p;
    p["Name"] = ns::Value(name);
    p["Value"] = ns::Value("1");
    p["Domain"] = ns::Value("a.test");
    return ns::HTTPCookie::cookieWithProperties(ns::Value(p));
}

std::vector<std::string> cookieNames() {
    std::vector<std::string> out;
    for (auto& c : ns::HTTPCookieStorage::sharedHTTPCookieStorage()->cookies()) out.push_back(c->name());
    return out;
}

TEST(TDCookieManager, WhenOnEachUserBrowsesWithOnlyTheirOwnCookies) {
    auto jar = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
    jar->setCookie(cookie("admin"));
    TDPageControllerView::setEnableCookieManager(true);
    auto pages = ns::make<TDPageControllerView>();
    pages->setUserID("Guest");
    EXPECT_TRUE(cookieNames().empty()) << "the guest has none yet";
    jar->setCookie(cookie("guest"));
    pages->setUserID("Admin");
    EXPECT_EQ(cookieNames(), std::vector<std::string>{"admin"});
    pages->setUserID("Guest");
    EXPECT_EQ(cookieNames(), std::vector<std::string>{"guest"});
    // Clearing a user's tabs also forgets that user's cookies.
    TDPageControllerView::clearHistoryForUserID(std::string("Guest"));
    EXPECT_TRUE(cookieNames().empty());
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(TDCookieManager("Guest").pathForDataFile()));
    TDPageControllerView::setEnableCookieManager(false);
    // Off (as this product has it): the store is shared by all users.
    jar->setCookie(cookie("shared"));
    pages->setUserID("Admin");
    EXPECT_EQ(cookieNames(), std::vector<std::string>{"shared"});
    // An unreadable archive gives no cookies.
    TDCookieManager broken("Broken");
    ASSERT_TRUE(ns::DataIO::writeFile(broken.pathForDataFile(), ns::Bytes{'x', 'y'}));
    broken.load();
    EXPECT_TRUE(cookieNames().empty());
}

} // namespace
