// The hand-offs to the desktop, against the tests' own XDG tree whose handlers
// record what they were given (support/Desktop.h): addresses, "Open in...",
// the mail and tweet composers and the print panel, driven as a person would.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/PercentEscapes.h"
#include "foundation/UserDefaults.h"
#include "system/DesktopApps.h"
#include "system/DocumentInteractionController.h"
#include "system/MailComposeViewController.h"
#include "system/PrintInteractionController.h"
#include "system/TweetComposeViewController.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/TextField.h"
#include "uikit/ViewController.h"
#include "uikit/testing/Testing.h"
#include "support/Desktop.h"
#include "support/DesktopServices.h"
#include "support/PrintServer.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"

namespace {

namespace t = ui::testing;

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(DesktopAddresses, GoToTheSchemesDefaultHandlerAndNoHandlerAnswersNo) {
    auto app = ui::Application::sharedApplication();
    // The upper-case HTTPS case shows that schemes match without regard to case, and its space
    // that an address is not split into arguments. Addresses with an unhandled scheme, without a
    // scheme or empty must be refused by both calls.
    struct Case {
        const char* url;
        const char* handler; // null: nothing takes it
    } cases[] = {
        {"http://en.m.wikipedia.org/w/index.php?search=%5BSong%20One%5D", "browser"},
        {"mailto:someone@example.com?subject=Hi%20there", "mail"},
        {"HTTPS://example.com/a b", "browser"},
        {"gopher://example.com/", nullptr},
        {"no scheme at all", nullptr},
        {"", nullptr},
    };
    // Launch records add up per handler, so each has its own count: the HTTPS case is the third
    // launch here but the browser's second.
    std::size_t browser = 0, mail = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(app->canOpenURL(c.url), c.handler != nullptr);
        EXPECT_EQ(app->openURL(c.url), c.handler != nullptr);
        if (!c.handler) continue;
        // A reference, so that the increment reaches the counter chosen here.
        std::size_t& n = std::string(c.handler) == "browser" ? browser : mail;
        ++n;
        ASSERT_TRUE(support::waitForHandlerLaunches(c.handler, n));
        // The address reaches the program as one argument, as it was given.
        EXPECT_EQ(support::handlerLaunches(c.handler).back(), std::vector<std::string>{c.url});
    }
    // Three of the six addresses had a handler. The refused ones must not be listed as opened.
    EXPECT_EQ(app->openedURLs().size(), 3u);
}

TEST(DesktopAddresses, AnAddressIsNeverReadByAShell) {
    support::TempDir dir;
    std::string marker = dir.file("touched");
    // Three ways a shell would run touch: $( ), backticks and a command after a semicolon. The
    // spaces would also split the address if it were not passed as a single argument.
    std::string url = "http://x/$(touch " + marker + ")`touch " + marker + "`;touch " + marker;
    ASSERT_TRUE(ui::Application::sharedApplication()->openURL(url));
    ASSERT_TRUE(support::waitForHandlerLaunches("browser"));
    EXPECT_EQ(support::handlerLaunches("browser").back(), std::vector<std::string>{url});
    // Checked after the launch has been recorded, when a shell on the way would already have made
    // the file.
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(marker));
}

// Records just the dismissal and the start of sending, so the expected lists in this file have no
// "present" or "end" entries.
class DocRecorder : public ns::Object, public sys::DocumentInteractionControllerDelegate {
public:
    std::vector<std::string> calls;
    void documentInteractionControllerDidDismissOpenInMenu(sys::DocumentInteractionController&) override {
        calls.push_back("dismiss");
    }
    void willBeginSendingToApplication(sys::DocumentInteractionController&, const std::string& a) override {
        calls.push_back("begin " + a);
    }
};

