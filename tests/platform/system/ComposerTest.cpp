/*
 * Drives the mail, tweet, print and document controllers directly through their methods and checks
 * what they report back. The mail and document tests attach a recorder as delegate, while the
 * tweet and print tests pass a lambda, and the recorded sequence is compared whole or by index.
 * What was sent is read from static lists on the controller classes, and their exact sizes are
 * asserted, so the tests need those lists to start empty. The static switches for mail and
 * printing are turned off at the end of their tests, after the steps that need them on.
 */
#include <gtest/gtest.h>

#include "system/DocumentInteractionController.h"
#include "system/MailComposeViewController.h"
#include "system/PrintInteractionController.h"
#include "system/TweetComposeViewController.h"
#include "uikit/Bitmap.h"
#include "uikit/Image.h"
#include "uikit/View.h"
#include "support/TempDir.h"

namespace {

class MailRecorder : public ns::Object, public sys::MailComposeViewControllerDelegate {
public:
    std::vector<std::pair<sys::MailComposeResult, std::int64_t>> results;
    void mailComposeControllerDidFinishWithResult(sys::MailComposeViewController&, sys::MailComposeResult r,
                                                  const ns::Error* e) override {
        // A missing error is stored as code 0, so an error with a nonzero code can be told from
        // none.
        results.emplace_back(r, e ? e->code() : 0);
    }
};

TEST(MailComposer, KeepsTheMessageAndTellsTheDelegateOnce) {
    EXPECT_TRUE(sys::MailComposeViewController::canSendMail());
    auto mail = ns::make<sys::MailComposeViewController>();
    auto rec = ns::make<MailRecorder>();
    mail->setMailComposeDelegate(rec);
    mail->setSubject("song.mp3");
    mail->setToRecipients({"a@example.com"});
    mail->setMessageBody("<b>hi</b>", true);
    mail->addAttachmentData({1, 2, 3}, "audio/mpeg", "song.mp3");
    EXPECT_EQ(mail->message().attachments.at(0).fileName, "song.mp3");

    mail->finishWithResult(sys::MailComposeResult::Sent);
    // The composer has already ended as Sent, so this second ending must change nothing: the list
    // below still holds the one pair {Sent, 0}.
    mail->finishWithResult(sys::MailComposeResult::Cancelled);
    EXPECT_EQ(rec->results, (std::vector<std::pair<sys::MailComposeResult, std::int64_t>>{{sys::MailComposeResult::Sent, 0}}));
    auto sent = sys::MailComposeViewController::sentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subject, "song.mp3");
    EXPECT_TRUE(sent[0].bodyIsHTML);
    EXPECT_EQ(sent[0].attachments.at(0).data, (ns::Bytes{1, 2, 3}));

    // Cancelled and failed mails are not sent; only a failure carries its error.
    auto cancelled = ns::make<sys::MailComposeViewController>();
    cancelled->setMailComposeDelegate(rec);
    // Code 7 differs from the recorder's 0 for "no error", so the two endings below can be told
    // apart.
    ns::Error bogus("d", 7, "x");
    // An error handed in with Cancelled has to be dropped: the recorder gets (Cancelled, 0), while
    // the same error with Failed arrives as 7.
    cancelled->finishWithResult(sys::MailComposeResult::Cancelled, &bogus);
    auto failed = ns::make<sys::MailComposeViewController>();
    failed->setMailComposeDelegate(rec);
    failed->finishWithResult(sys::MailComposeResult::Failed, &bogus);
    // Index 0 is the Sent result of the first composer, because all three composers report to the
    // same recorder.
    EXPECT_EQ(rec->results.at(1), (std::pair{sys::MailComposeResult::Cancelled, std::int64_t(0)}));
    EXPECT_EQ(rec->results.at(2), (std::pair{sys::MailComposeResult::Failed, std::int64_t(7)}));
    EXPECT_EQ(sys::MailComposeViewController::sentMessages().size(), 1u);

    sys::MailComposeViewController::setCanSendMail(false);
    EXPECT_FALSE(sys::MailComposeViewController::canSendMail());
}

