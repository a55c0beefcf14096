// Script round trips through ui::WebView on the headless browser, and the time
// from a new page view to its small page loaded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "browser/CustomWebView.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/RunLoop.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/WebView.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A tiny page server on 127.0.0.1: every request gets the same small page.
class PageServer {
public:
    PageServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 16);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            const std::string body = "<!doctype html><title>Small</title><p>A small page.</p>";
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            while (!stop_) {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0) continue;
                char buf[4096];
                (void)!read(c, buf, sizeof buf);
                (void)!write(c, reply.data(), reply.size());
                close(c);
            }
        });
    }
    ~PageServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url(int i) const { return "http://127.0.0.1:" + std::to_string(port_) + "/p" + std::to_string(i); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Ends : public ns::Object, public ui::WebViewDelegate {
public:
    int ended = 0;
    void webViewDidFinishLoad(ui::WebView&) override { ++ended; }
    void didFailLoadWithError(ui::WebView&, const ns::Error&) override { ++ended; }
};

bool spinUntil(const std::function<bool()>& done, double seconds) {
    double end = now() + seconds;
    while (!done() && now() < end) ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0.01, true);
    return done();
}

} // namespace

int main() {
    ns::markMainThread();
    if (ui::DevToolsBrowser::executablePath().empty()) {
        std::printf("no headless browser installed\n");
        return 1;
    }
    char base[] = "/tmp/webview-eval-XXXXXX";
    if (!mkdtemp(base) || !ns::Container::setUp(base)) return 1;
    ui::ChromiumWebViewEngine::installAsDefault();
    PageServer server;

    // Time to a page view with its page: the first one also starts the browser.
    auto ends = ns::make<Ends>();
    double first = 0, later = 0;
    const int kViews = 10;
    for (int i = 0; i < kViews; ++i) {
        double t0 = now();
        auto view = ns::make<CustomWebView>(ui::Rect(0, 0, 320, 480));
        auto single = ns::make<Ends>();
        view->setDelegate(single);
        view->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url(i))));
        if (!spinUntil([&] { return single->ended > 0; }, 30)) {
            std::printf("a page did not load\n");
            return 1;
        }
        double t = now() - t0;
        if (i == 0) first = t;
        else later += t;
    }
    later /= kViews - 1;

    auto web = ns::make<ui::WebView>(ui::Rect(0, 0, 320, 480));
    web->setDelegate(ends);
    web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url(99))));
    spinUntil([&] { return ends->ended > 0; }, 30);
    const int kWarm = 200, kRounds = 5000;
    for (int i = 0; i < kWarm; ++i) web->stringByEvaluatingJavaScriptFromString("1+1");
    double t0 = now();
    int good = 0;
    for (int i = 0; i < kRounds; ++i)
        if (web->stringByEvaluatingJavaScriptFromString("document.title.length+" + std::to_string(i)) ==
            std::to_string(5 + i))
            ++good;
    double perTrip = (now() - t0) / kRounds;
    std::printf("first page view with its page (browser start included): %.1f ms\n", first * 1000);
    std::printf("page view with a small page: %.1f ms\n", later * 1000);
    std::printf("script round trips: %d of %d answered right, %.3f ms each\n", good, kRounds, perTrip * 1000);
    std::printf("webview-eval: %.0f round-trips/s\n", 1.0 / perTrip);
    web = nullptr;
    ns::Container::reset();
    std::string cmd = std::string("rm -rf '") + base + "'";
    (void)!system(cmd.c_str());
    return good == kRounds ? 0 : 1;
}
