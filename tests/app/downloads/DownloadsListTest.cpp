// The Downloads list through the headless interface: the texts and progress of
// each row, and the row, button, swipe and Clear actions.
#include <gtest/gtest.h>

#include <cmath>

#include "DownloadTestSupport.h"
#include "downloads/logic/BPM3U8Download.h"
#include "downloads/ui/BPDownloadCell.h"
#include "downloads/ui/ZQDownloadsTabBarNavigationControllerViewController.h"
#include "downloads/ui/ZQDownloadsViewControllerFactory.h"
#include "foundation/Clock.h"
#include "foundation/Container.h"
#include "foundation/PropertyList.h"
#include "support/HeldServer.h"
#include "support/ScreenGallery.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "uikit/ActionSheet.h"
#include "uikit/Application.h"
#include "uikit/Image.h"
#include "uikit/NavigationItem.h"
#include "uikit/TabBarItem.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

using namespace dltest;
using support::TestHTTPServer;
using Response = support::TestHTTPResponse;
namespace t = ui::testing;

namespace {

// Answers of "/hold/..." wait until released; "/stall/N" sends N bytes of a
// 1 MiB body and stalls; "/missing" is 404; "/ok/..." is a small body.
struct Server : support::HeldServer {
    Server() {
        server.routePrefix("/stall/", [](const support::TestHTTPRequest& r) {
            auto resp = Response::text(std::string(1 << 20, 'x'));
            resp.stallAfterBytes = std::stoll(r.path.substr(7));
            resp.stallSeconds = 30;
            return resp;
        });
        server.routePrefix("/ok/", [](const support::TestHTTPRequest&) { return Response::text("ok body"); });
    }
    std::string url(const std::string& p) { return server.url(p); }
};

struct Screen {
    Screen() {
        services = installServices();
        manager = BPDownloadManager::instance();
        manager->setClearFinishedDownloads(0);
        controller = ZQDownloadsViewControllerFactory::createDownloadsViewController();
        nav = ns::make<ZQDownloadsTabBarNavigationControllerViewController>(controller);
        window = t::showWindow(nav);
        t::settle();
    }
    ns::Ref<BPDownloadCell> cellFor(const ns::Ref<BPDownload>& d) {
        t::settle();
        auto all = manager->downloads();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == d) {
                auto ip = ns::IndexPath::indexPathForRow(int(i), 0);
                controller->tableView()->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::None, false);
                t::settle();
                return ns::cast<BPDownloadCell>(controller->tableView()->cellForRowAtIndexPath(ip));
            }
        return nullptr;
    }
    bool tapRowOf(const ns::Ref<BPDownload>& d) {
        auto all = manager->downloads();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == d) return t::tapRow(controller->tableView(), ns::IndexPath::indexPathForRow(int(i), 0));
        return false;
    }
    std::vector<std::string> sheetButtons() {
        auto sheet = ui::ActionSheet::topSheet();
        std::vector<std::string> out;
        if (!sheet) return out;
        for (int i = 0; i < sheet->numberOfButtons(); ++i) out.push_back(sheet->buttonTitleAtIndex(i));
        return out;
    }
    ns::Ref<RecordingServices> services;
    ns::Ref<BPDownloadManager> manager;
    ns::Ref<ZQDownloadsViewController> controller;
    ns::Ref<ZQDownloadsTabBarNavigationControllerViewController> nav;
    ns::Ref<ui::Window> window;
};

} // namespace

// A table that does not read shows every text as its key, silently.
TEST(DownloadsList, TheTextsTableReadsAndHoldsEveryText) {
    ns::Error error;
    ns::Value table = ns::PropertyList::readStringsFile(std::string(TROVANE_RESOURCES_DIR) + "/en.lproj/BPDownloading.strings", &error);
    ASSERT_EQ(error.code(), 0) << error.localizedDescription();
    ASSERT_TRUE(table.isDict());
    for (const char* key : {"Download complete", "Download error", "View", "Downloads", "Clear", "Cancel", "All",
                            "Inactive", "Action with %@", "Delete", "Restart", "Continue", "%@ (waiting)", "%u kB/s",
                            "Folder", "Files", "Downloads lost", "OK",
                            "These downloads were damaged and cannot be resumed:\n%@\nWhat had been downloaded is kept."}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(table[key].isString());
        EXPECT_EQ(table[key].asString(), key);
    }
}

