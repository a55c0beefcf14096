#include "system/MailComposeViewController.h"

#include <cstdlib>
#include <mutex>

#include "foundation/Base64.h"
#include "foundation/Container.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PercentEscapes.h"
#include "foundation/Strings.h"
#include "foundation/UUID.h"
#include "system/DesktopApps.h"
#include "system/Spawn.h"
#include "uikit/AlertView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/Label.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TextField.h"
#include "uikit/TextView.h"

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

std::vector<std::string> splitAddresses(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        auto t = ns::strings::trimmingWhitespaceAndNewlines(cur);
        if (!t.empty()) out.push_back(t);
        cur.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ';') flush();
        else cur += c;
    }
    flush();
    return out;
}

std::string sizeText(std::size_t n) {
    char buf[32];
    if (n < 1024) std::snprintf(buf, sizeof buf, "%zu bytes", n);
    else if (n < 1024 * 1024) std::snprintf(buf, sizeof buf, "%.0f KB", double(n) / 1024);
    else std::snprintf(buf, sizeof buf, "%.1f MB", double(n) / (1024 * 1024));
    return buf;
}

// An attachment's name as a plain file name of its folder.
std::string safeFileName(const std::string& name, std::size_t index) {
    std::string n = ns::strings::lastPathComponent(name);
    for (char& c : n)
        if (c == '/' || c == '\0') c = '_';
    if (n.empty() || n == "." || n == "..") n = "attachment-" + std::to_string(index + 1);
    return n;
}
} // namespace

MailComposeViewController::MailComposeViewController() { setTitle(ns::localized("New Message", "Trovane")); }

void MailComposeViewController::loadView() {
    auto frame = ui::Screen::mainScreen()->applicationFrame();
    ui::Float w = frame.width(), h = frame.height();
    auto root = ns::make<ui::View>(ui::Rect(0, 0, w, h));
    root->setBackgroundColor(ui::Color::whiteColor());
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);

    auto bar = ns::make<ui::NavigationBar>(ui::Rect(0, 0, w, 44));
    bar->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    auto item = ns::make<ui::NavigationItem>(message_.subject.empty() ? title() : message_.subject);
    auto weak = weakSelf<MailComposeViewController>();
    item->setLeftBarButtonItem(ui::BarButtonItem::withTitle(ns::localized("Cancel", "Trovane"),
                                                            ui::BarButtonItemStyle::Bordered, nullptr,
                                                            [weak](ns::Object*) {
                                                                if (auto c = weak.lock()) c->cancel();
                                                            }));
    item->setRightBarButtonItem(ui::BarButtonItem::withTitle(ns::localized("Send", "Trovane"),
                                                             ui::BarButtonItemStyle::Done, nullptr,
                                                             [weak](ns::Object*) {
                                                                 if (auto c = weak.lock()) c->send();
                                                             }));
    bar->pushNavigationItem(item, false);
    root->addSubview(bar);

    ui::Float y = 44;
    auto separator = [&](ui::Float at) {
        auto line = ns::make<ui::View>(ui::Rect(0, at, w, 1));
        line->setBackgroundColor(ui::Color::colorWithWhite(0.8));
        line->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        root->addSubview(line);
    };
    auto row = [&](const std::string& caption, const std::string& value) {
        auto label = ns::make<ui::Label>(ui::Rect(8, y, 70, 40));
        label->setText(caption);
        label->setTextColor(ui::Color::grayColor());
        label->setFont(ui::Font::systemFontOfSize(15));
        root->addSubview(label);
        auto field = ns::make<ui::TextField>(ui::Rect(80, y + 8, w - 88, 24));
        field->setText(value);
        field->setFont(ui::Font::systemFontOfSize(15));
        field->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        root->addSubview(field);
        y += 40;
        separator(y);
        y += 1;
        return field;
    };
    auto joinedOrEmpty = [](const std::vector<std::string>& v) { return joined(v); };
    toField_ = row(ns::localized("To:", "Trovane"), joinedOrEmpty(message_.to));
    ccField_ = row(ns::localized("Cc:", "Trovane"), joinedOrEmpty(message_.cc));
    subjectField_ = row(ns::localized("Subject:", "Trovane"), message_.subject);
    for (const auto& a : message_.attachments) {
        auto label = ns::make<ui::Label>(ui::Rect(8, y, w - 16, 32));
        label->setText(ns::localized("Attachment:", "Trovane") + " " + a.fileName + " (" + sizeText(a.data.size()) + ")");
        label->setFont(ui::Font::systemFontOfSize(14));
        label->setTextColor(ui::Color::darkGrayColor());
        label->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        root->addSubview(label);
        y += 32;
    }
    if (!message_.attachments.empty()) {
        separator(y);
        y += 1;
    }
    auto body = ns::make<ui::TextView>(ui::Rect(4, y + 4, w - 8, std::max<ui::Float>(h - y - 8, 44)));
    body->setText(message_.body);
    body->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->addSubview(body);
    bodyView_ = body;
    setView(root);
}

void MailComposeViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
}

void MailComposeViewController::readFields() {
    if (auto f = std::dynamic_pointer_cast<ui::TextField>(toField_)) message_.to = splitAddresses(f->text());
    if (auto f = std::dynamic_pointer_cast<ui::TextField>(ccField_)) message_.cc = splitAddresses(f->text());
    if (auto f = std::dynamic_pointer_cast<ui::TextField>(subjectField_)) message_.subject = f->text();
    if (auto b = std::dynamic_pointer_cast<ui::TextView>(bodyView_)) message_.body = b->text();
}

std::vector<std::string> MailComposeViewController::mailClientCommand(const Message& m,
                                                                       const std::vector<std::string>& files) {
    std::vector<std::string> argv{"xdg-email", "--utf8"};
    auto add = [&](const char* option, const std::string& value) {
        if (value.empty()) return;
        argv.push_back(option);
        argv.push_back(value);
    };
    add("--subject", m.subject);
    add("--body", m.body);
    for (auto& c : m.cc) add("--cc", c);
    for (auto& b : m.bcc) add("--bcc", b);
    for (auto& f : files) add("--attach", f);
    // The recipients travel inside one mailto: address, never as bare arguments:
    // an entry such as "--attach" or "mailto:x?attach=..." would be read as an
    // option or another address of its own.
    if (!m.to.empty()) argv.push_back(recipientsAddress(m.to));
    return argv;
}

std::string MailComposeViewController::recipientsAddress(const std::vector<std::string>& to) {
    std::string url = "mailto:";
    for (std::size_t i = 0; i < to.size(); ++i)
        url += (i ? "," : "") + ns::strings::percentEncodeKeeping(to[i], "@.-_~");
    return url;
}

std::string MailComposeViewController::mailtoAddress(const Message& m, const std::vector<std::string>& files) {
    std::string url = recipientsAddress(m.to);
    std::string query;
    auto add = [&](const char* key, const std::string& value) {
        if (value.empty()) return;
        query += (query.empty() ? "?" : "&") + std::string(key) + "=" + ns::strings::percentEncode(value);
    };
    for (auto& c : m.cc) add("cc", c);
    for (auto& b : m.bcc) add("bcc", b);
    add("subject", m.subject);
    add("body", m.body);
    for (auto& f : files) add("attach", f);
    return url + query;
}

void MailComposeViewController::fail(const std::string& why) {
    ns::log("Mail: {}", why);
    sending_ = false;
    // The person learns why, whatever the caller makes of the result.
    auto alert = ns::make<ui::AlertView>(ns::localized("Cannot Send Mail", "Trovane"), why,
                                         ns::Weak<ui::AlertViewDelegate>(), ns::localized("OK", "Trovane"));
    alert->show();
    ns::Error error("TrovaneMailErrorDomain", 1, why);
    finishWithResult(MailComposeResult::Failed, &error);
}

void MailComposeViewController::send() {
    if (finished_ || sending_) return;
    readFields();
    if (!DesktopApps::defaultForScheme("mailto")) {
        fail(ns::localized("No mail client is set up on this computer.", "Trovane"));
        return;
    }
    // The client reads the attachments after we hand over, so they stay in tmp.
    auto& fm = ns::FileManager::defaultManager();
    std::string folder = ns::strings::appendingPathComponent(ns::Container::temporaryDirectory(),
                                                             "MailAttachments/" + ns::UUID().UUIDString());
    std::vector<std::string> files;
    if (!message_.attachments.empty() && !fm.createDirectoryAtPath(folder, true)) {
        fail("the attachments cannot be written");
        return;
    }
    for (std::size_t i = 0; i < message_.attachments.size(); ++i) {
        const auto& a = message_.attachments[i];
        std::string path = ns::strings::appendingPathComponent(folder, safeFileName(a.fileName, i));
        if (!fm.createFileAtPath(path, a.data)) {
            fail("the attachment " + a.fileName + " cannot be written");
            return;
        }
        files.push_back(path);
    }
    sending_ = true;
    auto keep = self<MailComposeViewController>();
    std::string why;
    // xdg-email knows each client's way with attachments, but only within a
    // graphical session; elsewhere the mailto: handler gets the address itself.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool session = (x && *x) || (wayland && *wayland);
    if (session && !findProgram("xdg-email").empty()) {
        auto weak = weakSelf<MailComposeViewController>();
        if (spawnProgram(mailClientCommand(message_, files), [weak](int code) {
                auto c = weak.lock();
                if (!c) return;
                if (code == 0) {
                    c->sending_ = false;
                    c->finishWithResult(MailComposeResult::Sent);
                } else {
                    c->fail("the mail client did not take the message (xdg-email ended with " +
                            std::to_string(code) + ")");
                }
            }, &why))
            return;
        fail(why);
        return;
    }
    if (!DesktopApps::openURL(mailtoAddress(message_, files), &why)) {
        fail(why);
        return;
    }
    sending_ = false;
    finishWithResult(MailComposeResult::Sent);
}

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
