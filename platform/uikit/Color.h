#pragma once
// Colours: device RGB components (0..1) with alpha, or a pattern image.
#include <string>

#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {

class Image;

class Color : public ns::Object {
public:
    Color(Float red, Float green, Float blue, Float alpha);
    explicit Color(ns::Ref<Image> pattern);

    static ns::Ref<Color> colorWithRed(Float red, Float green, Float blue, Float alpha = 1);
    static ns::Ref<Color> colorWithWhite(Float white, Float alpha = 1);
    static ns::Ref<Color> colorWithHue(Float hue, Float saturation, Float brightness, Float alpha = 1);
    // A colour that paints by tiling the image; its components read as black.
    static ns::Ref<Color> colorWithPatternImage(const ns::Ref<Image>& image);

    static ns::Ref<Color> blackColor();
    static ns::Ref<Color> darkGrayColor();
    static ns::Ref<Color> lightGrayColor();
    static ns::Ref<Color> whiteColor();
    static ns::Ref<Color> grayColor();
    static ns::Ref<Color> redColor();
    static ns::Ref<Color> greenColor();
    static ns::Ref<Color> blueColor();
    static ns::Ref<Color> cyanColor();
    static ns::Ref<Color> yellowColor();
    static ns::Ref<Color> magentaColor();
    static ns::Ref<Color> orangeColor();
    static ns::Ref<Color> purpleColor();
    static ns::Ref<Color> brownColor();
    static ns::Ref<Color> clearColor();
    static ns::Ref<Color> lightTextColor();
    static ns::Ref<Color> darkTextColor();
    static ns::Ref<Color> groupTableViewBackgroundColor();
    static ns::Ref<Color> scrollViewTexturedBackgroundColor();
    static ns::Ref<Color> viewFlipsideBackgroundColor();
    static ns::Ref<Color> underPageBackgroundColor();

    ns::Ref<Color> colorWithAlphaComponent(Float alpha) const;

    // False for pattern colours (the outputs are then left alone).
    bool getRed(Float* red, Float* green, Float* blue, Float* alpha) const;
    bool getWhite(Float* white, Float* alpha) const;
    bool getHue(Float* hue, Float* saturation, Float* brightness, Float* alpha) const;

    Float r() const { return r_; }
    Float g() const { return g_; }
    Float b() const { return b_; }
    Float a() const { return a_; }
    bool isPattern() const { return pattern_ != nullptr; }
    const ns::Ref<Image>& patternImage() const { return pattern_; }

    // Same components (to 1/1000) or the same pattern image.
    bool isEqual(const ns::Ref<Color>& other) const;
    bool isEqual(const Color& other) const;

    // Sets the fill and stroke (set), fill or stroke colour of the current context.
    void set() const;
    void setFill() const;
    void setStroke() const;

    // "UIDeviceRGBColorSpace 1 0 0 1", as the platform prints colours.
    std::string description() const override;

private:
    Float r_ = 0, g_ = 0, b_ = 0, a_ = 1;
    ns::Ref<Image> pattern_;
};

} // namespace ui
