// Predicate formats: any text parses or gives a formatting error; what parses
// evaluates and prints back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/Predicate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string format(reinterpret_cast<const char*>(data), size);
    static const std::vector<ns::Value> args = {"name", 3, ns::Value::array({1, "a"}), 2.5, ns::Value()};
    ns::Error error;
    auto p = ns::Predicate::predicateWithFormat(format, args, &error);
    if (!p) return 0;
    static const ns::Value object = ns::Value::dict({{"name", "Alpha"}, {"count", 3}, {"tags", ns::Value::array({"a", "b"})}});
    p->evaluateWithObject(object, {{"v", 1}});
    p->predicateFormat();
    return 0;
}
