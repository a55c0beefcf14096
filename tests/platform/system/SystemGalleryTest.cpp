// The system's own screens as they are drawn ("Open in...", the mail and tweet
// composers, the print panel), in the flat and the older look at scale 1 and 2,
// each compared with its reference in tests/fixtures/gallery/ as the controls'
// gallery does. TROVANE_UPDATE_GALLERY=1 writes the references anew.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "system/DocumentInteractionController.h"
#include "system/MailComposeViewController.h"
#include "system/PrintInteractionController.h"
#include "system/TweetComposeViewController.h"
#include "uikit/Application.h"
#include "uikit/Bitmap.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"
#include "uikit/ViewController.h"
#include "uikit/testing/Testing.h"
#include "support/RunLoopHelpers.h"
#include "support/ScreenGallery.h"
#include "support/TempDir.h"

namespace {

namespace t = ui::testing;

// Dismisses the composer it is told about, as a caller does.
class Dismisser : public ns::Object, public sys::MailComposeViewControllerDelegate {
public:
    void mailComposeControllerDidFinishWithResult(sys::MailComposeViewController& c, sys::MailComposeResult,
                                                  const ns::Error*) override {
        c.dismissViewControllerAnimated(false);
    }
};

struct Case {
    const char* name;
    std::function<ns::Ref<ns::Object>(const ns::Ref<ui::ViewController>& root, support::TempDir& dir)> show;
};

ns::Ref<ui::Image> square(int n, ui::Bitmap::RGBA p) {
    auto bm = ui::Bitmap::create(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) bm->setPixel(x, y, p);
    return ui::Image::imageWithCGImage(bm);
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"open-in-menu",
         [](const ns::Ref<ui::ViewController>& root, support::TempDir& dir) -> ns::Ref<ns::Object> {
             auto doc = sys::DocumentInteractionController::interactionControllerWithURL(dir.write("clip.mp4", "x"));
             doc->presentOpenInMenuFromRect(ui::Rect(), *root->view(), false);
             return doc;
         }},
        {"mail-composer",
         [](const ns::Ref<ui::ViewController>& root, support::TempDir&) -> ns::Ref<ns::Object> {
             auto mail = ns::make<sys::MailComposeViewController>();
             static auto dismisser = ns::make<Dismisser>();
             mail->setMailComposeDelegate(dismisser);
             mail->setSubject("holiday.mp4");
             mail->setToRecipients({"friend@example.com"});
             mail->setMessageBody("Look at this", false);
             mail->addAttachmentData(ns::Bytes(2048, 1), "video/mp4", "holiday.mp4");
             root->presentViewController(mail, false);
             return mail;
         }},
        {"tweet-composer",
         [](const ns::Ref<ui::ViewController>& root, support::TempDir&) -> ns::Ref<ns::Object> {
             auto tweet = ns::make<sys::TweetComposeViewController>();
             tweet->setInitialText("I'm listening to Song by Band in Album");
             tweet->addURL("http://example.com/song");
             tweet->addImage(square(40, {30, 120, 200, 255}));
             ns::Weak<sys::TweetComposeViewController> weak = tweet;
             tweet->setCompletionHandler([weak](sys::TweetComposeResult) {
                 if (auto c = weak.lock()) c->dismissViewControllerAnimated(false);
             });
             root->presentViewController(tweet, false);
             return tweet;
         }},
        {"print-panel-no-printer",
         [](const ns::Ref<ui::ViewController>&, support::TempDir& dir) -> ns::Ref<ns::Object> {
             auto pc = sys::PrintInteractionController::sharedPrintController();
             pc->setPrintingItem(dir.write("a.pdf", "%PDF-1.4\n"));
             pc->presentAnimated(false, nullptr);
             support::runUntil([&] { return pc->phase() != sys::PrintInteractionController::Phase::Looking; });
             return pc;
         }},
    };
    return all;
}

struct Look {
    const char* name;
    const char* system;
    ui::Float scale;
};
const Look kLooks[] = {{"flat", "7.1", 1}, {"flat", "7.1", 2}, {"older", "6.1", 1}, {"older", "6.1", 2}};

class SystemGallery : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(SystemGallery, MatchesItsReference) {
    const Case& c = cases()[std::get<0>(GetParam())];
    const Look& look = kLooks[std::get<1>(GetParam())];
    ui::Device::currentDevice()->setSystemVersion(look.system);
    ui::Screen::mainScreen()->setScale(look.scale);
    ui::Application::sharedApplication()->setStatusBarHidden(true);
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    root->view()->setBackgroundColor(ui::Color::whiteColor());
    support::TempDir dir;
    auto keep = c.show(root, dir);
    t::settle();
    // Every one of them can be left.
    ASSERT_TRUE(t::findViewWithText("Cancel")) << c.name;
    std::string file = std::string(c.name) + "-" + look.name + "@" + std::to_string(int(look.scale)) + "x.png";
    EXPECT_TRUE(support::matchesGallery(support::screenPicture(), file));
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(t::visibleViewController(), root) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Screens, SystemGallery,
                         ::testing::Combine(::testing::Range<std::size_t>(0, cases().size()),
                                            ::testing::Range<std::size_t>(0, std::size(kLooks))),
                         [](const auto& info) {
                             const Look& l = kLooks[std::get<1>(info.param)];
                             std::string n = std::string(cases()[std::get<0>(info.param)].name) + "_" + l.name +
                                             std::to_string(int(l.scale)) + "x";
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

} // namespace
