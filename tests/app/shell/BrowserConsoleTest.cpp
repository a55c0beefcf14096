// The built program in a fresh container, driven from its console script as a
// person would: the address field of the browser tab, typing an address and a
// search, with the hints of the history and of a fake suggestion service.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "support/TempDir.h"
#include "support/TestHTTPServer.h"
#include "uikit/DevToolsBrowser.h"

namespace {

std::string programPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/')) + "/../app/trovane";
}

std::string html(const std::string& title) {
    return "<!doctype html><html><head><title>" + title + "</title></head><body><p>" + title + "</p></body></html>";
}

} // namespace

TEST(BrowserConsole, TypingAnAddressAndASearchInTheBrowserTab) {
    if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
    std::string program = programPath();
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "build the trovane target first: " << program;
    support::TestHTTPServer server;
    server.serveBody("/a", html("Fixture A"), "text/html");
    // The maker's start page is served here too, so the first page loads quietly.
    server.serveBody("/Nuvalk/startpager/", html("Start"), "text/html");
    server.serveBody("/Nuvalk/startpage/", html("Start"), "text/html");
    server.route("/complete/search", [](const support::TestHTTPRequest&) {
        return support::TestHTTPResponse::text(
            "<toplevel><CompleteSuggestion><suggestion data='fish and chips shop'/></CompleteSuggestion></toplevel>",
            "text/xml");
    });
    server.route("/search", [](const support::TestHTTPRequest&) {
        return support::TestHTTPResponse::text(html("Results"), "text/html");
    });
    support::TempDir dir("trovane-browser-console");
    const std::string base = server.url("");
    dir.write("container/Applications/6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F/Library/Preferences/"
              "org.trovane.Trovane.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>ZQMakerServerURL</key><string>" + base + "</string>"
              "<key>BPSearchSuggestURL</key><string>" + base + "</string>"
              "<key>BPWebSearchURL</key><string>" + base + "</string></dict></plist>\n");
    // The console takes each step once the screen shows what the step before brought:
    // the program and its browser are processes of their own, whose pace the machine sets.
    const std::string outPath = dir.file("out");
    FILE* console = popen(("env -u DISPLAY timeout 120 '" + program + "' --container '" + dir.file("container") +
                           "' --console >'" + outPath + "' 2>/dev/null")
                              .c_str(),
                          "w");
    ASSERT_TRUE(console);
    // A program that ended early must fail the case, not end it on a write.
    std::signal(SIGPIPE, SIG_IGN);
    int status = -1;
    auto quit = [&] {
        if (!console) return;
        int rc = pclose(std::exchange(console, nullptr));
        status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    struct Quit {
        std::function<void()> f;
        ~Quit() { f(); }
    } atEnd{quit};
    auto type = [&](const std::string& commands) {
        std::fputs(commands.c_str(), console);
        std::fflush(console);
    };
    auto out = [&] {
        std::ifstream in(outPath);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Each marker shows up after the one before it, as the steps go on.
    std::size_t at = 0;
    auto seen = [&](const std::string& marker) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::size_t found = out().find(marker, at);
            if (found != std::string::npos) {
                at = found;
                return true;
            }
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    auto tail = [&] {
        std::string all = out();
        return all.substr(all.size() > 6000 ? all.size() - 6000 : 0);
    };
    // The start page first, so that it cannot come after the typed address.
    ASSERT_TRUE(seen("title=\"Start\"")) << tail();
    type("tap \"Address\"\ntype \"" + server.url("/a") + "\\n\"\n");
    // The page loaded and its host stands in the bar.
    ASSERT_TRUE(seen("title=\"Fixture A\"")) << tail();
    ASSERT_TRUE(seen("\"127.0.0.1\"")) << tail();
    type("dump\ntap \"Address\"\ntype \"127.0\"\n");
    // Typing offers the visited page from the history.
    ASSERT_TRUE(seen("\"127.0\"")) << tail();
    ASSERT_TRUE(seen("\"Fixture A\"")) << tail();
    type("dump\nkey backspace\nkey backspace\nkey backspace\nkey backspace\nkey backspace\ntype \"fish chips\"\n");
    // Words offer themselves and the service's suggestion.
    ASSERT_TRUE(seen("\"fish chips\"")) << tail();
    ASSERT_TRUE(seen("\"fish and chips shop\"")) << tail();
    type("dump\ntype \"\\n\"\n");
    // Return searches them on the web search page.
    ASSERT_TRUE(seen("title=\"Results\"")) << tail();
    type("dump\nquit\n");
    quit();
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(server.requestsFor("/search").empty());
    EXPECT_EQ(server.requestsFor("/search").back().target, "/search?q=fish%20chips");
}
