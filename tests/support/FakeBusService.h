#pragma once
// A desktop service of the test's own on a private bus (support::SessionBus),
// answering on a thread of its own and recording each call it is given as one
// line: the screen saver ("Inhibit APP|REASON -> COOKIE", "UnInhibit COOKIE"),
// logind's inhibitors ("Inhibit WHAT|WHO|WHY|MODE", "Released" once the
// descriptor handed out is closed) and the notification service ("Notify
// APP|ICON|SUMMARY|BODY|ACTION,ACTION|EXPIRE").
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct sd_bus sd_bus;
typedef struct sd_bus_slot sd_bus_slot;

namespace support {

class FakeBusService {
public:
    enum class Kind { ScreenSaver, Logind, Notifications };
    // Connects to the bus at address (the session bus's when empty) and takes the service's name.
    explicit FakeBusService(Kind kind, const std::string& address = "");
    ~FakeBusService();
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    explicit operator bool() const { return ready_; }
    std::vector<std::string> calls() const;
    // Turns the main run loop (up to seconds of real time) until count calls begin with prefix.
    bool waitFor(const std::string& prefix, std::size_t count = 1, double seconds = 10) const;

    // For the service's handlers.
    void record(std::string line);
    void holdUntilClosed(int readEnd);
    Kind kind() const { return kind_; }
    std::uint32_t nextCookie() { return ++cookie_; }

private:
    void run();
    Kind kind_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<int> held_;
    std::atomic<bool> stop_{false};
    std::uint32_t cookie_ = 40;
    bool ready_ = false;
    std::thread thread_;
};

} // namespace support
