#include "system/MailComposeViewController.h"

#include <mutex>

#include "foundation/Singletons.h"

namespace sys {

namespace {
struct MailState {
    std::mutex mutex;
    bool canSend = true;
    std::vector<MailComposeViewController::Message> sent;
};
ns::Ref<MailState> mailState() { return ns::Singleton<MailState>::get([] { return ns::make<MailState>(); }); }
} // namespace

MailComposeViewController::MailComposeViewController() { setTitle("New Message"); }

bool MailComposeViewController::canSendMail() {
    auto s = mailState();
    std::lock_guard l(s->mutex);
    return s->canSend;
}

void MailComposeViewController::setCanSendMail(bool on) {
    auto s = mailState();
    std::lock_guard l(s->mutex);
    s->canSend = on;
}

std::vector<MailComposeViewController::Message> MailComposeViewController::sentMessages() {
    auto s = mailState();
    std::lock_guard l(s->mutex);
    return s->sent;
}

void MailComposeViewController::setMessageBody(const std::string& body, bool isHTML) {
    message_.body = body;
    message_.bodyIsHTML = isHTML;
}

void MailComposeViewController::addAttachmentData(const ns::Bytes& data, const std::string& mimeType,
                                                  const std::string& fileName) {
    message_.attachments.push_back({data, mimeType, fileName});
}

void MailComposeViewController::finishWithResult(MailComposeResult result, const ns::Error* error) {
    if (finished_) return;
    finished_ = true;
    auto keep = self<MailComposeViewController>();
    if (result == MailComposeResult::Sent) {
        auto s = mailState();
        std::lock_guard l(s->mutex);
        s->sent.push_back(message_);
    }
    if (auto d = delegate_.lock())
        d->mailComposeControllerDidFinishWithResult(*this, result, result == MailComposeResult::Failed ? error : nullptr);
}

} // namespace sys
