#include "ShellTestSupport.h"

#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "shell/TrovaneAppDelegate.h"
#include "uikit/Application.h"
#include "uikit/testing/Testing.h"

namespace shelltest {

void launch() {
    ns::Singletons::resetAll();
    // The maker's server and the store lookup are a port nothing listens on.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("http://127.0.0.1:9"), "ZQMakerServerURL");
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("http://127.0.0.1:9/lookup"),
                                                        "ZeltoReleaseNotesLookupURL");
    // A start page that loads: a failing one would raise the load-error alert over every screen.
    if (!ns::UserDefaults::standardUserDefaults()->objectForKey("SETTINGS_BROWSER_HOMEPAGE").isString())
        ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("about:blank"), "SETTINGS_BROWSER_HOMEPAGE");
    auto app = ui::Application::sharedApplication();
    app->setDelegate(std::make_shared<AppDelegateNuvalk>());
    app->launch();
    ui::testing::settle();
}

} // namespace shelltest
