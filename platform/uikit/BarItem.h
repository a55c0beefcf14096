#pragma once
// What bar button items and tab bar items share: title, image, enabled state, tag.
#include <functional>
#include <string>

#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {

class Image;

class BarItem : public ns::Object {
public:
    const std::string& title() const { return title_; }
    virtual void setTitle(std::string t) {
        title_ = std::move(t);
        changed();
    }
    const ns::Ref<Image>& image() const { return image_; }
    virtual void setImage(const ns::Ref<Image>& i) {
        image_ = i;
        changed();
    }
    const ns::Ref<Image>& landscapeImagePhone() const { return landscapeImage_; }
    void setLandscapeImagePhone(const ns::Ref<Image>& i) { landscapeImage_ = i; }
    EdgeInsets imageInsets() const { return imageInsets_; }
    void setImageInsets(EdgeInsets i) { imageInsets_ = i; }
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool on) {
        enabled_ = on;
        changed();
    }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string s) { accessibilityLabel_ = std::move(s); }

    // The bar showing the item redraws it when it changes.
    void setChangeHandler(std::function<void()> h) { onChange_ = std::move(h); }

protected:
    void changed() {
        if (onChange_) onChange_();
    }

private:
    std::string title_;
    ns::Ref<Image> image_, landscapeImage_;
    EdgeInsets imageInsets_;
    bool enabled_ = true;
    int tag_ = 0;
    std::string accessibilityLabel_;
    std::function<void()> onChange_;
};

} // namespace ui
