#pragma once
// Helpers of the net tests: temporary folders, running the main run loop while
// a client works on another thread, peak memory, the size of big-file cases.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Date.h"
#include "foundation/RunLoop.h"
#include "support/MediaFixtures.h"

namespace nettest {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "trovane-net-XXXXXX").string();
        path_ = ::mkdtemp(t.data()) ? t : "";
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs the main run loop until pred holds or timeout seconds passed.
inline bool runUntil(const std::function<bool()>& pred, double timeout = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        ns::RunLoop::main().runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(0.02));
    }
    return true;
}

struct CommandResult {
    int exitCode = -1;
    std::string output;
};

// Runs a program on a worker thread while the main run loop serves.
inline CommandResult runWhileServing(const std::vector<std::string>& args, double timeout = 300) {
    CommandResult r;
    std::atomic<bool> done{false};
    std::thread t([&] {
        r.exitCode = support::media::runProgram(args, &r.output);
        done = true;
    });
    runUntil([&] { return done.load(); }, timeout);
    t.join();
    return r;
}

// Runs a block on a worker thread while the main run loop serves.
inline void serveWhile(const std::function<void()>& work, double timeout = 300) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    runUntil([&] { return done.load(); }, timeout);
    t.join();
}

// Peak resident memory of this process, in kB (VmHWM).
inline long peakMemoryKB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The size of the big-file cases: TROVANE_BIG_TEST_MB, default 16 (the 1 GB
// figures come from the benchmark).
inline std::int64_t bigTestBytes() {
    const char* mb = std::getenv("TROVANE_BIG_TEST_MB");
    long n = mb ? std::atol(mb) : 0;
    return std::int64_t(n > 0 ? n : 16) * 1024 * 1024;
}

// Whether peak-memory growth says anything: the moved data must dwarf the bound,
// and the address sanitizer's quarantine keeps freed buffers resident.
inline bool peakMemoryIsTelling(std::int64_t movedBytes) {
#if defined(__SANITIZE_ADDRESS__)
    (void)movedBytes;
    return false;
#else
    return movedBytes >= (std::int64_t(256) << 20);
#endif
}

} // namespace nettest
