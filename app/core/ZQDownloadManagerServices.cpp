#include "core/ZQDownloadManagerServices.h"

#include "foundation/Singletons.h"

ns::Ref<ZQDownloadManagerServices> ZQDownloadManagerServices::shared() {
    return ns::Singleton<ZQDownloadManagerServices>::get();
}

void ZQDownloadManagerServices::setShared(ns::Ref<ZQDownloadManagerServices> services) {
    ns::Singleton<ZQDownloadManagerServices>::set(services ? std::move(services) : ns::make<ZQDownloadManagerServices>());
}
