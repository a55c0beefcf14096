#include "support/PrintServer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace support {

namespace {
constexpr const char* kDaemon = "/usr/sbin/cupsd";
constexpr const char* kDriver = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

pid_t start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string noServer() {
    const char* s = std::getenv("CUPS_SERVER");
    return s ? s : "/nonexistent/cups.sock";
}
} // namespace

bool PrintServer::run(const std::vector<std::string>& argv) {
    pid_t pid = start(argv);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PrintServer::PrintServer() {
    if (::access(kDaemon, X_OK) != 0 || ::access(kDriver, R_OK) != 0) {
        why_ = "no CUPS daemon or generic PDF driver on this machine";
        return;
    }
    namespace fs = std::filesystem;
    const std::string& d = dir_.path();
    for (const char* sub : {"etc/ppd", "spool", "tmp", "cache", "state", "log", "out"}) fs::create_directories(d + "/" + sub);
    // The daemon's filters run as another user when we are root.
    for (const char* sub : {"spool", "tmp", "out"}) ::chmod((d + "/" + sub).c_str(), 01777);
    ::chmod(d.c_str(), 0755);
    socket_ = d + "/cups.sock";
    dir_.write("etc/cupsd.conf", "Listen " + socket_ +
                                     "\nLogLevel warn\nWebInterface No\nBrowsing Off\n"
                                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                     "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    dir_.write("etc/cups-files.conf", "ServerRoot " + d + "/etc\nRequestRoot " + d + "/spool\nTempDir " + d +
                                          "/tmp\nCacheDir " + d + "/cache\nStateDir " + d + "/state\nErrorLog " + d +
                                          "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                                          "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                          "FileDevice Yes\n");
    pid_ = start({kDaemon, "-f", "-c", d + "/etc/cupsd.conf", "-s", d + "/etc/cups-files.conf"});
    if (pid_ < 0) {
        why_ = "cupsd could not be started";
        return;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat st;
    while (::stat(socket_.c_str(), &st) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::stat(socket_.c_str(), &st) != 0) {
        why_ = "cupsd did not come up here: " + read(d + "/log/error_log");
        return;
    }
    saved_ = noServer();
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    if (!run({"lpadmin", "-p", "PDF", "-E", "-D", "Test PDF printer", "-v", "file://" + outputPath(), "-P", kDriver})) {
        why_ = "the test queue could not be made: " + read(d + "/log/error_log");
        return;
    }
    // libcups keeps the server it first read: tell it.
    cupsSetServer(socket_.c_str());
    running_ = true;
}

PrintServer::~PrintServer() {
    if (!saved_.empty()) {
        ::setenv("CUPS_SERVER", saved_.c_str(), 1);
        cupsSetServer(saved_.c_str());
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string PrintServer::waitForOutput() const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        std::string out = read(outputPath());
        // A PDF is whole once its last end-of-file marker is written.
        if (out.find("%PDF-") != std::string::npos && out.rfind("%%EOF") != std::string::npos) {
            // The filters may still be writing a trailer after it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return read(outputPath());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

} // namespace support
