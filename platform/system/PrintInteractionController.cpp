/*
 * Lets a person choose a printer and a number of copies, and prints files through CUPS while the
 * main thread stays free. Presenting resets the choices, starts a printer lookup and shows a panel
 * whose rows read the controller's state and call back into it; the controller reloads the panel
 * when that state changes. Lookup and printing run on worker threads, and their results return to
 * the main thread, where a generation number shows whether they still belong to what is on screen.
 * Success, cancelling and dismissal all leave through end, which closes the panel and calls the
 * completion, while a refused job keeps the panel open.
 */
#include "system/PrintInteractionController.h"

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "foundation/Timer.h"
#include "system/LowerCaseExtension.h"
#include "system/SystemScreens.h"
#include "uikit/AlertView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Button.h"
#include "uikit/Color.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TableView.h"
#include "uikit/TableViewCell.h"

namespace sys {

namespace {
// The mutex guards both fields. Only jobs that ended without a failure are added to printed.
struct PrintState {
    std::mutex mutex;
    bool available = true;
    std::vector<PrintInteractionController::Job> printed;
};
ns::Ref<PrintState> printState() { return ns::Singleton<PrintState>::get([] { return ns::make<PrintState>(); }); }

constexpr const char* kPrintErrorDomain = "UIPrintErrorDomain";
enum : std::int64_t { PrintingNotAvailableError = 1, PrintJobFailedError = 4 };

// How long a worker follows its jobs to their end, in real seconds: a job still
// being printed after that has been handed over.
constexpr double kFollowSeconds = 20;

// Runs work on a thread of its own (libcups blocks, up to minutes on a server
// that takes the connection and never answers) and hands its result to done on
// the main thread; after limit seconds of the run loop's time done hears
// nothing instead, and a late result is dropped.
template <class R>
void offMainThread(std::function<R()> work, double limit, std::function<void(std::optional<R>)> done) {
    // Shared by the timer and the worker's result. Both callbacks run on the main thread, so over
    // needs no lock; whichever comes first sets it and the other finds nothing to do.
    struct Once {
        bool over = false;
        std::function<void(std::optional<R>)> done;
        ns::Ref<ns::Timer> timer;
    };
    auto once = std::make_shared<Once>();
    once->done = std::move(done);
    once->timer = ns::Timer::timer(limit, false, [once](ns::Timer&) {
        if (once->over) return;
        once->over = true;
        // Moved out so that whatever done captured is released once the call ends, even though a
        // blocked worker may keep this Once alive much longer.
        auto d = std::move(once->done);
        d(std::nullopt);
    });
    ns::RunLoop::main().addTimer(once->timer, ns::RunLoopCommonModes);
    // A detached thread cannot be stopped: after the limit it lives on until work returns. So work
    // must own everything it uses and must not touch the controller, which may be gone by then.
    std::thread([work = std::move(work), once]() mutable {
        R result = work();
        ns::dispatch::async(ns::dispatch::mainQueue(), [once, result = std::move(result)]() mutable {
            if (once->over) return;
            once->over = true;
            once->timer->invalidate();
            auto d = std::move(once->done);
            d(std::move(result));
        });
    }).detach();
}

// An empty failure means success, which includes jobs still unfinished when the following stopped.
// With a failure, jobIDs may still name files that were accepted before it.
struct Sent {
    std::vector<int> jobIDs;
    std::string failure;
};

// Sends the files and follows the jobs until each is done, refused or failed.
Sent sendJobs(const std::vector<std::string>& files, const std::string& printer, int copies, const std::string& jobName) {
    Sent out;
    cups_option_t* options = nullptr;
    // cupsAddOption allocates the array and returns its new length; both go to cupsFreeOptions
    // below. The same options accompany each file, so 2 copies of 3 files makes three jobs of 2
    // copies.
    int count = cupsAddOption("copies", std::to_string(copies).c_str(), 0, &options);
    for (auto& path : files) {
        std::string title = jobName.empty() ? ns::strings::lastPathComponent(path) : jobName;
        int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), path.c_str(), title.c_str(), count, options);
        // CUPS returns 0 for a refused file. The reason is read at once, before another CUPS call
        // on this thread can replace it. Later files are not sent, but earlier ones stay queued:
        // if the second of three is refused, jobIDs holds one entry and failure is set.
        if (id <= 0) {
            const char* why = cupsLastErrorString();
            out.failure = ns::localized("The printer refused the job", "Trovane") + (why && *why ? std::string(": ") + why : ".");
            break;
        }
        out.jobIDs.push_back(id);
    }
    cupsFreeOptions(count, options);
    // After a refusal nothing is followed, not even the jobs already accepted.
    if (!out.failure.empty() || out.jobIDs.empty()) return out;
    // The steady clock keeps the wait right when the system time is changed. The deadline is
    // tested only between queries, so a query that blocks is bounded by the limit in offMainThread
    // instead.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kFollowSeconds);
    while (std::chrono::steady_clock::now() < until) {
        cups_job_t* jobs = nullptr;
        // Asks for finished jobs as well; with active ones only, a completed job would drop out of
        // the list and never be counted. A failed query gives -1, so the inner loop finds nothing
        // and the next round asks again.
        int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.c_str(), 0, CUPS_WHICHJOBS_ALL);
        // Counted afresh each round, as completed jobs keep appearing in the answer. With two
        // jobs, the loop ends on the round that finds both completed.
        std::size_t done = 0;
        for (int id : out.jobIDs)
            for (int i = 0; i < n; ++i) {
                if (jobs[i].id != id) continue;
                if (jobs[i].state == IPP_JSTATE_COMPLETED) ++done;
                else if (jobs[i].state == IPP_JSTATE_ABORTED || jobs[i].state == IPP_JSTATE_CANCELED ||
                         jobs[i].state == IPP_JSTATE_STOPPED)
                    out.failure = ns::localized("The printer could not print the job.", "Trovane");
            }
        cupsFreeJobs(n, jobs);
        if (!out.failure.empty() || done == out.jobIDs.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return out;
}

std::string copiesText(int n) {
    return n == 1 ? ns::localized("1 Copy", "Trovane") : std::to_string(n) + " " + ns::localized("Copies", "Trovane");
}

// The list of printers to choose from, the chosen one checked.
class PrinterList : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // Weak because the controller holds the navigation stack that holds this list; a strong
    // reference would form a cycle. Each callback therefore copes with an owner that is gone.
    ns::Weak<PrintInteractionController> owner;
    void loadView() override {
        auto frame = ui::Screen::mainScreen()->applicationFrame();
        auto table = ns::make<ui::TableView>(ui::Rect(0, 0, frame.width(), frame.height()), ui::TableViewStyle::Grouped);
        table->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
        table->setDataSource(weakSelf<PrinterList>());
        table->setDelegate(weakSelf<PrinterList>());
        setView(table);
    }
    int numberOfRowsInSection(ui::TableView&, int) override {
        auto o = owner.lock();
        return o ? static_cast<int>(o->availablePrinters().size()) : 0;
    }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override {
        auto cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "printer");
        auto o = owner.lock();
        if (!o) return cell;
        const auto& list = o->availablePrinters();
        auto row = static_cast<std::size_t>(ip.row());
        // The row is tested because the controller's list can change after the table asked for its
        // row count.
        if (row < list.size()) {
            cell->textLabel()->setText(list[row].name);
            if (cell->detailTextLabel()) cell->detailTextLabel()->setText(list[row].description);
            if (o && o->selectedPrinter() == list[row].name)
                cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
        }
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override {
        auto row = static_cast<std::size_t>(ip.row());
        // selectPrinter also reloads the panel lying under this list, so the new name is there
        // when the list is popped.
        if (auto o = owner.lock(); o && row < o->availablePrinters().size())
            o->selectPrinter(o->availablePrinters()[row].name);
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    }
};

