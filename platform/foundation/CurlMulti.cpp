#include "foundation/CurlMultiPrivate.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>

#include "foundation/Assert.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/Singletons.h"

namespace ns {
namespace {
constexpr double kNever = std::numeric_limits<double>::infinity();
} // namespace

CurlMulti& CurlMulti::current() {
    if (isMainThread()) {
        // A singleton on the main thread, so that tests start each case with a fresh
        // one; the slot keeps it alive until a reset.
        return *Singleton<CurlMulti>::get();
    }
    // The loop's own thread-local is made first, so it outlives this one.
    RunLoop::current();
    thread_local std::unique_ptr<CurlMulti> multi;
    if (!multi) multi.reset(new CurlMulti());
    return *multi;
}

CurlMulti::CurlMulti()
    : loop_(RunLoop::current()), curlDeadline_(kNever), armedDeadline_(kNever), idleDeadline_(kNever) {
    CurlTransfer::globalInit();
    multi_ = curl_multi_init();
    NS_ASSERT(multi_);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, socketCallback);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, timerCallback);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    NS_ASSERT(timerFd_ >= 0);
}

CurlMulti::~CurlMulti() {
    auto transfers = std::move(transfers_);
    transfers_.clear();
    for (auto& [t, e] : transfers) {
        if (e.inCurl) curl_multi_remove_handle(multi_, t->easy());
        t->setAttached(false);
        e.client->transferAbandoned(*t);
    }
    for (auto& [fd, s] : sockets_) loop_.removeFd(s.source);
    sockets_.clear();
    watchTimer(false);
    if (idleTimer_) idleTimer_->invalidate();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
    curl_multi_cleanup(multi_);
    ::close(timerFd_);
}

bool CurlMulti::add(CurlTransfer* transfer, Client* client) {
    if (!transfer || !client || !transfer->isValid()) return false;
    if (curl_multi_add_handle(multi_, transfer->easy()) != CURLM_OK) return false;
    transfer->setAttached(true);
    transfers_[transfer] = Entry{client, true};
    ++adds_;
    watchTimer(true);
    arm();
    return true;
}

void CurlMulti::remove(CurlTransfer* transfer) {
    auto it = transfers_.find(transfer);
    if (it == transfers_.end()) return;
    bool inCurl = it->second.inCurl;
    transfers_.erase(it);
    if (inCurl) curl_multi_remove_handle(multi_, transfer->easy());
    transfer->setAttached(false);
    if (transfers_.empty() && afterDepth_ == 0) unwatchSoon();
    arm();
}

void CurlMulti::unwatchSoon() {
    if (unwatchPosted_) return;
    unwatchPosted_ = true;
    postUnwatch(adds_, 2);
}

void CurlMulti::postUnwatch(std::uint64_t adds, int passes) {
    loop_.performBlock(
        [this, alive = std::weak_ptr<int>(alive_), adds, passes] {
            if (alive.expired()) return;
            if (!transfers_.empty()) {
                unwatchPosted_ = false; // the remove that empties the list posts again
                return;
            }
            if (adds_ != adds) {
                postUnwatch(adds_, 2);
                return;
            }
            if (passes > 1) {
                postUnwatch(adds, passes - 1);
                return;
            }
            unwatchPosted_ = false;
            watchTimer(false);
            armIdle();
        },
        EveryRunLoopMode);
}

void CurlMulti::resume(CurlTransfer* transfer) {
    auto it = transfers_.find(transfer);
    if (it == transfers_.end() || !it->second.inCurl || !transfer->isPaused() || transfer->hasPendingBody()) return;
    transfer->resume();
    arm();
}

void CurlMulti::watchTimer(bool on) {
    if (on && !timerSource_) {
        timerSource_ = loop_.addFd(
            timerFd_, RunLoop::Readable, [this](std::uint32_t) { onTimer(); }, EveryRunLoopMode);
    } else if (!on && timerSource_) {
        loop_.removeFd(timerSource_);
        timerSource_ = 0;
        itimerspec off{};
        ::timerfd_settime(timerFd_, 0, &off, nullptr);
        armedDeadline_ = kNever;
    }
}

