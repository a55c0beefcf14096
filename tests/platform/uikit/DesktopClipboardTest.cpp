// The general pasteboard is the desktop's clipboard while the window is open:
// xclip, another program on the same virtual X server, reads what is copied
// here and copies what is pasted here, text and pictures, large ones in pieces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "support/DesktopServices.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"
#include "uikit/Bitmap.h"
#include "uikit/DisplayWindow.h"
#include "uikit/Image.h"
#include "uikit/ImageCodec.h"
#include "uikit/Pasteboard.h"
#include "uikit/ViewController.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;

// A picture of noise: its PNG is far larger than one piece of a transfer.
ns::Ref<ui::Image> noise(int w, int h) {
    auto bitmap = ui::Bitmap::create(w, h);
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap->setPixel(x, y, {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), 255});
    bitmap->markDirty();
    bitmap->setOpaque(true);
    return ui::Image::imageWithCGImage(bitmap);
}

class DesktopClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        auto& display = support::VirtualDisplay::shared();
        if (display.name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        if (!support::toolExists("xclip")) GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
        ::setenv("DISPLAY", display.name().c_str(), 1);
        window = t::showWindow(ns::make<ui::ViewController>());
        std::string why;
        shown = ui::DisplayWindow::open(display.name().c_str(), [] {}, &why);
        ASSERT_TRUE(shown) << why;
        board = ui::Pasteboard::generalPasteboard();
    }
    void TearDown() override {
        if (shown) shown->close();
    }
    // xclip reading the clipboard as target.
    support::ProgramResult paste(const std::string& target) {
        return support::runPumping({"xclip", "-o", "-selection", "clipboard", "-t", target});
    }
    // xclip copying a file as target (it stays to serve it until another program copies).
    bool copy(const std::string& file, const std::string& target) {
        return support::runPumping({"xclip", "-i", "-selection", "clipboard", "-t", target, file}).exitStatus == 0;
    }
    ns::Ref<ui::Window> window;
    ns::Ref<ui::DisplayWindow> shown;
    ns::Ref<ui::Pasteboard> board;
    support::TempDir dir{"trovane-clipboard"};
};

TEST_F(DesktopClipboard, TextCopiedHereIsPastedElsewhereWithItsTargets) {
    board->setString("https://example.com/clip?id=1 — été");
    auto targets = paste("TARGETS");
    ASSERT_EQ(targets.exitStatus, 0);
    for (const char* target : {"TARGETS", "UTF8_STRING"})
        EXPECT_NE(targets.output.find(target), std::string::npos) << targets.output;
    EXPECT_EQ(targets.output.find("image/png"), std::string::npos) << targets.output;
    auto text = paste("UTF8_STRING");
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.output, "https://example.com/clip?id=1 — été");
    // A copied address goes out as its text.
    board->setURL("https://example.com/b");
    EXPECT_EQ(paste("UTF8_STRING").output, "https://example.com/b");
}

TEST_F(DesktopClipboard, APictureCopiedHereIsPastedElsewhereInPieces) {
    auto picture = noise(400, 300);
    ns::Bytes png = ui::PNGRepresentation(picture);
    ASSERT_GT(png.size(), 200000u);
    board->setImage(picture);
    auto targets = paste("TARGETS");
    EXPECT_NE(targets.output.find("image/png"), std::string::npos) << targets.output;
    auto got = paste("image/png");
    ASSERT_EQ(got.exitStatus, 0);
    EXPECT_EQ(got.output.size(), png.size());
    EXPECT_TRUE(got.output == std::string(png.begin(), png.end()));
    // Asking for a kind it does not hold gets nothing.
    EXPECT_NE(paste("UTF8_STRING").exitStatus, 0);
}

TEST_F(DesktopClipboard, TextCopiedElsewhereIsPastedHere) {
    board->setString("ours");
    long before = board->changeCount();
    ASSERT_TRUE(copy(dir.write("t.txt", "from another program ✓"), "UTF8_STRING"));
    // Ours went away when the other program took the clipboard.
    EXPECT_TRUE(t::runUntil([&] { return board->changeCount() > before; }, 10));
    EXPECT_EQ(board->string(), std::optional<std::string>("from another program ✓"));
    EXPECT_EQ(board->pasteboardTypes(), std::vector<std::string>{"public.utf8-plain-text"});
    EXPECT_EQ(board->image(), nullptr);
    // Copying here again takes it back.
    board->setString("ours again");
    EXPECT_EQ(paste("UTF8_STRING").output, "ours again");
}

TEST_F(DesktopClipboard, ALargePictureCopiedElsewhereIsPastedHere) {
    auto picture = noise(500, 400);
    ns::Bytes png = ui::PNGRepresentation(picture);
    ASSERT_GT(png.size(), 300000u);
    ASSERT_TRUE(copy(dir.write("p.png", png), "image/png"));
    ASSERT_TRUE(t::runUntil([&] { return !board->pasteboardTypes().empty(); }, 10));
    EXPECT_EQ(board->pasteboardTypes(), std::vector<std::string>{"public.png"});
    auto got = board->image();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size().width, 500);
    EXPECT_EQ(got->size().height, 400);
    auto data = board->dataForPasteboardType("public.png");
    ASSERT_TRUE(data);
    EXPECT_TRUE(*data == png);
    board->setString("done");
}

} // namespace
