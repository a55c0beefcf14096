#pragma once
// Where a server asks for credentials (the platform's NSURLProtectionSpace): host,
// port, protocol, realm and authentication method.
#include <string>

#include "foundation/Object.h"

namespace ns {

inline constexpr const char* URLProtectionSpaceHTTP = "http";
inline constexpr const char* URLProtectionSpaceHTTPS = "https";
inline constexpr const char* URLProtectionSpaceFTP = "ftp";

inline constexpr const char* URLAuthenticationMethodDefault = "NSURLAuthenticationMethodDefault";
inline constexpr const char* URLAuthenticationMethodHTTPBasic = "NSURLAuthenticationMethodHTTPBasic";
inline constexpr const char* URLAuthenticationMethodHTTPDigest = "NSURLAuthenticationMethodHTTPDigest";
inline constexpr const char* URLAuthenticationMethodHTMLForm = "NSURLAuthenticationMethodHTMLForm";
inline constexpr const char* URLAuthenticationMethodNTLM = "NSURLAuthenticationMethodNTLM";
inline constexpr const char* URLAuthenticationMethodNegotiate = "NSURLAuthenticationMethodNegotiate";
inline constexpr const char* URLAuthenticationMethodClientCertificate = "NSURLAuthenticationMethodClientCertificate";
inline constexpr const char* URLAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";

class URLProtectionSpace : public Object {
public:
    static Ref<URLProtectionSpace> protectionSpaceWithHost(const std::string& host, int port,
                                                           const std::string& protocol, const std::string& realm,
                                                           const std::string& authenticationMethod);
    // The host and protocol are kept in lower case; an empty method is the default one.
    URLProtectionSpace(std::string host, int port, std::string protocol, std::string realm,
                       std::string authenticationMethod);

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const std::string& protocol() const { return protocol_; }
    const std::string& realm() const { return realm_; }
    const std::string& authenticationMethod() const { return method_; }
    bool isProxy() const { return false; }
    // True over HTTPS and for digest-style methods that never send the password.
    bool receivesCredentialSecurely() const;

    // Default and HTTP Basic count as one method, as the platform treats them.
    bool isEqual(const URLProtectionSpace& other) const { return key() == other.key(); }
    // The identity above as one string (for maps).
    std::string key() const;
    std::string description() const override;

private:
    std::string host_;
    int port_;
    std::string protocol_;
    std::string realm_;
    std::string method_;
};

} // namespace ns
