// OpenStep property lists and strings tables: any text read to a value or a reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/PropertyListCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ns::Value out;
    std::string reason;
    // The first byte picks a property list or a strings table.
    ns::plist::readOpenStep(text, data[0] & 1, out, reason);
    return 0;
}
