#include "transfer/dropbox/DropboxSession.h"

#include "core/ZQServiceHosts.h"
#include "foundation/Singletons.h"
#include "system/Keychain.h"

ns::Ref<DropboxSession> DropboxSession::sharedSession() { return ns::Singleton<DropboxSession>::get(); }

bool DropboxSession::isLinked() const { return accessToken().has_value(); }

bool DropboxSession::linkWithAccessToken(const std::string& token) {
    auto begin = token.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return false;
    auto end = token.find_last_not_of(" \t\r\n");
    return sys::Keychain::defaultKeychain()->setPassword(kKeychainService, kKeychainAccount,
                                                          token.substr(begin, end - begin + 1));
}

void DropboxSession::unlinkAll() { sys::Keychain::defaultKeychain()->deleteAll(kKeychainService); }

std::optional<std::string> DropboxSession::accessToken() const {
    auto token = sys::Keychain::defaultKeychain()->password(kKeychainService, kKeychainAccount);
    if (token && token->empty()) return std::nullopt;
    return token;
}

std::string DropboxSession::apiHostURL() { return ZQServiceHosts::hostURL(DropboxAPIHostURLKey, kDefaultAPIHostURL); }

std::string DropboxSession::contentHostURL() {
    return ZQServiceHosts::hostURL(DropboxContentHostURLKey, kDefaultContentHostURL);
}
