#pragma once
// The Browser tab of the product: the product's downloading browser with the
// file types it downloads (video, image, archive) and intercepts (video, archive).
#include "downloads/ui/ZQBrowserViewController.h"

class ZQBrowserViewControllerNuvalk : public ZQBrowserViewController {
public:
    ZQBrowserViewControllerNuvalk() : ZQBrowserViewController("BPBrowserViewController") {}

    bool canDownloadFile(const std::optional<std::string>& fileName) override;
    bool canInterceptDirectLinkFileName(const std::optional<std::string>& fileName) override;
};
