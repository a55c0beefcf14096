#include "foundation/URLProtectionSpace.h"

namespace ns {
namespace {
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}
} // namespace

Ref<URLProtectionSpace> URLProtectionSpace::protectionSpaceWithHost(const std::string& host, int port,
                                                                   const std::string& protocol,
                                                                   const std::string& realm,
                                                                   const std::string& authenticationMethod) {
    return make<URLProtectionSpace>(host, port, protocol, realm, authenticationMethod);
}

URLProtectionSpace::URLProtectionSpace(std::string host, int port, std::string protocol, std::string realm,
                                       std::string authenticationMethod)
    : host_(lower(std::move(host))), port_(port), protocol_(lower(std::move(protocol))), realm_(std::move(realm)),
      method_(authenticationMethod.empty() ? URLAuthenticationMethodDefault : std::move(authenticationMethod)) {}

bool URLProtectionSpace::receivesCredentialSecurely() const {
    return protocol_ == URLProtectionSpaceHTTPS || method_ == URLAuthenticationMethodHTTPDigest ||
           method_ == URLAuthenticationMethodNTLM || method_ == URLAuthenticationMethodNegotiate;
}

std::string URLProtectionSpace::key() const {
    std::string method = method_ == URLAuthenticationMethodHTTPBasic ? URLAuthenticationMethodDefault : method_;
    return protocol_ + "://" + host_ + ":" + std::to_string(port_) + "\n" + realm_ + "\n" + method;
}

std::string URLProtectionSpace::description() const {
    return "<" + className() + " " + protocol_ + "://" + host_ + ":" + std::to_string(port_) + " realm=" + realm_ +
           " method=" + method_ + ">";
}

} // namespace ns
