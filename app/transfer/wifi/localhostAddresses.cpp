/*
 * Collects IPv4 addresses from the system's interface list, adds the body of one HTTP answer and
 * posts the dictionary as a notification. The steps run in order on the calling thread, which
 * blocks during the fetch and again until the main thread has run the post. A failed step just
 * leaves its entries out, so observers are still notified, if need be with an empty dictionary.
 */
#include "transfer/wifi/localhostAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include "core/ZQServiceHosts.h"
#include "foundation/Notification.h"
#include "foundation/Perform.h"
#include "foundation/URLConnection.h"
#include "foundation/URLRequest.h"

void LasHelper::postNotificationWithObject(const ns::Value& object) {
    ns::NotificationCenter::defaultCenter().post(LocalhostAdressesResolved, object);
}

ns::Value localhostAddresses::interfaceAddresses() {
    ns::Value::Dictionary found;
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return ns::Value(found);
    for (auto* a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr. Flags are not checked, so loopback
        // is listed too.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr);
        // A later address of the same interface replaces an earlier one.
        found[a->ifa_name] = ns::Value(std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
                                       "." + std::to_string(b[3]));
    }
    ::freeifaddrs(list);
    return ns::Value(found);
}

std::string localhostAddresses::publicLookupURL() {
    return ZQServiceHosts::setting(LocalhostAdressesPublicLookupURLKey, kDefaultPublicLookupURL);
}

void localhostAddresses::list() {
    ns::Value addresses = interfaceAddresses();
    // Nothing reads the outside address, but the notice waits for the answer.
    if (auto url = ns::URL::URLWithString(publicLookupURL()); url && !ZQServiceHosts::isPlaceholder(url->absoluteString())) {
        auto request = ns::MutableURLRequest::requestWithURL(url);
        request->setTimeoutInterval(15);
        ns::Ref<ns::URLResponse> response;
        auto body = ns::URLConnection::sendSynchronousRequest(request, &response, nullptr);
        auto http = ns::cast<ns::HTTPURLResponse>(response);
        // The status check keeps an error page's text from being stored as the address.
        if (body && http && http->statusCode() >= 200 && http->statusCode() < 300)
            addresses["www"] = ns::Value(std::string(body->begin(), body->end()));
    }
    ns::performOnMainThread([addresses] { LasHelper::postNotificationWithObject(addresses); }, true);
}