// The panel: the printer, the copies, and Print.
class PrintPanel : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    ns::Weak<PrintInteractionController> owner;
    // Kept with its own type for refreshPanel; null until loadView has run, so users test it
    // first.
    ns::Ref<ui::TableView> table;

    void loadView() override {
        auto frame = ui::Screen::mainScreen()->applicationFrame();
        table = ns::make<ui::TableView>(ui::Rect(0, 0, frame.width(), frame.height()), ui::TableViewStyle::Grouped);
        table->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
        table->setDataSource(weakSelf<PrintPanel>());
        table->setDelegate(weakSelf<PrintPanel>());
        setView(table);
    }
    void viewWillAppear(bool animated) override {
        ui::ViewController::viewWillAppear(animated);
        // Refreshes the rows when the person returns from the printer list.
        if (table) table->reloadData();
    }
    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int s) override { return s == 0 ? 2 : 1; }
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int s) override {
        auto o = owner.lock();
        if (s != 0 || !o) return std::nullopt;
        using Phase = PrintInteractionController::Phase;
        // The phase is looked at before the printer name: during the lookup the name is still
        // empty, and the footer would otherwise claim that no printer is set up.
        switch (o->phase()) {
        case Phase::Looking: return ns::localized("Looking for printers…", "Trovane");
        case Phase::NotAnswering: return ns::localized("The print server does not answer.", "Trovane");
        case Phase::Printing: return ns::localized("Printing…", "Trovane");
        case Phase::Ready: break;
        }
        if (o->selectedPrinter().empty()) return ns::localized("No printer is set up on this computer.", "Trovane");
        return std::nullopt;
    }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override {
        auto o = owner.lock();
        auto cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "");
        if (!o) return cell;
        // Also true while the lookup is running, so the row reads "No Printer" until an answer
        // arrives.
        bool none = o->selectedPrinter().empty();
        // Only dims the Print row. print makes the same tests itself, so a tap on the dimmed row
        // does nothing.
        bool ready = !none && o->phase() == PrintInteractionController::Phase::Ready;
        if (ip.section() == 0 && ip.row() == 0) {
            cell->textLabel()->setText(ns::localized("Printer", "Trovane"));
            if (cell->detailTextLabel())
                cell->detailTextLabel()->setText(none ? ns::localized("No Printer", "Trovane") : o->selectedPrinter());
            if (!none) cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
            else cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        } else if (ip.section() == 0) {
            cell->textLabel()->setText(copiesText(o->copies()));
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            // Two buttons of 44 with a gap of 6 between them: 44 + 6 + 44 = 94.
            auto steps = ns::make<ui::View>(ui::Rect(0, 0, 94, 30));
            auto weak = owner;
            auto make = [&](const char* title, ui::Float x, int delta) {
                auto b = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
                b->setFrame(ui::Rect(x, 0, 44, 30));
                b->setTitle(title);
                b->addTarget(nullptr, [weak, delta](ns::Object*) {
                    // No limit is tested here, since setCopies clamps: "-" at 1 stays at 1. It
                    // also reloads the table, which builds this row and its buttons anew.
                    if (auto c = weak.lock()) c->setCopies(c->copies() + delta);
                }, ui::ControlEventTouchUpInside);
                steps->addSubview(b);
            };
            make("-", 0, -1);
            make("+", 50, 1);
            cell->setAccessoryView(steps);
        } else {
            // Replaces the Value1 cell made above, because this row needs a single centered title.
            cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
            cell->textLabel()->setText(ns::localized("Print", "Trovane"));
            cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
            if (!ready) {
                cell->textLabel()->setTextColor(ui::Color::lightGrayColor());
                cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            }
        }
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView& t, const ns::IndexPath& ip) override {
        t.deselectRowAtIndexPath(ip, true);
        auto o = owner.lock();
        if (!o) return;
        // The list opens only when there is a printer to choose. It can be opened while a job is
        // being printed; that job keeps the printer it started with.
        if (ip.section() == 0 && ip.row() == 0 && !o->selectedPrinter().empty()) {
            auto list = ns::make<PrinterList>();
            list->owner = owner;
            list->setTitle(ns::localized("Printer", "Trovane"));
            if (auto nav = navigationController()) nav->pushViewController(list, true);
        } else if (ip.section() == 1) {
            o->print();
        }
    }
};

} // namespace

