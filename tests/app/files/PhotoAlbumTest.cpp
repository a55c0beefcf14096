// Exchange with the photo album: pictures and movies saved one after another
// with a report per file, picked assets copied into a folder off the main thread
// with the reports on it, and the progress overlay an owner shows meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/BPUtils.h"
#include "files/BPAssetsImporter.h"
#include "files/BPPhotorollExporter.h"
#include "files/ZQProgressActivityView.h"
#include "foundation/Assert.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "support/MediaFixtures.h"
#include "support/PatternFile.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "system/PhotoAlbum.h"
#include "uikit/Image.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace testing_ui = ui::testing;
using sys::PhotoAlbum;

std::string nameOf(const std::string& path) { return ns::strings::lastPathComponent(path); }

std::string contents(const std::string& path) {
    auto bytes = ns::FileManager::defaultManager().contentsAtPath(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

std::vector<std::string> filesIn(const std::string& folder) {
    auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// --- export ---

// Writes down every report, in order, with the thread it came on.
class ExportRecorder : public ns::Object, public BPPhotorollExporterDelegate {
public:
    std::vector<std::string> events;
    bool offMainThread = false;

    void fileExported(BPPhotorollExporter&, const std::string& path) override { note("exported " + nameOf(path)); }
    void filePath(BPPhotorollExporter&, const std::string& path, const ns::Error& error) override {
        note("error " + nameOf(path) + " " + std::to_string(error.code()));
    }
    void photorollExporterDone(BPPhotorollExporter&) override { note("done"); }
    void photorollExporterStopped(BPPhotorollExporter&) override { note("stopped"); }
    void didExportItemsCount(BPPhotorollExporter&, std::size_t done, std::size_t total) override {
        note(std::to_string(done) + "/" + std::to_string(total));
    }

private:
    void note(std::string e) {
        if (!ns::isMainThread()) offMainThread = true;
        events.push_back(std::move(e));
    }
};

class PhotorollExporterTest : public ::testing::Test {
protected:
    // Runs an export to its end (done or stopped) and hands back what the delegate heard.
    std::vector<std::string> exportAll(const std::vector<std::string>& paths) {
        auto exporter = ns::make<BPPhotorollExporter>();
        exporter->setDelegate(recorder);
        exporter->exportFiles(paths);
        weakExporter = exporter;
        exporter.reset(); // the caller lets go at once; the exporter keeps itself
        support::runUntil([&] { return ended(); });
        support::spin();
        return recorder->events;
    }
    bool ended() const {
        auto& e = recorder->events;
        return !e.empty() && (e.back() == "done" || e.back() == "stopped");
    }

    ns::Ref<ExportRecorder> recorder = ns::make<ExportRecorder>();
    ns::Weak<BPPhotorollExporter> weakExporter;
    support::TempDir dir{"photoroll-export"};
};

TEST_F(PhotorollExporterTest, PicturesAndMoviesLandInTheAlbumWithAReportPerFile) {
    TROVANE_REQUIRE_FFMPEG();
    std::string jpg = support::media::makeImage(dir.path(), "Beach.jpg", 40, 30);
    std::string png = support::media::makeImage(dir.path(), "Chart.PNG", 20, 10);
    std::string mp4 = support::media::makeMP4(dir.path(), "Clip.mp4", 1);
    ASSERT_FALSE(jpg.empty() || png.empty() || mp4.empty());

    auto events = exportAll({jpg, png, mp4});
    EXPECT_EQ(events, (std::vector<std::string>{"exported Beach.jpg", "1/3", "exported Chart.PNG", "2/3",
                                                "exported Clip.mp4", "3/3", "done"}));
    EXPECT_FALSE(recorder->offMainThread);
    EXPECT_TRUE(weakExporter.expired()) << "the exporter lets itself go after its last report";

    auto assets = PhotoAlbum::sharedAlbum()->assets();
    ASSERT_EQ(assets.size(), 3u);
    EXPECT_FALSE(assets[0].isVideo);
    EXPECT_FALSE(assets[1].isVideo);
    EXPECT_TRUE(assets[2].isVideo);
    EXPECT_EQ(contents(assets[2].path), contents(mp4)) << "the movie is copied as it is";
    auto beach = ui::Image::imageWithContentsOfFile(assets[0].path);
    ASSERT_TRUE(beach);
    EXPECT_EQ(beach->size(), (ui::Size{40, 30}));
    auto chart = ui::Image::imageWithContentsOfFile(assets[1].path);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->size(), (ui::Size{20, 10}));
    // The sources stay where they were.
    EXPECT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(mp4));
}

TEST_F(PhotorollExporterTest, ARefusedFileIsReportedAndTheNextOneGoesOn) {
    TROVANE_REQUIRE_FFMPEG();
    std::string first = support::media::makeImage(dir.path(), "one.jpg");
    std::string broken = dir.write("two.png", std::string("not a picture at all"));
    std::string third = support::media::makeImage(dir.path(), "three.png");
    std::string code = std::to_string(sys::AssetsLibraryWriteIncompatibleDataError);
    EXPECT_EQ(exportAll({first, broken, third}),
              (std::vector<std::string>{"exported one.jpg", "1/3", "error two.png " + code, "2/3", "exported three.png",
                                        "3/3", "done"}));
    EXPECT_EQ(PhotoAlbum::sharedAlbum()->assets().size(), 2u);
}

TEST_F(PhotorollExporterTest, FilesOfNeitherKindAndMissingFilesAreRefusedWithoutStoppingTheExport) {
    std::string notes = dir.write("notes.txt", std::string("hello"));
    std::string movie = dir.write("home.mov", std::string(5000, 'm'));
    std::string code = std::to_string(sys::AssetsLibraryWriteIncompatibleDataError);
    EXPECT_EQ(exportAll({notes, dir.file("gone.jpg"), movie}),
              (std::vector<std::string>{"error notes.txt " + code, "1/3", "error gone.jpg " + code, "2/3",
                                        "exported home.mov", "3/3", "done"}));
}

TEST_F(PhotorollExporterTest, DeniedAlbumRefusesEveryFileAndTheExportStillEnds) {
    std::string movie = dir.write("a.mov", std::string(100, 'a'));
    std::string other = dir.write("b.m4v", std::string(100, 'b'));
    PhotoAlbum::setAuthorizationStatus(sys::AuthorizationStatus::Denied);
    std::string code = std::to_string(sys::AssetsLibraryAccessUserDeniedError);
    EXPECT_EQ(exportAll({movie, other}),
              (std::vector<std::string>{"error a.mov " + code, "1/2", "error b.m4v " + code, "2/2", "done"}));
    EXPECT_TRUE(PhotoAlbum::sharedAlbum()->assets().empty());
}

TEST_F(PhotorollExporterTest, EmptyListIsDoneAtOnce) {
    auto exporter = ns::make<BPPhotorollExporter>();
    exporter->setDelegate(recorder);
    exporter->exportFiles({});
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"done"})) << "within the call";
}

