#include "foundation/Object.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/Value.h"

namespace ns {

std::string demangle(const char* mangled) {
    int status = 0;
    char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string r = (status == 0 && out) ? out : mangled;
    std::free(out);
    return r;
}

std::string Object::className() const { return demangle(typeid(*this).name()); }

std::string Object::description() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + buf + ">";
}

bool Object::kvcGet(const std::string&, Value&) const { return false; }
bool Object::kvcSet(const std::string&, const Value&) { return false; }

} // namespace ns
