#pragma once
// The transport of URL connections, private to them: one libcurl multi handle
// per run loop, driven by the loop itself (no network thread). Curl's sockets are
// fd sources of the loop and curl's own timeout is a timerfd on real monotonic
// time, so loads also run while a test holds the virtual clock. The requests'
// idle timeouts are a run-loop timer on Clock time instead: under the virtual
// clock a stalled load times out when the test moves time past its interval.
// After every curl call the clients whose transfers have news are told, outside
// curl, so they may cancel or start loads from there.
#include <curl/curl.h>

#include <map>
#include <vector>

#include "foundation/CurlTransferPrivate.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"

namespace ns {

class CurlMulti {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // The transfer has a head, body bytes or its end to take.
        virtual void transferProgressed(CurlTransfer& transfer) = 0;
        // The driver goes away (its thread ends, tests reset): forget it and the transfer.
        virtual void transferAbandoned(CurlTransfer& transfer) = 0;
        // A paused transfer may read on (false while the client still holds back
        // what it took, say until its run-loop mode comes round).
        virtual bool wantsMore(CurlTransfer&) { return true; }
    };

    // The driver of the calling thread's run loop, made on first use. Must be
    // called on the thread of the loop that the connection runs on.
    static CurlMulti& current();

    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    // Starts the transfer; false when curl refuses it (the transfer is then left alone).
    bool add(CurlTransfer* transfer, Client* client);
    // Stops it (also a finished one); no more calls for it.
    void remove(CurlTransfer* transfer);
    // Lets a paused transfer read on once its bytes were taken.
    void resume(CurlTransfer* transfer);
    std::size_t transferCount() const { return transfers_.size(); }

private:
    static int socketCallback(CURL* easy, curl_socket_t fd, int what, void* self, void* socketData);
    static int timerCallback(CURLM* multi, long timeoutMs, void* self);
    void onSocket(curl_socket_t fd, std::uint32_t revents);
    void onTimer();
    void onIdleTimer();
    void armIdle();
    void action(curl_socket_t fd, int flags);
    void afterAction();
    void arm();
    void watchTimer(bool on);
    void postDue();
    void unwatchSoon();
    void postUnwatch(std::uint64_t adds, int passes);

    RunLoop& loop_;
    CURLM* multi_ = nullptr;
    int timerFd_ = -1;
    RunLoop::SourceId timerSource_ = 0;
    double curlDeadline_;
    double armedDeadline_; // what the timerfd is set for
    // The idle timer and the Clock::monotonic() time it is set for.
    Ref<Timer> idleTimer_;
    double idleDeadline_;
    struct Socket {
        RunLoop::SourceId source = 0;
        std::uint32_t events = 0;
    };
    std::map<curl_socket_t, Socket> sockets_;
    struct Entry {
        Client* client;
        bool inCurl;
    };
    std::map<CurlTransfer*, Entry> transfers_;
    int depth_ = 0;
    // Inside afterAction a finished transfer is mostly followed by the next one
    // (the clients start it from their callbacks): the timer source and the idle
    // timer stay until the outermost call ends instead of going and coming back.
    int afterDepth_ = 0;
    // Outside afterAction the next transfer comes a pass or two after the last one
    // ended (its start is delivered on a later pass): both stay until a check on
    // the second pass finds no transfer added since.
    std::uint64_t adds_ = 0;
    bool unwatchPosted_ = false;
    // A due deadline runs from a block posted on the loop (no timerfd syscalls).
    bool duePosted_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace ns
