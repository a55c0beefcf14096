#pragma once
// The print panel: one shared controller is handed a file (or several) and a job
// description, presented from a rectangle of a view, and ends with the person
// printing or cancelling. There is no printer: finished jobs are recorded.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {
class View;
}

namespace sys {

enum class PrintInfoOutputType { General = 0, Photo = 1, Grayscale = 2 };

struct PrintInfo {
    std::string jobName;
    PrintInfoOutputType outputType = PrintInfoOutputType::General;
};

class PrintInteractionController : public ns::Object {
public:
    // (controller, completed, error)
    using Completion = std::function<void(PrintInteractionController&, bool completed, const ns::Error* error)>;
    struct Job {
        PrintInfo info;
        std::vector<std::string> items; // file paths
    };

    static ns::Ref<PrintInteractionController> sharedPrintController();
    static bool isPrintingAvailable();
    static void setPrintingAvailable(bool on);
    // PDF and image files that exist and can be read.
    static bool canPrintURL(const std::string& path);
    // Finished jobs, oldest first, until the next test.
    static std::vector<Job> printedJobs();

    const PrintInfo& printInfo() const { return info_; }
    void setPrintInfo(const PrintInfo& info) { info_ = info; }
    bool showsPageRange() const { return showsPageRange_; }
    void setShowsPageRange(bool on) { showsPageRange_ = on; }
    // One item, or several (setting one clears the other).
    const std::string& printingItem() const { return item_; }
    void setPrintingItem(const std::string& path);
    const std::vector<std::string>& printingItems() const { return items_; }
    void setPrintingItems(const std::vector<std::string>& paths);

    // False (and no completion) when printing is not available or nothing printable is set.
    bool presentFromRectInView(const ui::Rect& rect, const ui::View& view, bool animated, Completion completion);
    bool presentAnimated(bool animated, Completion completion);
    bool isPresented() const { return presented_; }
    ui::Rect presentedFromRect() const { return fromRect_; }
    // Ends an open panel as cancelled.
    void dismissAnimated(bool animated);

    // --- what the person does in the panel ---
    void print();
    void cancel();
    void fail(const ns::Error& error);

private:
    void end(bool completed, const ns::Error* error);
    PrintInfo info_;
    bool showsPageRange_ = false;
    std::string item_;
    std::vector<std::string> items_;
    bool presented_ = false;
    ui::Rect fromRect_;
    Completion completion_;
};

} // namespace sys