TEST(DownloadsList, RowsShowTheTextsOfEachStatus) {
    Server s;
    Screen screen;
    auto& m = *screen.manager;
    EXPECT_EQ(screen.controller->title(), "Downloads");
    EXPECT_EQ(screen.nav->tabBarItem()->title(), "Downloads");
    EXPECT_FALSE(screen.controller->clearBarButton()->isEnabled());
    m.setSimultaneousCount(1);
    std::string music = ns::Container::documentsDirectory() + "/Music/";
    auto finished = m.queueDownload(s.url("/ok/f"), "done.mp3", music);
    ASSERT_TRUE(runUntilSettled(finished));
    auto failed = m.queueDownload(s.url("/missing"), "gone.mp3");
    ASSERT_TRUE(runUntilSettled(failed));
    auto unknown = m.queueDownload(s.url("/stall/500000"), "stalled.bin");
    ASSERT_TRUE(support::runUntil([&] { return unknown->downloadedSize() == 500000; }));
    auto waiting = m.queueDownload(s.url("/ok/w"), "later.mp4");
    t::settle();
    EXPECT_TRUE(screen.controller->clearBarButton()->isEnabled());
    EXPECT_EQ(screen.controller->tableView()->numberOfRowsInSection(0), 4);

    auto cell = screen.cellFor(waiting);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameLabel()->text(), "later.mp4 (waiting)");
    EXPECT_EQ(cell->currSizeLabel()->text(), "(N/A)");
    EXPECT_EQ(cell->buttonImageName(), "downloads/play");
    EXPECT_TRUE(cell->speedLabel()->isHidden());
    EXPECT_EQ(cell->folderLabel()->text(), "Folder: Files");

    cell = screen.cellFor(finished);
    EXPECT_EQ(cell->nameLabel()->text(), "done.mp3");
    EXPECT_TRUE(cell->button()->isHidden());
    EXPECT_TRUE(cell->currSizeLabel()->isHidden());
    EXPECT_FALSE(cell->finishedFolderLabel()->isHidden());
    EXPECT_EQ(cell->finishedFolderLabel()->text(), "Folder: Music");

    cell = screen.cellFor(failed);
    EXPECT_EQ(cell->buttonImageName(), "downloads/problem");
    EXPECT_EQ(cell->nameLabel()->text(), "gone.mp3");

    // The stalled one was given a length by the server: sizes with a known total.
    cell = screen.cellFor(unknown);
    EXPECT_EQ(cell->buttonImageName(), "downloads/pause");
    EXPECT_EQ(cell->currSizeLabel()->text().rfind("(0.5/1.0 MB/ ET: ", 0), 0u) << cell->currSizeLabel()->text();
    EXPECT_FALSE(cell->speedLabel()->isHidden());
    EXPECT_EQ(cell->speedLabel()->text(), std::to_string(unknown->speed()) + " kB/s");
    s.release();
}

TEST(DownloadsList, TheRowsKeepTheirMarginsAndMatchTheGallery) {
    // Time stands still: no speed or remaining time is measured, so the texts are the same at every run.
    ns::Clock::setVirtual(true);
    ui::Application::sharedApplication()->setStatusBarHidden(true);
    Server s;
    Screen screen;
    auto& m = *screen.manager;
    m.setSimultaneousCount(1);
    auto finished = m.queueDownload(s.url("/ok/f"), "a finished song with a long name.mp3",
                                    ns::Container::documentsDirectory() + "/Music/");
    ASSERT_TRUE(runUntilSettled(finished));
    auto active = m.queueDownload(s.url("/stall/500000"), "a video that is still coming in.mp4");
    ASSERT_TRUE(support::runUntil([&] { return active->downloadedSize() == 500000; }));
    auto waiting = m.queueDownload(s.url("/ok/w"), "later.mp4");
    auto cell = screen.cellFor(active);
    ASSERT_TRUE(cell);
    cell->layoutIfNeeded();
    ui::Float width = cell->contentView()->bounds().width();
    ui::Rect speed = cell->speedLabel()->frame(), folder = cell->folderLabel()->frame();
    EXPECT_FALSE(cell->speedLabel()->isHidden());
    EXPECT_EQ(speed.maxX(), width - 15);
    EXPECT_GT(speed.width(), 0);
    EXPECT_EQ(folder.maxX(), speed.minX() - 5);
    EXPECT_LE(cell->nameLabel()->frame().maxX(), width - 15);
    t::settle();
    EXPECT_TRUE(support::matchesGallery(support::screenPicture(ui::Rect(0, 0, 320, 240)), "downloads-list-flat@1x.png"));
    s.release();
}

