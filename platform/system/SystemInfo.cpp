#include "system/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>

#include "foundation/Singletons.h"

namespace sys {

namespace {

struct Overrides {
    std::mutex mutex;
    std::map<std::string, std::string> values;
    bool registered = false;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // Device-tree strings end in a NUL.
    while (!line.empty() && (line.back() == '\0' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

} // namespace

std::string SystemInfo::stringForName(const std::string& name) {
    {
        auto& o = overrides();
        std::lock_guard l(o.mutex);
        auto it = o.values.find(name);
        if (it != o.values.end()) return it->second;
    }
    utsname u{};
    bool haveUname = ::uname(&u) == 0;
    if (name == "hw.machine") return haveUname ? u.machine : "";
    if (name == "hw.model") {
        for (const char* p : {"/sys/firmware/devicetree/base/model", "/sys/devices/virtual/dmi/id/product_name"}) {
            std::string s = firstLine(p);
            if (!s.empty()) return s;
        }
        return haveUname ? u.machine : "";
    }
    if (name == "kern.hostname") return haveUname ? u.nodename : "";
    if (name == "kern.ostype") return haveUname ? u.sysname : "";
    if (name == "kern.osrelease") return haveUname ? u.release : "";
    if (name == "kern.version") return haveUname ? u.version : "";
    return "";
}

void SystemInfo::setStringForName(const std::string& name, const std::string& value) {
    auto& o = overrides();
    std::lock_guard l(o.mutex);
    if (!o.registered) {
        o.registered = true;
        ns::Singletons::registerReset([] {
            auto& x = overrides();
            std::lock_guard g(x.mutex);
            x.values.clear();
        });
    }
    if (value.empty()) o.values.erase(name);
    else o.values[name] = value;
}

} // namespace sys
