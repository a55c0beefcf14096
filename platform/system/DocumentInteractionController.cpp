#include "system/DocumentInteractionController.h"

#include <algorithm>
#include <mutex>

#include "foundation/Singletons.h"
#include "system/LowerCaseExtension.h"

namespace sys {

namespace {
struct DocState {
    std::mutex mutex;
    std::vector<DocumentInteractionController::Application> apps;
    std::vector<DocumentInteractionController::Sending> sent;
};
ns::Ref<DocState> docState() { return ns::Singleton<DocState>::get([] { return ns::make<DocState>(); }); }
} // namespace

ns::Ref<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(const std::string& path) {
    return ns::make<DocumentInteractionController>(path);
}

DocumentInteractionController::DocumentInteractionController(std::string path) : path_(std::move(path)) {}

void DocumentInteractionController::setInstalledApplications(std::vector<Application> apps) {
    auto s = docState();
    std::lock_guard l(s->mutex);
    s->apps = std::move(apps);
}

std::vector<DocumentInteractionController::Sending> DocumentInteractionController::sentFiles() {
    auto s = docState();
    std::lock_guard l(s->mutex);
    return s->sent;
}

std::string DocumentInteractionController::name() const {
    if (!name_.empty()) return name_;
    auto slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::vector<std::string> DocumentInteractionController::applicationsForFile() const {
    std::string ext = lowerCaseExtension(path_);
    std::vector<std::string> out;
    auto s = docState();
    std::lock_guard l(s->mutex);
    for (const auto& a : s->apps)
        for (const auto& e : a.extensions)
            if (e == "*" || (!ext.empty() && e == ext)) {
                out.push_back(a.name);
                break;
            }
    return out;
}

bool DocumentInteractionController::presentOpenInMenuFromBarButtonItem(bool) {
    if (applicationsForFile().empty()) return false;
    auto keep = self<DocumentInteractionController>();
    if (auto d = delegate_.lock()) d->documentInteractionControllerWillPresentOpenInMenu(*this);
    presented_ = true;
    return true;
}

bool DocumentInteractionController::presentOpenInMenuFromRect(const ui::Rect& rect, const ui::View&, bool animated) {
    if (!presentOpenInMenuFromBarButtonItem(animated)) return false;
    fromRect_ = rect;
    return true;
}

void DocumentInteractionController::dismissMenuAnimated(bool) {
    if (!presented_) return;
    presented_ = false;
    auto keep = self<DocumentInteractionController>();
    if (auto d = delegate_.lock()) d->documentInteractionControllerDidDismissOpenInMenu(*this);
}

bool DocumentInteractionController::chooseApplication(const std::string& application) {
    if (!presented_) return false;
    auto apps = applicationsForFile();
    if (std::find(apps.begin(), apps.end(), application) == apps.end()) return false;
    auto keep = self<DocumentInteractionController>();
    // The platform's order: sending begins, the menu goes, sending ends.
    if (auto d = delegate_.lock()) d->willBeginSendingToApplication(*this, application);
    {
        auto s = docState();
        std::lock_guard l(s->mutex);
        s->sent.push_back({path_, application});
    }
    dismissMenuAnimated(true);
    if (auto d = delegate_.lock()) d->didEndSendingToApplication(*this, application);
    return true;
}

} // namespace sys
