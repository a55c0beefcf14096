#pragma once
// The Browser tab of the product: the browser screen with the product's home
// page and user agent from the settings; after a crash of the web engine it
// opens the start page instead of the last page, and it opens the start page
// when the shell asks for the info page.
#include "browser/BPBrowserViewController.h"

class ZQBrowserViewControllerNuvalk : public BPBrowserViewController {
public:
    ZQBrowserViewControllerNuvalk();
    ~ZQBrowserViewControllerNuvalk() override;

    std::optional<std::string> homePage() override;
    std::optional<std::string> userAgentName() override;
    void loadLastPage() override;

private:
    ns::NotificationCenter::Token infoObserver_ = 0;
};
