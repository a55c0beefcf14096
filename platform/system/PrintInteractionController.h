#pragma once
// The print panel: one shared controller is handed a file (or several) and a job
// description and shows the panel (printer, copies, Print, Cancel) over the
// desktop's printers (the CUPS destinations, $CUPS_SERVER's when set). Print
// sends each file to the chosen printer as a job; with no printer the panel says
// so and Print does nothing. The print system is asked on threads of its own with
// a time limit: the panel shows at once, says when the print server does not
// answer, and stays, saying why, when a job is refused or fails. The completion
// hears printed (completed), cancelled (with the last failure, if any), or the
// print system's error. Jobs sent are recorded.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "uikit/Geometry.h"
#include "uikit/ViewController.h"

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
        std::string printer;
        int copies = 1;
        std::vector<int> jobIDs; // the print system's
    };
    struct Printer {
        std::string name, description;
        bool isDefault = false;
    };
    // The desktop's printers, the default first (asks the print system on the calling thread).
    static std::vector<Printer> printers();
    // How long the print server may take to answer, in seconds of the run loop's time.
    static constexpr double ServerTimeLimit = 15;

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
    // What the panel is doing: asking for the printers, ready, given up on a
    // server that does not answer, or sending the jobs.
    enum class Phase { Looking, Ready, NotAnswering, Printing };
    Phase phase() const { return phase_; }
    // The printers the panel offers (as last asked).
    const std::vector<Printer>& availablePrinters() const { return printers_; }
    // The printer jobs go to ("" while there is none) and the number of copies (1 to 99).
    const std::string& selectedPrinter() const { return printer_; }
    void selectPrinter(const std::string& name);
    int copies() const { return copies_; }
    void setCopies(int n);
    // Sends the jobs; nothing without a printer.
    void print();
    void cancel();
    void fail(const ns::Error& error);
    // The panel on screen (null while none is, or without a window).
    const ns::Ref<ui::ViewController>& panel() const { return panel_; }

private:
    void refreshPanel();
    void lookUpPrinters();
    void sayNotPrinted(const std::string& why);
    Phase phase_ = Phase::Ready;
    unsigned generation_ = 0;
    std::optional<ns::Error> lastFailure_;
    ns::Ref<ui::ViewController> panel_;
    std::vector<Printer> printers_;
    std::string printer_;
    int copies_ = 1;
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
