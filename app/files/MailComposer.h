#pragma once
// "Send Mail" of the file menu: a new mail in the system's composer with one
// file attached and its name as the subject. The composer object keeps itself
// alive until the composer is closed.
#include <string>

#include "foundation/Error.h"
#include "system/MailComposeViewController.h"
#include "uikit/ViewController.h"

class MailComposer : public ns::Object, public sys::MailComposeViewControllerDelegate {
public:
    // True when the composer was shown. False when no mail can be sent (logged as
    // "Device not configured to send mail.") or when the file cannot be read
    // (readError then holds why; no composer is shown).
    static bool composeMailWithContentsOfFile(const std::string& path, const ns::Ref<ui::ViewController>& viewController,
                                              ns::Error* readError = nullptr);

    void mailComposeControllerDidFinishWithResult(sys::MailComposeViewController& controller,
                                                  sys::MailComposeResult result, const ns::Error* error) override;

    // The text logged for a result ("Result: Mail sent" ...).
    static std::string resultText(sys::MailComposeResult result);

private:
    bool readFile(const std::string& path, ns::Error* error);
    void show();

    ns::Bytes data_;
    std::string mimeType_, fileName_;
    ns::Weak<ui::ViewController> viewController_;
    ns::Ref<MailComposer> keepAlive_;
};