TEST_F(PhotorollExporterTest, StopDuringTheFirstFileEndsAfterItWithoutDone) {
    std::vector<std::string> log;
    ns::setLogSink([&](const std::string& line) { log.push_back(line); });
    std::vector<std::string> paths;
    for (auto name : {"1.mov", "2.mov", "3.mov"}) paths.push_back(dir.write(name, std::string(300, 'x')));
    auto exporter = ns::make<BPPhotorollExporter>();
    exporter->setDelegate(recorder);
    exporter->exportFiles(paths);
    exporter->stop();
    support::runUntil([&] { return ended(); });
    support::spin();
    ns::setLogSink(nullptr);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"stopped"}));
    EXPECT_EQ(exporter->doneCount(), 1u);
    EXPECT_EQ(PhotoAlbum::sharedAlbum()->assets().size(), 1u) << "the file being saved still arrives";
    EXPECT_NE(std::find(log.begin(), log.end(), "BPPhotorollExporter stop"), log.end());
}

TEST(PhotorollExporterKinds, ByExtension) {
    struct Case {
        const char* path;
        bool image, video;
    } cases[] = {
        {"/d/a.jpg", true, false},  {"/d/a.JPEG", true, false}, {"/d/a.png", true, false},
        {"/d/a.gif", true, false},  {"/d/a.tiff", true, false}, {"/d/a.mov", false, true},
        {"/d/a.MP4", false, true},  {"/d/a.m4v", false, true},  {"/d/a.3gp", false, true},
        {"/d/a.avi", false, true},  {"/d/a.mp3", false, false}, {"/d/a.pdf", false, false},
        {"/d/a.txt", false, false}, {"/d/jpg", false, false},   {"/d.jpg/file", false, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(BPPhotorollExporter::fileIsImage(c.path), c.image) << c.path;
        EXPECT_EQ(BPPhotorollExporter::fileIsVideo(c.path), c.video) << c.path;
    }
}

// --- import ---

// The owner of an import as the folder screen is one: shows the overlay (tag 2)
// while it runs, stops the import on a tap, takes the overlay away at the end.
class ImportOwner : public ns::Object, public BPAssetsImporterDelegate, public ZQProgressActivityViewDelegate {
public:
    ns::Ref<BPAssetsImporter> importer = ns::make<BPAssetsImporter>();
    ns::Ref<ZQProgressActivityView> overlay;
    std::vector<std::string> imported;
    std::vector<float> progress;
    int doneCalls = 0;
    bool offMainThread = false;

    void start(const ns::Ref<ui::View>& over, const std::vector<ns::Value>& picked, const std::string& folder) {
        overlay = ZQProgressActivityView::loadFromNib(over->bounds());
        overlay->setTag(2);
        overlay->setDelegate(weakSelf<ImportOwner>());
        overlay->textLabel()->setText("Importing");
        overlay->progressView()->setProgress(0);
        over->addSubview(overlay);
        importer->setDelegate(weakSelf<ImportOwner>());
        importer->importAssets(picked, folder);
    }
    void assetImported(BPAssetsImporter& i, const std::string& path) override {
        if (!ns::isMainThread()) offMainThread = true;
        imported.push_back(path);
        progress.push_back(float(i.doneCount()) / float(i.assetsCount()));
        if (overlay) overlay->progressView()->setProgress(progress.back());
    }
    void assetsImportingDone(BPAssetsImporter&) override {
        if (!ns::isMainThread()) offMainThread = true;
        ++doneCalls;
        if (overlay) overlay->removeFromSuperview();
        overlay.reset();
    }
    void progressActivityViewDidTap(ZQProgressActivityView& view) override {
        if (view.tag() == 2) importer->cancel();
    }
};

ns::Value picked(const std::string& url) { return ns::Value::dict({{BPAssetsImporter::kReferenceURLKey, url}}); }

class AssetsImporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = testing_ui::showWindow(ns::make<ui::ViewController>());
        owner = ns::make<ImportOwner>();
    }

    // Saves files into the album and answers their asset URLs in order.
    std::vector<std::string> albumWith(const std::vector<std::string>& paths) {
        for (auto& p : paths) {
            bool finished = false;
            auto done = [&](const ns::Error* e) {
                EXPECT_EQ(e, nullptr) << p;
                finished = true;
            };
            if (BPPhotorollExporter::fileIsVideo(p)) sys::SaveVideoAtPathToSavedPhotosAlbum(p, done);
            else sys::ImageWriteToSavedPhotosAlbum(ui::Image::imageWithContentsOfFile(p), done);
            support::runUntil([&] { return finished; });
        }
        std::vector<std::string> urls;
        for (auto& a : PhotoAlbum::sharedAlbum()->assets()) urls.push_back(a.URL);
        return urls;
    }
    std::string assetContents(const std::string& url) {
        auto a = PhotoAlbum::sharedAlbum()->assetForURL(url);
        return a ? contents(a->path) : "<no asset>";
    }
    bool overlayShown() {
        return testing_ui::findView<ZQProgressActivityView>() != nullptr;
    }
    std::string makeFolder(const std::string& name) {
        std::string path = ns::strings::appendingPathComponent(BPUtils::documentsFolder(), name);
        ns::FileManager::defaultManager().createDirectoryAtPath(path, true);
        return path;
    }

    ns::Ref<ui::Window> window;
    ns::Ref<ImportOwner> owner;
    support::TempDir dir{"assets-import"};
};

