#include "transfer/wifi/HTTPServer.h"

#include <mutex>

#include "foundation/Singletons.h"
#include "transfer/wifi/MyHTTPConnection.h"

namespace {

std::mutex& linkHostLock() {
    static std::mutex m;
    return m;
}

std::string& linkHost() {
    static std::string host;
    return host;
}

} // namespace

std::string HTTPServerLinkHost() {
    std::lock_guard l(linkHostLock());
    return linkHost();
}

void setHTTPServerLinkHost(const std::string& host) {
    std::lock_guard l(linkHostLock());
    linkHost() = host;
}

HTTPServer::HTTPServer() : socket_(ns::make<net::HTTPServer>()) {
    // Any device on the network can connect: a browser opens a handful of
    // connections, so one address gets a few dozen and a head must come in time.
    socket_->setMaxConnectionsPerAddress(kMaxConnectionsPerAddress);
    socket_->setHeaderTimeout(kHeaderTimeout);
    socket_->setMinimumBodyRate(kMinimumBodyBytes, kBodyRateWindow);
    // A page of another site whose name was pointed here (DNS rebinding) gets nothing.
    socket_->setServesOnlyOwnHostNames(true);
    // The factory runs inside the socket's callbacks, which only come while this
    // server is alive (the socket dies with it); the connection keeps a weak link.
    socket_->setConnectionFactory([this]() -> ns::Ref<net::HTTPConnection> {
        auto strong = std::static_pointer_cast<HTTPServer>(weak_from_this().lock());
        if (factory_ && strong) {
            if (auto conn = factory_(strong)) return conn;
        }
        return ns::make<net::HTTPConnection>();
    });
}

HTTPServer::~HTTPServer() { stop(); }

ns::Ref<HTTPServer> HTTPServer::instance() { return ns::Singleton<HTTPServer>::get(); }

void HTTPServer::destroy() { ns::Singleton<HTTPServer>::set(nullptr); }

void HTTPServer::setDocumentRoot(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    socket_->setDocumentRoot(p);
}

void HTTPServer::setTXTRecordDictionary(const ns::Value& dict) {
    if (dict == socket_->txtRecordDictionary()) return;
    socket_->setTXTRecordDictionary(dict);
}

bool HTTPServer::start(ns::Error* error) {
    if (isRun_ && socket_->isRunning()) return true;
    // Uploads a killed run left half written would stay hidden in the folder for good.
    MyHTTPConnection::removeLeftoverUploads(documentRoot());
    isRun_ = socket_->start(error);
    return isRun_;
}

bool HTTPServer::stop() {
    socket_->stop();
    isRun_ = false;
    return true;
}
