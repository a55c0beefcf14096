#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "foundation/HTTPCookie.h"
#include "foundation/HTTPCookieStorage.h"

using ns::HTTPCookie;
using ns::HTTPCookieStorage;
using ns::Ref;
using ns::URL;

namespace {

Ref<URL> url(const char* s) { return URL::URLWithString(s); }

std::vector<std::string> names(const std::vector<ns::Ref<HTTPCookie>>& cookies) {
    std::vector<std::string> out;
    for (const auto& c : cookies) out.push_back(c->name());
    return out;
}

class HTTPCookieJar : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/trovane-cookies-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

} // namespace

TEST(HTTPCookie, ParsesSetCookieLines) {
    struct Case {
        const char* line;
        const char* from;
        bool valid;
        const char* domain;
        const char* path;
        bool session;
        bool secure;
    } cases[] = {
        {"a=1", "http://www.example.com/dir/page", true, "www.example.com", "/dir", true, false},
        {"a=1; Path=/x; Secure; HttpOnly", "http://example.com/", true, "example.com", "/x", true, true},
        {"a=1; Domain=.Example.com", "http://www.example.com/", true, ".example.com", "/", true, false},
        {"a=1; Domain=example.com", "http://example.com/p/q", true, ".example.com", "/p", true, false},
        {"a=1; Domain=other.com", "http://www.example.com/", false, "", "", true, false},
        {"a=1; Domain=com", "http://www.example.com/", false, "", "", true, false},
        {"a=1; Domain=ample.com", "http://example.com/", false, "", "", true, false},
        {"a=1; Path=relative", "http://h.com/a/b", true, "h.com", "/a", true, false},
        {"a=1; Max-Age=3600", "http://h.com/", true, "h.com", "/", false, false},
        {"a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT", "http://h.com/", true, "h.com", "/", false, false},
        {"a=1; Domain=127.0.0.1", "http://127.0.0.1:8080/", true, "127.0.0.1", "/", true, false},
        {"novalue", "http://h.com/", false, "", "", true, false},
        {"=1", "http://h.com/", false, "", "", true, false},
        {"a=", "http://h.com/", true, "h.com", "/", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto cookie = HTTPCookie::cookieWithSetCookieString(c.line, url(c.from));
        ASSERT_EQ(bool(cookie), c.valid);
        if (!cookie) continue;
        EXPECT_EQ(cookie->domain(), c.domain);
        EXPECT_EQ(cookie->path(), c.path);
        EXPECT_EQ(cookie->isSessionOnly(), c.session);
        EXPECT_EQ(cookie->isSecure(), c.secure);
    }
}

TEST(HTTPCookie, ParsesCookieDates) {
    struct Case {
        const char* text;
        double unix;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"06 Nov 2030 08:49:37", 1920185377},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto d = HTTPCookie::parseCookieDate(c.text);
        ASSERT_TRUE(d);
        EXPECT_DOUBLE_EQ(d->timeIntervalSince1970(), c.unix);
    }
    EXPECT_FALSE(HTTPCookie::parseCookieDate("tomorrow"));
    EXPECT_FALSE(HTTPCookie::parseCookieDate("Sun, 32 Nov 1994 08:49:37 GMT"));
}

