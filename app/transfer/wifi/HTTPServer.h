#pragma once
// The Wi-Fi transfer's listening server: one per served folder, published over
// Bonjour while it runs. The shared instance serves the Documents folder to a
// browser on the local network; other parts of the application make private
// instances with a connection class of their own. Listening, parsing and the
// connections' lifetimes belong to net::HTTPServer; this class holds what the
// connections need to know (the served folder and the index page's texts).
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "net/HTTPConnection.h"
#include "net/HTTPServer.h"

// The IPv4 address written into the index page's links; "" until the transfer
// screen learns the device's Wi-Fi address. Thread-safe.
std::string HTTPServerLinkHost();
void setHTTPServerLinkHost(const std::string& host);

class HTTPServer : public ns::Object {
public:
    // Makes the connection object for one accepted client.
    using ConnectionFactory = std::function<ns::Ref<net::HTTPConnection>(const ns::Weak<HTTPServer>& server)>;

    // Limits against clients that would hold every connection: a browser opens
    // six at most, so a few dozen addresses cannot take the thousand; a head must
    // come whole within a few seconds (and a full server closes the connections
    // that waited longest for one) and a body must keep coming.
    static constexpr unsigned kMaxConnectionsPerAddress = 8;
    static constexpr double kHeaderTimeout = 5;
    static constexpr std::int64_t kMinimumBodyBytes = 16 * 1024;
    static constexpr double kBodyRateWindow = 10;

    HTTPServer();
    ~HTTPServer() override; // stops

    // The shared Wi-Fi transfer server, created on first use.
    static ns::Ref<HTTPServer> instance();
    // Releases the shared server; the next instance() makes a new one.
    static void destroy();

    // Stored and returned only.
    ns::Weak<ns::Object> delegate() const { return delegate_; }
    void setDelegate(ns::Weak<ns::Object> delegate) { delegate_ = std::move(delegate); }

    // The served folder; "" until set (then nothing is served).
    const std::string& documentRoot() const { return socket_->documentRoot(); }
    void setDocumentRoot(const std::string& path);

    // Default: the plain connection, which serves the files under the document root.
    void setConnectionFactory(ConnectionFactory factory) { factory_ = std::move(factory); }
    // T is made from the server: T(ns::Weak<HTTPServer>).
    template <class T> void setConnectionClass() {
        setConnectionFactory([](const ns::Weak<HTTPServer>& server) { return ns::make<T>(server); });
    }

    // Bonjour: without a type the server is not published.
    const std::string& domain() const { return socket_->domain(); }
    void setDomain(const std::string& domain) { socket_->setDomain(domain); }
    const std::string& type() const { return socket_->type(); }
    void setType(const std::string& type) { socket_->setType(type); }
    // The service name, also shown beside the icon on the index page.
    const std::string& name() const { return socket_->name(); }
    void setName(const std::string& name) { socket_->setName(name); }
    const ns::Value& TXTRecordDictionary() const { return socket_->txtRecordDictionary(); }
    // While published, the new record goes to the service at once.
    void setTXTRecordDictionary(const ns::Value& dict);
    // The name the service was published under; "" when not published.
    std::string publishedName() const { return socket_->publishedName(); }

    // 0: any free port; after a successful start, the port bound.
    std::uint16_t port() const { return socket_->port(); }
    void setPort(std::uint16_t port) { socket_->setPort(port); }
    // The address to listen on; "" (default) for every interface.
    const std::string& interface() const { return socket_->interface(); }
    void setInterface(const std::string& address) { socket_->setInterface(address); }
    // The port written into the index page's links (the transfer screen's
    // well-known port, whatever the server listens on).
    std::uint16_t linkPort() const { return linkPort_; }
    void setLinkPort(std::uint16_t port) { linkPort_ = port; }

    // The index page's texts and icon.
    const std::string& brsTitle() const { return brsTitle_; }
    void setBrsTitle(const std::string& title) { brsTitle_ = title; }
    const std::string& headerTitle() const { return headerTitle_; }
    void setHeaderTitle(const std::string& title) { headerTitle_ = title; }
    const std::string& headerText() const { return headerText_; }
    void setHeaderText(const std::string& text) { headerText_ = text; }
    const std::string& brsIconFilePath() const { return brsIconFilePath_; }
    void setBrsIconFilePath(const std::string& path) { brsIconFilePath_ = path; }

    // Listens (and publishes when a type is set); false with the error when the
    // port cannot be bound, and the server stays stopped. Unfinished uploads of
    // an earlier run are removed from the document root first.
    bool start(ns::Error* error = nullptr);
    // Ends publishing, listening and every connection. Always true.
    bool stop();
    bool serverIsRun() const { return isRun_; }
    std::size_t numberOfHTTPConnections() const { return socket_->numberOfHTTPConnections(); }

    net::HTTPServer& listeningSocket() { return *socket_; }

private:
    ns::Ref<net::HTTPServer> socket_;
    ns::Weak<ns::Object> delegate_;
    ConnectionFactory factory_;
    std::uint16_t linkPort_ = 8080;
    bool isRun_ = false;
    std::string brsTitle_, headerTitle_, headerText_, brsIconFilePath_;
};
