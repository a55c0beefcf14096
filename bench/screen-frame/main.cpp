// A full frame of the screen (every visible window and the status bar, drawn
// into the screen's picture as the desktop window does) for the Settings,
// Downloads and Passcode screens of the application, and for a 1,000-row table
// scrolled a little between frames. Prints the mean and the 95th percentile per
// screen; the last line is the slowest mean. Goal: under 8 ms.
//   bench_screen_frame [--frames N] [--scale S]
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/RunLoop.h"
#include "shell/TrovaneAppDelegate.h"
#include "uikit/Application.h"
#include "uikit/Bitmap.h"
#include "uikit/Screen.h"
#include "uikit/TabBar.h"
#include "uikit/TableView.h"
#include "uikit/TableViewCell.h"
#include "uikit/TableViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Figures {
    double mean = 0, p95 = 0;
};

// Frames of the screen; step runs before each (a scroll), outside the timing.
Figures measure(int frames, const std::function<void(int)>& step = nullptr) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        if (step) step(i);
        double t0 = now();
        auto picture = ui::Screen::mainScreen()->render();
        ms.push_back((now() - t0) * 1000);
        if (!picture) std::abort();
    }
    std::sort(ms.begin(), ms.end());
    Figures f;
    for (double x : ms) f.mean += x;
    f.mean /= double(ms.size());
    f.p95 = ms[std::size_t(double(ms.size() - 1) * 0.95)];
    return f;
}

class Thousand : public ui::TableViewController {
public:
    Thousand() : ui::TableViewController(ui::TableViewStyle::Plain) {}
    int numberOfRowsInSection(ui::TableView&, int) override { return 1000; }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override {
        auto cell = tv.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
        cell->textLabel()->setText("Downloaded file " + std::to_string(ip.row() + 1) + ".mp4");
        cell->detailTextLabel()->setText(std::to_string(12 + ip.row() % 90) + ".4 MB");
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

} // namespace

int main(int argc, char** argv) {
    ns::markMainThread();
    int frames = 200;
    double scale = 2;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames")) frames = std::max(10, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--scale")) scale = std::atof(argv[++i]);
    }
    auto base = std::filesystem::temp_directory_path() / ("screen-frame-" + std::to_string(::getpid()));
    std::string containerArg = "--container=" + base.string();
    std::vector<char*> args{argv[0], containerArg.data()};
    if (!ns::Container::setUpFromArguments(int(args.size()), args.data())) return 1;
    ui::Screen::mainScreen()->setScale(scale);

    auto app = ui::Application::sharedApplication();
    app->setDelegate(std::make_shared<AppDelegateNuvalk>());
    app->launch();
    // The first launch builds the media library behind a progress display.
    t::runUntil([&] { return !app->isIgnoringInteractionEvents() && t::findView<ui::TabBar>(); }, 30);
    std::printf("frames of %gx%g points at scale %g, %d per screen\n", ui::Screen::mainScreen()->bounds().size.width,
                ui::Screen::mainScreen()->bounds().size.height, scale, frames);

    double worst = 0;
    auto report = [&](const char* name, Figures f) {
        std::printf("%-22s mean %6.2f ms   p95 %6.2f ms\n", name, f.mean, f.p95);
        worst = std::max(worst, f.mean);
    };
    auto wait = [] { t::wait(0.5); };
    if (!t::tapTab("Settings")) return 2;
    wait();
    report("settings", measure(frames));
    if (!t::tapTab("Downloads")) return 2;
    wait();
    report("downloads", measure(frames));
    t::tapTab("Settings");
    wait();
    if (!t::tap("Passcode Lock")) return 2;
    wait();
    report("passcode", measure(frames));

    // A long table scrolling a few points a frame, as a finger drags it.
    auto list = ns::make<Thousand>();
    auto window = t::showWindow(list);
    auto table = list->tableView();
    ui::Float maxY = table->contentSize().height - table->bounds().size.height;
    report("1,000 rows scrolling", measure(frames, [&](int i) {
        ui::Float y = std::fmod(ui::Float(i) * 13, std::max<ui::Float>(1, maxY));
        table->setContentOffset({0, y}, false);
    }));

    std::printf("screen-frame: %.2f ms\n", worst);
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    std::fflush(nullptr);
    _exit(0);
}
