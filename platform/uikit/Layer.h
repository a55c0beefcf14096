#pragma once
// The view's layer: the drawing properties a view keeps besides its own (corner
// radius, border, shadow, masking, contents) as plain values, and the keys of the
// animations added to it.
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {

class Color;
class GradientLayer;
class View;

class Layer : public ns::Object {
public:
    Layer() = default;

    Float cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(Float r) { cornerRadius_ = r; }
    Float borderWidth() const { return borderWidth_; }
    void setBorderWidth(Float w) { borderWidth_ = w; }
    const ns::Ref<Color>& borderColor() const { return borderColor_; }
    void setBorderColor(const ns::Ref<Color>& c) { borderColor_ = c; }
    const ns::Ref<Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(const ns::Ref<Color>& c) { shadowColor_ = c; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; }
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float o) { shadowOpacity_ = o; }
    Float shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(Float r) { shadowRadius_ = r; }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool on) { masksToBounds_ = on; }
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool on) { shouldRasterize_ = on; }
    Float rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(Float s) { rasterizationScale_ = s; }
    Float zPosition() const { return zPosition_; }
    void setZPosition(Float z) { zPosition_ = z; }
    Point anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(Point p) { anchorPoint_ = p; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    // What the layer shows instead of drawing (an image, usually); null clears it.
    const ns::Ref<ns::Object>& contents() const { return contents_; }
    void setContents(const ns::Ref<ns::Object>& c) { contents_ = c; }

    // A gradient whose alpha masks what the view draws (its subviews too); null for none.
    const ns::Ref<GradientLayer>& mask() const { return mask_; }
    void setMask(const ns::Ref<GradientLayer>& m) { mask_ = m; }

    View* delegate() const { return view_; }

    // Animations end at once; the layer keeps their keys until they are removed.
    void addAnimation(const ns::Ref<ns::Object>& animation, const std::string& key);
    ns::Ref<ns::Object> animationForKey(const std::string& key) const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations() { animations_.clear(); }
    std::vector<std::string> animationKeys() const;

private:
    friend class View;
    View* view_ = nullptr;
    Float cornerRadius_ = 0, borderWidth_ = 0, shadowRadius_ = 3, rasterizationScale_ = 1, zPosition_ = 0;
    ns::Ref<Color> borderColor_, shadowColor_;
    Size shadowOffset_{0, -3};
    float shadowOpacity_ = 0;
    bool masksToBounds_ = false;
    bool shouldRasterize_ = false;
    Point anchorPoint_{0.5, 0.5};
    std::string name_;
    ns::Ref<ns::Object> contents_;
    ns::Ref<GradientLayer> mask_;
    std::vector<std::pair<std::string, ns::Ref<ns::Object>>> animations_;
};

} // namespace ui