TEST(TweetComposer, LimitsTheTextAndEndsThroughItsHandler) {
    auto tweet = ns::make<sys::TweetComposeViewController>();
    EXPECT_TRUE(tweet->setInitialText("Listening to a song"));
    // 141 is one more than the limit of 140. A refused text must leave the earlier one in place,
    // which the next line checks.
    EXPECT_FALSE(tweet->setInitialText(std::string(141, 'x')));
    EXPECT_EQ(tweet->tweet().text, "Listening to a song");
    // Non-ASCII text counts characters, not bytes.
    std::string accents;
    // "é" takes two bytes in UTF-8, so these 140 characters are 280 bytes and a limit counted in
    // bytes would refuse them.
    for (int i = 0; i < 140; ++i) accents += "é";
    EXPECT_TRUE(tweet->setInitialText(accents));
    EXPECT_FALSE(tweet->setInitialText(accents + "é"));
    // This 14-character text replaces the 140 accents, which makes room for the link added next.
    EXPECT_TRUE(tweet->setInitialText("Now: «Ünïcødé»"));
    EXPECT_TRUE(tweet->addURL("http://example.com/track"));
    // 120 characters would fit alone. A link costs 23 and a space, so the sum is 120 + 24 = 144,
    // over 140.
    EXPECT_FALSE(tweet->setInitialText(std::string(120, 'x')));  // 120 + a link is too long
    EXPECT_TRUE(tweet->addImage(ui::Image::imageWithCGImage(ui::Bitmap::create(2, 2))));
    // A null image is refused and must not be stored, so the sent tweet below still has one image.
    EXPECT_FALSE(tweet->addImage(nullptr));

    std::vector<sys::TweetComposeResult> results;
    tweet->setCompletionHandler([&](sys::TweetComposeResult r) { results.push_back(r); });
    tweet->finishWithResult(sys::TweetComposeResult::Done);
    // As with mail, the first ending wins and the handler is not called again.
    tweet->finishWithResult(sys::TweetComposeResult::Cancelled);
    EXPECT_EQ(results, (std::vector<sys::TweetComposeResult>{sys::TweetComposeResult::Done}));
    auto sent = sys::TweetComposeViewController::sentTweets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].URLs, (std::vector<std::string>{"http://example.com/track"}));
    EXPECT_EQ(sent[0].images.size(), 1u);
}

TEST(PrintInteraction, PrintsPrintableFilesOnly) {
    support::TempDir dir;
    // The JPG holds a single letter, so accepting it rests on its name, with the case of the
    // extension ignored.
    std::string pdf = dir.write("a.pdf", "%PDF-1.4"), ps = dir.write("a.ps", "%!PS"), jpg = dir.write("b.JPG", "x");
    EXPECT_TRUE(sys::PrintInteractionController::canPrintURL(pdf));
    EXPECT_TRUE(sys::PrintInteractionController::canPrintURL(jpg));
    EXPECT_FALSE(sys::PrintInteractionController::canPrintURL(ps));
    // A printable extension is not enough: the file must exist too.
    EXPECT_FALSE(sys::PrintInteractionController::canPrintURL(dir.file("missing.pdf")));

    auto pc = sys::PrintInteractionController::sharedPrintController();
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 100, 100));
    std::vector<std::string> ends;
    auto done = [&](sys::PrintInteractionController&, bool completed, const ns::Error* e) {
        ends.push_back(std::string(completed ? "printed" : "not printed") + (e ? " error" : ""));
    };
    // A refused presentation does not call the handler either, since the final list has entries
    // for the two later presentations alone.
    EXPECT_FALSE(pc->presentFromRectInView(ui::Rect(1, 2, 3, 4), *view, true, done));  // nothing to print
    pc->setPrintInfo({"a.pdf", sys::PrintInfoOutputType::General});
    pc->setPrintingItem(pdf);
    ASSERT_TRUE(pc->presentFromRectInView(ui::Rect(1, 2, 3, 4), *view, true, done));
    EXPECT_TRUE(pc->isPresented());
    EXPECT_EQ(pc->presentedFromRect(), ui::Rect(1, 2, 3, 4));
    // No printer here: Print sends nothing and the panel stays.
    pc->print();
    EXPECT_TRUE(pc->isPresented());
    // Cancelling ends the presentation with completed false and no error, recorded as "not
    // printed". The printing item stays set, so the panel can be presented again without setting
    // it.
    pc->cancel();
    ASSERT_TRUE(pc->presentAnimated(true, done));
    // Ending by failure passes the error on, which gives "not printed error".
    pc->fail(ns::Error("d", 1, "x"));
    EXPECT_EQ(ends, (std::vector<std::string>{"not printed", "not printed error"}));
    EXPECT_TRUE(sys::PrintInteractionController::printedJobs().empty());

    sys::PrintInteractionController::setPrintingAvailable(false);
    EXPECT_FALSE(pc->presentAnimated(true, done));
}

