#pragma once
// Internal: the libmicrohttpd daemon behind an HTTPServer and its run-loop wiring.
#include <microhttpd.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "foundation/RunLoop.h"
#include "foundation/Timer.h"
#include "net/HTTPConnection.h"
#include "net/HTTPServer.h"
#include "net/NetService.h"

namespace net {

struct HTTPServerImpl {
    explicit HTTPServerImpl(HTTPServer* owner) : owner(owner) {}

    HTTPServer* owner;
    MHD_Daemon* daemon = nullptr;
    ns::RunLoop::SourceId source = 0;
    ns::Ref<ns::Timer> timer;
    std::shared_ptr<bool> alive;
    bool runPending = false;
    bool inRun = false;
    bool stopAfterRun = false;
    bool ownerGone = false;      // the HTTPServer was destroyed during a pass
    bool deleteAfterRun = false; // then this frees itself when the pass returns
    std::map<MHD_Connection*, ns::Ref<HTTPConnection>> connections;
    std::set<MHD_Connection*> suspended;
    // Connections still waiting for a whole request head: since when (a running
    // count, so the longest-waiting is the smallest) and the deadline, if any.
    struct HeadWait {
        std::uint64_t since = 0;
        ns::Ref<ns::Timer> timer;
    };
    std::map<MHD_Connection*, HeadWait> headDeadlines;
    std::uint64_t headWaitCount = 0;
    // Connections cut off to make room, until the daemon has closed them.
    std::set<MHD_Connection*> closing;
    bool fullLogged = false;
    // The second loopback (::1) beside an IPv4 one, accepted here and handed to the daemon.
    int loopback6Fd = -1;
    ns::RunLoop::SourceId loopback6Source = 0;
    // Connections taking a request body: what came since the last look.
    struct BodyWatch {
        ns::Ref<ns::Timer> timer;
        std::int64_t sinceLastLook = 0;
    };
    std::map<MHD_Connection*, BodyWatch> bodyWatches;
    ns::Ref<NetService> service;
    std::shared_ptr<NetServiceDelegate> serviceDelegate;

    bool start(ns::Error* error);
    void stop();
    void teardown();
    void run();
    void scheduleRun();
    void reschedule();
    void suspend(MHD_Connection* c);
    void resume(MHD_Connection* c);
    void abort(HTTPConnection& conn);
    void publish();
    void armHeadDeadline(MHD_Connection* c);
    void disarmHeadDeadline(MHD_Connection* c);
    void armBodyWatch(MHD_Connection* c);
    void disarmBodyWatch(MHD_Connection* c);
    void noteBodyBytes(MHD_Connection* c, std::size_t size);
    // Over the connection limit with c just accepted: closes the connection
    // that has waited longest for a request head, else c itself.
    void makeRoom(MHD_Connection* c);
    void acceptLoopback6();
    void closeLoopback6();
    // Closes the connection the way the daemon notices (a timer's verdict).
    void cutOff(MHD_Connection* c);

    static MHD_Result access(void* cls, MHD_Connection* c, const char* url, const char* method,
                             const char* version, const char* uploadData, std::size_t* uploadSize, void** reqCls);
    static void completed(void* cls, MHD_Connection* c, void** reqCls, MHD_RequestTerminationCode toe);
    static void notifyConnection(void* cls, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode toe);
};

} // namespace net
