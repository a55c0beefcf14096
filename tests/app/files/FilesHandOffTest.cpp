// The Files tab's hand-offs to the desktop, as a person makes them from a
// file's menu: "Open in..." listing the desktop's applications for the file,
// "Send Mail" reaching the mail client, "Print" sending a real job.
#include <gtest/gtest.h>

#include <fstream>

#include "FolderScreenSupport.h"
#include "foundation/PathUtilities.h"
#include "foundation/PercentEscapes.h"
#include "system/MailComposeViewController.h"
#include "system/PrintInteractionController.h"
#include "uikit/Button.h"
#include "uikit/testing/Testing.h"
#include "support/Desktop.h"
#include "support/PrintServer.h"
#include "support/RunLoopHelpers.h"

namespace {

using namespace folderscreen;
namespace t = ui::testing;

class FilesHandOff : public ::testing::Test {
protected:
    void SetUp() override { ZeltoMediaEngine::sharedEngine(); }
    void TearDown() override { setFileMenuShown(false); }
};

TEST_F(FilesHandOff, OpenInOnAVideoListsTheDesktopsApplicationsAndLaunchesTheChosenOne) {
    makeItem({"clip.mp4", ZeltoMediaItem::kVideo});
    Tab tab;
    ASSERT_TRUE(t::tap(t::controlOfRow<ui::Button>("clip.mp4")));
    ASSERT_TRUE(t::tap("Open in..."));
    // The menu names the applications, the default first; Cancel leaves it.
    auto player = t::findRow("Test Player"), editor = t::findRow("Test Editor");
    ASSERT_TRUE(player && editor);
    EXPECT_LT(player->frame().minY(), editor->frame().minY());
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(t::visibleViewController(), tab.top());

    ASSERT_TRUE(t::tap(t::controlOfRow<ui::Button>("clip.mp4")));
    ASSERT_TRUE(t::tap("Open in..."));
    ASSERT_TRUE(t::tapRow("Test Player"));
    ASSERT_TRUE(support::waitForHandlerLaunches("player"));
    EXPECT_EQ(support::handlerLaunches("player").back(), std::vector<std::string>{doc("clip.mp4")});
    t::settle();
    EXPECT_EQ(t::visibleViewController(), tab.top());
}

TEST_F(FilesHandOff, OpenInOnAFileNothingTakesSaysSo) {
    makeItem({"notes.qqz", ZeltoMediaItem::kOther});
    Tab tab;
    ASSERT_TRUE(t::tap(t::controlOfRow<ui::Button>("notes.qqz")));
    ASSERT_TRUE(t::tap("Open in..."));
    EXPECT_EQ(Tab::alertMessage(), "Appropriate programs not found");
    ASSERT_TRUE(t::tap("OK"));
}

TEST_F(FilesHandOff, SendMailReachesTheMailClientWithTheFile) {
    makeItem({"song.mp3", ZeltoMediaItem::kAudio, 0, 1700000000, "ID3-and-some-sound"});
    Tab tab;
    tab.services->playable = false;
    ASSERT_TRUE(t::tap(t::controlOfRow<ui::Button>("song.mp3")));
    ASSERT_TRUE(t::tap("Send Mail"));
    auto composer = ns::cast<sys::MailComposeViewController>(t::visibleViewController());
    ASSERT_TRUE(composer);
    ASSERT_TRUE(t::tap("Send"));
    ASSERT_TRUE(support::waitForHandlerLaunches("mail"));
    std::string url = support::handlerLaunches("mail").back().at(0);
    auto at = url.find("attach=");
    ASSERT_NE(at, std::string::npos) << url;
    std::string rest = url.substr(at + 7);
    std::string path = ns::strings::percentDecode(rest.substr(0, rest.find('&')));
    EXPECT_EQ(readFile(path), "ID3-and-some-sound");
    ASSERT_TRUE(t::runUntil([&] { return t::visibleViewController() == tab.top(); }));
}

TEST_F(FilesHandOff, PrintingAPictureProducesAPdf) {
    support::PrintServer server;
    if (!server.isRunning()) GTEST_SKIP() << server.whyNot();
    makeItem({"photo.png", ZeltoMediaItem::kImage, 0, 1700000000, pngBytes(64, 48)});
    Tab tab;
    ASSERT_TRUE(t::tap(t::controlOfRow<ui::Button>("photo.png")));
    ASSERT_TRUE(t::tap("Print"));
    auto pc = sys::PrintInteractionController::sharedPrintController();
    ASSERT_TRUE(pc->isPresented());
    ASSERT_TRUE(support::runUntil([&] { return pc->phase() == sys::PrintInteractionController::Phase::Ready; }));
    t::settle();
    EXPECT_TRUE(t::findViewWithText("PDF"));
    EXPECT_EQ(pc->selectedPrinter(), "PDF");
    ASSERT_TRUE(t::tapRow("Print"));
    // Printed once the job is done.
    EXPECT_TRUE(support::runUntil([&] { return !pc->isPresented(); }, 60));
    auto jobs = sys::PrintInteractionController::printedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].printer, "PDF");
    EXPECT_EQ(jobs[0].items, std::vector<std::string>{doc("photo.png")});
    ASSERT_EQ(jobs[0].jobIDs.size(), 1u);
    std::string pdf = server.waitForOutput();
    EXPECT_NE(pdf.find("%PDF-"), std::string::npos) << "the queue wrote no PDF";
    t::settle();
    EXPECT_EQ(t::visibleViewController(), tab.top());
}

} // namespace