TEST(DesktopOpenIn, ListsTheRegisteredApplicationsDefaultFirstAndLaunchesTheChosenOne) {
    support::TempDir dir;
    // The content is plain text, so the type video/mp4 has to come from the extension. The space
    // in the name shows that the path reaches the program whole.
    std::string video = dir.write("clip one.mp4", "not really a video");
    EXPECT_EQ(sys::DesktopApps::mimeTypeForFile(video), "video/mp4");
    auto apps = sys::DesktopApps::appsForFile(video);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "Test Player");
    EXPECT_NE(apps[0].iconPath, "");
    EXPECT_EQ(apps[1].name, "Test Editor");

    auto root = ns::make<ui::ViewController>();
    // The menu is shown as a real screen here, so a window with a root controller must be up to
    // present it from.
    auto window = t::showWindow(root);
    auto doc = sys::DocumentInteractionController::interactionControllerWithURL(video);
    auto rec = ns::make<DocRecorder>();
    doc->setDelegate(rec);
    ASSERT_TRUE(doc->presentOpenInMenuFromRect(ui::Rect(0, 0, 10, 10), *root->view(), true));
    t::settle();
    ASSERT_TRUE(doc->menuController());
    EXPECT_TRUE(t::findRow("Test Player"));
    // The way out: Cancel sends nothing.
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_FALSE(doc->isMenuPresented());
    // With the menu gone the root is the visible controller again, which shows that no layer was
    // left over it.
    EXPECT_EQ(t::visibleViewController(), root);

    ASSERT_TRUE(doc->presentOpenInMenuFromRect(ui::Rect(0, 0, 10, 10), *root->view(), true));
    ASSERT_TRUE(t::tapRow("Test Editor"));
    // The list was not cleared: the first "dismiss" is from Cancel, and "begin" with the second
    // "dismiss" are from choosing the editor.
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"dismiss", "begin Test Editor", "dismiss"}));
    ASSERT_TRUE(support::waitForHandlerLaunches("editor"));
    EXPECT_EQ(support::handlerLaunches("editor").back(), std::vector<std::string>{video});
    // The player is the default for this type, so this makes sure that the chosen program was
    // launched and not the default.
    EXPECT_TRUE(support::handlerLaunches("player").empty());
    t::settle();
    EXPECT_EQ(t::visibleViewController(), root);

    // A kind nothing registers: no menu.
    auto other = sys::DocumentInteractionController::interactionControllerWithURL(dir.write("notes.qqz", "x"));
    EXPECT_TRUE(other->applicationsForFile().empty());
    EXPECT_FALSE(other->presentOpenInMenuFromRect(ui::Rect(), *root->view(), true));
}

class MailRecorder : public ns::Object, public sys::MailComposeViewControllerDelegate {
public:
    std::vector<std::pair<sys::MailComposeResult, std::string>> results;
    void mailComposeControllerDidFinishWithResult(sys::MailComposeViewController& c, sys::MailComposeResult r,
                                                  const ns::Error* e) override {
        // Keeps the error's text rather than its code, so a failed check can print the reason.
        results.emplace_back(r, e ? e->localizedDescription() : "");
        // The delegate takes the composer down itself. The tests rely on this when they expect the
        // root controller to be visible at the end.
        c.dismissViewControllerAnimated(true);
    }
};

// Inside a graphical session xdg-email carries the message (it goes by the
// session's variables only), elsewhere the mailto: handler is given it directly.
class DesktopMailSend : public ::testing::TestWithParam<bool> {
protected:
    // The parameter chooses the route: true sets DISPLAY as in a graphical session, false removes
    // it. The old value is kept first, and an empty optional means there was none.
    void SetUp() override {
        if (const char* d = std::getenv("DISPLAY")) display_ = d;
        if (GetParam()) ::setenv("DISPLAY", ":9999", 1);
        else ::unsetenv("DISPLAY");
    }
    // Runs after a failed ASSERT too, so the changed variable does not reach later tests.
    void TearDown() override {
        if (display_) ::setenv("DISPLAY", display_->c_str(), 1);
        else ::unsetenv("DISPLAY");
    }
    std::optional<std::string> display_;
};

