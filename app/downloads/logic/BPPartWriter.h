#pragma once
// Writes the files of a download's parts on a serial queue of their own, so the
// next part's request goes out while the last part is still reaching the disk.
// Files are created, written and closed in the order asked (a part's bytes in
// batches); drain() waits for all of it. After a failure nothing more is written until takeFailure(), and
// onFailure runs on the main queue to say so.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Dispatch.h"
#include "foundation/Error.h"

class BPPartWriter {
public:
    struct Failure {
        ns::Error error; // the file system's, with the path
        std::int32_t part = 0;
        bool opening = false; // the file could not be created
    };

    explicit BPPartWriter(std::function<void()> onFailure);
    ~BPPartWriter(); // waits for the queued work and closes the file
    BPPartWriter(const BPPartWriter&) = delete;
    BPPartWriter& operator=(const BPPartWriter&) = delete;

    // Creates or empties path (the file of part) for the writes that follow.
    void open(const std::string& path, std::int32_t part);
    void write(const std::uint8_t* data, std::size_t size);
    void close();
    void drain();
    // Whether a failure waits to be taken (cheap: no waiting).
    bool hasFailed() const;
    // Waits for the queue, then hands over the failure and lets writing start again.
    std::optional<Failure> takeFailure();

private:
    struct State;
    void enqueue(std::function<void(State&)> job);
    void flush();
    void waitForQueue();

    std::shared_ptr<State> state_;
    ns::dispatch::QueueRef queue_;
    // Work queued since the last drain.
    bool queued_ = false;
    // The current part's bytes not yet handed to the queue.
    std::vector<std::uint8_t> buffered_;
};
