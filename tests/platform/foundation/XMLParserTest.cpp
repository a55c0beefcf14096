#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/UUID.h"
#include "foundation/XMLParser.h"

using ns::XMLParser;

namespace {

// Writes every event as one line, so a test compares the whole sequence.
class Recorder : public ns::XMLParserDelegate {
public:
    std::vector<std::string> events;
    std::string text;
    std::vector<ns::Error> errors;
    std::string abortAtElement;
    int elements = 0;

    void parserDidStartDocument(XMLParser&) override { events.push_back("start"); }
    void parserDidEndDocument(XMLParser&) override {
        flush();
        events.push_back("end");
    }
    void didStartElement(XMLParser& p, const std::string& name, const std::string& uri, const std::string& qName,
                         const Attributes& attributes) override {
        flush();
        ++elements;
        std::string e = "<" + name;
        if (!uri.empty() || !qName.empty()) e += " {" + uri + "}" + qName;
        for (const auto& [k, v] : attributes) e += " " + k + "=" + v;
        events.push_back(e);
        if (name == abortAtElement) p.abortParsing();
    }
    void didEndElement(XMLParser&, const std::string& name, const std::string&, const std::string&) override {
        flush();
        events.push_back("/" + name);
    }
    void didStartMappingPrefix(XMLParser&, const std::string& prefix, const std::string& uri) override {
        events.push_back("map " + prefix + "=" + uri);
    }
    void didEndMappingPrefix(XMLParser&, const std::string& prefix) override { events.push_back("unmap " + prefix); }
    void foundCharacters(XMLParser&, const std::string& s) override { text += s; }
    void foundCDATA(XMLParser&, const ns::Bytes& b) override {
        flush();
        events.push_back("cdata " + std::string(b.begin(), b.end()));
    }
    void foundComment(XMLParser&, const std::string& c) override {
        flush();
        events.push_back("comment" + c);
    }
    void foundProcessingInstruction(XMLParser&, const std::string& target, const std::string& data) override {
        flush();
        events.push_back("pi " + target + " " + data);
    }
    void parseErrorOccurred(XMLParser&, const ns::Error& e) override { errors.push_back(e); }

private:
    void flush() {
        if (!text.empty()) events.push_back("'" + text + "'");
        text.clear();
    }
};

struct Parsed {
    bool ok;
    std::shared_ptr<Recorder> recorder;
    ns::Error error;
};

Parsed parse(const std::string& xml, bool namespaces = false, bool externals = false) {
    auto rec = std::make_shared<Recorder>();
    XMLParser parser(xml);
    parser.setDelegate(rec);
    parser.setShouldProcessNamespaces(namespaces);
    parser.setShouldReportNamespacePrefixes(namespaces);
    parser.setShouldResolveExternalEntities(externals);
    bool ok = parser.parse();
    return {ok, rec, parser.parserError()};
}

std::filesystem::path tempFile(const std::string& content) {
    auto path = std::filesystem::temp_directory_path() / ("xml-" + ns::UUID().UUIDString());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

using Events = std::vector<std::string>;

} // namespace

TEST(XMLParser, ReportsEventsInOrder) {
    auto r = parse(
        "<?xml version=\"1.0\"?>\n"
        "<rss version=\"2.0\"><!-- c --><item id=\"1\" t='a&amp;b'>Tom &amp; &#233;&#x1F600;<![CDATA[<raw>]]></item>"
        "<?app go?><empty/></rss>");
    ASSERT_TRUE(r.ok) << r.error.description();
    EXPECT_EQ(r.recorder->events, (Events{"start", "<rss version=2.0", "comment c ", "<item id=1 t=a&b", "'Tom & é😀'",
                                          "cdata <raw>", "/item", "pi app go", "<empty", "/empty", "/rss", "end"}));
    EXPECT_TRUE(r.recorder->errors.empty());
    EXPECT_EQ(r.error.code(), 0);
}

TEST(XMLParser, NamespacesOnAndOff) {
    const char* xml = "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:m=\"urn:media\"><m:title m:lang=\"de\">T</m:title></feed>";
    auto off = parse(xml, false);
    ASSERT_TRUE(off.ok);
    EXPECT_EQ(off.recorder->events,
              (Events{"start", "<feed xmlns=http://www.w3.org/2005/Atom xmlns:m=urn:media", "<m:title m:lang=de", "'T'",
                      "/m:title", "/feed", "end"}));
    auto on = parse(xml, true);
    ASSERT_TRUE(on.ok);
    EXPECT_EQ(on.recorder->events,
              (Events{"start", "map =http://www.w3.org/2005/Atom", "map m=urn:media", "<feed {http://www.w3.org/2005/Atom}feed",
                      "<title {urn:media}m:title m:lang=de", "'T'", "/title", "/feed", "unmap ", "unmap m", "end"}));
}

TEST(XMLParser, MalformedInputGivesOneErrorWithLine) {
    struct Case {
        const char* xml;
        std::int64_t line;
    } cases[] = {
        {"<a>\n<b>\n</a>", 3},
        {"<a>\n\n<b x=1/></a>", 3},
        {"<a>&undefined;</a>", 1},
        {"<a></a><b/>", 1},
        {"<a>", 1},
        {"\xff\xfe\xfd", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        auto r = parse(c.xml);
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.recorder->errors.size(), 1u);
        EXPECT_EQ(r.error.domain(), ns::XMLParserErrorDomain);
        EXPECT_NE(r.error.code(), 0);
        EXPECT_EQ(r.error.userInfo()[ns::XMLParserErrorLineNumberKey].asInt(), c.line);
        EXPECT_FALSE(r.error.localizedDescription().empty());
        EXPECT_EQ(std::count(r.recorder->events.begin(), r.recorder->events.end(), "end"), 0);
    }
    auto empty = parse("");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.error.code(), XMLParser::EmptyDocumentError);
}