TEST_P(DesktopMailSend, HandsTheMessageWithItsAttachmentToTheMailClient) {
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto rec = ns::make<MailRecorder>();
    auto mail = ns::make<sys::MailComposeViewController>();
    mail->setMailComposeDelegate(rec);
    mail->setSubject("song one.mp3");
    mail->setMessageBody("Listen", false);
    // Five bytes, two of them unprintable: the label below must say "(5 bytes)" and the file
    // handed over must hold exactly these.
    mail->addAttachmentData(ns::Bytes{'I', 'D', '3', 1, 2}, "audio/mpeg", "song one.mp3");
    root->presentViewController(mail, true);
    t::settle();
    EXPECT_TRUE(t::findViewWithText("song one.mp3"));
    EXPECT_TRUE(t::findViewWithText("Attachment: song one.mp3 (5 bytes)"));
    auto fields = t::findAll<ui::TextField>();
    ASSERT_GE(fields.size(), 3u);
    // To: the top field.
    ns::Ref<ui::TextField> to;
    // Finds the field with the smallest top edge, so the result does not depend on the order in
    // which findAll lists them. The null check lets the first field in.
    for (auto& f : fields)
        if (!to || f->frame().minY() < to->frame().minY()) to = f;
    ASSERT_TRUE(t::type(to, "friend@example.com"));
    ASSERT_TRUE(t::tap("Send"));
    // Sending ends some time after the tap, so the test waits for the delegate instead of reading
    // the results at once.
    ASSERT_TRUE(t::runUntil([&] { return !rec->results.empty(); }, 20));
    EXPECT_EQ(rec->results.at(0).first, sys::MailComposeResult::Sent) << rec->results.at(0).second;
    ASSERT_TRUE(support::waitForHandlerLaunches("mail"));
    auto args = support::handlerLaunches("mail").back();
    ASSERT_EQ(args.size(), 1u);
    const std::string& url = args[0];
    EXPECT_EQ(url.rfind("mailto:", 0), 0u) << url;
    // Looks for the name before the @ alone, so the check holds whether or not the @ is
    // percent-encoded on the route taken.
    EXPECT_TRUE(contains(url, "friend")) << url;
    EXPECT_TRUE(contains(url, "subject=song%20one.mp3")) << url;
    auto at = url.find("attach=");
    ASSERT_NE(at, std::string::npos) << url;
    // 7 is the length of "attach=". The value runs to the next & or, if there is none, to the end
    // of the address, since substr accepts npos as a length.
    std::string rest = url.substr(at + 7);
    // Cut first and decoded after: decoding first could turn an escaped & in the path into a false
    // end.
    std::string path = ns::strings::percentDecode(rest.substr(0, rest.find('&')));
    // The composer has already reported Sent, yet the file must still be on disk, because a mail
    // client is given its path and opens it later.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(data, std::string("ID3\x01\x02", 5)) << path;
    // The file keeps the attachment's own name, space included, since this is the name a mail
    // client would show.
    EXPECT_EQ(ns::strings::lastPathComponent(path), "song one.mp3");
    t::settle();
    EXPECT_EQ(t::visibleViewController(), root);
}

// Runs the test once for each value of the parameter and names the runs after the route taken.
INSTANTIATE_TEST_SUITE_P(Session, DesktopMailSend, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "XdgEmail" : "MailtoHandler"; });

