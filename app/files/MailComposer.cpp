#include "files/MailComposer.h"

#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/URLResponse.h"

bool MailComposer::composeMailWithContentsOfFile(const std::string& path,
                                                 const ns::Ref<ui::ViewController>& viewController,
                                                 ns::Error* readError) {
    if (!sys::MailComposeViewController::canSendMail()) {
        ns::logLine("Device not configured to send mail.");
        return false;
    }
    auto composer = ns::make<MailComposer>();
    composer->viewController_ = viewController;
    // The file is read whole and directly: a large file must not be cut short by a time limit.
    if (!composer->readFile(path, readError)) return false;
    composer->keepAlive_ = composer;
    composer->show();
    return true;
}

bool MailComposer::readFile(const std::string& path, ns::Error* error) {
    std::string full = ns::strings::expandingTildeInPath(path);
    auto data = ns::FileManager::defaultManager().contentsAtPath(full);
    if (!data) {
        if (error) *error = ns::Error("NSCocoaErrorDomain", 260, "The file could not be read.");
        return false;
    }
    data_ = std::move(*data);
    mimeType_ = ns::URLResponse::MIMETypeForPathExtension(ns::strings::pathExtension(full));
    if (mimeType_.empty()) mimeType_ = "application/octet-stream";
    fileName_ = ns::strings::lastPathComponent(full);
    return true;
}

void MailComposer::show() {
    auto composer = ns::make<sys::MailComposeViewController>();
    composer->setMailComposeDelegate(weakSelf<MailComposer>());
    composer->addAttachmentData(data_, mimeType_, fileName_);
    composer->setSubject(fileName_);
    if (auto vc = viewController_.lock()) vc->presentViewController(composer, true);
}

std::string MailComposer::resultText(sys::MailComposeResult result) {
    switch (result) {
    case sys::MailComposeResult::Cancelled: return "Result: Mail sending canceled";
    case sys::MailComposeResult::Saved: return "Result: Mail saved";
    case sys::MailComposeResult::Sent: return "Result: Mail sent";
    case sys::MailComposeResult::Failed: return "Result: Mail sending failed";
    }
    return "Result: Mail not sent";
}

void MailComposer::mailComposeControllerDidFinishWithResult(sys::MailComposeViewController& controller,
                                                            sys::MailComposeResult result, const ns::Error*) {
    ns::logLine(resultText(result));
    if (auto vc = viewController_.lock()) vc->dismissViewControllerAnimated(true);
    else controller.dismissViewControllerAnimated(true);
    auto release = std::move(keepAlive_);
    (void)release;
}
