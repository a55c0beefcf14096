#include "system/PrintInteractionController.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "foundation/Singletons.h"
#include "system/LowerCaseExtension.h"

namespace sys {

namespace {
struct PrintState {
    std::mutex mutex;
    bool available = true;
    std::vector<PrintInteractionController::Job> printed;
};
ns::Ref<PrintState> printState() { return ns::Singleton<PrintState>::get([] { return ns::make<PrintState>(); }); }
} // namespace

ns::Ref<PrintInteractionController> PrintInteractionController::sharedPrintController() {
    return ns::Singleton<PrintInteractionController>::get([] { return ns::make<PrintInteractionController>(); });
}

bool PrintInteractionController::isPrintingAvailable() {
    auto s = printState();
    std::lock_guard l(s->mutex);
    return s->available;
}

void PrintInteractionController::setPrintingAvailable(bool on) {
    auto s = printState();
    std::lock_guard l(s->mutex);
    s->available = on;
}

bool PrintInteractionController::canPrintURL(const std::string& path) {
    static const char* const printable[] = {"pdf", "jpg", "jpeg", "png", "gif", "tif", "tiff", "bmp", "heic"};
    std::string e = lowerCaseExtension(path);
    if (std::find(std::begin(printable), std::end(printable), e) == std::end(printable)) return false;
    return ::access(path.c_str(), R_OK) == 0;
}

std::vector<PrintInteractionController::Job> PrintInteractionController::printedJobs() {
    auto s = printState();
    std::lock_guard l(s->mutex);
    return s->printed;
}

void PrintInteractionController::setPrintingItem(const std::string& path) {
    item_ = path;
    items_.clear();
}

void PrintInteractionController::setPrintingItems(const std::vector<std::string>& paths) {
    items_ = paths;
    item_.clear();
}

bool PrintInteractionController::presentAnimated(bool, Completion completion) {
    if (!isPrintingAvailable() || (item_.empty() && items_.empty())) return false;
    if (presented_) end(false, nullptr);
    presented_ = true;
    completion_ = std::move(completion);
    return true;
}

bool PrintInteractionController::presentFromRectInView(const ui::Rect& rect, const ui::View&, bool animated,
                                                       Completion completion) {
    if (!presentAnimated(animated, std::move(completion))) return false;
    fromRect_ = rect;
    return true;
}

void PrintInteractionController::dismissAnimated(bool) {
    if (presented_) end(false, nullptr);
}

void PrintInteractionController::print() {
    if (!presented_) return;
    Job job{info_, items_.empty() ? std::vector<std::string>{item_} : items_};
    {
        auto s = printState();
        std::lock_guard l(s->mutex);
        s->printed.push_back(job);
    }
    end(true, nullptr);
}

void PrintInteractionController::cancel() {
    if (presented_) end(false, nullptr);
}

void PrintInteractionController::fail(const ns::Error& error) {
    if (presented_) end(false, &error);
}

void PrintInteractionController::end(bool completed, const ns::Error* error) {
    auto keep = self<PrintInteractionController>();
    presented_ = false;
    auto c = std::move(completion_);
    completion_ = nullptr;
    if (c) c(*this, completed, error);
}

} // namespace sys
