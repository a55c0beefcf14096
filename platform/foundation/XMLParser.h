#pragma once
// A streaming XML parser (the platform's NSXMLParser) over libxml2's push
// parser: the input is fed in pieces, so large documents never sit in memory
// as a tree. The delegate hears of elements, text and errors as they come.
//
// Safe by default: external entities and DTDs are never loaded (and never from
// the network, even when allowed), and entity expansion is bounded, so a
// hostile document gives an error rather than reading files or eating memory.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace ns {

inline constexpr const char* XMLParserErrorDomain = "NSXMLParserErrorDomain";
// Keys of a parse error's user info.
inline constexpr const char* XMLParserErrorLineNumberKey = "NSXMLParserErrorLineNumber";
inline constexpr const char* XMLParserErrorColumnKey = "NSXMLParserErrorColumn";
inline constexpr const char* XMLParserErrorMessageKey = "NSXMLParserErrorMessage";

class XMLParser;

class XMLParserDelegate {
public:
    using Attributes = std::map<std::string, std::string>;
    virtual ~XMLParserDelegate() = default;

    virtual void parserDidStartDocument(XMLParser&) {}
    virtual void parserDidEndDocument(XMLParser&) {}
    // Without namespace processing elementName is the name as written ("dc:title")
    // and namespaceURI and qualifiedName are empty; with it elementName is the
    // local name. Attributes by the names as written.
    virtual void didStartElement(XMLParser&, const std::string& /*elementName*/, const std::string& /*namespaceURI*/,
                                 const std::string& /*qualifiedName*/, const Attributes& /*attributes*/) {}
    virtual void didEndElement(XMLParser&, const std::string& /*elementName*/, const std::string& /*namespaceURI*/,
                               const std::string& /*qualifiedName*/) {}
    // With shouldReportNamespacePrefixes.
    virtual void didStartMappingPrefix(XMLParser&, const std::string& /*prefix*/, const std::string& /*namespaceURI*/) {}
    virtual void didEndMappingPrefix(XMLParser&, const std::string& /*prefix*/) {}
    // Text, possibly in several pieces for one run of text.
    virtual void foundCharacters(XMLParser&, const std::string& /*string*/) {}
    virtual void foundIgnorableWhitespace(XMLParser&, const std::string& /*whitespace*/) {}
    virtual void foundCDATA(XMLParser&, const Bytes& /*block*/) {}
    virtual void foundComment(XMLParser&, const std::string& /*comment*/) {}
    virtual void foundProcessingInstruction(XMLParser&, const std::string& /*target*/, const std::string& /*data*/) {}
    // The first fatal error; parsing stops after it.
    virtual void parseErrorOccurred(XMLParser&, const Error& /*error*/) {}
};

class XMLParser : public Object {
public:
    // The platform's NSXMLParserError codes that this parser gives itself; the
    // others are libxml2's error numbers, which the platform's codes follow.
    enum ErrorCode : std::int64_t {
        InternalError = 1,
        OutOfMemoryError = 2,
        EmptyDocumentError = 4,
        PrematureDocumentEndError = 5,
        DelegateAbortedParseError = 512,
    };

    explicit XMLParser(Bytes data);
    explicit XMLParser(std::string data);
    // Reads the file piece by piece when parse() runs.
    static Ref<XMLParser> parserWithContentsOfFile(const std::string& path);
    // Pulls pieces from a reader until it gives 0 (end) or -1 (a read error).
    static Ref<XMLParser> parserWithReader(std::function<std::int64_t(char* buffer, std::size_t size)> reader);
    ~XMLParser() override;

    Weak<XMLParserDelegate> delegate() const { return delegate_; }
    void setDelegate(Weak<XMLParserDelegate> delegate) { delegate_ = std::move(delegate); }

    bool shouldProcessNamespaces() const { return processNamespaces_; }
    void setShouldProcessNamespaces(bool on) { processNamespaces_ = on; }
    bool shouldReportNamespacePrefixes() const { return reportPrefixes_; }
    void setShouldReportNamespacePrefixes(bool on) { reportPrefixes_ = on; }
    // Local files only, and off by default.
    bool shouldResolveExternalEntities() const { return resolveExternal_; }
    void setShouldResolveExternalEntities(bool on) { resolveExternal_ = on; }

    // Runs the whole document through the delegate; false on an error or an abort.
    bool parse();
    // From a delegate call: stops at once; parse() then fails with DelegateAbortedParseError.
    void abortParsing();
    // The error that stopped the last parse (code 0 when none).
    const Error& parserError() const { return error_; }

    // Where the parser is, during a delegate call (1-based).
    std::int64_t lineNumber() const;
    std::int64_t columnNumber() const;

    struct Context;

private:
    XMLParser() = default;
    std::function<std::int64_t(char*, std::size_t)> reader_;
    std::string path_;
    Bytes data_;
    Weak<XMLParserDelegate> delegate_;
    bool processNamespaces_ = false;
    bool reportPrefixes_ = false;
    bool resolveExternal_ = false;
    bool aborted_ = false;
    Error error_;
    Context* context_ = nullptr;
};

} // namespace ns
