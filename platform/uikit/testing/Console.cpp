/*
 * Runs text commands against the application, one line at a time, and prints the screen whenever
 * its dump has changed. Lines from a descriptor or a script collect in a queue; an observer on the
 * main run loop calls idle() before each wait, and idle() decides whether the next line may run.
 * runNext() executes it and sets pauses or retries through a single wait timer, which blocks the
 * queue while it exists. The console holds a reference to itself from start() to stop(), so it
 * lives on even if the caller drops the one returned.
 */
#include "uikit/testing/Console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "foundation/Clock.h"
#include "foundation/Timer.h"
#include "uikit/Application.h"
#include "uikit/SegmentedControl.h"
#include "uikit/Slider.h"
#include "uikit/Switch.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace ui::testing {

namespace {

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// A quoted argument ("..." with \n, \t, \" and \\) or, unquoted, the rest as it stands.
bool parseText(const std::string& arg, std::string& out, std::string& error) {
    out.clear();
    if (arg.empty()) {
        error = "missing text";
        return false;
    }
    if (arg[0] != '"') {
        out = arg;
        return true;
    }
    std::size_t i = 1;
    for (; i < arg.size(); ++i) {
        char c = arg[i];
        if (c == '"') break;
        if (c == '\\' && i + 1 < arg.size()) {
            char e = arg[++i];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            default: out += e; break;
            }
            continue;
        }
        out += c;
    }
    // The scan ran off the end without meeting a closing quote. A lone backslash as the last
    // character ends here too.
    if (i >= arg.size()) {
        error = "unterminated quote";
        return false;
    }
    if (!trim(arg.substr(i + 1)).empty()) {
        error = "unexpected text after the closing quote";
        return false;
    }
    return true;
}

} // namespace

// Every command the console takes, with its one help line; execute() refuses a
// word that is not here, so a new command shows up in help or not at all.
const std::vector<Console::Command>& Console::commands() {
    static const std::vector<Command> list = {
        {"tap", "tap \"Title\" | tap X Y", "tap the front-most thing showing or labelled Title, or the screen at X Y"},
        {"type", "type \"text\"", "type into the focused field (\\n is the return key)"},
        {"hold", "hold \"Title\" [S]", "press the thing showing or labelled Title for S seconds (1)"},
        {"drag", "drag X Y X Y ...", "one finger down at the first point, along the others, up"},
        {"back", "back", "the navigation bar's back button"},
        {"tab", "tab N | tab \"Title\"", "select the Nth tab (from 1) or the tab of that title"},
        {"rotate", "rotate [left|right|portrait]", "turn the device (alone: portrait <-> left)"},
        {"wait", "wait S", "let S seconds pass before the next command"},
        {"switch", "switch \"Row\" on|off", "turn the switch of the row titled Row"},
        {"slide", "slide \"Row\" VALUE", "move the slider of the row titled Row to VALUE"},
        {"segment", "segment \"Row\" \"Segment\"", "pick a segment of the row's segmented control"},
        {"pick", "pick \"Title\"", "turn a visible picker to its row titled Title (a timer: \"1 h 5 min\")"},
        {"key", "key return|backspace", "the keyboard's return or delete key"},
        {"snapshot", "snapshot FILE.png", "write the screen as the window shows it"},
        {"dump", "dump", "print the screen's tree now, and the links and fields of the pages shown"},
        {"help", "help", "this list"},
        {"quit", "quit", "end the application"},
    };
    return list;
}

namespace {
// A command registered at run time, kept apart from the fixed list but shown in the same help.
struct Added {
    Console::Command command;
    Console::Run run;
};
// Built on first use, so a command can be registered even during static initialization elsewhere.
std::vector<Added>& added() {
    static std::vector<Added> list;
    return list;
}
const Added* addedCommand(const std::string& word) {
    for (auto& a : added())
        if (a.command.name == word) return &a;
    return nullptr;
}
} // namespace

void Console::addCommand(Command command, Run run) {
    // Registering a name again replaces the earlier command in place, so it keeps its position in
    // the help.
    for (auto& a : added())
        if (a.command.name == command.name) {
            a = {std::move(command), std::move(run)};
            return;
        }
    added().push_back({std::move(command), std::move(run)});
}