TEST(DownloadsList, SizesProgressAndRemainingTime) {
    struct Interval {
        double seconds;
        const char* text;
    };
    for (const auto& c : std::vector<Interval>{{3725, "01:02:05"}, {125, "02:05"}, {0, "(N/A)"}, {NAN, "(N/A)"},
                                               {59.9, "00:59"}, {100000, "27:46:40"}})
        EXPECT_EQ(BPDownloadCell::formatInterval(c.seconds), c.text) << c.seconds;

    Server s;
    Screen screen;
    auto& m = *screen.manager;
    // No length: "?" and a bar at 0.
    s.server.route("/nolength", [](const support::TestHTTPRequest&) {
        auto r = Response::text(std::string(3 << 20, 'n'));
        r.omitContentLength = true;
        r.stallAfterBytes = 1 << 20;
        r.stallSeconds = 30;
        return r;
    });
    auto d = m.queueDownload(s.url("/nolength"), "n.bin");
    ASSERT_TRUE(support::runUntil([&] { return d->downloadedSize() >= (1 << 20); }));
    auto cell = screen.cellFor(d);
    ASSERT_TRUE(cell);
    cell->updateProgress();
    EXPECT_EQ(cell->currSizeLabel()->text(), "(1.0/? MB/ ET: (N/A))");
    EXPECT_EQ(cell->progressImageView()->frame().width(), 0);
    m.clearAllDownloads();

    // An HLS download of four segments, halfway through the third: 62.5 %.
    std::string list = "#EXTM3U\n";
    for (int i = 0; i < 4; ++i) list += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
    s.server.serveBody("/l.m3u8", list);
    for (int i = 0; i < 2; ++i) s.server.serveBody("/s" + std::to_string(i) + ".ts", std::string(1000, 'a'));
    s.server.route("/s2.ts", [](const support::TestHTTPRequest&) {
        auto r = Response::text(std::string(2000, 'c'));
        r.stallAfterBytes = 1000;
        r.stallSeconds = 30;
        return r;
    });
    auto hls = m.queueM3U8Download(s.url("/l.m3u8"), "four.m3u8");
    ASSERT_TRUE(support::runUntil([&] { return hls->index() == 2 && hls->downloadedSize() == 1000; }));
    cell = screen.cellFor(hls);
    ASSERT_TRUE(cell);
    cell->updateProgress();
    EXPECT_EQ(cell->nameLabel()->text(), "four.m3u8 (3/4)");
    EXPECT_NEAR(cell->progressImageView()->frame().width(), cell->bounds().width() * 0.625, 0.01);
    EXPECT_EQ(cell->currSizeLabel()->text(), "(0.0/0.0 MB/ ET: (N/A))");
    s.release();
}