ns::Ref<PrintInteractionController> PrintInteractionController::sharedPrintController() {
    return ns::Singleton<PrintInteractionController>::get([] { return ns::make<PrintInteractionController>(); });
}

bool PrintInteractionController::isPrintingAvailable() {
    auto s = printState();
    // The mutex is not recursive, so no caller may already hold it.
    std::lock_guard l(s->mutex);
    return s->available;
}

void PrintInteractionController::setPrintingAvailable(bool on) {
    auto s = printState();
    std::lock_guard l(s->mutex);
    s->available = on;
}

// Takes a file path and goes by its extension, not its contents: "Report.PDF" passes if it can be
// read. Presenting and printing do not call this, so asking is up to the caller.
bool PrintInteractionController::canPrintURL(const std::string& path) {
    static const char* const printable[] = {"pdf", "jpg", "jpeg", "png", "gif", "tif", "tiff", "bmp"};
    std::string e = lowerCaseExtension(path);
    if (std::find(std::begin(printable), std::end(printable), e) == std::end(printable)) return false;
    return ::access(path.c_str(), R_OK) == 0;
}

std::vector<PrintInteractionController::Job> PrintInteractionController::printedJobs() {
    auto s = printState();
    std::lock_guard l(s->mutex);
    // A copy made under the lock, so the caller can walk it while more jobs are added.
    return s->printed;
}

