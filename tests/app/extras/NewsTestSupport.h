#pragma once
// A news list server on 127.0.0.1 and a recording delegate for the news tests.
#include <mutex>
#include <string>
#include <vector>

#include "extras/news/ZeltoNews.h"
#include "foundation/Value.h"
#include "support/TestHTTPServer.h"

namespace newstest {

inline constexpr const char* kListPath = "/Nuvalk/news/ZeltoNews.plist";

// An XML property list of the entries.
std::string plist(const ns::Value& entries);
// A message entry with a title and text (and more keys).
ns::Value message(const std::string& title, ns::Value::Dictionary more = {});

struct Recorder : ZeltoNewsDelegate {
    std::vector<std::string> shown;
    std::vector<ns::Error> errors;
    int cycles = 0;
    bool takeMessages = false;
    ns::Value::Array taken;
    void didCatchError(ZeltoNews&, const ns::Error& e) override { errors.push_back(e); }
    bool takesLoadedMessages() const override { return takeMessages; }
    void didLoadMessages(ZeltoNews&, const ns::Value::Array& m) override { taken = m; }
    void didShowAlertView(ZeltoNews& n, const ns::Ref<ui::AlertView>&) override {
        shown.push_back(n.loadedNews().front()[ZeltoNewsMessageTitleKey].asString());
    }
    void didCompleteMessageCycle(ZeltoNews&) override { ++cycles; }
};

// Serves one list (replaceable) at kListPath on the maker's server setting.
struct NewsServer {
    support::TestHTTPServer server;
    std::mutex mutex;
    support::TestHTTPResponse response;
    NewsServer();
    void setList(const ns::Value& entries);
    void setResponse(support::TestHTTPResponse r);
    std::string listURL() const;
};

// The shared module on the server's list, with a recorder, on the virtual clock.
struct NewsFixture {
    NewsServer server;
    ns::Ref<Recorder> recorder = ns::make<Recorder>();
    ns::Ref<ZeltoNews> news;
    NewsFixture();
    // Ends the process's state, so the next fixture of a case starts fresh.
    ~NewsFixture();
    // A new process on the same container: fresh singletons, same files.
    void relaunch();
    // update(), then waits until the lists are read and a first alert had time to come up.
    void update();
    // The title of the alert on screen ("" when none).
    std::string alertTitle() const;
    // Taps a button of the alert on screen and lets the module go on.
    void tap(const std::string& button);
    // Cancels every message of the cycle in turn; returns their titles.
    std::vector<std::string> cancelAll();
};

} // namespace newstest