TEST(HTTPCookie, SplitsJoinedResponseFieldsAndBuildsRequestFields) {
    ns::HTTPHeaderFields headers;
    headers["Set-Cookie"] = "a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Path=/, b=2, c=3; Domain=h.com";
    auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(headers, url("http://www.h.com/x"));
    EXPECT_EQ(names(cookies), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(cookies.size(), 3u);
    EXPECT_FALSE(cookies[0]->isSessionOnly());
    EXPECT_EQ(cookies[2]->domain(), ".h.com");
    auto fields = HTTPCookie::requestHeaderFieldsWithCookies(cookies);
    EXPECT_EQ(fields["Cookie"], "a=1; b=2; c=3");
    EXPECT_TRUE(HTTPCookie::requestHeaderFieldsWithCookies({}).empty());
}

TEST(HTTPCookie, PropertiesRoundTrip) {
    auto cookie = HTTPCookie::cookieWithSetCookieString("sid=abc; Max-Age=60; Secure; HttpOnly; Path=/app",
                                                        url("https://h.com/app/x"));
    ASSERT_TRUE(cookie);
    auto again = HTTPCookie::cookieWithProperties(cookie->properties());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name(), "sid");
    EXPECT_EQ(again->value(), "abc");
    EXPECT_EQ(again->domain(), "h.com");
    EXPECT_EQ(again->path(), "/app");
    EXPECT_TRUE(again->isSecure());
    EXPECT_TRUE(again->isHTTPOnly());
    EXPECT_EQ(again->expiresDate(), cookie->expiresDate());

    EXPECT_FALSE(HTTPCookie::cookieWithProperties(ns::Value::dict({{"Name", "a"}, {"Value", "1"}})));
    auto fromOrigin = HTTPCookie::cookieWithProperties(
        ns::Value::dict({{"Name", "a"}, {"Value", "1"}, {"OriginURL", "http://Host.com/x"}}));
    ASSERT_TRUE(fromOrigin);
    EXPECT_EQ(fromOrigin->domain(), "host.com");
    EXPECT_TRUE(fromOrigin->isSessionOnly());
}

