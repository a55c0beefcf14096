#pragma once
// Keeps the device awake while downloads run (when the user asked for it) and
// whenever another module asks, through the counted switch of BPIdleTimerManager.
//
// The downloads hold one request while at least one download is active, taken
// or given back as the download manager's status notifications arrive; the
// other modules' requests are counted apart, so neither side can take back what
// the other asked for. Main thread.
#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/Notification.h"
#include "foundation/Object.h"

// Posted by the player's idle-timer blocks; answered with enable/disableIdleTimer.
inline constexpr const char* ZELTOMEDIA_IDLE_TIMER_DISABLE = "ZELTOMEDIA_IDLE_TIMER_DISABLE";
inline constexpr const char* ZELTOMEDIA_IDLE_TIMER_RESTORE = "ZELTOMEDIA_IDLE_TIMER_RESTORE";

class ZQIdleTimerManager : public ns::Object {
public:
    ZQIdleTimerManager() = default;
    ~ZQIdleTimerManager() override;
    // Made on first use; it observes the download and player notifications from then on.
    static ns::Ref<ZQIdleTimerManager> instance();

    void activateForDownloads();
    void deactivateForDownloads();
    // One request (or withdrawal) for another module, whatever the switch says.
    void disableIdleTimer();
    void enableIdleTimer();
    // Brings the downloads' request in line with the active downloads, while the switch is on.
    void disableIdleTimerForDownloads() { followDownloads(); }
    void enableIdleTimerForDownloads() { followDownloads(); }

    int activeForDownloads() const { return activeForDownloads_; }
    void setActiveForDownloads(int on) { activeForDownloads_ = on; }
    bool holdsDownloadsRequest() const { return downloadsRequest_; }
    std::uint32_t moduleRequests() const { return moduleRequests_; }
    void debug_refreshIdleTimerValue() {}

private:
    void observe();
    void followDownloads();
    void setDownloadsRequest(bool on);

    std::atomic<int> activeForDownloads_{0};
    bool downloadsRequest_ = false;
    std::uint32_t moduleRequests_ = 0;
    std::vector<ns::NotificationCenter::Token> observers_;
};