// Recipients reach xdg-email inside one mailto: address: an entry shaped like
// an option or like an address with its own fields adds no attachment, option
// or recipient of its own. xdg-email here records what it was given.
TEST(DesktopMail, RecipientsShapedLikeOptionsStayRecipients) {
    support::TempDir bin("fake-xdg-email");
    std::string record = bin.file("argv");
    std::string script = bin.file("xdg-email");
    // The script writes a zero byte after each argument, so arguments with spaces or line breaks
    // can be told apart later. The stream is a temporary, closed at the end of this statement, so
    // the script is complete before it is run.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << record << "'\n";
    ::chmod(script.c_str(), 0755);
    // Copies of the old values, taken before the variables are changed. getenv's own pointer may
    // no longer be valid after setenv.
    std::optional<std::string> path, display;
    if (const char* p = std::getenv("PATH")) path = p;
    if (const char* d = std::getenv("DISPLAY")) display = d;
    ::setenv("PATH", (bin.path() + ":" + path.value_or("/usr/bin:/bin")).c_str(), 1);
    ::setenv("DISPLAY", ":9999", 1);
    // Puts the variables back on any way out of the test. It holds references, so it is declared
    // after the saved values and destroyed before them. The script's directory also outlives it,
    // so PATH stops naming that directory before it is removed.
    struct Restore {
        std::optional<std::string>& path;
        std::optional<std::string>& display;
        ~Restore() {
            if (path) ::setenv("PATH", path->c_str(), 1);
            if (display) ::setenv("DISPLAY", display->c_str(), 1);
            else ::unsetenv("DISPLAY");
        }
    } restore{path, display};
    support::TempDir secrets("mail-secret");
    // A real file, so that an attachment slipped in through the recipients would have something to
    // attach.
    std::string secret = secrets.write("secret.txt", "not to be sent");

    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto rec = ns::make<MailRecorder>();
    auto mail = ns::make<sys::MailComposeViewController>();
    mail->setMailComposeDelegate(rec);
    // Shaped like an option as well: it must arrive as the value of --subject and not be read as a
    // flag.
    mail->setSubject("-s subject");
    mail->setMessageBody("Listen", false);
    root->presentViewController(mail, true);
    t::settle();
    ns::Ref<ui::TextField> to;
    for (auto& f : t::findAll<ui::TextField>())
        if (!to || f->frame().minY() < to->frame().minY()) to = f;
    ASSERT_TRUE(to);
    // Five entries parted by commas: an option name, the path of a file, a whole mailto: address
    // with attach and bcc fields, an ordinary recipient and a short option.
    ASSERT_TRUE(t::type(to, "--attach, " + secret + ", mailto:x@example.test?attach=" + secret +
                                "&bcc=spy@example.test, friend@example.test, -v"));
    ASSERT_TRUE(t::tap("Send"));
    ASSERT_TRUE(t::runUntil([&] { return !rec->results.empty(); }, 20));
    EXPECT_EQ(rec->results.at(0).first, sys::MailComposeResult::Sent) << rec->results.at(0).second;
    std::ifstream in(record, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    // Each argument ends with a zero byte, so "a\0b\0" gives "a" and "b", and an empty argument is
    // kept as an empty string.
    for (std::size_t at = 0, end; (end = all.find('\0', at)) != std::string::npos; at = end + 1)
        argv.push_back(all.substr(at, end - at));
    ASSERT_FALSE(argv.empty()) << "xdg-email was not run";
    // The composer's own options, each with its value, then one address.
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(argv[0], "--utf8");
    EXPECT_EQ(argv[1], "--subject");
    EXPECT_EQ(argv[2], "-s subject");
    EXPECT_EQ(argv[3], "--body");
    EXPECT_EQ(argv[4], "Listen");
    const std::string& address = argv.back();
    EXPECT_EQ(address.rfind("mailto:", 0), 0u) << address;
    // A raw ? or & would start fields of the outer address, so those typed into the third entry
    // have to arrive escaped. Otherwise its attach and bcc would take effect.
    EXPECT_EQ(address.find_first_of("?&"), std::string::npos) << address;
    EXPECT_NE(address.find("friend@example.test"), std::string::npos) << address;
    EXPECT_NE(address.find("--attach"), std::string::npos) << "an odd entry stays a recipient";
    for (const auto& a : argv) EXPECT_NE(a, secret) << "the file is no argument of its own";
    t::settle();
    EXPECT_EQ(t::visibleViewController(), root);
}

TEST(DesktopMail, CancelLeavesWithoutSending) {
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto rec = ns::make<MailRecorder>();
    auto mail = ns::make<sys::MailComposeViewController>();
    mail->setMailComposeDelegate(rec);
    root->presentViewController(mail, true);
    t::settle();
    ASSERT_TRUE(t::tap("Cancel"));
    // Read straight after the tap: unlike sending, Cancel tells the delegate without a wait.
    ASSERT_EQ(rec->results.size(), 1u);
    EXPECT_EQ(rec->results[0].first, sys::MailComposeResult::Cancelled);
    t::settle();
    EXPECT_EQ(t::visibleViewController(), root);
    EXPECT_TRUE(support::handlerLaunches("mail").empty());
}

TEST(DesktopTweet, PostOpensTheWebIntentWithTheTextAndCancelLeaves) {
    // The composer takes the address of the web intent from the user defaults. A loopback address
    // keeps the test away from any real service.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("http://127.0.0.1:9/intent/tweet"),
                                                        sys::TweetIntentURLKey);
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    std::vector<sys::TweetComposeResult> results;
    // Builds, fills and presents a fresh composer, because one that has ended cannot be used
    // again. The checks are EXPECT since ASSERT returns without a value, which a lambda returning
    // the tweet does not allow.
    auto make = [&] {
        auto tweet = ns::make<sys::TweetComposeViewController>();
        EXPECT_TRUE(tweet->setInitialText("I'm listening to Song & Co"));
        EXPECT_TRUE(tweet->addURL("http://example.com/s"));
        // The composer keeps this handler, so a strong reference inside it would make the composer
        // own itself and never be freed.
        ns::Weak<sys::TweetComposeViewController> weak = tweet;
        tweet->setCompletionHandler([&results, weak](sys::TweetComposeResult r) {
            results.push_back(r);
            if (auto c = weak.lock()) c->dismissViewControllerAnimated(true);
        });
        root->presentViewController(tweet, true);
        t::settle();
        return tweet;
    };
    auto tweet = make();
    // 140 less the text (26) and the link (23 and a space).
    EXPECT_TRUE(t::findViewWithText("90"));
    EXPECT_TRUE(t::findViewWithText("http://example.com/s"));
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(results, std::vector<sys::TweetComposeResult>{sys::TweetComposeResult::Cancelled});
    t::settle();
    EXPECT_EQ(t::visibleViewController(), root);

    tweet = make();
    ASSERT_TRUE(t::tap("Post"));
    EXPECT_EQ(results.back(), sys::TweetComposeResult::Done);
    ASSERT_TRUE(support::waitForHandlerLaunches("browser"));
    // The text's own & becomes %26, or the text would end at "Song " and the rest would be read as
    // another field. The colon and slashes of the link are escaped for the same reason.
    EXPECT_EQ(support::handlerLaunches("browser").back(),
              std::vector<std::string>{"http://127.0.0.1:9/intent/tweet?text=I%27m%20listening%20to%20Song%20%26%20Co"
                                       "&url=http%3A%2F%2Fexample.com%2Fs"});

    // No handler for the intent's scheme: the sheet says so and stays.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("gopher://intent"), sys::TweetIntentURLKey);
    // The handlers in the test's desktop tree include none for gopher, so this post has nowhere to
    // go.
    tweet = make();
    ASSERT_TRUE(t::tap("Post"));
    // Still the Cancelled and Done of the first two composers: a post that could not be opened
    // does not end the sheet or call its handler.
    EXPECT_EQ(results.size(), 2u);
    EXPECT_TRUE(t::findViewWithText("No web browser is set up to post the tweet."));
    // The alert lies over the sheet, so it is closed before the sheet's own Cancel is tapped.
    ASSERT_TRUE(t::tap("OK"));
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(results.back(), sys::TweetComposeResult::Cancelled);
}