int CurlMulti::socketCallback(CURL*, curl_socket_t fd, int what, void* self, void*) {
    auto* m = static_cast<CurlMulti*>(self);
    auto it = m->sockets_.find(fd);
    if (what == CURL_POLL_REMOVE) {
        if (it != m->sockets_.end()) {
            m->loop_.removeFd(it->second.source);
            m->sockets_.erase(it);
        }
        return 0;
    }
    std::uint32_t events = 0;
    if (what & CURL_POLL_IN) events |= RunLoop::Readable;
    if (what & CURL_POLL_OUT) events |= RunLoop::Writable;
    if (it == m->sockets_.end()) {
        // Every mode: the transport keeps going; connections hold their callbacks
        // back until the loop runs in one of their modes.
        RunLoop::SourceId id = m->loop_.addFd(
            fd, events, [m, fd](std::uint32_t revents) { m->onSocket(fd, revents); }, EveryRunLoopMode);
        if (!id) log("URL loading: cannot watch socket {}", int(fd));
        m->sockets_[fd] = Socket{id, events};
    } else if (it->second.events != events) {
        m->loop_.modifyFd(it->second.source, events);
        it->second.events = events;
    }
    return 0;
}

int CurlMulti::timerCallback(CURLM*, long timeoutMs, void* self) {
    auto* m = static_cast<CurlMulti*>(self);
    m->curlDeadline_ = timeoutMs < 0 ? kNever : CurlTransfer::steadyNow() + double(timeoutMs) / 1000.0;
    m->arm();
    return 0;
}

void CurlMulti::onSocket(curl_socket_t fd, std::uint32_t revents) {
    int flags = 0;
    if (revents & RunLoop::Readable) flags |= CURL_CSELECT_IN;
    if (revents & RunLoop::Writable) flags |= CURL_CSELECT_OUT;
    if (revents & (RunLoop::Error | RunLoop::HangUp)) flags |= CURL_CSELECT_ERR;
    action(fd, flags);
}

void CurlMulti::onTimer() {
    std::uint64_t expirations;
    while (::read(timerFd_, &expirations, sizeof expirations) > 0) {
    }
    // A one-shot timerfd that fired is disarmed.
    armedDeadline_ = kNever;
    if (CurlTransfer::steadyNow() >= curlDeadline_) {
        curlDeadline_ = kNever;
        action(CURL_SOCKET_TIMEOUT, 0);
        return;
    }
    arm();
}

void CurlMulti::onIdleTimer() {
    // One-shot: it is spent now.
    idleTimer_.reset();
    idleDeadline_ = kNever;
    // No byte in or out for the request's interval. The slack absorbs the rounding
    // of the timer's fire date, which may land a hair before the deadline.
    double now = CurlTransfer::activityNow();
    bool expired = false;
    for (auto& [t, e] : transfers_) {
        if (e.inCurl && !t->isPaused() && now - t->lastActivity() >= t->idleTimeout() - 1e-3) {
            curl_multi_remove_handle(multi_, t->easy());
            t->setAttached(false);
            e.inCurl = false;
            t->markTimedOut();
            expired = true;
        }
    }
    if (expired)
        afterAction();
    else
        arm();
}

void CurlMulti::action(curl_socket_t fd, int flags) {
    int running = 0;
    ++depth_;
    curl_multi_socket_action(multi_, fd, flags, &running);
    --depth_;
    afterAction();
}

