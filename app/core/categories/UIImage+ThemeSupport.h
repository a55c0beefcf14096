#pragma once
// The application's named-image lookup: on system 7 and later an image's "-ios7"
// variant is preferred ("back@2x.png" tries "back-ios7.png", then the name).
// The application's own code loads its images through imageNamed here.
#include <string>
#include <vector>

#include "uikit/Image.h"

class UIImageThemeSupport {
public:
    static ns::Ref<ui::Image> imageNamed(const std::string& name);
    // The platform's own lookup of the name.
    static ns::Ref<ui::Image> imageNamedFromCurrentSkin(const std::string& name);
    // The names tried, in order (the variant first on system 7 and later).
    static std::vector<std::string> candidateNames(const std::string& name);
    // The system 7 variant of a name: extension off, "@2x" off, "-ios7" on, extension back.
    static std::string ios7VariantName(const std::string& name);
    // The system version is 7.0 or more, as found at the first lookup.
    static bool isIOS7();
};
