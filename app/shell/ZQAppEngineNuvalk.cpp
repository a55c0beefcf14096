#include "shell/ZQAppEngineNuvalk.h"

#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "foundation/UserDefaults.h"
#include "shell/ZQModuleServices.h"
#include "shell/ZQTabBarController.h"

ns::Ref<ui::ViewController> ZQAppEngineNuvalk::prepareBrsRootViewController() {
    return ZQModuleServices::shared()->browserRootViewController();
}

ns::Ref<ui::ViewController> ZQAppEngineNuvalk::prepareDownloadsRootViewController() {
    return ZQModuleServices::shared()->downloadsRootViewController();
}

ns::Ref<ZQTabBarController> ZQAppEngineNuvalk::makeTabBarController() { return ns::make<ZQTabBarNuvalk>(); }

std::set<std::string> ZQAppEngineNuvalk::supportedVideoExtensions() {
    return {"mp4", "m4v", "mov", "3gp", "3g2", "flv", "mkv", "f4v", "mpv", "avi", "divx", "wmv", "dv", "gxf",
            "mpeg", "mpg", "mpeg4", "m2p", "m2v", "mt2s", "m2ts", "mts", "mxf", "ogm", "ogv", "vob", "webm", "rm"};
}

std::set<std::string> ZQAppEngineNuvalk::supportedOtherExtensions() {
    return {"zip", "gzip", "rar", "tar", "cbr", "cbz", "toc"};
}

void ZQAppEngineNuvalk::performUpdateFrom(const std::string& previousVersion) {
    ZQAppEngine::performUpdateFrom(previousVersion);
    double v = BPUtils::versionToDouble(previousVersion);
    if (v > 0 && v < 1.2) {
        auto settings = MDSettings::instance();
        settings->setPlayVideoInBackground(1);
        settings->save();
    }
}