// Blocks on the print server, so lookUpPrinters runs it on a worker. It uses no controller state,
// which is what makes that possible.
std::vector<PrintInteractionController::Printer> PrintInteractionController::printers() {
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<Printer> out;
    for (int i = 0; i < n; ++i) {
        // An instance is a saved set of options for a printer that is also listed without one;
        // skipping it gives one row per printer.
        if (dests[i].instance) continue;
        Printer p;
        p.name = dests[i].name ? dests[i].name : "";
        // The text belongs to dests, so it is copied into p before cupsFreeDests.
        const char* info = cupsGetOption("printer-info", dests[i].num_options, dests[i].options);
        p.description = info ? info : "";
        p.isDefault = dests[i].is_default != 0;
        if (!p.name.empty()) out.push_back(p);
    }
    cupsFreeDests(n, dests);
    // Puts the default printer first, where lookUpPrinters picks its initial choice, and keeps the
    // rest in CUPS order: a, b (default), c becomes b, a, c.
    std::stable_sort(out.begin(), out.end(), [](const Printer& a, const Printer& b) { return a.isDefault > b.isDefault; });
    return out;
}

// The single item and the list exclude each other, so the one set last is what gets printed.
void PrintInteractionController::setPrintingItem(const std::string& path) {
    item_ = path;
    items_.clear();
}

void PrintInteractionController::setPrintingItems(const std::vector<std::string>& paths) {
    items_ = paths;
    item_.clear();
}

void PrintInteractionController::selectPrinter(const std::string& name) {
    // A name that was not found by the lookup is ignored, so printer_ stays empty or names a
    // listed printer.
    if (std::any_of(printers_.begin(), printers_.end(), [&](const Printer& p) { return p.name == name; }))
        printer_ = name;
    refreshPanel();
}

void PrintInteractionController::setCopies(int n) {
    // 0 becomes 1 and 120 becomes 99.
    copies_ = std::clamp(n, 1, 99);
    refreshPanel();
}

void PrintInteractionController::refreshPanel() {
    // Searches the whole stack, because the panel may lie under the printer list. With no panel
    // shown the cast gives null and nothing happens.
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(panel_))
        for (auto& vc : nav->viewControllers())
            if (auto p = std::dynamic_pointer_cast<PrintPanel>(vc); p && p->table) p->table->reloadData();
}

bool PrintInteractionController::presentAnimated(bool, Completion completion) {
    // A refused presentation returns before the completion is stored, so that completion is never
    // called.
    if (!isPrintingAvailable() || (item_.empty() && items_.empty())) return false;
    // An earlier presentation ends first, while completion_ is still its own, so its caller hears
    // that nothing was printed.
    if (presented_) end(false, nullptr);
    presented_ = true;
    completion_ = std::move(completion);
    lastFailure_.reset();
    printers_.clear();
    printer_.clear();
    copies_ = 1;
    // Sets the phase to Looking before the panel exists, so the first footer shown is already
    // right.
    lookUpPrinters();
    auto panel = ns::make<PrintPanel>();
    // Weak, since the controller owns the panel through panel_; the Cancel block below takes a
    // weak reference for the same reason.
    panel->owner = weakSelf<PrintInteractionController>();
    panel->setTitle(ns::localized("Printer Options", "Trovane"));
    auto weak = weakSelf<PrintInteractionController>();
    panel->navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withTitle(
        ns::localized("Cancel", "Trovane"), ui::BarButtonItemStyle::Bordered, nullptr, [weak](ns::Object*) {
            if (auto c = weak.lock()) c->cancel();
        }));
    auto nav = ns::make<ui::NavigationController>(panel);
    if (presentSystemScreen(nav)) panel_ = nav;
    return true;
}

bool PrintInteractionController::presentFromRectInView(const ui::Rect& rect, const ui::View&, bool animated,
                                                       Completion completion) {
    if (!presentAnimated(animated, std::move(completion))) return false;
    // Remembered only when the panel was really presented.
    fromRect_ = rect;
    return true;
}

void PrintInteractionController::dismissAnimated(bool) {
    if (presented_) end(false, nullptr);
}