TEST_F(AssetsImporterTest, PickedAssetsAreCopiedOffTheMainThreadUnderUniqueNames) {
    TROVANE_REQUIRE_FFMPEG();
    auto urls = albumWith({support::media::makeImage(dir.path(), "a.png", 30, 20),
                           support::media::makeImage(dir.path(), "b.jpg", 10, 10),
                           support::media::makeMP4(dir.path(), "c.mov", 1)});
    ASSERT_EQ(urls.size(), 3u);
    std::string folder = makeFolder("Фото — été");

    owner->start(window->rootViewController()->view(), {picked(urls[0]), picked(urls[1]), picked(urls[2])}, folder);
    EXPECT_TRUE(owner->imported.empty() && owner->doneCalls == 0) << "reports only come through the main queue";
    EXPECT_EQ(owner->importer->assetsCount(), 3u);
    EXPECT_TRUE(overlayShown());

    // The copies are made while the main thread does nothing at all.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (owner->importer->doneCount() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(owner->importer->doneCount(), 3u);
    EXPECT_TRUE(owner->imported.empty());
    EXPECT_TRUE(overlayShown()) << "the overlay stays until the owner hears done";

    ASSERT_TRUE(support::runUntil([&] { return owner->doneCalls > 0; }));
    testing_ui::settle();
    EXPECT_EQ(owner->doneCalls, 1);
    EXPECT_FALSE(owner->offMainThread);
    EXPECT_FALSE(overlayShown());
    // Every asset but the last is reported by path; the last ends the import.
    ASSERT_EQ(owner->imported.size(), 2u);

    auto names = filesIn(folder);
    ASSERT_EQ(names.size(), 3u);
    std::regex form(R"(\d+\.\d{6}(-\d+)?\.(JPG|MOV))");
    std::set<std::string> copies;
    for (auto& n : names) {
        EXPECT_TRUE(std::regex_match(n, form)) << n;
        copies.insert(contents(ns::strings::appendingPathComponent(folder, n)));
    }
    for (auto& url : urls) EXPECT_EQ(copies.count(assetContents(url)), 1u) << url;
    for (auto& p : owner->imported) EXPECT_EQ(ns::strings::deletingLastPathComponent(p), folder);
    EXPECT_EQ(nameOf(owner->imported[0]).substr(nameOf(owner->imported[0]).size() - 4), ".JPG");
}

