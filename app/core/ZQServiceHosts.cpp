#include "core/ZQServiceHosts.h"

#include <atomic>
#include <cstdlib>

#include "foundation/ASCII.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/URL.h"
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

bool ZQServiceHosts::isPlaceholder(const std::string& url) {
    auto parsed = ns::URL::URLWithString(url);
    if (!parsed) return false;
    std::string host = ns::ascii::lowercased(parsed->host());
    while (!host.empty() && host.back() == '.') host.pop_back();
    const std::string suffix = ".example";
    return host == "example" ||
           (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0);
}

void ZQServiceHosts::noteMakerServerNotConfigured() {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    ns::log("The maker's server is not configured (setting {}): remote settings and news are not loaded",
            ZQMakerServerURLKey);
}