TEST(DownloadsList, RowActionsActOnTheirDownload) {
    Server s;
    Screen screen;
    auto& m = *screen.manager;
    m.setSimultaneousCount(2);
    auto withData = m.queueDownload(s.url("/stall/1000"), "with-data.bin");
    ASSERT_TRUE(support::runUntil([&] { return withData->downloadedSize() == 1000; }));
    withData->stop();
    auto empty = m.queueDownload(s.url("/hold/e"), "empty.bin");
    empty->stop();
    auto active = m.queueDownload(s.url("/hold/a"), "active.bin");
    t::settle();
    ASSERT_TRUE(active->isActive());

    // A stopped download with data: Delete, Restart, Continue, Cancel.
    ASSERT_TRUE(screen.tapRowOf(withData));
    EXPECT_EQ(screen.sheetButtons(), (std::vector<std::string>{"Delete", "Restart", "Continue", "Cancel"}));
    EXPECT_EQ(ui::ActionSheet::topSheet()->title(), "Action with with-data.bin");
    EXPECT_EQ(screen.controller->downloadForActionSheet(), withData.get());
    ASSERT_TRUE(t::tap("Continue"));
    t::settle();
    EXPECT_TRUE(withData->isActive());
    ASSERT_TRUE(support::runUntil([&] { return s.server.requestsFor("/stall/1000").size() == 2; }));
    EXPECT_EQ(s.server.requestsFor("/stall/1000").back().header("Range"), "bytes=1000-");
    EXPECT_FALSE(screen.controller->currentActionSheet());

    // Without data there is nothing to continue.
    ASSERT_TRUE(screen.tapRowOf(empty));
    EXPECT_EQ(screen.sheetButtons(), (std::vector<std::string>{"Delete", "Restart", "Cancel"}));
    ASSERT_TRUE(t::tap("Restart"));
    t::settle();
    EXPECT_NE(empty->status(), BPDownloadStatusStopped);

    // An active row offers only Delete; it deletes that download and nothing else.
    ASSERT_TRUE(screen.tapRowOf(active)) << t::dumpScreen();
    EXPECT_EQ(screen.sheetButtons(), (std::vector<std::string>{"Delete", "Cancel"}));
    ASSERT_TRUE(t::tap("Delete"));
    t::settle();
    EXPECT_FALSE(m.containsDownload(active.get()));
    EXPECT_TRUE(m.containsDownload(withData.get()));
    EXPECT_TRUE(m.containsDownload(empty.get()));
    EXPECT_EQ(screen.controller->tableView()->numberOfRowsInSection(0), 2);

    // Stop with the row's button, then a swipe deletes it.
    auto cell = screen.cellFor(withData);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(withData->isActive());
    ASSERT_TRUE(t::tap(cell->button()));
    EXPECT_EQ(withData->status(), BPDownloadStatusStopped);
    auto all = m.downloads();
    int row = int(std::find(all.begin(), all.end(), withData) - all.begin());
    ASSERT_TRUE(t::swipeToDelete(screen.controller->tableView(), ns::IndexPath::indexPathForRow(row, 0)));
    t::settle();
    EXPECT_FALSE(m.containsDownload(withData.get()));
    EXPECT_EQ(m.count(), 1);
    s.release();
}

TEST(DownloadsList, PlayButtonStartsAWaitingDownloadBeyondTheLimit) {
    Server s;
    Screen screen;
    auto& m = *screen.manager;
    m.setSimultaneousCount(1);
    auto first = m.queueDownload(s.url("/hold/1"), "one.bin");
    auto second = m.queueDownload(s.url("/hold/2"), "two.bin");
    auto cell = screen.cellFor(second);
    ASSERT_TRUE(cell);
    EXPECT_EQ(second->status(), BPDownloadStatusWaiting);
    ASSERT_TRUE(t::tap(cell->button())) << t::dumpTree();
    EXPECT_TRUE(second->isActive());
    EXPECT_EQ(m.activeCount(), 2);
    s.release();
}

TEST(DownloadsList, ClearInactiveKeepsTheActiveOnes) {
    Server s;
    Screen screen;
    auto& m = *screen.manager;
    m.setSimultaneousCount(1);
    auto active = m.queueDownload(s.url("/hold/a"), "a.bin");
    auto waiting = m.queueDownload(s.url("/hold/w"), "w.bin");
    auto done = m.queueDownload(s.url("/ok/d"), "d.bin");
    done->start();
    ASSERT_TRUE(runUntilSettled(done));
    t::settle();
    ASSERT_TRUE(t::tap("Clear"));
    EXPECT_EQ(screen.sheetButtons(), (std::vector<std::string>{"All", "Inactive", "Cancel"}));
    EXPECT_FALSE(screen.controller->clearBarButton()->isEnabled());
    ASSERT_TRUE(t::tap("Inactive"));
    t::settle();
    ASSERT_EQ(m.count(), 1);
    EXPECT_EQ(m.downloadAtIndex(0), active);
    EXPECT_TRUE(screen.controller->clearBarButton()->isEnabled());
    ASSERT_TRUE(t::tap("Clear"));
    ASSERT_TRUE(t::tap("All"));
    t::settle();
    EXPECT_EQ(m.count(), 0);
    EXPECT_FALSE(screen.controller->clearBarButton()->isEnabled());
    s.release();
}

