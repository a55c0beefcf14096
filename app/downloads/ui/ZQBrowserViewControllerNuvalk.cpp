#include "downloads/ui/ZQBrowserViewControllerNuvalk.h"

#include "core/ZQAppNotifications.h"
#include "core/settings/MDSettings.h"
#include "foundation/Localized.h"
#include "foundation/UserDefaults.h"
#include "core/widgets/RIButtonItem.h"
#include "core/widgets/UIAlertView+Blocks.h"

namespace {
constexpr const char* kWebCoreCrashed = "WEBCORE_CRASHED";
} // namespace

ZQBrowserViewControllerNuvalk::ZQBrowserViewControllerNuvalk() : BPBrowserViewController("BPBrowserViewController") {
    infoObserver_ = ns::NotificationCenter::defaultCenter().addObserver(loadHomePageFromInfo, ns::Value(), [this](const ns::Notification&) {
        auto weak = ns::Weak<ZQBrowserViewControllerNuvalk>(self<ZQBrowserViewControllerNuvalk>());
        auto ok = RIButtonItem::itemWithLabel(ns::localized("OK", "BPBrowser"));
        ok->setAction([weak] {
            if (auto me = weak.lock()) me->loadDefaultPage();
        });
        auto alert = UIAlertViewBlocks::initWithTitle("", ns::localized("Do you want to open Info Page in Browser?", "BPBrowser"),
                                                      RIButtonItem::itemWithLabel(ns::localized("Cancel", "BPBrowser")), {ok});
        alert->show();
    });
}

ZQBrowserViewControllerNuvalk::~ZQBrowserViewControllerNuvalk() {
    ns::NotificationCenter::defaultCenter().removeObserver(infoObserver_);
}

std::optional<std::string> ZQBrowserViewControllerNuvalk::homePage() { return MDSettings::instance()->homePage(); }

std::optional<std::string> ZQBrowserViewControllerNuvalk::userAgentName() { return MDSettings::instance()->userAgent(); }

void ZQBrowserViewControllerNuvalk::loadLastPage() {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    if (defaults->integerForKey(kWebCoreCrashed) == 1) {
        defaults->removeObjectForKey(kWebCoreCrashed);
        loadDefaultPage();
        return;
    }
    BPBrowserViewController::loadLastPage();
}
