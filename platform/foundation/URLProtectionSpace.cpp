#include "foundation/URLProtectionSpace.h"

#include "foundation/ASCII.h"

namespace ns {

Ref<URLProtectionSpace> URLProtectionSpace::protectionSpaceWithHost(const std::string& host, int port,
                                                                   const std::string& protocol,
                                                                   const std::string& realm,
                                                                   const std::string& authenticationMethod) {
    return make<URLProtectionSpace>(host, port, protocol, realm, authenticationMethod);
}

URLProtectionSpace::URLProtectionSpace(std::string host, int port, std::string protocol, std::string realm,
                                       std::string authenticationMethod)
    : host_(ascii::lowercased(host)), port_(port), protocol_(ascii::lowercased(protocol)), realm_(std::move(realm)),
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
