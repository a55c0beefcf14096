// The built program in a fresh container, driven from its console script as a
// person would: the address field of the browser tab, typing an address and a
// search, with the hints of the history and of a fake suggestion service.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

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

std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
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
    std::string script = dir.file("script.txt");
    std::ofstream(script) << "wait 2\ntap \"Address\"\ntype \"" << server.url("/a") << "\\n\"\nwait 3\ndump\n"
                          << "tap \"Address\"\ntype \"127.0\"\nwait 1\ndump\n"
                          << "key backspace\nkey backspace\nkey backspace\nkey backspace\nkey backspace\n"
                          << "type \"fish chips\"\nwait 2\ndump\ntype \"\\n\"\nwait 3\ndump\nquit\n";
    int status = -1;
    std::string out = run("env -u DISPLAY timeout 120 '" + program + "' --container '" + dir.file("container") +
                              "' --script '" + script + "' 2>/dev/null",
                          &status);
    EXPECT_EQ(status, 0);
    // Each marker shows up after the one before it, as the script goes on.
    std::size_t at = 0;
    auto seen = [&](const std::string& marker) {
        std::size_t found = out.find(marker, at);
        if (found == std::string::npos) return false;
        at = found;
        return true;
    };
    // The page loaded and its host stands in the bar.
    ASSERT_TRUE(seen("title=\"Fixture A\"")) << out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
    ASSERT_TRUE(seen("\"127.0.0.1\""));
    // Typing offers the visited page from the history.
    ASSERT_TRUE(seen("\"127.0\"")) << out.substr(at);
    ASSERT_TRUE(seen("\"Fixture A\"")) << out.substr(at);
    // Words offer themselves and the service's suggestion.
    ASSERT_TRUE(seen("\"fish chips\"")) << out.substr(at);
    ASSERT_TRUE(seen("\"fish and chips shop\"")) << out.substr(at);
    // Return searches them on the web search page.
    ASSERT_TRUE(seen("title=\"Results\"")) << out.substr(at);
    ASSERT_FALSE(server.requestsFor("/search").empty());
    EXPECT_EQ(server.requestsFor("/search").back().target, "/search?q=fish%20chips");
}