class DocRecorder : public ns::Object, public sys::DocumentInteractionControllerDelegate {
public:
    // One list for all four callbacks, so their order relative to each other can be compared.
    std::vector<std::string> calls;
    void documentInteractionControllerWillPresentOpenInMenu(sys::DocumentInteractionController&) override {
        calls.push_back("present");
    }
    void documentInteractionControllerDidDismissOpenInMenu(sys::DocumentInteractionController&) override {
        calls.push_back("dismiss");
    }
    void willBeginSendingToApplication(sys::DocumentInteractionController&, const std::string& a) override {
        calls.push_back("begin " + a);
    }
    void didEndSendingToApplication(sys::DocumentInteractionController&, const std::string& a) override {
        calls.push_back("end " + a);
    }
};

TEST(DocumentInteraction, OffersTheApplicationsThatTakeTheFileAndRecordsTheChoice) {
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 100, 100));
    // The upper-case extension has to match the lower-case "pdf" that Reader is registered with
    // below.
    auto doc = sys::DocumentInteractionController::interactionControllerWithURL("/x/Documents/book.PDF");
    auto rec = ns::make<DocRecorder>();
    doc->setDelegate(rec);
    EXPECT_EQ(doc->name(), "book.PDF");
    // Nothing on the desktop takes a PDF: no menu.
    EXPECT_FALSE(doc->presentOpenInMenuFromRect(ui::Rect(0, 0, 10, 10), *view, true));
    EXPECT_TRUE(rec->calls.empty());

    sys::DocumentInteractionController::setInstalledApplications(
        {{"Reader", {"pdf", "epub"}}, {"Player", {"mp3"}}, {"Cloud", {"*"}}});
    // Reader matches by extension and Cloud by "*", while Player takes mp3 alone and is left out.
    // The result keeps the order of the installed list.
    EXPECT_EQ(doc->applicationsForFile(), (std::vector<std::string>{"Reader", "Cloud"}));
    ASSERT_TRUE(doc->presentOpenInMenuFromRect(ui::Rect(0, 0, 10, 10), *view, true));
    EXPECT_TRUE(doc->isMenuPresented());
    // A choice that cannot take the file is refused and leaves the menu up, so the next choice
    // still works.
    EXPECT_FALSE(doc->chooseApplication("Player"));
    EXPECT_TRUE(doc->chooseApplication("Reader"));
    EXPECT_FALSE(doc->isMenuPresented());
    // The order is part of the contract: sending begins while the menu is up, then the menu goes,
    // then sending ends.
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"present", "begin Reader", "dismiss", "end Reader"}));
    auto sent = sys::DocumentInteractionController::sentFiles();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/x/Documents/book.PDF");
    EXPECT_EQ(sent[0].application, "Reader");

    // Dismissed without a choice: nothing is sent.
    rec->calls.clear();
    ASSERT_TRUE(doc->presentOpenInMenuFromBarButtonItem(true));
    doc->dismissMenuAnimated(false);
    // With no menu up, a second dismissal must not tell the delegate again.
    doc->dismissMenuAnimated(false);
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"present", "dismiss"}));
    // A choice counts only while the menu is presented, so this one is refused and the sent list
    // stays at one entry.
    EXPECT_FALSE(doc->chooseApplication("Reader"));
    EXPECT_EQ(sys::DocumentInteractionController::sentFiles().size(), 1u);
}

} // namespace
