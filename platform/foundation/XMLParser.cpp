#include "foundation/XMLParser.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <cstring>
#include <vector>

#include "foundation/Strings.h"

namespace ns {

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;
// Text that entities may add beyond the input before the parse is stopped as
// an expansion attack (libxml2 has its own limits; this one holds whatever
// path the expansion takes).
constexpr std::size_t kExpansionAllowance = 16 * 1024 * 1024;
constexpr std::size_t kExpansionFactor = 10;

std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }
std::string str(const xmlChar* s, int len) {
    return s && len > 0 ? std::string(reinterpret_cast<const char*>(s), static_cast<std::size_t>(len)) : std::string();
}

} // namespace

struct XMLParser::Context {
    XMLParser* parser = nullptr;
    Ref<XMLParserDelegate> delegate;
    xmlParserCtxtPtr ctxt = nullptr;
    std::size_t bytesIn = 0;
    std::size_t textOut = 0;
    std::vector<std::vector<std::string>> prefixStack;

    bool active() const { return !parser->aborted_ && parser->error_.code() == 0; }

    void fail(std::int64_t code, const std::string& message, int line, int column) {
        if (!active()) return;
        Value info;
        std::string text = strings::sanitizedUTF8(message);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        info[LocalizedDescriptionKey] =
            line > 0 ? "XML parse error at line " + std::to_string(line) + ": " + text : "XML parse error: " + text;
        info[XMLParserErrorMessageKey] = text;
        info[XMLParserErrorLineNumberKey] = line;
        info[XMLParserErrorColumnKey] = column;
        parser->error_ = Error(XMLParserErrorDomain, code, info);
        if (ctxt) xmlStopParser(ctxt);
        if (delegate) delegate->parseErrorOccurred(*parser, parser->error_);
    }

    // Entity expansion beyond reason stops the parse.
    bool countText(std::size_t n) {
        textOut += n;
        if (textOut > kExpansionAllowance + kExpansionFactor * bytesIn) {
            fail(XML_ERR_ENTITY_LOOP, "Entity expansion exceeds the allowed amount of text", xmlSAX2GetLineNumber(ctxt),
                 xmlSAX2GetColumnNumber(ctxt));
            return false;
        }
        return true;
    }
};

namespace {

XMLParser::Context* from(void* ctx) {
    auto* c = static_cast<xmlParserCtxtPtr>(ctx);
    return static_cast<XMLParser::Context*>(c->_private);
}

void onStartDocument(void* ctx) {
    // The default handler keeps a document for the DTD's entity declarations.
    xmlSAX2StartDocument(ctx);
    auto* c = from(ctx);
    if (c->active() && c->delegate) c->delegate->parserDidStartDocument(*c->parser);
}

void onEndDocument(void* ctx) {
    auto* c = from(ctx);
    if (c->active() && c->delegate) c->delegate->parserDidEndDocument(*c->parser);
}

std::string qualified(const xmlChar* prefix, const xmlChar* local) {
    return prefix ? str(prefix) + ":" + str(local) : str(local);
}

void onStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                      int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int /*nbDefaulted*/,
                      const xmlChar** attributes) {
    auto* c = from(ctx);
    if (!c->active()) return;
    const bool processing = c->parser->shouldProcessNamespaces();
    XMLParserDelegate::Attributes attrs;
    std::vector<std::string> prefixes;
    for (int i = 0; i < nbNamespaces; ++i) {
        std::string p = str(namespaces[2 * i]);
        std::string uri = str(namespaces[2 * i + 1]);
        // Without namespace processing the declarations are plain attributes.
        if (!processing) attrs[p.empty() ? "xmlns" : "xmlns:" + p] = uri;
        if (processing && c->parser->shouldReportNamespacePrefixes()) {
            if (c->delegate) c->delegate->didStartMappingPrefix(*c->parser, p, uri);
            if (!c->active()) return;
            prefixes.push_back(std::move(p));
        }
    }
    c->prefixStack.push_back(std::move(prefixes));
    std::size_t n = 0;
    for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar** a = attributes + 5 * i;
        std::string value(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
        n += value.size();
        attrs[qualified(a[1], a[0])] = std::move(value);
    }
    if (!c->countText(n) || !c->delegate) return;
    if (processing) c->delegate->didStartElement(*c->parser, str(localname), str(URI), qualified(prefix, localname), attrs);
    else c->delegate->didStartElement(*c->parser, qualified(prefix, localname), std::string(), std::string(), attrs);
}

void onEndElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI) {
    auto* c = from(ctx);
    if (!c->active()) return;
    if (c->delegate) {
        if (c->parser->shouldProcessNamespaces())
            c->delegate->didEndElement(*c->parser, str(localname), str(URI), qualified(prefix, localname));
        else
            c->delegate->didEndElement(*c->parser, qualified(prefix, localname), std::string(), std::string());
    }
    if (!c->prefixStack.empty()) {
        std::vector<std::string> prefixes = std::move(c->prefixStack.back());
        c->prefixStack.pop_back();
        for (const std::string& p : prefixes)
            if (c->active() && c->delegate) c->delegate->didEndMappingPrefix(*c->parser, p);
    }
}

void onCharacters(void* ctx, const xmlChar* ch, int len) {
    auto* c = from(ctx);
    if (!c->active() || len <= 0 || !c->countText(static_cast<std::size_t>(len))) return;
    if (c->delegate) c->delegate->foundCharacters(*c->parser, str(ch, len));
}

void onCDATA(void* ctx, const xmlChar* value, int len) {
    auto* c = from(ctx);
    if (!c->active() || len < 0 || !c->countText(static_cast<std::size_t>(len))) return;
    if (c->delegate) c->delegate->foundCDATA(*c->parser, Bytes(value, value + len));
}

void onComment(void* ctx, const xmlChar* value) {
    auto* c = from(ctx);
    if (c->active() && c->delegate) c->delegate->foundComment(*c->parser, str(value));
}

void onProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    auto* c = from(ctx);
    if (c->active() && c->delegate) c->delegate->foundProcessingInstruction(*c->parser, str(target), str(data));
}

// External entities and parameter entities load through libxml2's one
// process-wide loader. Ours refuses them for the parses of this class unless
// the parser allows them, and then only from local files; other libxml2 users
// keep the loader that was there before.
thread_local std::vector<const XMLParser::Context*> activeContexts;
xmlExternalEntityLoader previousLoader = nullptr;

xmlParserInputPtr guardedLoader(const char* URL, const char* ID, xmlParserCtxtPtr ctxt) {
    const void* owner = ctxt ? ctxt->_private : nullptr;
    for (const XMLParser::Context* c : activeContexts) {
        if (c != owner) continue;
        if (!c->parser->shouldResolveExternalEntities() || !URL) return nullptr;
        std::string url(URL);
        const bool local = url.find("://") == std::string::npos || url.rfind("file://", 0) == 0;
        if (!local) return nullptr;
        break;
    }
    return previousLoader ? previousLoader(URL, ID, ctxt) : nullptr;
}

void installLoader() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        previousLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(guardedLoader);
    });
}

void onError(void* ctx, xmlErrorPtr error) {
    if (!ctx || !error) return;
    auto* c = from(ctx);
    if (!c || error->level != XML_ERR_FATAL) return;
    if (error->code == XML_ERR_USER_STOP) return;
    c->fail(error->code, error->message ? error->message : "unknown error", error->line, error->int2);
}

} // namespace

XMLParser::XMLParser(Bytes data) : data_(std::move(data)) {}

XMLParser::XMLParser(std::string data) : data_(data.begin(), data.end()) {}

XMLParser::~XMLParser() = default;

Ref<XMLParser> XMLParser::parserWithContentsOfFile(const std::string& path) {
    Ref<XMLParser> p(new XMLParser());
    p->path_ = path;
    return p;
}

Ref<XMLParser> XMLParser::parserWithReader(std::function<std::int64_t(char*, std::size_t)> reader) {
    Ref<XMLParser> p(new XMLParser());
    p->reader_ = std::move(reader);
    return p;
}

void XMLParser::abortParsing() {
    if (aborted_) return;
    aborted_ = true;
    if (context_ && context_->ctxt) xmlStopParser(context_->ctxt);
}

std::int64_t XMLParser::lineNumber() const { return context_ && context_->ctxt ? xmlSAX2GetLineNumber(context_->ctxt) : 0; }

std::int64_t XMLParser::columnNumber() const {
    return context_ && context_->ctxt ? xmlSAX2GetColumnNumber(context_->ctxt) : 0;
}

