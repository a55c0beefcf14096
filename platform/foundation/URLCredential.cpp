#include "foundation/URLCredential.h"

namespace ns {

Ref<URLCredential> URLCredential::credentialWithUser(const std::string& user, const std::string& password,
                                                     URLCredentialPersistence persistence) {
    return make<URLCredential>(user, password, persistence);
}

URLCredential::URLCredential(std::string user, std::string password, URLCredentialPersistence persistence)
    : user_(std::move(user)), password_(std::move(password)), persistence_(persistence) {}

std::string URLCredential::description() const {
    return "<" + className() + " user=" + user_ + " persistence=" + std::to_string(int(persistence_)) + ">";
}

} // namespace ns
