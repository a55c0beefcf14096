// The form-body parser against bodies as browsers send them and broken ones,
// fed whole and in pieces of every size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/MultipartParser.h"

namespace {

struct Seen {
    std::vector<net::FormPart> parts;
    std::vector<std::string> data;
    int ended = 0;
};

// Parses body fed piece bytes at a time; false when the parser refused it.
bool parse(const std::string& body, std::size_t piece, Seen& seen, std::string* error = nullptr) {
    net::MultipartParser parser("XyZ", {[&](const net::FormPart& p) {
                                            seen.parts.push_back(p);
                                            seen.data.emplace_back();
                                        },
                                        [&](const net::FormPart&, std::string_view d) {
                                            EXPECT_FALSE(d.empty());
                                            seen.data.back().append(d);
                                        },
                                        [&](const net::FormPart&) { ++seen.ended; }});
    bool ok = true;
    for (std::size_t at = 0; ok && at < body.size(); at += piece)
        ok = parser.feed(std::string_view(body).substr(at, piece));
    ok = ok && parser.finish();
    if (error) *error = parser.error();
    return ok;
}

const std::string kBrowserBody =
    "preamble to skip\r\n"
    "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHello\r\n"
    "--XyZ\r\ncontent-disposition: form-data; name=\"file\"; filename=\"C:\\Users\\me\\a%22b.mp3\"\r\n"
    "Content-Type: audio/mpeg\r\n\r\n\r\n--XyZX is data\r\n--Xy\r\n"
    "--XyZ  \r\nContent-Disposition: form-data;\r\n name=empty; filename=\"\"\r\n\r\n"
    "\r\n--XyZ--\r\nepilogue";

} // namespace

TEST(MultipartParser, TakesABrowsersBodyInPiecesOfEverySize) {
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(64),
                              kBrowserBody.size()}) {
        SCOPED_TRACE(piece);
        Seen seen;
        std::string error;
        ASSERT_TRUE(parse(kBrowserBody, piece, seen, &error)) << error;
        ASSERT_EQ(seen.parts.size(), 3u);
        EXPECT_EQ(seen.ended, 3);
        EXPECT_EQ(seen.parts[0].name, "title");
        EXPECT_FALSE(seen.parts[0].isFile());
        EXPECT_EQ(seen.data[0], "Hello");
        EXPECT_EQ(seen.parts[1].filename, "C:\\Users\\me\\a%22b.mp3") << "no escapes: a Windows path stays whole";
        EXPECT_EQ(seen.parts[1].contentType, "audio/mpeg");
        EXPECT_EQ(seen.data[1], "\r\n--XyZX is data\r\n--Xy");
        EXPECT_EQ(seen.parts[2].name, "empty");
        EXPECT_EQ(seen.data[2], "");
    }
}

TEST(MultipartParser, BrokenBodiesAreRefused) {
    const std::string open = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"";
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"no delimiter at all", "just text"},
        {"no closing delimiter", open + "a.txt\"\r\n\r\ndata"},
        {"a head that never ends", open + "a.txt\"\r\n" + std::string(20000, 'h')},
        {"no disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--\r\n"},
        {"another disposition", "--XyZ\r\nContent-Disposition: attachment; name=\"f\"\r\n\r\nx\r\n--XyZ--\r\n"},
        {"no name", "--XyZ\r\nContent-Disposition: form-data; filename=\"a\"\r\n\r\nx\r\n--XyZ--\r\n"},
        {"a quote cut by the line end", open + "a\r\n.txt\"\r\n\r\nx\r\n--XyZ--\r\n"},
        {"a lone line feed in a name", open + "a\n.txt\"\r\n\r\nx\r\n--XyZ--\r\n"},
        {"a NUL in a name", open + std::string("a\0.txt", 6) + "\"\r\n\r\nx\r\n--XyZ--\r\n"},
        {"text after a quoted name", open + "say \\\"hi\\\".txt\"\r\n\r\nx\r\n--XyZ--\r\n"},
        {"a head line without a colon", "--XyZ\r\nContent-Disposition: form-data; name=f\r\nnonsense\r\n\r\nx\r\n--XyZ--"},
        {"junk after a delimiter", "--XyZjunk\r\n"},
        {"two dispositions", "--XyZ\r\nContent-Disposition: form-data; name=a\r\nContent-Disposition: form-data; "
                             "name=b\r\n\r\nx\r\n--XyZ--"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t(1), c.body.size()}) {
            Seen seen;
            std::string error;
            EXPECT_FALSE(parse(c.body, piece, seen, &error)) << c.what;
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
}

