#include "files/PrintManager.h"

#include "core/BPUtils.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "system/PrintInteractionController.h"

namespace {

void present(const ns::Ref<sys::PrintInteractionController>& controller, const ui::Rect& rect,
             const ns::Ref<ui::View>& view) {
    auto done = [](sys::PrintInteractionController&, bool completed, const ns::Error* error) {
        if (completed && error)
            ns::log("FAILED! due to error in domain {} with error code {}", error->domain(), error->code());
    };
    if (BPUtils::isIPad() && view) controller->presentFromRectInView(rect, *view, true, done);
    else controller->presentAnimated(true, done);
}

} // namespace

bool PrintManager::canPrintFile(const std::string& path) {
    if (ns::strings::lowercase(ns::strings::pathExtension(path)) == "ps") return false;
    return sys::PrintInteractionController::canPrintURL(path);
}

void PrintManager::printFile(const std::string& path, const ui::Rect& rect, const ns::Ref<ui::View>& view) {
    if (!canPrintFile(path)) return;
    auto controller = sys::PrintInteractionController::sharedPrintController();
    sys::PrintInfo info;
    info.jobName = ns::strings::lastPathComponent(path);
    controller->setPrintInfo(info);
    controller->setShowsPageRange(true);
    controller->setPrintingItem(path);
    present(controller, rect, view);
}

std::size_t PrintManager::canPrintFiles(const std::vector<std::string>& paths) {
    std::size_t n = 0;
    for (auto& p : paths)
        if (canPrintFile(p)) ++n;
    return n;
}

void PrintManager::printFiles(const std::vector<std::string>& paths, const ui::Rect& rect, const ns::Ref<ui::View>& view) {
    std::vector<std::string> printable;
    for (auto& p : paths)
        if (canPrintFile(p)) printable.push_back(p);
    if (printable.empty()) return;
    auto controller = sys::PrintInteractionController::sharedPrintController();
    sys::PrintInfo info;
    info.jobName = ns::strings::lastPathComponent(paths.back());
    controller->setPrintInfo(info);
    controller->setShowsPageRange(true);
    controller->setPrintingItems(printable);
    present(controller, rect, view);
}
