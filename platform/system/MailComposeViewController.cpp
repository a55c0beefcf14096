#include "system/MailComposeViewController.h"

#include <mutex>

#include "foundation/Base64.h"
#include "foundation/Container.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "foundation/UUID.h"

namespace sys {

namespace {
struct MailState {
    std::mutex mutex;
    bool canSend = true;
    std::vector<MailComposeViewController::Message> sent;
    std::string outbox;
    std::vector<std::string> files;
};

// A header value outside ASCII goes in the encoded-word form.
std::string headerValue(const std::string& v) {
    bool plain = true;
    for (unsigned char c : v)
        if (c >= 0x80 || c < 0x20) plain = false;
    if (plain) return v;
    return "=?UTF-8?B?" + ns::Base64::encode(ns::Bytes(v.begin(), v.end())) + "?=";
}

// Base64 in lines of 76 characters.
std::string wrapped(const std::string& b64) {
    std::string out;
    for (std::size_t i = 0; i < b64.size(); i += 76) out += b64.substr(i, 76) + "\r\n";
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (auto& s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}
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

std::string MailComposeViewController::outboxFolder() {
    auto s = mailState();
    std::lock_guard l(s->mutex);
    if (!s->outbox.empty()) return s->outbox;
    return ns::strings::appendingPathComponent(ns::Container::homeDirectory(), "Library/Outbox");
}

void MailComposeViewController::setOutboxFolder(const std::string& folder) {
    auto s = mailState();
    std::lock_guard l(s->mutex);
    s->outbox = folder;
}

std::vector<std::string> MailComposeViewController::outboxFiles() {
    auto s = mailState();
    std::lock_guard l(s->mutex);
    return s->files;
}

std::string MailComposeViewController::mimeText(const Message& m, const std::string& boundary) {
    std::string out;
    if (!m.to.empty()) out += "To: " + joined(m.to) + "\r\n";
    if (!m.cc.empty()) out += "Cc: " + joined(m.cc) + "\r\n";
    if (!m.bcc.empty()) out += "Bcc: " + joined(m.bcc) + "\r\n";
    out += "Subject: " + headerValue(m.subject) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += std::string("Content-Type: ") + (m.bodyIsHTML ? "text/html" : "text/plain") + "; charset=utf-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += wrapped(ns::Base64::encode(ns::Bytes(m.body.begin(), m.body.end())));
    for (auto& a : m.attachments) {
        std::string name = headerValue(a.fileName);
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + (a.mimeType.empty() ? std::string("application/octet-stream") : a.mimeType) +
               "; name=\"" + name + "\"\r\n";
        out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += wrapped(ns::Base64::encode(a.data));
    }
    out += "--" + boundary + "--\r\n";
    return out;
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
        std::string folder = outboxFolder();
        std::string name = ns::UUID().UUIDString();
        std::string path = ns::strings::appendingPathComponent(folder, name + ".eml");
        std::string text = mimeText(message_, "=_" + name);
        auto& fm = ns::FileManager::defaultManager();
        bool written = fm.createDirectoryAtPath(folder, true) &&
                       fm.createFileAtPath(path, ns::Bytes(text.begin(), text.end()));
        auto s = mailState();
        std::lock_guard l(s->mutex);
        s->sent.push_back(message_);
        if (written) s->files.push_back(path);
    }
    if (auto d = delegate_.lock())
        d->mailComposeControllerDidFinishWithResult(*this, result, result == MailComposeResult::Failed ? error : nullptr);
}

} // namespace sys
