// Binary property lists: any bytes read to a value or a reason, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/PropertyListCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ns::Value out;
    std::string reason;
    ns::plist::readBinary(data, size, out, reason);
    return 0;
}