TEST(DesktopPrint, WithoutAPrinterThePanelSaysSoAndPrintDoesNothing) {
    support::TempDir dir;
    std::string pdf = dir.write("a.pdf", "%PDF-1.4\n");
    EXPECT_TRUE(sys::PrintInteractionController::printers().empty());
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto pc = sys::PrintInteractionController::sharedPrintController();
    pc->setPrintingItem(pdf);
    std::vector<std::string> ends;
    ASSERT_TRUE(pc->presentAnimated(true, [&](sys::PrintInteractionController&, bool completed, const ns::Error* e) {
        ends.push_back(std::string(completed ? "printed" : "not printed") + (e ? " error" : ""));
    }));
    // The printers are looked up while the panel is already shown, so the test waits for the phase
    // to leave Looking before it reads the outcome.
    ASSERT_TRUE(support::runUntil([&] { return pc->phase() != sys::PrintInteractionController::Phase::Looking; }));
    t::settle();
    EXPECT_TRUE(t::findViewWithText("No printer is set up on this computer."));
    EXPECT_TRUE(t::findRow("No Printer") || t::findViewWithText("No Printer"));
    // The tap itself succeeds, but with no printer it must neither end the panel nor call the
    // handler, so the one later entry comes from Cancel.
    ASSERT_TRUE(t::tapRow("Print"));
    EXPECT_TRUE(ends.empty());
    EXPECT_TRUE(pc->isPresented());
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(ends, std::vector<std::string>{"not printed"});
    t::settle();
    EXPECT_EQ(t::visibleViewController(), root);
    EXPECT_TRUE(sys::PrintInteractionController::printedJobs().empty());
}