bool Console::isCommand(const std::string& word) {
    for (auto& c : commands())
        if (word == c.name) return true;
    return addedCommand(word) != nullptr;
}

std::string Console::helpText() {
    std::string text = "Commands (one per line; # starts a comment):\n";
    auto line = [&](const Command& c) {
        std::string usage = c.usage;
        // Short usages are padded to 30 columns to line up the help; resize would cut longer ones,
        // hence the test. "back" gets 26 spaces.
        if (usage.size() < 30) usage.resize(30, ' ');
        text += "  " + usage + " " + c.help + "\n";
    };
    for (auto& c : commands()) line(c);
    for (auto& a : added()) line(a.command);
    return text;
}

namespace {

// Names the commands that act on the screen like a finger or a keyboard. They are held back while
// touches are ignored and are followed by a pause, so a new built-in command of that kind belongs
// here as well.
bool needsTouches(const std::string& raw) {
    std::string line = trim(raw);
    std::string cmd = line.substr(0, line.find_first_of(" \t"));
    return cmd == "tap" || cmd == "hold" || cmd == "drag" || cmd == "type" || cmd == "back" || cmd == "tab" || cmd == "switch" || cmd == "slide" ||
           cmd == "segment" || cmd == "pick" || cmd == "key";
}

bool touchesWait(const std::string& line) {
    auto app = Application::sharedApplication();
    return app && app->isIgnoringInteractionEvents() && needsTouches(line);
}

const char* orientationName(InterfaceOrientation o) {
    switch (o) {
    case InterfaceOrientation::Portrait: return "portrait";
    case InterfaceOrientation::PortraitUpsideDown: return "upside down";
    case InterfaceOrientation::LandscapeLeft: return "landscape left";
    case InterfaceOrientation::LandscapeRight: return "landscape right";
    }
    return "?";
}

} // namespace

// Does not start anything: start() needs shared_from_this, which works only once the object is
// owned.
Console::Console(int outputFd, std::function<void()> onQuit) : outputFd_(outputFd), onQuit_(std::move(onQuit)) {}

Console::~Console() {
    if (waitTimer_) waitTimer_->invalidate();
}

ns::Ref<Console> Console::startInteractive(int inputFd, int outputFd, std::function<void()> onQuit) {
    auto c = ns::make<Console>(outputFd, std::move(onQuit));
    c->inputFd_ = inputFd;
    c->start();
    // The callback holds only a weak reference, so the run loop does not keep the console alive;
    // self_ alone does that, until stop().
    ns::Weak<Console> weak = c;
    c->fdSource_ = ns::RunLoop::main().addFd(inputFd, ns::RunLoop::Readable, [weak](std::uint32_t) {
        if (auto s = weak.lock()) s->readInput();
    });
    if (!c->fdSource_) {
        // A regular file cannot be watched, but reading it never waits: take it whole.
        while (!c->inputEnded_) c->readInput();
    }
    return c;
}

ns::Ref<Console> Console::startScript(const std::string& path, int outputFd, std::function<void()> onQuit) {
    auto c = ns::make<Console>(outputFd, std::move(onQuit));
    c->start();
    std::ifstream in(path);
    if (!in) {
        // An unreadable script leaves the queue empty with the input marked as ended, so the
        // console prints the screen and then quits by the normal path.
        c->print("error: cannot read the script " + path + "\n");
    } else {
        std::string line;
        while (std::getline(in, line)) c->queue_.push_back(line);
    }
    c->inputEnded_ = true;
    return c;
}

void Console::start() {
    // This reference to itself is a deliberate cycle, broken in stop().
    self_ = std::static_pointer_cast<Console>(shared_from_this());
    ns::Weak<Console> weak = self_;
    observer_ = ns::RunLoop::main().addObserver(ns::RunLoop::BeforeWaiting, [weak](ns::RunLoop::Activity) {
        if (auto s = weak.lock()) s->idle();
    });
}