TEST(HTTPCookie, MatchesDomainPathAndScheme) {
    struct Case {
        const char* line;
        const char* from;
        const char* to;
        bool matches;
    } cases[] = {
        {"a=1", "http://h.com/", "http://h.com/any", true},
        {"a=1", "http://h.com/", "http://sub.h.com/", false},
        {"a=1; Domain=h.com", "http://h.com/", "http://sub.h.com/", true},
        {"a=1; Domain=h.com", "http://h.com/", "http://xh.com/", false},
        {"a=1; Path=/docs", "http://h.com/", "http://h.com/docs", true},
        {"a=1; Path=/docs", "http://h.com/", "http://h.com/docs/x", true},
        {"a=1; Path=/docs", "http://h.com/", "http://h.com/docsx", false},
        {"a=1; Path=/docs/", "http://h.com/", "http://h.com/docs/x", true},
        {"a=1; Secure", "https://h.com/", "http://h.com/", false},
        {"a=1; Secure", "https://h.com/", "https://h.com/", true},
        {"a=1", "http://H.COM/", "http://h.com:8080/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " -> " + c.to);
        auto cookie = HTTPCookie::cookieWithSetCookieString(c.line, url(c.from));
        ASSERT_TRUE(cookie);
        EXPECT_EQ(cookie->matchesURL(*url(c.to)), c.matches);
    }
}

TEST(HTTPCookieStorage, ReplacesOrdersAndExpires) {
    HTTPCookieStorage storage;
    auto from = url("http://www.h.com/a/b/page");
    storage.setCookies({HTTPCookie::cookieWithSetCookieString("root=1; Path=/", from),
                        HTTPCookie::cookieWithSetCookieString("deep=1; Path=/a/b", from),
                        HTTPCookie::cookieWithSetCookieString("mid=1; Path=/a", from)},
                       from, nullptr);
    EXPECT_EQ(names(storage.cookiesForURL(url("http://www.h.com/a/b/c"))),
              (std::vector<std::string>{"deep", "mid", "root"}));

    storage.setCookie(HTTPCookie::cookieWithSetCookieString("mid=2; Path=/a", from));
    auto mid = storage.cookiesForURL(url("http://www.h.com/a/"));
    ASSERT_EQ(names(mid), (std::vector<std::string>{"mid", "root"}));
    EXPECT_EQ(mid[0]->value(), "2");
    EXPECT_EQ(storage.cookies().size(), 3u);

    storage.setCookie(HTTPCookie::cookieWithSetCookieString("mid=x; Path=/a; Max-Age=0", from));
    EXPECT_EQ(storage.cookies().size(), 2u);
    storage.deleteCookie(storage.cookies()[0]);
    EXPECT_EQ(storage.cookies().size(), 1u);
    storage.deleteAllCookies();
    EXPECT_TRUE(storage.cookies().empty());
}

TEST(HTTPCookieStorage, AcceptPolicy) {
    HTTPCookieStorage storage;
    auto third = url("http://ads.tracker.net/pixel");
    auto main = url("http://www.site.com/");
    auto sameSite = url("http://img.site.com/x");
    auto cookieFrom = [](const Ref<URL>& u) { return HTTPCookie::cookieWithSetCookieString("t=1", u); };

    storage.setCookieAcceptPolicy(ns::HTTPCookieAcceptPolicyOnlyFromMainDocumentDomain);
    storage.setCookies({cookieFrom(third)}, third, main);
    EXPECT_TRUE(storage.cookies().empty());
    storage.setCookies({cookieFrom(sameSite)}, sameSite, main);
    EXPECT_EQ(storage.cookies().size(), 1u);

    storage.setCookieAcceptPolicy(ns::HTTPCookieAcceptPolicyNever);
    storage.setCookie(cookieFrom(third));
    storage.setCookies({cookieFrom(third)}, third, nullptr);
    EXPECT_EQ(storage.cookies().size(), 1u);

    storage.setCookieAcceptPolicy(ns::HTTPCookieAcceptPolicyAlways);
    storage.setCookies({cookieFrom(third)}, third, main);
    EXPECT_EQ(storage.cookies().size(), 2u);
}

TEST(HTTPCookieStorage, BoundsCookiesPerDomain) {
    HTTPCookieStorage storage;
    auto from = url("http://flood.com/");
    for (std::size_t i = 0; i < HTTPCookieStorage::kMaxCookiesPerDomain + 20; ++i)
        storage.setCookie(HTTPCookie::cookieWithSetCookieString("c" + std::to_string(i) + "=1", from));
    EXPECT_EQ(storage.cookies().size(), HTTPCookieStorage::kMaxCookiesPerDomain);
}

TEST_F(HTTPCookieJar, FileJarKeepsPersistentCookiesOnly) {
    std::string path = dir + "/BrowserCookies/Admin.cookies";
    auto from = url("https://h.com/");
    {
        ns::Error error;
        auto jar = HTTPCookieStorage::storageWithFile(path, &error);
        EXPECT_EQ(error.code(), 0);
        jar->setCookie(HTTPCookie::cookieWithSetCookieString("keep=1; Max-Age=3600; Secure", from));
        jar->setCookie(HTTPCookie::cookieWithSetCookieString("session=1", from));
        jar->setCookie(HTTPCookie::cookieWithSetCookieString("gone=1; Max-Age=3600", from));
        jar->setCookie(HTTPCookie::cookieWithSetCookieString("gone=1; Max-Age=-1", from));
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto reopened = HTTPCookieStorage::storageWithFile(path);
    auto cookies = reopened->cookiesForURL(from);
    ASSERT_EQ(names(cookies), (std::vector<std::string>{"keep"}));
    EXPECT_TRUE(cookies[0]->isSecure());
}

TEST_F(HTTPCookieJar, CorruptJarIsKeptAsideAndReported) {
    std::string path = dir + "/jar.cookies";
    std::ofstream(path) << "{not json";
    ns::Error error;
    auto jar = HTTPCookieStorage::storageWithFile(path, &error);
    ASSERT_TRUE(jar);
    EXPECT_TRUE(error.is(ns::CocoaErrorDomain, ns::FileReadCorruptFileError));
    EXPECT_TRUE(jar->cookies().empty());
    std::ifstream kept(path + ".corrupt");
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{not json");

    // Entries of the wrong shape are skipped, the others kept.
    std::ofstream(path) << R"({"cookies": [{"Name": "a"}, 5, {"Name": "b", "Value": "2", "Domain": "h.com",
                              "Path": "/", "Expires": 4102444800}]})";
    auto partial = HTTPCookieStorage::storageWithFile(path, &error);
    EXPECT_EQ(names(partial->cookies()), (std::vector<std::string>{"b"}));
}

TEST(HTTPCookieStorage, SharedStorageCanBeReplaced) {
    auto shared = HTTPCookieStorage::sharedHTTPCookieStorage();
    EXPECT_EQ(shared, HTTPCookieStorage::sharedHTTPCookieStorage());
    auto jar = ns::make<HTTPCookieStorage>();
    HTTPCookieStorage::setSharedHTTPCookieStorage(jar);
    EXPECT_EQ(HTTPCookieStorage::sharedHTTPCookieStorage(), jar);
}
