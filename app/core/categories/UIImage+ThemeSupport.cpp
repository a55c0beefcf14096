#include "core/categories/UIImage+ThemeSupport.h"

#include "foundation/Singletons.h"
#include "uikit/Device.h"

namespace {
struct ThemeFlag {
    bool ios7 = ui::Device::currentDevice()->systemVersionNumber() >= 7.0;
};
} // namespace

bool UIImageThemeSupport::isIOS7() { return ns::Singleton<ThemeFlag>::get()->ios7; }

std::string UIImageThemeSupport::ios7VariantName(const std::string& name) {
    std::string stem = name, ext;
    auto slash = name.rfind('/');
    auto dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < name.size()) {
        stem = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) stem.resize(stem.size() - 3);
    stem += "-ios7";
    return ext.empty() ? stem : stem + "." + ext;
}

std::vector<std::string> UIImageThemeSupport::candidateNames(const std::string& name) {
    if (name.empty()) return {};
    if (!isIOS7()) return {name};
    return {ios7VariantName(name), name};
}

ns::Ref<ui::Image> UIImageThemeSupport::imageNamedFromCurrentSkin(const std::string& name) {
    return ui::Image::imageNamed(name);
}

ns::Ref<ui::Image> UIImageThemeSupport::imageNamed(const std::string& name) {
    for (auto& n : candidateNames(name))
        if (auto image = imageNamedFromCurrentSkin(n)) return image;
    return nullptr;
}