TEST(XMLParser, AbortFromADelegateCall) {
    auto rec = std::make_shared<Recorder>();
    rec->abortAtElement = "b";
    XMLParser parser(std::string("<a><b/><c/><d/></a>"));
    parser.setDelegate(rec);
    EXPECT_FALSE(parser.parse());
    EXPECT_EQ(parser.parserError().code(), XMLParser::DelegateAbortedParseError);
    EXPECT_EQ(rec->events, (Events{"start", "<a", "<b"}));
    EXPECT_TRUE(rec->errors.empty());
}

TEST(XMLParser, InternalEntitiesExpandExternalOnesStayOut) {
    auto secret = tempFile("TOP-SECRET");
    std::string doc = "<!DOCTYPE r [<!ENTITY hi \"hello\"><!ENTITY ext SYSTEM \"file://" + secret.string() +
                      "\">]><r>&hi; &hi; [&ext;]</r>";
    auto safe = parse(doc);
    EXPECT_TRUE(safe.ok) << safe.error.description();
    EXPECT_EQ(safe.recorder->events, (Events{"start", "<r", "'hello hello []'", "/r", "end"}));

    auto resolved = parse(doc, false, true);
    EXPECT_TRUE(resolved.ok) << resolved.error.description();
    EXPECT_EQ(resolved.recorder->events, (Events{"start", "<r", "'hello hello [TOP-SECRET]'", "/r", "end"}));

    // The same through a parameter entity that would declare one.
    auto dtd = tempFile("<!ENTITY leak \"TOP-SECRET\">");
    auto viaDTD = parse("<!DOCTYPE r [<!ENTITY % pe SYSTEM \"" + dtd.string() + "\"> %pe;]><r a=\"x\">[&leak;]</r>");
    std::string all;
    for (const auto& e : viaDTD.recorder->events) all += e;
    EXPECT_EQ(all.find("TOP-SECRET"), std::string::npos) << all;
    std::filesystem::remove(secret);
    std::filesystem::remove(dtd);
}

TEST(XMLParser, NeverLoadsFromTheNetwork) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
    std::string doc = "<!DOCTYPE r SYSTEM \"" + url + ".dtd\" [<!ENTITY ext SYSTEM \"" + url + "\">]><r>&ext;</r>";
    parse(doc, false, false);
    parse(doc, true, true);
    int client = accept(listener, nullptr, nullptr);
    EXPECT_LT(client, 0) << "the parser connected to " << url;
    if (client >= 0) close(client);
    close(listener);
}