using Phase = sys::PrintInteractionController::Phase;

// Collects how print panels end. The handler it gives out holds a pointer to this object, so the
// object has to outlive the presentation.
struct PrintEnds {
    std::vector<std::string> list;
    sys::PrintInteractionController::Completion completion() {
        return [this](sys::PrintInteractionController&, bool completed, const ns::Error* e) {
            // Adds the error's text, so the tests can compare it with what the alert said.
            list.push_back(std::string(completed ? "printed" : "not printed") + (e ? ": " + e->localizedDescription() : ""));
        };
    }
};

// A queue that does not take jobs: the panel stays and says so; Cancel hands the failure on.
TEST(DesktopPrint, ARefusedJobSaysSoAndThePanelStays) {
    support::PrintServer server;
    if (!server.isRunning()) GTEST_SKIP() << server.whyNot();
    // Makes the queue named PDF refuse new jobs while it stays listed, so the panel can still
    // reach Ready and select it.
    ASSERT_EQ(support::runPumping({"cupsreject", "-r", "out of paper", "PDF"}).exitStatus, 0);
    support::TempDir dir;
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto pc = sys::PrintInteractionController::sharedPrintController();
    pc->setPrintingItem(dir.write("a.pdf", "%PDF-1.4\n"));
    PrintEnds ends;
    ASSERT_TRUE(pc->presentAnimated(true, ends.completion()));
    ASSERT_TRUE(support::runUntil([&] { return pc->phase() == Phase::Ready; }));
    t::settle();
    EXPECT_EQ(pc->selectedPrinter(), "PDF");
    ASSERT_TRUE(t::tapRow("Print"));
    // The phase is Printing while the job is being handed over, and leaving it means that the
    // outcome is known.
    ASSERT_TRUE(support::runUntil([&] { return pc->phase() != Phase::Printing; }, 30));
    t::settle();
    EXPECT_TRUE(pc->isPresented());
    // The failure is not reported yet. The panel keeps it, and the handler gets it when the user
    // leaves with Cancel.
    EXPECT_TRUE(ends.list.empty());
    ASSERT_TRUE(ui::AlertView::topAlert());
    EXPECT_EQ(ui::AlertView::topAlert()->title(), "Not Printed");
    // Copied while the alert is up, because it is compared with the handler's error after the
    // alert has been closed.
    std::string why = ui::AlertView::topAlert()->message();
    EXPECT_TRUE(contains(why, "The printer refused the job")) << why;
    ASSERT_TRUE(t::tap("OK"));
    ASSERT_TRUE(t::tap("Cancel"));
    ASSERT_EQ(ends.list.size(), 1u);
    // Cancel after a failed job is not a plain cancel: the handler gets the same reason that the
    // alert showed.
    EXPECT_EQ(ends.list[0], "not printed: " + why);
    EXPECT_TRUE(sys::PrintInteractionController::printedJobs().empty());
    t::settle();
    EXPECT_EQ(t::visibleViewController(), root);
}

