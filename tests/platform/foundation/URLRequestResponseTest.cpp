#include <gtest/gtest.h>

#include "foundation/URLRequest.h"
#include "foundation/URLResponse.h"

using ns::HTTPURLResponse;
using ns::URL;

TEST(URLRequest, DefaultsAndCaseInsensitiveFields) {
    auto request = ns::URLRequest::requestWithURL(URL::URLWithString("http://h/"));
    EXPECT_EQ(request->HTTPMethod(), "GET");
    EXPECT_DOUBLE_EQ(request->timeoutInterval(), 60);
    EXPECT_EQ(request->cachePolicy(), ns::URLRequestUseProtocolCachePolicy);
    EXPECT_TRUE(request->HTTPShouldHandleCookies());

    auto m = request->mutableCopy();
    m->setValue("bytes=10-", "Range");
    m->addValue("a", "Accept");
    m->addValue("b", "accept");
    m->setValue("", "X-Empty");
    EXPECT_EQ(m->valueForHTTPHeaderField("range"), "bytes=10-");
    EXPECT_EQ(m->valueForHTTPHeaderField("ACCEPT"), "a,b");
    EXPECT_TRUE(m->hasHTTPHeaderField("x-empty"));
    m->setValue(nullptr, "x-empty");
    EXPECT_FALSE(m->hasHTTPHeaderField("X-Empty"));
    EXPECT_EQ(m->allHTTPHeaderFields().begin()->first, "Accept");
    // Copies do not share state.
    auto copy = m->copy();
    m->setValue("bytes=20-", "Range");
    EXPECT_EQ(copy->valueForHTTPHeaderField("Range"), "bytes=10-");
    EXPECT_FALSE(request->hasHTTPHeaderField("Range"));
}

TEST(HTTPURLResponse, ReadsTypeLengthAndFields) {
    auto url = URL::URLWithString("http://h/dir/video.MP4?x=1");
    struct Case {
        ns::HTTPHeaderFields fields;
        std::string mime;
        std::string charset;
        std::int64_t length;
    } cases[] = {
        {{{"Content-Type", "Text/HTML; Charset=\"UTF-8\""}, {"Content-Length", "42"}}, "text/html", "utf-8", 42},
        {{{"content-length", "x12"}}, "video/mp4", "", -1},
        {{}, "video/mp4", "", -1},
        {{{"Content-Type", "application/x-download"}, {"Content-Length", "8589934592"}}, "application/x-download", "",
         8589934592LL},
    };
    for (const auto& c : cases) {
        auto r = ns::make<HTTPURLResponse>(url, 200, "HTTP/1.1", c.fields);
        EXPECT_EQ(r->MIMEType(), c.mime);
        EXPECT_EQ(r->textEncodingName(), c.charset);
        EXPECT_EQ(r->expectedContentLength(), c.length);
    }
    auto joined = HTTPURLResponse::responseWithHeaderLines(url, 200, "HTTP/1.1",
                                                           {{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}});
    EXPECT_EQ(joined->valueForHTTPHeaderField("SET-COOKIE"), "a=1, b=2");
    EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(404), "not found");
    EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(599), "server error");
}

TEST(HTTPURLResponse, SuggestsSafeFilenames) {
    struct Case {
        const char* url;
        const char* disposition;
        const char* type;
        const char* expected;
    } cases[] = {
        {"http://h/a/clip.mp4", "", "video/mp4", "clip.mp4"},
        {"http://h/a/My%20Song.mp3?x=1", "", "audio/mpeg", "My Song.mp3"},
        {"http://h/download", "attachment; filename=\"report 1.pdf\"", "application/pdf", "report 1.pdf"},
        {"http://h/download", "attachment; filename=plain.txt", "", "plain.txt"},
        {"http://h/d", "attachment; filename=\"x.bin\"; filename*=UTF-8''%C3%BCber.zip", "", "\xc3\xbc" "ber.zip"},
        {"http://h/d", "attachment; filename=\"../../etc/passwd\"", "", "passwd"},
        {"http://h/d", "attachment; filename=\"..\"", "text/plain", "d.txt"},
        {"http://h/watch", "", "video/mp4", "watch.mp4"},
        {"http://www.site.com/", "", "text/html", "www.site.com"},
        {"http://h/", "", "application/octet-stream", "h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + std::string(" ") + c.disposition);
        ns::HTTPHeaderFields fields;
        if (*c.disposition) fields["Content-Disposition"] = c.disposition;
        if (*c.type) fields["Content-Type"] = c.type;
        auto r = ns::make<HTTPURLResponse>(URL::URLWithString(c.url), 200, "HTTP/1.1", fields);
        EXPECT_EQ(r->suggestedFilename(), c.expected);
    }
    auto plain = ns::make<ns::URLResponse>(nullptr, "", -1, "");
    EXPECT_EQ(plain->suggestedFilename(), "unknown");
    EXPECT_EQ(ns::URLResponse::MIMETypeForPathExtension("M4A"), "audio/x-m4a");
    EXPECT_EQ(ns::URLResponse::pathExtensionForMIMEType("image/jpeg"), "jpg");
}