TEST(XMLParser, EntityExpansionIsBounded) {
    std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lollollollollollollollollollol\">";
    doc += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int i = 2; i <= 9; ++i) {
        std::string prev = "&lol" + std::to_string(i - 1) + ";";
        std::string body;
        for (int k = 0; k < 10; ++k) body += prev;
        doc += "<!ENTITY lol" + std::to_string(i) + " \"" + body + "\">";
    }
    doc += "]><lolz>&lol9;</lolz>";
    auto start = std::chrono::steady_clock::now();
    auto r = parse(doc);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.recorder->errors.size(), 1u);
    EXPECT_LT(r.recorder->text.size(), 64u * 1024 * 1024);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // No loop, just one big entity used many times.
    std::string big = "<!DOCTYPE r [<!ENTITY big \"" + std::string(50000, 'x') + "\">]><r>";
    for (int i = 0; i < 400; ++i) big += "&big;";
    big += "</r>";
    auto quadratic = parse(big);
    EXPECT_FALSE(quadratic.ok);
    EXPECT_EQ(quadratic.recorder->errors.size(), 1u);
    EXPECT_LT(quadratic.recorder->text.size(), 20000000u);
}

TEST(XMLParser, EncodingsAndChunkBoundaries) {
    auto latin1 = parse(std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>"));
    ASSERT_TRUE(latin1.ok);
    EXPECT_EQ(latin1.recorder->events[2], "'café'");

    std::u16string u16 = u"\uFEFF<a b=\"ü\">€</a>";
    std::string bytes;
    for (char16_t c : u16) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    auto utf16 = parse(bytes);
    ASSERT_TRUE(utf16.ok) << utf16.error.description();
    EXPECT_EQ(utf16.recorder->events, (Events{"start", "<a b=ü", "'€'", "/a", "end"}));

    // Three bytes at a time: pieces split characters and tags.
    std::string doc = "<list><i n=\"ä\">😀 x</i><i>2</i></list>";
    std::size_t at = 0;
    auto parser = XMLParser::parserWithReader([&](char* buf, std::size_t size) -> std::int64_t {
        std::size_t n = std::min<std::size_t>({size, 3, doc.size() - at});
        std::memcpy(buf, doc.data() + at, n);
        at += n;
        return static_cast<std::int64_t>(n);
    });
    auto rec = std::make_shared<Recorder>();
    parser->setDelegate(rec);
    ASSERT_TRUE(parser->parse());
    EXPECT_EQ(rec->events, (Events{"start", "<list", "<i n=ä", "'😀 x'", "/i", "<i", "'2'", "/i", "/list", "end"}));

    auto failing = XMLParser::parserWithReader([](char*, std::size_t) -> std::int64_t { return -1; });
    EXPECT_FALSE(failing->parse());
    EXPECT_NE(failing->parserError().code(), 0);
}

TEST(XMLParser, StreamsALargeFile) {
    auto path = std::filesystem::temp_directory_path() / ("xml-big-" + ns::UUID().UUIDString());
    const int items = 40000;
    {
        std::ofstream out(path, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist>\n";
        for (int i = 0; i < items; ++i) out << "  <track id=\"" << i << "\"><title>Song number " << i << "</title></track>\n";
        out << "</playlist>\n";
    }
    struct Counter : ns::XMLParserDelegate {
        int tracks = 0;
        std::int64_t lastLine = 0;
        void didStartElement(XMLParser& p, const std::string& name, const std::string&, const std::string&,
                             const Attributes&) override {
            if (name == "track") ++tracks;
            lastLine = p.lineNumber();
        }
    };
    auto counter = std::make_shared<Counter>();
    auto parser = XMLParser::parserWithContentsOfFile(path.string());
    parser->setDelegate(counter);
    EXPECT_TRUE(parser->parse()) << parser->parserError().description();
    EXPECT_EQ(counter->tracks, items);
    EXPECT_EQ(counter->lastLine, items + 2);  // after the declaration and <playlist>
    std::filesystem::remove(path);

    auto missing = XMLParser::parserWithContentsOfFile(path.string());
    EXPECT_FALSE(missing->parse());
    EXPECT_EQ(missing->parserError().code(), ns::FileReadNoSuchFileError);
}
