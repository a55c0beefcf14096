// JSON: any bytes parse to a value or an error; what parses writes back.
#include <cstddef>
#include <cstdint>

#include "foundation/JSON.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ns::Error error;
    ns::Value v = ns::JSON::parse(ns::Bytes(data, data + size), &error, size ? data[0] : 0);
    if (!v.isNull()) ns::JSON::write(v, size > 1 && (data[1] & 1), nullptr);
    return 0;
}
