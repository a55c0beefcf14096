// Keyed archives: any bytes decode to a value or an error, with the classes the
// application registers for its stores.
#include <cstddef>
#include <cstdint>

#include "bookmarks/PasswordManager.h"
#include "foundation/KeyedUnarchiver.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    static bool registered = (PasswordManager::registerClasses(), true);
    (void)registered;
    ns::Error error;
    ns::KeyedUnarchiver::unarchiveObject(ns::Bytes(data, data + size), &error);
    return 0;
}