TEST_F(AssetsImporterTest, UnknownAssetsArePassedOverAndTheRestArrive) {
    std::string video = dir.write("v.mov", std::string(20000, 'v'));
    auto urls = albumWith({video});
    std::string folder = makeFolder("In");
    owner->start(window->rootViewController()->view(),
                 {picked("assets-library://asset/asset.JPG?id=IMG_0099&ext=JPG"), picked(""), picked(urls[0])},
                 folder);
    ASSERT_TRUE(support::runUntil([&] { return owner->doneCalls > 0; }));
    testing_ui::settle();
    EXPECT_EQ(owner->doneCalls, 1);
    EXPECT_TRUE(owner->imported.empty());
    auto names = filesIn(folder);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(contents(ns::strings::appendingPathComponent(folder, names[0])), std::string(20000, 'v'));
}

TEST_F(AssetsImporterTest, MissingDestinationEndsTheImportAndMakesNothing) {
    auto urls = albumWith({dir.write("v.mov", std::string(100, 'v'))});
    std::string folder = ns::strings::appendingPathComponent(BPUtils::documentsFolder(), "Nowhere");
    owner->start(window->rootViewController()->view(), {picked(urls[0])}, folder);
    ASSERT_TRUE(support::runUntil([&] { return owner->doneCalls > 0; }));
    testing_ui::settle();
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(folder));
    EXPECT_FALSE(overlayShown());
}

TEST_F(AssetsImporterTest, EmptyPickDoesNothing) {
    owner->importer->setDelegate(owner);
    owner->importer->importAssets({}, makeFolder("In"));
    support::runFor(0.05);
    EXPECT_EQ(owner->doneCalls, 0);
    EXPECT_EQ(owner->importer->assetsCount(), 0u);
}

