#pragma once
// The product's engine: its tab roots, extension sets, update rule and remote keys.
#include "shell/ZQAppEngine.h"

class ZQAppEngineNuvalk : public ZQAppEngine {
public:
    ns::Ref<ui::ViewController> prepareBrsRootViewController() override;
    ns::Ref<ui::ViewController> prepareDownloadsRootViewController() override;
    ns::Ref<ZQTabBarController> makeTabBarController() override;
    std::set<std::string> supportedVideoExtensions() override;
    std::set<std::string> supportedAudioExtensions() override { return {}; }
    std::set<std::string> supportedOtherExtensions() override;
    void performUpdateFrom(const std::string& previousVersion) override;
    void remoteSettingsDidLoad(const ns::Notification& n) override;
};
