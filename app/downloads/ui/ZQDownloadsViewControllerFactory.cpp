#include "downloads/ui/ZQDownloadsViewControllerFactory.h"

ns::Ref<ZQDownloadsViewController> ZQDownloadsViewControllerFactory::createDownloadsViewController() {
    return ns::make<ZQDownloadsViewController>();
}
