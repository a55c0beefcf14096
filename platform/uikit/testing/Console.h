#pragma once
// Drives the application from a terminal, a pipe or a script file: whenever the
// screen settles it prints the key window's tree (ui::testing::dumpTree, followed
// by the trees of the alert and popover windows above it), and it takes the
// actions of ui::testing as typed commands, one per line, each once the screen has
// settled:
//
//   tap "Title"        the front-most tappable thing showing Title (or so labelled);
//                      a row that does nothing itself turns its switch
//   tap X Y            the screen at that point
//   switch "Row" on|off            the switch of the row titled Row
//   slide "Row" VALUE              its slider, segment "Row" "Segment" its segmented control
//   pick "Title"       the row of a visible picker titled Title
//   key return|backspace           the keyboard's return or delete key
//   snapshot FILE.png  writes the screen as the window shows it
//   type "text"        into the focused field; \n is the return key, \" and \\ escape
//   back               the navigation bar's back button
//   tab N              the Nth tab of the tab bar, counting from 1 (or tab "Title")
//   rotate [left|right|portrait]   the device turns (no argument: portrait <-> left)
//   wait S             lets S seconds pass before the next command
//   dump               prints the tree now, and the links and fields of the pages shown
//   help               lists the commands, one line each
//   quit               ends; so does the end of the input
//
// Empty lines and lines starting with # are skipped. A command that is unknown,
// malformed or finds nothing to act on prints a line starting with "error:" and
// the console goes on; for an unknown one the line points to help.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/RunLoop.h"

namespace ns {
class Timer;
}

namespace ui::testing {

class Console : public ns::Object {
public:
    // Reads typed commands from a descriptor watched by the main run loop (a terminal or pipe).
    static ns::Ref<Console> startInteractive(int inputFd, int outputFd, std::function<void()> onQuit);
    // Reads the commands of a file, one after another, each once the screen has settled.
    static ns::Ref<Console> startScript(const std::string& path, int outputFd, std::function<void()> onQuit);
    void stop();

    Console(int outputFd, std::function<void()> onQuit);
    ~Console() override;

    // Runs one command line now (the console's own queue calls it); false for an error.
    // With retry, a touch whose target is not there (the screen may still be
    // coming up) reports nothing and sets *retry instead, until the retry window ends.
    bool execute(const std::string& line, bool* retry = nullptr);
    // The commands execute() takes, each with its line of help.
    struct Command {
        std::string name, usage, help;
    };
    static const std::vector<Command>& commands();
    // A command the application adds (before the console starts): run gets the
    // text after the word and writes what to print into out; false makes out the error.
    using Run = std::function<bool(const std::string& arg, std::string& out)>;
    static void addCommand(Command command, Run run);
    static bool isCommand(const std::string& word);
    static std::string helpText();

    // How long a touch command keeps trying to find its target.
    static constexpr double kTouchRetrySeconds = 3;
    // After a command, timers due within the horizon are waited for, up to the limit.
    static constexpr double kSettleHorizonSeconds = 0.5;
    static constexpr double kSettleLimitSeconds = 1.5;
    // How long after a touch the next command waits: the platform's transition time.
    static constexpr double kTransitionSeconds = 0.4;

private:
    void start();
    void readInput();
    void idle();
    void runNext();
    void printScreen(bool force);
    void print(const std::string& text);
    void quit();

    int inputFd_ = -1, outputFd_;
    std::function<void()> onQuit_;
    ns::RunLoop::SourceId fdSource_ = 0, observer_ = 0;
    std::string partial_;
    std::deque<std::string> queue_;
    bool inputEnded_ = false, busy_ = false, scheduled_ = false, stopped_ = false, quitting_ = false;
    ns::Ref<ns::Timer> waitTimer_;
    bool retrying_ = false;
    double retryDeadline_ = 0;
    double lastCommandEnd_ = 0;
    std::string lastDump_;
    bool printedOnce_ = false;
    ns::Ref<Console> self_;
};

} // namespace ui::testing
