#pragma once
// A web view engine for tests: pages are registered by URL with their title, HTML,
// links, script answers, redirects, failures and load times; file URLs without a
// registered page are read from disk. Loads run on the main run loop: the decision
// and the start come on the next turn, the finish after the page's load time
// (virtual-clock seconds; 0 means the turn after the start). Progress is 0.1 at
// the start and 1 at the end of a load.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uikit/WebViewEngine.h"

namespace ui {

class ScriptedWebViewEngine : public WebViewEngine {
public:
    // An answer to a script, or nothing to let the next source answer.
    using ScriptHandler = std::function<std::optional<std::string>(ScriptedWebViewEngine& engine,
                                                                   const std::string& script)>;

    struct Page {
        std::string title;
        std::string html;
        std::vector<std::string> links;
        // Exact script text -> result.
        std::map<std::string, std::string> scripts;
        // ECMAScript pattern matching the whole script -> result ("$1" names a group).
        std::vector<std::pair<std::string, std::string>> scriptPatterns;
        // Asked before the two tables.
        ScriptHandler scriptHandler;
        // A server redirect: the client is asked again (type Other) and the load goes on there.
        std::string redirectTo;
        // The load fails with this error instead of finishing.
        std::optional<ns::Error> error;
        double loadTime = 0;
        // Sub-frames: each is asked for (type Other), started and finished before the page finishes.
        std::vector<std::string> frames;
        // The laid-out document in points; empty means the size of the viewport.
        Size contentSize;
    };

    // Pages shared by all engines made over it (one site serves every tab of a test).
    class Site : public ns::Object {
    public:
        void addPage(const std::string& url, Page page);
        void removePage(const std::string& url);
        // Asked for a URL that has no page.
        void setPageProvider(std::function<std::optional<Page>(const ns::URLRequest&)> provider);
        // Asked for scripts that the page does not answer itself.
        void setScriptHandler(ScriptHandler handler) { scriptHandler_ = std::move(handler); }
        const ScriptHandler& scriptHandler() const { return scriptHandler_; }
        // The page for a request: registered (the fragment ignored), provided, or a file's.
        std::optional<Page> pageFor(const ns::URLRequest& request) const;
        // Requests that engines of this site sent, in order (with the user agent they carried).
        const std::vector<ns::Ref<ns::URLRequest>>& sentRequests() const { return sent_; }
        void recordSent(const ns::Ref<ns::URLRequest>& r) { sent_.push_back(r); }

    private:
        std::map<std::string, Page> pages_;
        std::function<std::optional<Page>(const ns::URLRequest&)> provider_;
        ScriptHandler scriptHandler_;
        std::vector<ns::Ref<ns::URLRequest>> sent_;
    };

    // New web views get scripted engines over site.
    static void installAsDefault(const ns::Ref<Site>& site);

    explicit ScriptedWebViewEngine(ns::Ref<Site> site = nullptr);
    ~ScriptedWebViewEngine() override;

    const ns::Ref<Site>& site() const { return site_; }

    void loadRequest(const ns::Ref<ns::URLRequest>& request) override;
    void loadHTMLString(const std::string& html, const ns::Ref<ns::URL>& baseURL) override;
    void loadData(const ns::Bytes& data, const std::string& MIMEType, const std::string& textEncodingName,
                  const ns::Ref<ns::URL>& baseURL) override;
    void stopLoading() override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    bool isLoading() const override { return current_.has_value(); }
    ns::Ref<ns::URLRequest> request() const override;
    std::string evaluateJavaScript(const std::string& script) override;
    void drawPage(GraphicsContext& ctx, const Rect& bounds) override;

    // --- what the user or the page does (URLs relative to the page shown) ---
    void clickLink(const std::string& url);
    void submitForm(const std::string& url, const std::string& method = "POST", const std::string& body = "");
    // A script changed the location.
    void navigateByScript(const std::string& url);
    // The page shown grew or shrank.
    void changeContentSize(Size size);

    // --- inspection ---
    // The page shown; null before the first finished load.
    const Page* currentPage() const;
    std::string currentURL() const;
    std::vector<std::string> historyURLs() const;
    int historyIndex() const { return index_; }
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
    const std::vector<ns::Ref<ns::URLRequest>>& sentRequests() const { return sent_; }

private:
    enum class Target { Push, Move, Replace };
    struct Load {
        std::uint64_t id = 0;
        ns::Ref<ns::URLRequest> request;
        WebViewNavigationType type = WebViewNavigationType::Other;
        Target target = Target::Push;
        int moveTo = -1;
        std::optional<Page> inlinePage;
        std::optional<Page> page;
        int redirects = 0;
    };
    struct Entry {
        ns::Ref<ns::URLRequest> request;
        Page page;
    };

    void navigate(ns::Ref<ns::URLRequest> request, WebViewNavigationType type, Target target, int moveTo,
                  std::optional<Page> inlinePage = std::nullopt);
    void decide(std::uint64_t id);
    void resolve(Load& load);
    void scheduleFinish(std::uint64_t id, double after);
    void finish(std::uint64_t id);
    bool stillCurrent(std::uint64_t id) const { return current_ && current_->id == id; }
    void fail(const ns::Error& error);
    Size contentSizeOf(const Page& page) const;
    void send(const ns::Ref<ns::URLRequest>& request);
    ns::Ref<ns::URL> resolveURL(const std::string& url) const;
    void later(double seconds, std::function<void(ScriptedWebViewEngine&)> step);

    ns::Ref<Site> site_;
    std::uint64_t nextId_ = 0;
    std::uint64_t stops_ = 0;
    // Waiting for the client's decision; a newer navigation replaces it.
    std::optional<Load> pending_;
    // Started and not yet finished.
    std::optional<Load> current_;
    std::vector<Entry> history_;
    int index_ = -1;
    std::vector<std::string> scripts_;
    std::vector<ns::Ref<ns::URLRequest>> sent_;
};

} // namespace ui
