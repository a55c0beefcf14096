#include "files/ZQFilesServices.h"

#include "foundation/Singletons.h"

ns::Ref<ZQFilesServices> ZQFilesServices::shared() { return ns::Singleton<ZQFilesServices>::get(); }

void ZQFilesServices::setShared(ns::Ref<ZQFilesServices> services) {
    ns::Singleton<ZQFilesServices>::set(services ? std::move(services) : ns::make<ZQFilesServices>());
}
