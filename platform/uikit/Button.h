#pragma once
// A button: per-state titles, title colours, images and background images, a
// title label and an image view laid out in the content rectangle with insets.
#include <map>
#include <string>

#include "uikit/Control.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"

namespace ui {

enum class ButtonType { Custom = 0, RoundedRect = 1, System = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4,
                        ContactAdd = 5 };

class Button : public Control {
public:
    explicit Button(const Rect& frame = Rect(), ButtonType type = ButtonType::Custom);

    static ns::Ref<Button> buttonWithType(ButtonType type);

    ButtonType buttonType() const { return type_; }

    // Per state; a state without its own value uses the normal one.
    void setTitle(const std::string& title, unsigned state = ControlStateNormal);
    std::string titleForState(unsigned state) const;
    void setTitleColor(const ns::Ref<Color>& color, unsigned state = ControlStateNormal);
    ns::Ref<Color> titleColorForState(unsigned state) const;
    void setTitleShadowColor(const ns::Ref<Color>& color, unsigned state = ControlStateNormal);
    ns::Ref<Color> titleShadowColorForState(unsigned state) const;
    void setImage(const ns::Ref<Image>& image, unsigned state = ControlStateNormal);
    ns::Ref<Image> imageForState(unsigned state) const;
    void setBackgroundImage(const ns::Ref<Image>& image, unsigned state = ControlStateNormal);
    ns::Ref<Image> backgroundImageForState(unsigned state) const;

    std::string currentTitle() const { return titleForState(state()); }
    ns::Ref<Color> currentTitleColor() const { return titleColorForState(state()); }
    ns::Ref<Image> currentImage() const { return imageForState(state()); }
    ns::Ref<Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

    const ns::Ref<Label>& titleLabel() const { return titleLabel_; }
    const ns::Ref<ImageView>& imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets i) {
        contentInsets_ = i;
        setNeedsLayout();
    }
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets i) {
        titleInsets_ = i;
        setNeedsLayout();
    }
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets i) {
        imageInsets_ = i;
        setNeedsLayout();
    }
    bool adjustsImageWhenHighlighted() const { return adjustsHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool on) { adjustsHighlighted_ = on; }
    bool adjustsImageWhenDisabled() const { return adjustsDisabled_; }
    void setAdjustsImageWhenDisabled(bool on) { adjustsDisabled_ = on; }
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool on) { showsTouch_ = on; }
    bool reversesTitleShadowWhenHighlighted() const { return reversesShadow_; }
    void setReversesTitleShadowWhenHighlighted(bool on) { reversesShadow_ = on; }

    virtual Rect backgroundRectForBounds(const Rect& bounds) const { return bounds; }
    virtual Rect contentRectForBounds(const Rect& bounds) const;
    virtual Rect titleRectForContentRect(const Rect& contentRect) const;
    virtual Rect imageRectForContentRect(const Rect& contentRect) const;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;
    std::string description() const override;

protected:
    void stateChanged() override;

private:
    template <class T> static T lookup(const std::map<unsigned, T>& m, unsigned state);
    Size titleSize() const;
    Size imageSize() const;
    void refresh();

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, ns::Ref<Color>> titleColors_, shadowColors_;
    std::map<unsigned, ns::Ref<Image>> images_, backgrounds_;
    ns::Ref<Label> titleLabel_;
    ns::Ref<ImageView> imageView_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool adjustsHighlighted_ = true, adjustsDisabled_ = true, showsTouch_ = false, reversesShadow_ = false;
};

} // namespace ui