void Console::stop() {
    if (stopped_) return;
    stopped_ = true;
    // Clearing self_ at the end may release the last reference, so one is held until this method
    // returns.
    ns::Ref<Console> keep = self_;
    if (fdSource_) ns::RunLoop::main().removeFd(fdSource_);
    fdSource_ = 0;
    if (observer_) ns::RunLoop::main().removeObserver(observer_);
    observer_ = 0;
    if (waitTimer_) waitTimer_->invalidate();
    waitTimer_ = nullptr;
    queue_.clear();
    self_ = nullptr;
}

void Console::readInput() {
    char buf[4096];
    ssize_t n = ::read(inputFd_, buf, sizeof buf);
    // With a watch in place, "no data yet" just means waiting for the next call. Without one, the
    // caller reads in a loop and would spin, so the same error counts as the end of the input.
    if (n < 0 && (errno == EINTR || (errno == EAGAIN && fdSource_))) return;
    if (n > 0) {
        partial_.append(buf, std::size_t(n));
        std::size_t nl;
        // Complete lines go to the queue and an unfinished one waits for more bytes: after "tap 1
        // 2\nba" the queue gets "tap 1 2" and "ba" stays.
        while ((nl = partial_.find('\n')) != std::string::npos) {
            queue_.push_back(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
        }
        return;
    }
    // The end of the input (or an error reading it) is a quit once the queue is done.
    if (!partial_.empty()) queue_.push_back(std::exchange(partial_, {}));
    inputEnded_ = true;
    if (fdSource_) ns::RunLoop::main().removeFd(fdSource_);
    fdSource_ = 0;
}

void Console::idle() {
    // A command may run the loop itself while it works, which would bring the observer back here;
    // busy_ keeps a second command from starting inside the first.
    if (busy_ || stopped_) return;
    printScreen(false);
    // The screen is printed before this test, so changes show up during a pause too. A set timer
    // or a block already scheduled means that the next step is arranged.
    if (waitTimer_ || scheduled_) return;
    if (!queue_.empty()) {
        // Delayed work due soon after a command (a row's flash, a deferred push)
        // belongs to it: the next command waits for it, within a limit, so that
        // repeating timers cannot hold the queue.
        double now = ns::Clock::monotonic();
        double next = ns::RunLoop::main().timeUntilNextTimer(ns::DefaultRunLoopMode);
        if (next <= kSettleHorizonSeconds && now - lastCommandEnd_ < kSettleLimitSeconds) {
            ns::Weak<Console> weak = self_;
            // The extra hundredth of a second lets the awaited timer fire first. Once this one has
            // cleared itself, the next idle pass judges the situation afresh.
            waitTimer_ = ns::Timer::scheduledTimer(std::max(0.0, next) + 0.01, false, [weak](ns::Timer&) {
                if (auto c = weak.lock()) c->waitTimer_ = nullptr;
            });
            return;
        }
        // While the screen ignores touches (a progress display is up), a touch
        // would only fail: it waits until the screen takes them again.
        if (touchesWait(queue_.front())) return;
        // The command runs from a block of its own rather than within the observer. The flag stops
        // further idle passes from scheduling a second block before this one has run.
        scheduled_ = true;
        ns::Weak<Console> weak = self_;
        ns::RunLoop::main().performBlock([weak] {
            if (auto s = weak.lock()) s->runNext();
        });
    } else if (inputEnded_) {
        // Reached only when no timer is pending, so a "wait" on the last line of a script is
        // served in full before quitting.
        quit();
    }
}

void Console::runNext() {
    scheduled_ = false;
    // The console may have been stopped between scheduling and running.
    if (stopped_ || queue_.empty()) return;
    ns::Ref<Console> keep = self_;
    std::string line = queue_.front();
    queue_.pop_front();
    // The deadline is set on the first attempt only; repeated attempts of the same line share it,
    // so a target that never appears fails in the end.
    if (!retrying_) retryDeadline_ = ns::Clock::monotonic() + kTouchRetrySeconds;
    retrying_ = false;
    busy_ = true;
    bool again = false;
    execute(line, &again);
    busy_ = false;
    lastCommandEnd_ = ns::Clock::monotonic();
    // Applies to failed touch commands as well. A command that was "wait" has already set its own
    // timer and is not among these.
    if (!again && !stopped_ && !waitTimer_ && needsTouches(line)) {
        // A touch may start a transition that the platform animates; a person
        // sees it end before touching again, and the screens rely on that.
        ns::Weak<Console> weak = self_;
        waitTimer_ = ns::Timer::scheduledTimer(kTransitionSeconds, false, [weak](ns::Timer&) {
            if (auto c = weak.lock()) c->waitTimer_ = nullptr;
        });
    }
    // The line goes back to the front, so the order of commands holds, and is tried again after a
    // tenth of a second.
    if (again && !stopped_) {
        queue_.push_front(line);
        retrying_ = true;
        ns::Weak<Console> weak = self_;
        waitTimer_ = ns::Timer::scheduledTimer(0.1, false, [weak](ns::Timer&) {
            if (auto c = weak.lock()) c->waitTimer_ = nullptr;
        });
    }
}

// Returns true when the line was carried out or holds no command. False comes either with an error
// printed or, if *retry was set, silently. Without a retry pointer a missing target fails at once.
bool Console::execute(const std::string& raw, bool* retry) {
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#') return true;
    // Splits at the first blank: everything behind it, trimmed, is the argument, and each command
    // parses that for itself.
    std::size_t sp = line.find_first_of(" \t");
    std::string cmd = line.substr(0, sp);
    std::string arg = sp == std::string::npos ? "" : trim(line.substr(sp));
    auto fail = [&](const std::string& why) {
        print("error: " + why + " (" + line + ")\n");
        return false;
    };
    // The target of a touch is missing: maybe not yet.
    auto missing = [&](const std::string& why) {
        if (retry && ns::Clock::monotonic() < retryDeadline_) {
            *retry = true;
            return false;
        }
        return fail(why);
    };
    if (!isCommand(cmd)) return fail("unknown command \"" + cmd + "\"; type help for the list");
    std::string text, err;
    if (cmd == "help") {
        if (!arg.empty()) return fail("help takes no argument");
        print(helpText());
        return true;
    }
    if (cmd == "tap") {
        // Two numbers: the point of the screen, in points.
        if (!arg.empty() && arg[0] != '"') {
            char* end = nullptr;
            double x = std::strtod(arg.c_str(), &end);
            const char* rest = end;
            // The second number is read from where the first stopped. "10 20" gives both and ends
            // at the terminator; "10" leaves the pointer unmoved, which the test below rejects
            // together with trailing text.
            double y = end && end != arg.c_str() ? std::strtod(rest, &end) : 0;
            if (!end || end == rest || *end || !std::isfinite(x) || !std::isfinite(y))
                return fail("tap takes \"Title\" or X Y");
            tapAt({x, y});
            return true;
        }
        if (!parseText(arg, text, err)) return fail(err);
        if (!tap(text)) return missing("nothing showing \"" + text + "\" can be tapped");
        return true;
    }
    if (cmd == "hold") {
        std::string rest;
        // Looks for the last quote, so escaped quotes inside the title do no harm: for "Save" 2
        // the title is Save and the time 2 seconds. Without quotes the whole argument is the title
        // and the time stays 1.
        std::size_t close = arg.rfind('"');
        if (close != std::string::npos) rest = trim(arg.substr(close + 1));
        double seconds = 1;
        if (!rest.empty()) {
            char* end = nullptr;
            seconds = std::strtod(rest.c_str(), &end);
            if (!end || *end || !std::isfinite(seconds) || seconds <= 0) return fail("hold takes seconds after the title");
        }
        if (!parseText(close == std::string::npos ? arg : arg.substr(0, close + 1), text, err)) return fail(err);
        if (!longPress(text, seconds)) return missing("nothing showing \"" + text + "\" can be pressed");
        return true;
    }
    if (cmd == "drag") {
        std::vector<Point> path;
        const char* p = arg.c_str();
        // Stops at the first thing that is no number where an x is expected; a missing y is an
        // error at once. The check after the loop rejects leftover text, so "10 10 10 200 up"
        // fails.
        for (;;) {
            char* end = nullptr;
            double x = std::strtod(p, &end);
            if (end == p) break;
            p = end;
            double y = std::strtod(p, &end);
            if (end == p || !std::isfinite(x) || !std::isfinite(y)) return fail("drag takes pairs of numbers");
            p = end;
            path.push_back(Point{Float(x), Float(y)});
        }
        if (!trim(p).empty() || path.size() < 2) return fail("drag takes at least two points: X Y X Y");
        dragAlong(path);
        return true;
    }
    if (cmd == "type") {
        if (!parseText(arg, text, err)) return fail(err);
        if (!type(text)) return missing("no text input has the focus");
        return true;
    }
    if (cmd == "back") {
        if (!arg.empty()) return fail("back takes no argument");
        if (!back()) return missing("no back button on the screen");
        return true;
    }
    if (cmd == "tab") {
        if (arg.empty()) return fail("missing tab number");
        // The quote tells a title from a number, so a tab titled 2 can still be reached as "2".
        if (arg[0] == '"') {
            if (!parseText(arg, text, err)) return fail(err);
            if (!tapTab(text)) return missing("no tab \"" + text + "\"");
            return true;
        }
        char* end = nullptr;
        long n = std::strtol(arg.c_str(), &end, 10);
        if (!end || *end || n < 1) return fail("the tab number counts from 1");
        // Users count from 1 and tapTab from 0, so "tab 2" passes 1.
        if (!tapTab(int(n - 1))) return missing("no tab " + arg);
        return true;
    }
    if (cmd == "switch" || cmd == "slide" || cmd == "segment") {
        // A quoted row title, then the setting.
        std::string title, rest;
        if (arg.empty() || arg[0] != '"') return fail(cmd + " takes a quoted row title first");
        std::size_t close = 1;
        while (close < arg.size() && (arg[close] != '"' || arg[close - 1] == '\\')) ++close;
        // The scan above skips quotes preceded by a backslash. For "Wi-Fi" on, it stops at the
        // closing quote, the title becomes Wi-Fi and the rest is on.
        if (close >= arg.size()) return fail("unterminated quote");
        if (!parseText(arg.substr(0, close + 1), title, err)) return fail(err);
        rest = trim(arg.substr(close + 1));
        if (cmd == "switch") {
            if (rest != "on" && rest != "off") return fail("switch takes on or off after the row title");
            // The row is looked up before anything is changed, so that an absent control can be
            // retried, while one that is there but does not respond fails at once.
            if (!controlOfRow<Switch>(title)) return missing("no switch in a row \"" + title + "\"");
            if (!setSwitch(title, rest == "on")) return fail("the switch of \"" + title + "\" did not turn " + rest);
            return true;
        }
        if (cmd == "slide") {
            char* end = nullptr;
            float v = std::strtof(rest.c_str(), &end);
            // The empty case needs its own test: strtof on an empty string stops at the
            // terminator, just as it does after a complete number.
            if (rest.empty() || !end || *end || !std::isfinite(v)) return fail("slide takes a number after the row title");
            if (!controlOfRow<Slider>(title)) return missing("no slider in a row \"" + title + "\"");
            if (!setSlider(title, v)) return fail("the slider of \"" + title + "\" cannot be moved");
            return true;
        }
        std::string segmentTitle;
        if (!parseText(rest, segmentTitle, err)) return fail(err);
        if (!controlOfRow<SegmentedControl>(title)) return missing("no segmented control in a row \"" + title + "\"");
        if (!selectSegment(title, segmentTitle)) return fail("no segment \"" + segmentTitle + "\" in \"" + title + "\"");
        return true;
    }
    if (cmd == "pick") {
        if (!parseText(arg, text, err)) return fail(err);
        if (!pickRow(text)) return missing("no picker shows a row \"" + text + "\"");
        return true;
    }
    if (cmd == "key") {
        if (arg == "return") {
            if (!pressReturn()) return missing("no text input has the focus");
        } else if (arg == "backspace") {
            if (!deleteBackward()) return missing("no text input has the focus");
        } else {
            return fail("key takes return or backspace");
        }
        return true;
    }
    if (cmd == "snapshot") {
        if (!parseText(arg, text, err)) return fail(err);
        if (!writeSnapshot(text)) return fail("cannot write " + text);
        return true;
    }
    if (cmd == "rotate") {
        InterfaceOrientation o;
        if (arg.empty()) {
            auto key = Window::keyWindow();
            // Without a key window the interface counts as portrait, so the bare command turns
            // left.
            bool portrait = !key || isPortrait(key->interfaceOrientation());
            o = portrait ? InterfaceOrientation::LandscapeLeft : InterfaceOrientation::Portrait;
        } else if (arg == "left") {
            o = InterfaceOrientation::LandscapeLeft;
        } else if (arg == "right") {
            o = InterfaceOrientation::LandscapeRight;
        } else if (arg == "portrait") {
            o = InterfaceOrientation::Portrait;
        } else {
            return fail("rotate takes left, right or portrait");
        }
        if (!rotate(o)) return fail(std::string("the interface did not turn to ") + orientationName(o));
        return true;
    }
    if (cmd == "wait") {
        char* end = nullptr;
        double s = std::strtod(arg.c_str(), &end);
        // Written as a negation so that NaN is refused along with negative numbers; the upper
        // limit also turns infinity away.
        if (arg.empty() || !end || *end || !(s >= 0) || s > 86400) return fail("wait takes a number of seconds");
        ns::Weak<Console> weak = self_;
        // Does not block: the timer merely holds back the queue while the application keeps
        // running.
        waitTimer_ = ns::Timer::scheduledTimer(s, false, [weak](ns::Timer&) {
            if (auto c = weak.lock()) c->waitTimer_ = nullptr;
        });
        return true;
    }
    if (cmd == "dump") {
        if (!arg.empty()) return fail("dump takes no argument");
        // Forced, because an unchanged screen would otherwise print nothing.
        printScreen(true);
        if (std::string pages = dumpPages(); !pages.empty()) print(pages);
        return true;
    }
    if (cmd == "quit") {
        if (!arg.empty()) return fail("quit takes no argument");
        quit();
        return true;
    }
    // Asked after the built-in commands, which therefore win if a name is the same. The string
    // carries the reason when run returns false and optional output when it returns true.
    if (auto a = addedCommand(cmd)) {
        std::string out;
        if (!a->run(arg, out)) return fail(out);
        if (!out.empty()) print(out + "\n");
        printScreen(true);
        return true;
    }
    // Listed in commands() but handled nowhere above.
    return fail("the command \"" + cmd + "\" is not available in this build");
}

void Console::printScreen(bool force) {
    std::string text;
    auto key = Window::keyWindow();
    if (!key) {
        text = "(no key window)\n";
    } else {
        // The key window comes first; other windows at its level or above follow, unless they have
        // no subviews.
        text = dumpTree(key.get());
        // Alerts, sheets and popovers live in windows of their own above the application's.
        for (auto& w : Window::visibleWindows())
            if (w != key && w->windowLevel() >= key->windowLevel() && !w->subviews().empty()) text += dumpTree(w.get());
    }
    // Compared with the last dump printed, forced or not, so a screen just shown by "dump" is not
    // repeated at the next idle pass.
    if (!force && printedOnce_ && text == lastDump_) return;
    printedOnce_ = true;
    lastDump_ = text;
    print("--- screen ---\n" + text);
}

// A write may take only part of the text, so the loop goes on with the rest. An interrupted write
// is repeated; after another error the remaining output is dropped.
void Console::print(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(outputFd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= std::size_t(n);
    }
}

void Console::quit() {
    // Both the "quit" command and the end of the input lead here, and the callback must run only
    // once.
    if (quitting_) return;
    quitting_ = true;
    ns::Ref<Console> keep = self_;
    // Taken out of the object and called last, when the console is already off the run loop. The
    // reference above keeps the object alive after stop() has cleared self_.
    auto onQuit = std::move(onQuit_);
    stop();
    if (onQuit) onQuit();
}

} // namespace ui::testing
