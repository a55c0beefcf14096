#pragma once
// A CUPS daemon of the test's own: its configuration, spool and socket in a
// temporary folder, one queue "PDF" (the generic PDF driver) whose jobs come out
// as one PDF file. While it lives the process's print calls go to it; when it
// goes they go back to no server at all.
#include <sys/types.h>

#include <string>

#include "support/TempDir.h"

namespace support {

class PrintServer {
public:
    PrintServer();
    ~PrintServer();
    PrintServer(const PrintServer&) = delete;
    PrintServer& operator=(const PrintServer&) = delete;

    // False (with the reason) when cupsd cannot run here: the test skips.
    bool isRunning() const { return running_; }
    const std::string& whyNot() const { return why_; }
    const std::string& socketPath() const { return socket_; }
    // Where the queue's jobs are written.
    std::string outputPath() const { return dir_.file("out/printed.pdf"); }
    // Waits (real time: the daemon's filters are other processes) for the output
    // to hold a whole PDF; its contents, or "".
    std::string waitForOutput() const;

private:
    bool run(const std::vector<std::string>& argv);
    TempDir dir_{"trovane-cups"};
    std::string socket_, why_, saved_;
    pid_t pid_ = -1;
    bool running_ = false;
};

} // namespace support
