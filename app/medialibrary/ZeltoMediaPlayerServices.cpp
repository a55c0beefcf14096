#include "medialibrary/ZeltoMediaPlayerServices.h"

#include "foundation/Singletons.h"

namespace {
// Held as a singleton so that a test's reset forgets it.
struct Holder : ns::Object {
    ns::Ref<ZeltoMediaPlayerServices> services;
};
ns::Ref<Holder> holder() {
    return ns::Singleton<Holder>::get([] { return ns::make<Holder>(); });
}
} // namespace

ns::Ref<ZeltoMediaPlayerServices> ZeltoMediaPlayerServices::installed() { return holder()->services; }

void ZeltoMediaPlayerServices::install(ns::Ref<ZeltoMediaPlayerServices> services) {
    holder()->services = std::move(services);
}