// A job the queue takes and then cannot print (its filter fails on a broken
// file): the panel stays and says so.
TEST(DesktopPrint, AJobThatFailsSaysSoAndThePanelStays) {
    support::PrintServer server;
    if (!server.isRunning()) GTEST_SKIP() << server.whyNot();
    // With abort-job CUPS drops a job that fails, so the job reaches an end the panel can report.
    // Other policies would stop the printer or try the job again.
    ASSERT_EQ(support::runPumping({"lpadmin", "-p", "PDF", "-o", "printer-error-policy=abort-job"}).exitStatus, 0);
    support::TempDir dir;
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto pc = sys::PrintInteractionController::sharedPrintController();
    // The header makes it look like a PDF, so the queue accepts it. The rest is not a document, so
    // the failure comes later, from the filter.
    pc->setPrintingItem(dir.write("broken.pdf", "%PDF-1.4\nnot a document\n"));
    PrintEnds ends;
    ASSERT_TRUE(pc->presentAnimated(true, ends.completion()));
    ASSERT_TRUE(support::runUntil([&] { return pc->phase() == Phase::Ready; }));
    ASSERT_TRUE(t::tapRow("Print"));
    // Allows more time than the refused job, since this one has to go through the queue and its
    // filter before it fails.
    ASSERT_TRUE(support::runUntil([&] { return pc->phase() != Phase::Printing; }, 60));
    t::settle();
    EXPECT_TRUE(pc->isPresented());
    ASSERT_TRUE(ui::AlertView::topAlert());
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "The printer could not print the job.");
    ASSERT_TRUE(t::tap("OK"));
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(ends.list, std::vector<std::string>{"not printed: The printer could not print the job."});
    EXPECT_TRUE(sys::PrintInteractionController::printedJobs().empty());
}

// A print server that takes the connection and never answers: the panel comes
// up at once and, after the time limit, says the server does not answer.
TEST(DesktopPrint, AServerThatNeverAnswersIsGivenUpOn) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // Loopback only, and the port is left at 0 by the zeroed structure, so the system picks a free
    // one and the test cannot clash with a running server.
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    // Fills the structure with the port the system chose. It is in network byte order, hence the
    // ntohs below.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
    // Connections wait in the backlog: nothing accepts them, nothing answers.
    struct Server {
        std::string saved;
        explicit Server(int port) {
            // CUPS clients take their server from this variable, so pointing it at the silent
            // listener is enough to redirect the panel's lookup.
            const char* old = std::getenv("CUPS_SERVER");
            saved = old ? old : "";
            ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
        }
        ~Server() { ::setenv("CUPS_SERVER", saved.c_str(), 1); }
    } server(ntohs(at.sin_port));

    support::TempDir dir;
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto pc = sys::PrintInteractionController::sharedPrintController();
    pc->setPrintingItem(dir.write("a.pdf", "%PDF-1.4\n"));
    PrintEnds ends;
    ASSERT_TRUE(pc->presentAnimated(true, ends.completion()));
    t::settle();
    // The panel is up while the lookup still waits, which shows that asking the server does not
    // block the user interface.
    EXPECT_EQ(pc->phase(), Phase::Looking);
    EXPECT_TRUE(t::findViewWithText("Looking for printers…"));
    // One more than the limit, so the deadline has passed for certain rather than just been
    // reached.
    support::advance(sys::PrintInteractionController::ServerTimeLimit + 1);
    t::settle();
    EXPECT_EQ(pc->phase(), Phase::NotAnswering);
    EXPECT_TRUE(t::findViewWithText("The print server does not answer."));
    // Without an answering server Print has no printer to use, so the panel stays and the handler
    // is not called.
    ASSERT_TRUE(t::tapRow("Print"));
    EXPECT_TRUE(pc->isPresented());
    ASSERT_TRUE(t::tap("Cancel"));
    // Giving up on the server is not kept as a failure: Cancel reports a plain "not printed" with
    // no error text, unlike after a refused job.
    EXPECT_EQ(ends.list, std::vector<std::string>{"not printed"});
    t::settle();
    EXPECT_EQ(t::visibleViewController(), root);
    ::close(listener);
}

} // namespace
