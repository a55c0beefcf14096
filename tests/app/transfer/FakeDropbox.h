#pragma once
// A fake of the Dropbox service's HTTP API on 127.0.0.1: the calls the client
// makes, answered from a real folder tree on disk, with a token check, a quota,
// paged folder listings, upload sessions and failures on demand.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestHTTPServer.h"

namespace fixtures {

// Runs the loop until cond holds (60 s of real time at most): real events come as
// they come and virtual time moves slowly meanwhile, so that the pauses between
// items pass but no load times out while it is busy.
bool waitFor(const std::function<bool()>& cond);

class FakeDropbox {
public:
    static constexpr const char* kToken = "fake-token-0123";
    static constexpr const char* kAppKey = "fake-app-key";
    // How long the access tokens it gives out last, in seconds.
    static constexpr int kExpiresIn = 14400;

    FakeDropbox();
    // Points the client's hosts at this server and links the session with kToken.
    void install();
    // Points the hosts and the sign-in at this server and leaves the session unlinked.
    void installUnlinked();

    // The sign-in: a page at /oauth2/authorize with "Allow" and "Deny" that sends
    // the browser to the redirect address with a code, and /oauth2/token, which
    // checks the code's PKCE verifier and gives out access and refresh tokens.
    // Every access token given out so far stops working (401, expired).
    void expireAccessTokens();
    // Every refresh token given out so far is refused from now on.
    void revokeRefreshTokens();
    // The tokens given out, in order.
    std::vector<std::string> accessTokensGiven() const;
    std::vector<std::string> refreshTokensGiven() const;
    // /2/auth/token/revoke takes back the access token it is called with, its
    // refresh token and every access token given for that; the ones taken back, in order.
    std::vector<std::string> revokedTokens() const;

    // Remote paths ("/Files/a.mp3") in the fake's own tree.
    std::string put(const std::string& remotePath, const std::string& content);
    std::string putFile(const std::string& remotePath, const std::string& localFile);
    void makeFolder(const std::string& remotePath);
    bool exists(const std::string& remotePath) const;
    bool isFolder(const std::string& remotePath) const;
    std::string content(const std::string& remotePath) const;
    std::string diskPath(const std::string& remotePath) const;
    std::string rev(const std::string& remotePath) const;

    // An entry the listing of folder shows under a name no disk could hold
    // ("../../x"), served with this content.
    void addOddEntry(const std::string& folder, const std::string& name, const std::string& content);

    // Downloads stop for this long once afterBytes of the body went out.
    void stallDownloads(double seconds, std::int64_t afterBytes);

    void setQuota(std::int64_t allocated, std::int64_t used);
    void setDisplayName(const std::string& name);
    // Folder listings answer this many entries a page.
    void setPageSize(std::size_t n);

    // The next `times` calls of the endpoint ("/2/files/upload", "/oauth2/token") get this answer instead.
    void failNext(const std::string& endpoint, int status, const std::string& body, int times = 1);

    support::TestHTTPServer& server() { return server_; }
    std::vector<support::TestHTTPRequest> requestsFor(const std::string& endpoint) const {
        return server_.requestsFor(endpoint);
    }
    std::string url() const;

private:
    using Request = support::TestHTTPRequest;
    using Response = support::TestHTTPResponse;
    struct Failure {
        int status;
        std::string body;
    };

    Response handle(const Request& req);
    Response dispatch(const std::string& endpoint, const Request& req);
    Response entryAnswer(const std::string& path) const;
    std::string entryJSON(const std::string& path) const;
    Response writeFile(const std::string& path, const std::string& modeJSON, const std::string& data);
    void bumpRev(const std::string& path);

    Response authorize(const Request& req);
    Response decide(const Request& req);
    Response token(const Request& req);
    std::string giveAccessToken(const std::string& refresh = "");
    Response revoke(const std::string& token);

    struct Grant {
        std::string challenge, clientId, redirect;
        bool used = false;
    };
    std::map<std::string, Grant> codes_;
    std::map<std::string, bool> accessTokens_;  // token -> still good
    std::map<std::string, bool> refreshTokens_; // token -> still good
    std::map<std::string, std::string> refreshOf_; // access token -> the refresh token it was given for
    std::vector<std::string> revoked_;
    std::vector<std::string> accessOrder_, refreshOrder_;
    int nextToken_ = 1;

    support::TempDir dir_;
    support::TestHTTPServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Failure>> failures_;
    std::map<std::string, int> revs_;
    std::map<std::string, std::string> sessions_;
    // Odd entries: folder -> (name -> content).
    std::map<std::string, std::map<std::string, std::string>> odd_;
    const std::string* oddContent(const std::string& path) const;
    std::string oddJSON(const std::string& path, const std::string& content) const;
    int nextRev_ = 1, nextSession_ = 1;
    std::int64_t allocated_ = 2'000'000'000, used_ = 1'000'000;
    std::string displayName_ = "Test User";
    std::size_t pageSize_ = 1000;
    double stallSeconds_ = 0;
    std::int64_t stallAfter_ = -1;
};

} // namespace fixtures
