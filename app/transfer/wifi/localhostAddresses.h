#pragma once
// The device's IPv4 address per network interface, found on a worker thread and
// handed to the main thread as "LocalhostAdressesResolved".
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

inline constexpr const char* LocalhostAdressesResolved = "LocalhostAdressesResolved";
// The user-default key of the public page that answers with the device's
// outside address (its text is kept under "www").
inline constexpr const char* LocalhostAdressesPublicLookupURLKey = "LocalhostAdressesPublicLookupURL";

class LasHelper : public ns::Object {
public:
    // Posts LocalhostAdressesResolved with object; main thread only.
    static void postNotificationWithObject(const ns::Value& object);
};

class localhostAddresses : public ns::Object {
public:
    // Builds the dictionary (interface name -> dotted IPv4 text, plus "www") and
    // posts it on the main thread, waiting until it is delivered. Run it on a worker.
    static void list();
    // The interfaces' addresses only: no fetch, no notification.
    static ns::Value interfaceAddresses();
    static std::string publicLookupURL();
    static constexpr const char* kDefaultPublicLookupURL = "https://api.ipify.org";
};
