#include "core/ZQServiceHosts.h"

#include <cstdlib>

#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"

std::string ZQServiceHosts::setting(const char* key, const char* builtIn) {
    std::string value = ns::UserDefaults::standardUserDefaults()->stringForKey(key);
    if (value.empty()) {
        const char* env = std::getenv(key);
        if (env) value = env;
    }
    if (value.empty()) value = ns::Bundle::mainBundle()->objectForInfoDictionaryKey(key).asString();
    return value.empty() ? builtIn : value;
}

std::string ZQServiceHosts::hostURL(const char* key, const char* builtIn) {
    std::string url = setting(key, builtIn);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string ZQServiceHosts::makerServerURL() { return hostURL(ZQMakerServerURLKey, kDefaultMakerServerURL); }

std::string ZQServiceHosts::makerServerURL(const std::string& path) { return makerServerURL() + path; }