bool XMLParser::parse() {
    if (context_) return false;  // already running (a delegate called parse again)
    error_ = Error();
    aborted_ = false;

    Context ctx;
    ctx.parser = this;
    ctx.delegate = delegate_.lock();

    // The source, as a function that fills a buffer.
    int fd = -1;
    std::size_t offset = 0;
    std::function<std::int64_t(char*, std::size_t)> read;
    if (reader_) {
        read = reader_;
    } else if (!path_.empty()) {
        fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            Value info;
            info[LocalizedDescriptionKey] = "The file “" + strings::lastPathComponent(path_) + "” couldn’t be opened.";
            info[FilePathErrorKey] = path_;
            error_ = Error(CocoaErrorDomain, err == ENOENT ? FileReadNoSuchFileError : FileReadUnknownError, info);
            if (ctx.delegate) ctx.delegate->parseErrorOccurred(*this, error_);
            return false;
        }
        read = [fd](char* buf, std::size_t size) -> std::int64_t {
            while (true) {
                ssize_t n = ::read(fd, buf, size);
                if (n < 0 && errno == EINTR) continue;
                return n;
            }
        };
    } else {
        read = [this, &offset](char* buf, std::size_t size) -> std::int64_t {
            std::size_t n = std::min(size, data_.size() - offset);
            if (n) std::memcpy(buf, data_.data() + offset, n);
            offset += n;
            return static_cast<std::int64_t>(n);
        };
    }

    installLoader();
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    xmlSAXVersion(&sax, 2);
    sax.startDocument = onStartDocument;
    sax.endDocument = onEndDocument;
    sax.startElementNs = onStartElementNs;
    sax.endElementNs = onEndElementNs;
    sax.characters = onCharacters;
    sax.ignorableWhitespace = onCharacters;
    sax.cdataBlock = onCDATA;
    sax.comment = onComment;
    sax.processingInstruction = onProcessingInstruction;
    sax.externalSubset = nullptr;
    sax.reference = nullptr;
    sax.serror = onError;
    sax.error = nullptr;
    sax.warning = nullptr;
    sax.fatalError = nullptr;

    std::vector<char> buffer(kChunkSize);
    std::int64_t n = read(buffer.data(), buffer.size());
    bool readFailed = n < 0;
    if (n < 0) n = 0;

    if (n == 0 && !readFailed) {
        error_ = Error(XMLParserErrorDomain, EmptyDocumentError, std::string("The document is empty."));
        error_.userInfo()[XMLParserErrorLineNumberKey] = 1;
        error_.userInfo()[XMLParserErrorColumnKey] = 1;
        if (fd >= 0) ::close(fd);
        if (ctx.delegate) ctx.delegate->parseErrorOccurred(*this, error_);
        return false;
    }

    // The first bytes let libxml2 detect the encoding (UTF-16 byte-order marks).
    const int head = static_cast<int>(std::min<std::int64_t>(n, 4));
    ctx.ctxt = xmlCreatePushParserCtxt(&sax, nullptr, buffer.data(), head, path_.empty() ? nullptr : path_.c_str());
    if (!ctx.ctxt) {
        if (fd >= 0) ::close(fd);
        error_ = Error(XMLParserErrorDomain, OutOfMemoryError, std::string("The XML parser could not be created."));
        if (ctx.delegate) ctx.delegate->parseErrorOccurred(*this, error_);
        return false;
    }
    ctx.ctxt->_private = &ctx;
    // Entities are replaced so that attribute values come out decoded; the
    // loader above keeps external ones out.
    xmlCtxtUseOptions(ctx.ctxt, XML_PARSE_NONET | XML_PARSE_NOENT);
    context_ = &ctx;
    activeContexts.push_back(&ctx);
    ctx.bytesIn = static_cast<std::size_t>(head);

    if (n > head && !readFailed) {
        ctx.bytesIn += static_cast<std::size_t>(n - head);
        xmlParseChunk(ctx.ctxt, buffer.data() + head, static_cast<int>(n - head), 0);
    }
    while (!readFailed && n > 0 && ctx.active()) {
        n = read(buffer.data(), buffer.size());
        if (n < 0) {
            readFailed = true;
            break;
        }
        if (n == 0) break;
        ctx.bytesIn += static_cast<std::size_t>(n);
        xmlParseChunk(ctx.ctxt, buffer.data(), static_cast<int>(n), 0);
    }
    if (readFailed && ctx.active()) {
        Value info;
        info[LocalizedDescriptionKey] = std::string("The XML data could not be read.");
        error_ = Error(CocoaErrorDomain, FileReadUnknownError, info);
        if (ctx.delegate) ctx.delegate->parseErrorOccurred(*this, error_);
    }
    if (ctx.active()) xmlParseChunk(ctx.ctxt, nullptr, 0, 1);
    if (ctx.active() && !ctx.ctxt->wellFormed) {
        ctx.fail(InternalError, "The document is not well-formed", xmlSAX2GetLineNumber(ctx.ctxt),
                 xmlSAX2GetColumnNumber(ctx.ctxt));
    }

    context_ = nullptr;
    activeContexts.erase(std::find(activeContexts.begin(), activeContexts.end(), &ctx));
    if (ctx.ctxt->myDoc) {
        xmlFreeDoc(ctx.ctxt->myDoc);
        ctx.ctxt->myDoc = nullptr;
    }
    xmlFreeParserCtxt(ctx.ctxt);
    if (fd >= 0) ::close(fd);

    if (aborted_ && error_.code() == 0) {
        error_ = Error(XMLParserErrorDomain, DelegateAbortedParseError, std::string("The delegate aborted the parse."));
    }
    return error_.code() == 0;
}

} // namespace ns