namespace {
// Where the opaque part of a button picture lies: its weight (alpha-weighted
// centre) and its bounding box, in pixels.
struct Shape {
    double weightX = 0, minX = 1e9, maxX = -1;
};
Shape shapeOf(const ns::Ref<ui::Image>& image) {
    Shape s;
    double sum = 0, sumX = 0;
    for (int y = 0; y < int(image->size().height * image->scale()); ++y)
        for (int x = 0; x < int(image->size().width * image->scale()); ++x) {
            auto p = image->pixelAt(x, y);
            if (p.a < 128) continue;
            sum += p.a;
            sumX += double(x) * p.a;
            s.minX = std::min<double>(s.minX, x);
            s.maxX = std::max<double>(s.maxX, x);
        }
    s.weightX = sum > 0 ? sumX / sum : -1;
    return s;
}
} // namespace

TEST(DownloadsList, APausedDownloadOffersAResumeButtonPointingRightAndNoTimeLeft) {
    Server s;
    s.server.route("/slow", [](const support::TestHTTPRequest&) {
        auto r = Response::text(std::string(8 << 20, 's'));
        r.bytesPerSecond = 256 << 10;
        return r;
    });
    Screen screen;
    auto& m = *screen.manager;
    auto d = m.queueDownload(s.url("/slow"), "a clip with a name.mp4");
    auto cell = screen.cellFor(d);
    ASSERT_TRUE(cell);
    // Running: a time left once the speed is known. Data comes in real time; the
    // speed is measured once every 2 s of the virtual clock.
    auto measureSpeed = [&](std::int64_t past) {
        EXPECT_TRUE(support::runUntil([&] { return d->downloadedSize() > past; }, 20)) << d->downloadedSize();
        t::wait(2);
        EXPECT_GT(d->speed(), 0u);
        cell->updateProgress();
    };
    measureSpeed(256 << 10);
    EXPECT_EQ(cell->currSizeLabel()->text().find("ET: (N/A)"), std::string::npos) << cell->currSizeLabel()->text();
    EXPECT_EQ(cell->buttonImageName(), "downloads/pause");

    ASSERT_TRUE(t::tap(cell->button()));
    t::settle();
    ASSERT_EQ(d->status(), BPDownloadStatusStopped);
    cell = screen.cellFor(d);
    ASSERT_TRUE(cell);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->buttonImageName(), "downloads/play");
    EXPECT_NE(cell->currSizeLabel()->text().find("ET: (N/A))"), std::string::npos) << cell->currSizeLabel()->text();

    // The resume picture is a play sign: its flat side on the left, its tip on the right.
    for (const char* name : {"downloads/play", "downloads/play@2x"}) {
        SCOPED_TRACE(name);
        auto image = ui::Image::imageWithContentsOfFile(std::string(TROVANE_RESOURCES_DIR) + "/images/" + name + ".png");
        ASSERT_TRUE(image);
        Shape shape = shapeOf(image);
        ASSERT_GT(shape.maxX, shape.minX);
        EXPECT_LT(shape.weightX, (shape.minX + shape.maxX) / 2) << "the sign points left";
    }

    // The folder is read whole beside the sizes.
    auto folder = cell->folderLabel();
    EXPECT_FALSE(folder->isHidden());
    EXPECT_EQ(folder->text(), "Folder: Files");
    EXPECT_LE(folder->sizeThatFits(ui::Size{1000, folder->frame().height()}).width, folder->frame().width())
        << "the folder is cut: " << folder->frame().width() << " points";
    EXPECT_LE(cell->currSizeLabel()->sizeThatFits(ui::Size{1000, 16}).width, cell->currSizeLabel()->frame().width() + 1);
    EXPECT_GE(folder->frame().minX(), cell->currSizeLabel()->frame().maxX());
    EXPECT_LE(folder->frame().maxX(), cell->contentView()->bounds().width() - 15);

    // Resumed, it measures its time anew.
    ASSERT_TRUE(t::tap(cell->button()));
    ASSERT_TRUE(support::runUntil([&] { return d->isActive(); }));
    cell = screen.cellFor(d);
    ASSERT_TRUE(cell);
    measureSpeed(d->downloadedSize() + (128 << 10));
    EXPECT_EQ(cell->currSizeLabel()->text().find("ET: (N/A)"), std::string::npos) << cell->currSizeLabel()->text();
    m.clearAllDownloads();
    s.release();
}
