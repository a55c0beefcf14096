// PDFs and office documents in the document viewer over the real headless
// browser: the pages drawn by poppler, scrolled, left and found again where the
// reader stopped; office files through the installed converter; a type nothing
// shows says so at once.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "files/viewers/BPBookmarkStorageProvider.h"
#include "files/viewers/MDDocumentConverter.h"
#include "files/viewers/MDViewer.h"
#include "foundation/Container.h"
#include "foundation/PathUtilities.h"
#include "uikit/Bitmap.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/Image.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/RunLoopHelpers.h"

namespace {

namespace t = ui::testing;

struct Color {
    double r, g, b;
};

// A PDF of 400 x 600 point pages, each filled with its color and numbered.
void writePDF(const std::string& path, const std::vector<Color>& pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 400, 600);
    cairo_t* cr = cairo_create(surface);
    int n = 0;
    for (const Color& c : pages) {
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_paint(cr);
        // The page's number as that many white squares: no text, so no font cache
        // (whose patterns Cairo keeps to the end) in the test process.
        cairo_set_source_rgb(cr, 1, 1, 1);
        ++n;
        for (int i = 0; i < n; ++i) cairo_rectangle(cr, 40 + i * 30, 40, 20, 20);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

class DocumentViewerPDFTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        // The browser, the converter and the viewer's restore all run on real time.
        support::useRealClock();
        ui::ChromiumWebViewEngine::installAsDefault();
        nav = ns::make<ui::NavigationController>(ns::make<ui::ViewController>());
        window = t::showWindow(nav);
    }
    void TearDown() override {
        viewer.reset();
        window.reset();
        nav.reset();
    }

    std::string document(const std::string& name) {
        return ns::strings::appendingPathComponent(ns::Container::documentsDirectory(), name);
    }
    void push(const std::string& path) {
        viewer = ns::make<MDViewer>("MDViewer");
        viewer->setFilePath(path);
        nav->pushViewController(viewer, true);
        t::settle();
    }
    // Pushes a viewer and waits until its page is there or its error is.
    bool open(const std::string& path, double seconds = 30) {
        push(path);
        return support::runUntil(
            [&] { return (!viewer->webView()->isLoading() && !viewer->activityView()) || viewer->errorLabel(); },
            seconds);
    }
    void leave() {
        ASSERT_TRUE(t::back());
        t::settle();
        ns::Weak<MDViewer> gone = viewer;
        viewer.reset();
        // The viewer stores the place as it goes.
        EXPECT_TRUE(support::runUntil([&] { return gone.expired(); }, 5));
    }
    ui::ScrollView& scroll() { return *viewer->webView()->scrollView(); }
    // The color the page shows at a point of the web view, once the browser has drawn it.
    bool shows(ui::Point at, const std::function<bool(const ui::Bitmap::RGBA&)>& test, double seconds = 15) {
        return support::runUntil(
            [&] {
                auto image = viewer->webView()->snapshot();
                auto bitmap = image ? image->CGImage() : nullptr;
                return bitmap && test(bitmap->pixel(static_cast<int>(at.x), static_cast<int>(at.y)));
            },
            seconds);
    }
    static bool green(const ui::Bitmap::RGBA& p) { return p.g > 150 && p.r < 80 && p.b < 80; }
    static bool red(const ui::Bitmap::RGBA& p) { return p.r > 150 && p.g < 80 && p.b < 80; }

    ns::Ref<ui::NavigationController> nav;
    ns::Ref<ui::Window> window;
    ns::Ref<MDViewer> viewer;
};

TEST_F(DocumentViewerPDFTest, APDFsSecondPageScrolledToIsWhereItOpensAgain) {
    std::string path = document("book.pdf");
    writePDF(path, {{0.9, 0.1, 0.1}, {0.1, 0.7, 0.1}, {0.1, 0.1, 0.9}});
    ASSERT_TRUE(open(path));
    ASSERT_FALSE(viewer->errorLabel());
    EXPECT_EQ(viewer->title(), "book.pdf");
    // Three pages one below the other, shown to the view's width (the size comes once laid out).
    ASSERT_TRUE(support::runUntil([&] { return scroll().contentSize().height > 1000; }, 15))
        << scroll().contentSize().height;
    ui::Size size = scroll().contentSize();
    double page = size.height / 3;
    EXPECT_NEAR(page / size.width, 608.0 / 400, 0.05) << size.width << " x " << size.height;
    ui::Point middle{viewer->webView()->bounds().midX(), viewer->webView()->bounds().midY()};
    EXPECT_TRUE(shows(middle, red)) << "the first page at the top";

    ui::Point second{0, page + 60};
    scroll().setContentOffset(second);
    EXPECT_TRUE(shows(middle, green)) << "the second page scrolled to";
    leave();
    auto stored = BPBookmarkStorageProvider::sharedProvider()->bookmarkForKey(MDViewer::bookmarkKeyForPath(path));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userInfo()["contentOffset"].asString(), MDViewer::stringFromPoint(second));

    ASSERT_TRUE(open(path));
    ASSERT_TRUE(support::runUntil([&] { return scroll().contentOffset().y > 0; }, 10));
    EXPECT_NEAR(scroll().contentOffset().y, second.y, 1);
    EXPECT_TRUE(shows(middle, green)) << "the second page again";
}

TEST_F(DocumentViewerPDFTest, ADamagedPDFSaysSo) {
    std::string path = document("broken.pdf");
    std::ofstream(path, std::ios::binary) << "%PDF-1.4\nthis is no document\n";
    ASSERT_TRUE(open(path));
    ASSERT_TRUE(viewer->errorLabel());
    EXPECT_NE(viewer->errorLabel()->text().find("The file cannot be shown."), std::string::npos);
    EXPECT_FALSE(viewer->activityView());
}

TEST_F(DocumentViewerPDFTest, AnOfficeDocumentIsShownThroughTheConverter) {
    std::string path = document("letter.rtf");
    if (!MDDocumentConverter::available(path)) GTEST_SKIP() << "no document converter installed (scripts/setup installs it)";
    std::ofstream(path, std::ios::binary) << "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs96 "
                                             "Dear reader\\par\\page Second page\\par}";
    ASSERT_TRUE(open(path, 120));
    ASSERT_FALSE(viewer->errorLabel()) << viewer->errorLabel()->text();
    // Two pages, the second below the first.
    EXPECT_TRUE(support::runUntil([&] { return scroll().contentSize().height > 2 * scroll().contentSize().width; }, 15))
        << scroll().contentSize().height;
    leave();
    // Made once: the second opening finds the converted copy.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(open(path, 30));
    EXPECT_FALSE(viewer->errorLabel());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(DocumentViewerPDFTest, ATypeNothingShowsSaysSoAtOnce) {
    std::string path = document("model.stl");
    std::ofstream(path, std::ios::binary) << "solid nothing\nendsolid\n";
    push(path);
    ASSERT_TRUE(viewer->errorLabel());
    EXPECT_FALSE(viewer->activityView());
    EXPECT_NE(viewer->errorLabel()->text().find("The file cannot be shown."), std::string::npos);
    EXPECT_TRUE(t::back()) << "the way out";
}

} // namespace
