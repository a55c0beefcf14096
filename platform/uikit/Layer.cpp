#include "uikit/Layer.h"

namespace ui {

void Layer::addAnimation(const ns::Ref<ns::Object>& animation, const std::string& key) {
    if (!key.empty()) removeAnimationForKey(key);
    animations_.emplace_back(key, animation);
}

ns::Ref<ns::Object> Layer::animationForKey(const std::string& key) const {
    for (const auto& [k, a] : animations_)
        if (k == key) return a;
    return nullptr;
}

void Layer::removeAnimationForKey(const std::string& key) {
    std::erase_if(animations_, [&](const auto& e) { return e.first == key; });
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, a] : animations_)
        if (!k.empty()) keys.push_back(k);
    return keys;
}

} // namespace ui
