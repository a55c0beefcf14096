#pragma once
// The reading part of adding videos to the library, done ahead on a few worker
// threads: while the main thread applies one file to its item, the next files
// of the queue are probed and their frames taken and encoded. Only facts are
// read here; items, the context and the disk are touched by the main thread
// alone. A serial read and a read ahead run the same function, and facts read
// ahead are used only when the file still has the date and size it had then.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Value.h"

struct ZeltoMediaVideoFacts {
    bool readable = false;
    double duration = 0; // seconds; 0 when the file gives none
    ns::Bytes artwork;   // PNG of the frame at half the duration; empty when none could be taken
    ns::Bytes thumb;     // PNG of its square of side 110
};

class ZeltoMediaReadAhead {
public:
    static ZeltoMediaReadAhead& shared();
    ~ZeltoMediaReadAhead();

    // What a video item's read takes from its file. Any thread.
    static ZeltoMediaVideoFacts readVideoFacts(const std::string& path);

    // Starts reading the video ahead; a path already asked for is left alone.
    void readVideo(const std::string& path);
    // The facts read ahead for the path, when the file's date and size are still
    // those given; waits for a read under way. Nothing when the path was not
    // asked for, was not started yet, or the file changed: read it then.
    std::optional<ZeltoMediaVideoFacts> takeVideo(const std::string& path, const ns::Date& date, std::uint64_t size);
    // Forgets every path asked for; reads under way end and are dropped.
    void cancelAll();

    // Paths asked for and not yet taken.
    std::size_t count();
    // The path's read ahead has ended (its facts wait to be taken).
    bool isRead(const std::string& path);
    // How many files at most are read ahead of the one applied.
    std::size_t window() const { return workerCount() * 2; }
    static std::size_t workerCount();

private:
    ZeltoMediaReadAhead() = default;
    void work();

    enum class State { Waiting, Reading, Done };
    struct Entry {
        State state = State::Waiting;
        std::uint64_t generation = 0;
        bool unchanged = false; // the same date and size before and after the read
        ns::Date date;
        std::uint64_t size = 0;
        ZeltoMediaVideoFacts facts;
    };

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::string> waiting_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};