TEST(MultipartParser, BoundariesComeFromTheContentType) {
    const std::pair<std::string, std::string> cases[] = {
        {"multipart/form-data; boundary=XyZ", "XyZ"},
        {"Multipart/Form-Data;charset=utf-8;BOUNDARY=----a1", "----a1"},
        {"multipart/form-data; boundary=\"a;b c\"", "a;b c"},
        {"multipart/form-data", ""},
        {"multipart/form-data; boundary=", ""},
        {"multipart/form-data; boundary=\"open", ""},
        {"multipart/form-data; boundary=" + std::string(71, 'b'), ""},
        {"multipart/mixed; boundary=XyZ", ""},
        {"application/x-www-form-urlencoded", ""},
    };
    for (const auto& [type, boundary] : cases)
        EXPECT_EQ(net::MultipartParser::boundaryOf(type).value_or(""), boundary) << type;
    EXPECT_TRUE(net::MultipartParser::isFormData(" multipart/FORM-data ; boundary=x"));
    EXPECT_FALSE(net::MultipartParser::isFormData("multipart/form-datax"));
}

// A form of a page has a handful of fields of a few words: bodies with more
// parts than any form, or a plain field longer than any typed text, are refused
// before they grow in memory; file parts of any size pass.
TEST(MultipartParser, TheNumberOfPartsAndTheSizeOfPlainFieldsAreBounded) {
    auto field = [](std::size_t i, const std::string& value) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\n" + value + "\r\n";
    };
    auto file = [](const std::string& data) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n\r\n" + data + "\r\n";
    };
    auto many = [&](std::size_t n) {
        std::string body;
        for (std::size_t i = 0; i < n; ++i) body += field(i, "v");
        return body + "--XyZ--\r\n";
    };
    const std::size_t maxParts = net::MultipartParser::kMaxParts, maxField = net::MultipartParser::kMaxFieldBytes;
    struct Case {
        const char* what;
        std::string body;
        bool taken;
        const char* says; // in the error when refused
    } cases[] = {
        {"as many parts as allowed", many(maxParts), true, ""},
        {"one part more", many(maxParts + 1), false, "parts"},
        {"a field as long as allowed", field(0, std::string(maxField, 'x')) + "--XyZ--\r\n", true, ""},
        {"a field one byte longer", field(0, std::string(maxField + 1, 'x')) + "--XyZ--\r\n", false, "field"},
        {"a long field made of near-delimiters",
         field(0, [&] {
             std::string s;
             while (s.size() <= maxField) s += "\r\n--XyZX";
             return s;
         }()) + "--XyZ--\r\n",
         false, "field"},
        {"a file far larger than a field", file(std::string(4 * maxField, 'd')) + field(1, "Submit") + "--XyZ--\r\n",
         true, ""},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t(4096), c.body.size()}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            Seen seen;
            std::string error;
            EXPECT_EQ(parse(c.body, piece, seen, &error), c.taken) << error;
            if (!c.taken) {
                EXPECT_NE(error.find(c.says), std::string::npos) << error;
                std::size_t fieldBytes = 0;
                for (std::size_t i = 0; i < seen.parts.size(); ++i)
                    if (!seen.parts[i].isFile()) fieldBytes = std::max(fieldBytes, seen.data[i].size());
                EXPECT_LE(fieldBytes, maxField) << "nothing past the bound is handed on";
                EXPECT_LE(seen.parts.size(), maxParts);
            }
        }
    }
}
