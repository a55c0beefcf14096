// What an answer means for a transfer, decided from the answer alone: a table of
// responses, no sockets (the socket tests are beside it, in HTTPDownloadTest).
#include <gtest/gtest.h>

#include "downloads/logic/BPDownload.h"
#include "foundation/URL.h"
#include "foundation/URLResponse.h"

namespace {

using Verdict = BPDownload::ResponseVerdict;
using Lines = std::vector<std::pair<std::string, std::string>>;

const char* nameOf(Verdict v) {
    switch (v) {
    case Verdict::Continue: return "Continue";
    case Verdict::StartOver: return "StartOver";
    case Verdict::Refetch: return "Refetch";
    case Verdict::AlreadyComplete: return "AlreadyComplete";
    case Verdict::Mismatch: return "Mismatch";
    case Verdict::HTTPError: return "HTTPError";
    }
    return "?";
}

} // namespace

TEST(DownloadResponseCheck, ATableOfAnswers) {
    struct Case {
        const char* name;
        int status;
        Lines headers;
        std::int64_t offset; // the Range start asked for
        std::int64_t known;  // the size known before
        Verdict verdict;
        std::int64_t total;
        bool encoded;
        const char* reason; // a part of the Mismatch reason
    };
    std::vector<Case> cases = {
        {"200 with a length", 200, {{"Content-Length", "500"}}, 0, 0, Verdict::Continue, 500, false, ""},
        {"200 without a length", 200, {}, 0, 0, Verdict::Continue, -1, false, ""},
        {"206 to no range names the whole", 206, {{"Content-Range", "bytes 0-99/1000"}, {"Content-Length", "100"}}, 0, 0,
         Verdict::Continue, 1000, false, ""},
        {"gzip counts the decoded bytes", 200, {{"Content-Length", "861"}, {"Content-Encoding", "gzip"}}, 0, 0,
         Verdict::Continue, -1, true, ""},
        {"identity is no coding", 200, {{"Content-Length", "7"}, {"Content-Encoding", "identity"}}, 0, 0,
         Verdict::Continue, 7, false, ""},
        {"resume fits", 206, {{"Content-Range", "bytes 1000-4999/5000"}, {"Content-Length", "4000"}}, 1000, 5000,
         Verdict::Continue, 5000, false, ""},
        {"resume without Content-Range", 206, {{"Content-Length", "4000"}}, 1000, 5000, Verdict::Continue, 5000, false,
         ""},
        {"resume with a malformed Content-Range", 206, {{"Content-Range", "bytes x-y/z"}, {"Content-Length", "4000"}},
         1000, 0, Verdict::Continue, 5000, false, ""},
        {"resume from elsewhere", 206, {{"Content-Range", "bytes 500-4999/5000"}}, 1000, 5000, Verdict::Mismatch, -1,
         false, "at byte 500 instead of 1000"},
        {"resume of a changed file", 206, {{"Content-Range", "bytes 1000-8999/9000"}}, 1000, 5000, Verdict::Mismatch,
         -1, false, "now 9000 bytes, not 5000"},
        {"range ignored", 200, {{"Content-Length", "5000"}}, 1000, 5000, Verdict::StartOver, 5000, false, ""},
        {"range ignored, compressed", 200, {{"Content-Length", "900"}, {"Content-Encoding", "gzip"}}, 1000, 5000,
         Verdict::StartOver, -1, true, ""},
        {"a compressed slice", 206, {{"Content-Range", "bytes 1000-1899/5000"}, {"Content-Encoding", "gzip"}}, 1000,
         5000, Verdict::Refetch, -1, true, ""},
        {"416 of a complete file", 416, {{"Content-Range", "bytes */1000"}}, 1000, 0, Verdict::AlreadyComplete, 1000,
         false, ""},
        {"416 without a size, known complete", 416, {}, 1000, 1000, Verdict::AlreadyComplete, 1000, false, ""},
        {"416 of another size", 416, {{"Content-Range", "bytes */700"}}, 1000, 5000, Verdict::Mismatch, -1, false,
         "700 bytes, 1000 are held"},
        {"416 without a size", 416, {}, 1000, 5000, Verdict::Mismatch, -1, false, "refused the resume"},
        {"416 to no range", 416, {}, 0, 0, Verdict::HTTPError, -1, false, ""},
        {"404", 404, {{"Content-Length", "9"}}, 0, 0, Verdict::HTTPError, -1, false, ""},
        {"a redirect not followed", 302, {{"Location", "file:///etc/passwd"}}, 0, 0, Verdict::HTTPError, -1, false, ""},
    };
    auto url = ns::URL::URLWithString("http://127.0.0.1/f.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto response = ns::HTTPURLResponse::responseWithHeaderLines(url, c.status, "HTTP/1.1", c.headers);
        auto check = BPDownload::checkResponse(response, c.offset, c.known);
        EXPECT_STREQ(nameOf(check.verdict), nameOf(c.verdict));
        EXPECT_EQ(check.statusCode, c.status);
        EXPECT_EQ(check.encoded, c.encoded);
        if (c.verdict == Verdict::Continue || c.verdict == Verdict::StartOver || c.verdict == Verdict::AlreadyComplete) {
            EXPECT_EQ(check.total, c.total);
        }
        EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
    }
}