void PrintInteractionController::lookUpPrinters() {
    phase_ = Phase::Looking;
    // Marks this lookup as the current one. If it takes number 5, cancelling makes the counter 6
    // and presenting again makes it 7, so a late answer carrying 5 is dropped instead of filling
    // the new panel.
    unsigned generation = ++generation_;
    auto weak = weakSelf<PrintInteractionController>();
    offMainThread<std::vector<Printer>>([] { return printers(); }, ServerTimeLimit,
                                        [weak, generation](std::optional<std::vector<Printer>> list) {
        auto c = weak.lock();
        if (!c || !c->presented_ || generation != c->generation_) return;
        // No list means the time limit passed, which differs from an empty list: that is an
        // answer, and leads to Ready with no printer.
        if (!list) {
            ns::log("Print: the print server does not answer");
            c->phase_ = Phase::NotAnswering;
        } else {
            c->phase_ = Phase::Ready;
            c->printers_ = std::move(*list);
            c->printer_ = c->printers_.empty() ? "" : c->printers_.front().name;
        }
        c->refreshPanel();
    });
}

void PrintInteractionController::sayNotPrinted(const std::string& why) {
    ns::log("Print to {}: {}", printer_, why);
    // Kept so that a later Cancel can report why nothing was printed; a retry that succeeds ends
    // with a null error instead.
    lastFailure_ = ns::Error(kPrintErrorDomain, PrintJobFailedError, why);
    // print refuses to start in any other phase, so without this no second try would be possible.
    phase_ = Phase::Ready;
    refreshPanel();
    // The panel stays: another printer, another try, or Cancel.
    auto alert = ns::make<ui::AlertView>(ns::localized("Not Printed", "Trovane"), why, ns::Weak<ui::AlertViewDelegate>(),
                                         ns::localized("OK", "Trovane"));
    alert->show();
}

void PrintInteractionController::print() {
    // The phase test keeps a second tap from sending the files again while the first job is under
    // way.
    if (!presented_ || printer_.empty() || phase_ != Phase::Ready) return;
    // A snapshot by value: the worker reads it on another thread, and the copies or printer may be
    // changed on the panel meanwhile. The job IDs are filled in once the server has given them.
    Job job{info_, items_.empty() ? std::vector<std::string>{item_} : items_, printer_, copies_, {}};
    phase_ = Phase::Printing;
    refreshPanel();
    unsigned generation = ++generation_;
    auto weak = weakSelf<PrintInteractionController>();
    std::string jobName = info_.jobName;
    offMainThread<Sent>([job, jobName] { return sendJobs(job.items, job.printer, job.copies, jobName); },
                        ServerTimeLimit + kFollowSeconds, [weak, generation, job](std::optional<Sent> sent) mutable {
        auto c = weak.lock();
        // Cancelling during printing does not recall files already sent. It makes this result
        // stale, so the job is neither recorded nor reported as completed.
        if (!c || !c->presented_ || generation != c->generation_) return;
        if (!sent) return c->sayNotPrinted(ns::localized("The print server does not answer.", "Trovane"));
        if (!sent->failure.empty()) return c->sayNotPrinted(sent->failure);
        job.jobIDs = sent->jobIDs;
        {
            // The inner block releases the lock before end runs the completion, which may call
            // printedJobs; that locks the same mutex and would otherwise deadlock.
            auto s = printState();
            std::lock_guard l(s->mutex);
            s->printed.push_back(job);
        }
        c->end(true, nullptr);
    });
}

void PrintInteractionController::cancel() {
    if (!presented_) return;
    // Moved to a local because the completion gets a pointer to it and may present again, which
    // resets lastFailure_. The reset below is needed as well, since a moved-from optional still
    // counts as holding a value.
    auto failure = std::move(lastFailure_);
    lastFailure_.reset();
    end(false, failure ? &*failure : nullptr);
}

void PrintInteractionController::fail(const ns::Error& error) {
    if (presented_) end(false, &error);
}

void PrintInteractionController::end(bool completed, const ns::Error* error) {
    // Keeps the controller alive to the end of this method, even if the completion drops the last
    // outside reference.
    auto keep = self<PrintInteractionController>();
    presented_ = false;
    phase_ = Phase::Ready;
    // Makes results of a lookup or print still under way stale.
    ++generation_;
    auto panel = std::move(panel_);
    panel_ = nullptr;
    dismissSystemScreen(panel);
    // The completion is taken out and called last, after all state is cleared, so it runs at most
    // once and may present again from inside the call. The error pointer it receives is good only
    // for that call.
    auto c = std::move(completion_);
    completion_ = nullptr;
    if (c) c(*this, completed, error);
}

} // namespace sys
