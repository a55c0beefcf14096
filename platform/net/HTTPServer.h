#pragma once
// An HTTP/1.1 server on the main run loop, over libmicrohttpd in its epoll mode:
// the daemon's epoll descriptor is watched by the run loop and its timeouts drive
// a run-loop timer, so every connection call runs on the main thread. Each
// accepted client gets a connection object from the factory. Optionally
// published over Bonjour while it runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "net/HTTPConnection.h"

namespace net {

struct HTTPServerImpl;

class HTTPServer : public ns::Object {
public:
    using ConnectionFactory = std::function<ns::Ref<HTTPConnection>()>;

    HTTPServer();
    ~HTTPServer() override; // stops

    // Connections: default the base HTTPConnection (files under the document root).
    void setConnectionFactory(ConnectionFactory factory);
    template <class T> void setConnectionClass() {
        setConnectionFactory([] { return ns::make<T>(); });
    }
    const std::string& documentRoot() const { return documentRoot_; }
    void setDocumentRoot(const std::string& path) { documentRoot_ = path; }

    // The address to listen on: "127.0.0.1" (loopback only) or "" for every
    // interface (default); an IPv4 address. Where that takes in the loopback,
    // [::1] on the same port is listened on too, so that a client that tries
    // "localhost" over IPv6 first is answered at once.
    const std::string& interface() const { return interface_; }
    void setInterface(const std::string& address) { interface_ = address; }
    // 0: any free port. After a successful start, the port actually bound.
    std::uint16_t port() const { return port_; }
    void setPort(std::uint16_t port) { port_ = port; }

    // Limits. Header block above maxHeaderBytes: 431; body above maxBodyBytes: 413
    // (-1: unlimited); an idle or stalled connection is closed after
    // connectionTimeout seconds; at most maxConnections at once: a connection
    // beyond that closes the one that has waited longest for a request head
    // (when every other one is busy with a request, the new one is closed).
    std::size_t maxHeaderBytes() const { return maxHeaderBytes_; }
    void setMaxHeaderBytes(std::size_t bytes) { maxHeaderBytes_ = bytes; }
    std::int64_t maxBodyBytes() const { return maxBodyBytes_; }
    void setMaxBodyBytes(std::int64_t bytes) { maxBodyBytes_ = bytes; }
    unsigned connectionTimeout() const { return connectionTimeout_; }
    void setConnectionTimeout(unsigned seconds) { connectionTimeout_ = seconds; }
    unsigned maxConnections() const { return maxConnections_; }
    void setMaxConnections(unsigned n) { maxConnections_ = n; }
    // One client address holds at most this many connections (0, the default:
    // no cap), so one client cannot take every connection.
    unsigned maxConnectionsPerAddress() const { return maxConnectionsPerAddress_; }
    void setMaxConnectionsPerAddress(unsigned n) { maxConnectionsPerAddress_ = n; }
    // A request head must have arrived whole within this many seconds (of the run
    // loop's clock) of the connection or of the previous answer, else the
    // connection is closed: a head trickled a byte at a time holds nothing.
    // 0, the default: no deadline but the idle timeout.
    double headerTimeout() const { return headerTimeout_; }
    void setHeaderTimeout(double seconds) { headerTimeout_ = seconds; }
    // A request body must bring at least minimumBodyBytes in every
    // bodyRateWindow seconds (of the run loop's clock), else the connection is
    // closed: a body trickled in holds nothing for long. 0, the default: no rate.
    std::int64_t minimumBodyBytes() const { return minimumBodyBytes_; }
    double bodyRateWindow() const { return bodyRateWindow_; }
    void setMinimumBodyRate(std::int64_t bytes, double windowSeconds) {
        minimumBodyBytes_ = bytes;
        bodyRateWindow_ = windowSeconds;
    }
    // Answer only requests that name this machine as their host: "localhost",
    // one of its own addresses (any of 127.0.0.0/8), or its host name (also with
    // ".local"); any other Host is answered 421, before a body is taken. A page
    // of another site whose name was made to resolve here cannot use the server.
    // Off by default.
    bool servesOnlyOwnHostNames() const { return servesOnlyOwnHostNames_; }
    void setServesOnlyOwnHostNames(bool on) { servesOnlyOwnHostNames_ = on; }
    // Whether a Host header value names this machine; localAddress is the
    // address the request came in on. An empty Host (HTTP/1.0) names nothing else.
    static bool isOwnHostName(const std::string& host, const std::string& localAddress);

    // Bonjour: with a type set ("_http._tcp."), start publishes the server in the
    // domain under the name; a failure to publish is logged and the server keeps
    // serving. The handler hears the outcome (published name or error).
    const std::string& type() const { return type_; }
    void setType(const std::string& type) { type_ = type; }
    const std::string& domain() const { return domain_; }
    void setDomain(const std::string& domain) { domain_ = domain; }
    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const ns::Value& txtRecordDictionary() const { return txtRecord_; }
    void setTXTRecordDictionary(const ns::Value& dict);
    // The name the service was published under; "" when not published.
    std::string publishedName() const;
    void setPublishHandler(std::function<void(bool published, const ns::Error& error)> handler) {
        publishHandler_ = std::move(handler);
    }

    // Starts listening; false with the error when the address or port cannot be
    // bound (port taken: POSIX EADDRINUSE), so a caller can try another port.
    bool start(ns::Error* error = nullptr);
    // Tries the ports in order and stays on the first that can be bound; false
    // with the last port's error when none can.
    bool startOnFirstFreePort(const std::vector<std::uint16_t>& ports, ns::Error* error = nullptr);
    // Withdraws the service, closes the listening socket and drops every
    // connection. Always true; stopping a stopped server is harmless.
    bool stop();
    bool isRunning() const;
    std::size_t numberOfHTTPConnections() const;

private:
    friend struct HTTPServerImpl;
    friend class HTTPConnection;
    ConnectionFactory factory_;
    std::string documentRoot_;
    std::string interface_;
    std::uint16_t port_ = 0;
    std::size_t maxHeaderBytes_ = 64 * 1024;
    std::int64_t maxBodyBytes_ = -1;
    unsigned connectionTimeout_ = 60;
    unsigned maxConnections_ = 1000;
    unsigned maxConnectionsPerAddress_ = 0;
    double headerTimeout_ = 0;
    std::int64_t minimumBodyBytes_ = 0;
    double bodyRateWindow_ = 0;
    bool servesOnlyOwnHostNames_ = false;
    std::string type_;
    std::string domain_ = "local.";
    std::string name_;
    ns::Value txtRecord_;
    std::function<void(bool, const ns::Error&)> publishHandler_;
    std::unique_ptr<HTTPServerImpl> impl_;
};

} // namespace net