void CurlMulti::afterAction() {
    ++afterDepth_;
    CURLMsg* msg;
    int queued;
    while ((msg = curl_multi_info_read(multi_, &queued))) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        CURLcode result = msg->data.result;
        CurlTransfer* t = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        auto it = transfers_.find(t);
        if (it == transfers_.end() || !it->second.inCurl) continue;
        curl_multi_remove_handle(multi_, easy);
        t->setAttached(false);
        it->second.inCurl = false;
        t->markDone(result);
    }
    // Clients may remove and add transfers while they are told: work on a snapshot.
    std::vector<CurlTransfer*> news;
    for (auto& [t, e] : transfers_)
        if (t->hasNews()) news.push_back(t);
    for (CurlTransfer* t : news) {
        auto it = transfers_.find(t);
        if (it == transfers_.end()) continue;
        it->second.client->transferProgressed(*t);
    }
    for (CurlTransfer* t : news) {
        auto it = transfers_.find(t);
        if (it != transfers_.end() && t->isPaused() && it->second.client->wantsMore(*t)) resume(t);
    }
    if (--afterDepth_ == 0 && transfers_.empty()) unwatchSoon();
    arm();
}

void CurlMulti::arm() {
    // Curl names a new deadline after nearly every call. The timerfd is only set
    // when the deadline comes earlier than it is set for: firing early costs one
    // look at the clock (onTimer sets it anew), a syscall per call costs more.
    double deadline = timerSource_ ? curlDeadline_ : kNever;
    if (std::isfinite(deadline) && deadline <= CurlTransfer::steadyNow()) {
        // Due already (curl asks for 0 ms after nearly every new transfer).
        postDue();
        armIdle();
        return;
    }
    if (deadline < armedDeadline_ || (!timerSource_ && std::isfinite(armedDeadline_))) {
        armedDeadline_ = deadline;
        itimerspec timer{};
        if (std::isfinite(deadline)) {
            // A deadline in the past fires at once (a zero value would disarm the timer).
            double wait = std::max(deadline - CurlTransfer::steadyNow(), 1e-6);
            timespec ts;
            ::clock_gettime(CLOCK_MONOTONIC, &ts);
            double at = double(ts.tv_sec) + double(ts.tv_nsec) / 1e9 + wait;
            timer.it_value.tv_sec = time_t(at);
            timer.it_value.tv_nsec = long((at - std::floor(at)) * 1e9);
            ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &timer, nullptr);
        } else {
            ::timerfd_settime(timerFd_, 0, &timer, nullptr);
        }
    }
    armIdle();
}

void CurlMulti::postDue() {
    if (duePosted_) return;
    duePosted_ = true;
    loop_.performBlock(
        [this, alive = std::weak_ptr<int>(alive_)] {
            if (alive.expired()) return;
            duePosted_ = false;
            if (timerSource_ && CurlTransfer::steadyNow() >= curlDeadline_) {
                curlDeadline_ = kNever;
                action(CURL_SOCKET_TIMEOUT, 0);
                return;
            }
            arm();
        },
        EveryRunLoopMode);
}

void CurlMulti::armIdle() {
    double deadline = kNever;
    for (auto& [t, e] : transfers_)
        if (e.inCurl && !t->isPaused()) deadline = std::min(deadline, t->lastActivity() + t->idleTimeout());
    if (!std::isfinite(deadline)) {
        if (afterDepth_ > 0 || unwatchPosted_) return; // the outermost afterAction or the posted check decides
        if (idleTimer_) idleTimer_->invalidate();
        idleTimer_.reset();
        idleDeadline_ = kNever;
        return;
    }
    // Activity only moves deadlines later: a timer set for earlier fires, finds
    // nothing expired and sets itself anew, so it is not moved on every byte.
    if (idleTimer_ && idleDeadline_ <= deadline) return;
    idleDeadline_ = deadline;
    Date at = Date::sinceNow(deadline - CurlTransfer::activityNow());
    if (idleTimer_) {
        idleTimer_->setFireDate(at);
        return;
    }
    idleTimer_ = Timer::timer(at, 0, false, [this](Timer&) { onIdleTimer(); });
    loop_.addTimer(idleTimer_, EveryRunLoopMode);
}

} // namespace ns
