#pragma once
// The mail composer: a screen that is handed a message (recipients, subject,
// body, attachments) and shows it as the platform's composer does (To, Cc,
// Subject, the attachments, the body; Cancel and Send in its bar). Send hands
// the message with its attachments to the desktop's mail client (xdg-email in a
// graphical session, else the default mailto: handler) and tells the delegate Sent, or Failed when the
// desktop has no mail client or the client refuses it; Cancel tells Cancelled.
// A copy of each sent message is kept as a MIME file (.eml) in the outbox folder.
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

    // Whether the composer can hand messages on (true until a test says otherwise;
    // whether the desktop has a mail client is known when Send is pressed).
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

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // --- what the person does ---
    // Takes what the fields hold and hands the message to the mail client; the
    // delegate hears Sent or Failed once the client has answered.
    void send();
    void cancel() { finishWithResult(MailComposeResult::Cancelled); }
    // Tells the delegate (once); the delegate dismisses the composer.
    void finishWithResult(MailComposeResult result, const ns::Error* error = nullptr);
    bool isFinished() const { return finished_; }
    bool isSending() const { return sending_; }

    // The mail client's command for a message whose attachments lie at the paths
    // given ("" program: the desktop has no xdg-email); the mailto: address otherwise.
    static std::vector<std::string> mailClientCommand(const Message& m, const std::vector<std::string>& files);
    static std::string mailtoAddress(const Message& m, const std::vector<std::string>& files);
    // "mailto:" and the recipients, each escaped but for "@" and the unreserved characters.
    static std::string recipientsAddress(const std::vector<std::string>& to);

private:
    void readFields();
    void fail(const std::string& why);
    ns::Weak<MailComposeViewControllerDelegate> delegate_;
    Message message_;
    bool finished_ = false, sending_ = false;
    ns::Ref<ui::View> toField_, ccField_, subjectField_, bodyView_;
};

} // namespace sys