TEST(DownloadResponseCheck, AnAnswerThatIsNoHTTPAnswerCountsItsLength) {
    auto plain = ns::make<ns::URLResponse>(ns::URL::URLWithString("http://127.0.0.1/f"), "text/plain", 42, "");
    auto check = BPDownload::checkResponse(plain, 0, 0);
    EXPECT_EQ(check.verdict, Verdict::Continue);
    EXPECT_EQ(check.total, 42);
    EXPECT_EQ(BPDownload::checkResponse(nullptr, 0, 0).total, -1);
}

TEST(DownloadResponseCheck, AResumedAnswerOfAnotherVersionIsFetchedAgain) {
    using V = BPDownload::Validators;
    struct Case {
        const char* name;
        V kept;
        Lines validators; // of the 206 that resumes bytes 1000-4999/5000
        Verdict verdict;
    };
    const char* d1 = "Mon, 07 Dec 2026 10:00:00 GMT";
    const char* d2 = "Tue, 08 Dec 2026 10:00:00 GMT";
    std::vector<Case> cases = {
        {"same ETag", {"\"a\"", d1}, {{"ETag", "\"a\""}, {"Last-Modified", d1}}, Verdict::Continue},
        {"other ETag", {"\"a\"", d1}, {{"ETag", "\"b\""}, {"Last-Modified", d1}}, Verdict::Refetch},
        {"other date, no ETags", {"", d1}, {{"Last-Modified", d2}}, Verdict::Refetch},
        {"the ETag decides over the date", {"\"a\"", d1}, {{"ETag", "\"a\""}, {"Last-Modified", d2}}, Verdict::Continue},
        {"an answer without validators", {"\"a\"", d1}, {}, Verdict::Continue},
        {"nothing kept (an older state file)", {}, {{"ETag", "\"b\""}}, Verdict::Continue},
        {"only the answer has an ETag", {"", d1}, {{"ETag", "\"b\""}, {"Last-Modified", d1}}, Verdict::Continue},
    };
    auto url = ns::URL::URLWithString("http://127.0.0.1/f.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines headers = c.validators;
        headers.push_back({"Content-Range", "bytes 1000-4999/5000"});
        headers.push_back({"Content-Length", "4000"});
        auto response = ns::HTTPURLResponse::responseWithHeaderLines(url, 206, "HTTP/1.1", headers);
        auto check = BPDownload::checkResponse(response, 1000, 5000, c.kept);
        EXPECT_STREQ(nameOf(check.verdict), nameOf(c.verdict));
    }
    // If-Range carries a strong ETag, else the date.
    EXPECT_EQ((V{"\"a\"", d1}).ifRange(), "\"a\"");
    EXPECT_EQ((V{"W/\"a\"", d1}).ifRange(), d1);
    EXPECT_EQ((V{"", d1}).ifRange(), d1);
    EXPECT_EQ((V{"W/\"a\"", ""}).ifRange(), "");
}
