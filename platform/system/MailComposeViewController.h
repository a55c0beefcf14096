#pragma once
// The mail composer: a screen that is handed a message (recipients, subject,
// body, attachments) and, when the person sends, saves or cancels it, tells its
// delegate. No mail leaves this machine: a sent message is written as a MIME
// file (.eml) into the outbox folder, and recorded for tests.
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"
#include "uikit/ViewController.h"

namespace sys {

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // "mailComposeController:didFinishWithResult:error:"; error is null unless the result is Failed.
    virtual void mailComposeControllerDidFinishWithResult(MailComposeViewController& controller,
                                                          MailComposeResult result, const ns::Error* error) {
        (void)controller, (void)result, (void)error;
    }
};

class MailComposeViewController : public ui::ViewController {
public:
    struct Attachment {
        ns::Bytes data;
        std::string mimeType, fileName;
    };
    struct Message {
        std::string subject, body;
        bool bodyIsHTML = false;
        std::vector<std::string> to, cc, bcc;
        std::vector<Attachment> attachments;
    };

    MailComposeViewController();

    // Whether a mail account is set up (true until a test says otherwise).
    static bool canSendMail();
    static void setCanSendMail(bool on);
    // Messages finished with Sent, oldest first, until the next test.
    static std::vector<Message> sentMessages();
    // Where sent messages are written: Library/Outbox of the container unless set.
    static std::string outboxFolder();
    static void setOutboxFolder(const std::string& folder);
    // The files written, oldest first, until the next test.
    static std::vector<std::string> outboxFiles();
    // The message as a MIME text: headers, the body, each attachment in Base64.
    static std::string mimeText(const Message& message, const std::string& boundary);

    MailComposeViewControllerDelegate* mailComposeDelegate() const { return delegate_.lock().get(); }
    void setMailComposeDelegate(const ns::Weak<MailComposeViewControllerDelegate>& d) { delegate_ = d; }

    void setSubject(const std::string& s) { message_.subject = s; }
    void setToRecipients(const std::vector<std::string>& r) { message_.to = r; }
    void setCcRecipients(const std::vector<std::string>& r) { message_.cc = r; }
    void setBccRecipients(const std::vector<std::string>& r) { message_.bcc = r; }
    void setMessageBody(const std::string& body, bool isHTML);
    void addAttachmentData(const ns::Bytes& data, const std::string& mimeType, const std::string& fileName);
    const Message& message() const { return message_; }

    // --- what the person does ---
    // Tells the delegate (once); the delegate dismisses the composer.
    void finishWithResult(MailComposeResult result, const ns::Error* error = nullptr);
    bool isFinished() const { return finished_; }

private:
    ns::Weak<MailComposeViewControllerDelegate> delegate_;
    Message message_;
    bool finished_ = false;
};

} // namespace sys
