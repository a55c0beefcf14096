#include "core/categories/UITableViewCell+Nib.h"

#include <map>
#include <mutex>

#include "foundation/Log.h"

namespace {
struct NibRegistry {
    std::mutex mutex;
    std::map<std::string, UITableViewCellNib::Factory> factories;
};
NibRegistry& registry() {
    static NibRegistry r;
    return r;
}
} // namespace

void UITableViewCellNib::registerNib(const std::string& nibName, Factory factory) {
    std::lock_guard l(registry().mutex);
    registry().factories[nibName] = std::move(factory);
}

bool UITableViewCellNib::hasNib(const std::string& nibName) {
    std::lock_guard l(registry().mutex);
    return registry().factories.count(nibName) != 0;
}

std::vector<ns::Ref<ns::Object>> UITableViewCellNib::load(const std::string& nibName, const ns::Ref<ns::Bundle>&) {
    Factory f;
    {
        std::lock_guard l(registry().mutex);
        auto it = registry().factories.find(nibName);
        if (it != registry().factories.end()) f = it->second;
    }
    if (!f) {
        ns::log("Could not load the interface file \"{}\"", nibName);
        return {};
    }
    return f();
}
