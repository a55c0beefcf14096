#pragma once
#include "downloads/ui/ZQDownloadsViewController.h"

class ZQDownloadsViewControllerFactory {
public:
    // A new Downloads screen as the interface file "BPDownloadsViewController" makes it.
    static ns::Ref<ZQDownloadsViewController> createDownloadsViewController();
};
