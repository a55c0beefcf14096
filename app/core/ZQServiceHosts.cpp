#include "core/ZQServiceHosts.h"

#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"

std::string ZQServiceHosts::makerServerURL() {
    std::string url = ns::UserDefaults::standardUserDefaults()->stringForKey(ZQMakerServerURLKey);
    if (url.empty()) url = ns::Bundle::mainBundle()->objectForInfoDictionaryKey(ZQMakerServerURLKey).asString();
    if (url.empty()) url = kDefaultMakerServerURL;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string ZQServiceHosts::makerServerURL(const std::string& path) { return makerServerURL() + path; }