// However far the copy got when the tap came, no part-written file stays behind.
TEST_F(AssetsImporterTest, TapOnTheOverlayStopsTheImportAndLeavesOnlyWholeFiles) {
    std::vector<std::string> sources;
    for (int i = 0; i < 3; ++i) {
        std::string path = dir.file("big" + std::to_string(i) + ".mov");
        support::writePatternFile(path, 3 * 1024 * 1024 + 17, 1000 + i);
        sources.push_back(path);
    }
    auto urls = albumWith(sources);
    std::string folder = makeFolder("Big");
    owner->start(window->rootViewController()->view(), {picked(urls[0]), picked(urls[1]), picked(urls[2])}, folder);
    ASSERT_TRUE(testing_ui::tap(ns::Ref<ui::View>(owner->overlay)));
    ASSERT_TRUE(support::runUntil([&] { return owner->doneCalls > 0; }, 30));
    testing_ui::settle();
    EXPECT_EQ(owner->doneCalls, 1);
    EXPECT_FALSE(overlayShown());
    std::set<std::string> whole;
    for (auto& s : sources) whole.insert(contents(s));
    auto names = filesIn(folder);
    EXPECT_LE(names.size(), 3u);
    for (auto& n : names)
        EXPECT_EQ(whole.count(contents(ns::strings::appendingPathComponent(folder, n))), 1u) << n << " is cut short";
}

TEST(AssetsImporterNames, ExtensionComesFromTheURLAndNeverMakesAPath) {
    struct Case {
        const char* url;
        const char* ext;
    } cases[] = {
        {"assets-library://asset/asset.JPG?id=IMG_0001&ext=JPG", "JPG"},
        {"assets-library://asset/asset.MOV?ext=mov&id=7", "mov"},
        {"assets-library://asset/asset?id=1&ext=../../../etc/passwd", "etcpasswd"},
        {"assets-library://asset/asset?id=1&ext=%2F..%2Fx", "2F2Fx"},
        {"assets-library://asset/asset?id=1&ext=", "dat"},
        {"assets-library://asset/asset?id=1", "dat"},
        {"assets-library://asset/asset?id=1&ext=/", "dat"},
    };
    for (auto& c : cases) EXPECT_EQ(BPAssetsImporter::extensionFromAssetURL(c.url), c.ext) << c.url;
}

// --- the overlay ---

class OverlayListener : public ns::Object, public ZQProgressActivityViewDelegate {
public:
    int taps = 0, longTaps = 0;
    void progressActivityViewDidTap(ZQProgressActivityView&) override { ++taps; }
    void progressActivityViewDidLongTap(ZQProgressActivityView&) override { ++longTaps; }
};

TEST(ZQProgressActivityView, InterfaceFileFormReportsTapsAndOneLongTapPerPress) {
    auto window = testing_ui::showWindow(ns::make<ui::ViewController>());
    auto root = window->rootViewController()->view();
    auto listener = ns::make<OverlayListener>();
    auto fromNib = ZQProgressActivityView::loadFromNib(root->bounds());
    fromNib->setDelegate(listener);
    fromNib->textLabel()->setText("Exporting 1 of 3");
    fromNib->progressView()->setProgress(0.5f);
    root->addSubview(fromNib);
    testing_ui::settle();
    EXPECT_TRUE(testing_ui::findViewWithText("Exporting 1 of 3"));
    EXPECT_TRUE(fromNib->activityIndicatorView()->isAnimating());

    ASSERT_TRUE(testing_ui::tap(ns::Ref<ui::View>(fromNib)));
    testing_ui::wait(0.4);
    EXPECT_EQ(listener->taps, 1);
    ASSERT_TRUE(testing_ui::longPress(ns::Ref<ui::View>(fromNib), 0.8));
    EXPECT_EQ(listener->longTaps, 1) << "once, when the press is recognised";
    EXPECT_EQ(listener->taps, 1) << "a long press is no tap";
    fromNib->removeFromSuperview();

    auto inCode = ns::make<ZQProgressActivityView>(root->bounds());
    inCode->setDelegate(listener);
    root->addSubview(inCode);
    testing_ui::tap(ns::Ref<ui::View>(inCode));
    testing_ui::longPress(ns::Ref<ui::View>(inCode), 0.8);
    EXPECT_EQ(listener->taps, 1);
    EXPECT_EQ(listener->longTaps, 1);
}

} // namespace
