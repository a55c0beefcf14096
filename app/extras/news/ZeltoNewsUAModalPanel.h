#pragma once
// The rounded panel a web news message shows in: a dimmed backdrop with a
// container that pops in with a bounce and shrinks away, holding the rounded
// background, the content view, a close button at the top-left corner and an
// optional action button at the top-right. The delegate may veto closing.
#include <functional>
#include <optional>

#include "uikit/Button.h"
#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/View.h"

class ZeltoNewsUAModalPanel;
class ZeltoNewsUARoundedRectView;

// Every method optional.
class ZeltoNewsUAModalPanelDelegate {
public:
    virtual ~ZeltoNewsUAModalPanelDelegate() = default;
    // Asked before a close-button tap hides the panel; nullopt: not answered.
    virtual std::optional<bool> shouldCloseModalPanel(ZeltoNewsUAModalPanel&) { return std::nullopt; }
    virtual void willShowModalPanel(ZeltoNewsUAModalPanel&) {}
    virtual void didShowModalPanel(ZeltoNewsUAModalPanel&) {}
    virtual void willCloseModalPanel(ZeltoNewsUAModalPanel&) {}
    virtual void didCloseModalPanel(ZeltoNewsUAModalPanel&) {}
    // Answer true when taken (onActionPressed then does not run).
    virtual bool didSelectActionButton(ZeltoNewsUAModalPanel&) { return false; }
};

class ZeltoNewsUAModalPanel : public ui::View {
public:
    using Block = std::function<void(ZeltoNewsUAModalPanel&)>;
    static constexpr double kShowDuration = 0.3, kBounceStep = 0.1, kHideDuration = 0.3;

    explicit ZeltoNewsUAModalPanel(const ui::Rect& frame);
    std::string description() const override;

    void setCornerRadius(ui::Float r);
    void setBorderWidth(ui::Float w);
    void setBorderColor(const ns::Ref<ui::Color>& c);
    void setContentColor(const ns::Ref<ui::Color>& c);
    ui::Float cornerRadius() const { return cornerRadius_; }
    ui::Float borderWidth() const { return borderWidth_; }
    const ns::Ref<ui::Color>& borderColor() const { return borderColor_; }
    const ns::Ref<ui::Color>& contentColor() const { return contentColor_; }

    // Made on first use.
    const ns::Ref<ui::View>& roundedRect();
    const ns::Ref<ui::Button>& closeButton();
    const ns::Ref<ui::Button>& actionButton();
    const ns::Ref<ui::View>& contentView();
    const ns::Ref<ui::View>& contentContainer() const { return contentContainer_; }

    ui::Rect roundedRectFrame() const;
    ui::Rect closeButtonFrame();
    ui::Rect actionButtonFrame();
    ui::Rect contentViewFrame() const;
    void layoutSubviews() override;

    void closePressed();
    void actionPressed();

    // Points in the show animation where subclasses may act; nothing by default.
    virtual void showAnimationStarting() {}
    virtual void showAnimationPart1Finished() {}
    virtual void showAnimationPart2Finished() {}
    virtual void showAnimationPart3Finished() {}
    virtual void showAnimationFinished() {}

    void show();
    void showFromPoint(ui::Point point);
    void hide();
    void hideWithOnComplete(std::function<void(bool)> onComplete);

    ZeltoNewsUAModalPanelDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<ZeltoNewsUAModalPanelDelegate>& d) { delegate_ = d; }
    ui::EdgeInsets margin() const { return margin_; }
    void setMargin(ui::EdgeInsets m) { margin_ = m; setNeedsLayout(); }
    ui::EdgeInsets padding() const { return padding_; }
    void setPadding(ui::EdgeInsets p) { padding_ = p; setNeedsLayout(); }
    bool shouldBounce() const { return shouldBounce_; }
    void setShouldBounce(bool on) { shouldBounce_ = on; }
    ui::Point startEndPoint() const { return startEndPoint_; }
    void setOnClosePressed(Block b) { onClosePressed_ = std::move(b); }
    void setOnActionPressed(Block b) { onActionPressed_ = std::move(b); }
    const Block& onClosePressed() const { return onClosePressed_; }

    // The close button's artwork: 22 points square, drawn for the screen's scale.
    static ns::Ref<ui::Image> closeImage(ui::Float scale);

private:
    void hideAnimated(std::function<void(bool)> then);
    void scaleContainer(ui::Float s);

    ns::Weak<ZeltoNewsUAModalPanelDelegate> delegate_;
    ns::Ref<ui::View> contentContainer_;
    ns::Ref<ui::View> roundedRect_;
    ns::Ref<ui::Button> closeButton_, actionButton_;
    ns::Ref<ui::View> contentView_;
    ui::Point startEndPoint_;
    ui::EdgeInsets margin_{20, 20, 20, 20}, padding_{20, 20, 20, 20};
    ns::Ref<ui::Color> borderColor_ = ui::Color::whiteColor();
    ui::Float borderWidth_ = 1.5, cornerRadius_ = 4;
    ns::Ref<ui::Color> contentColor_ = ui::Color::colorWithRed(0, 0, 0, 0.8);
    bool shouldBounce_ = true;
    Block onClosePressed_, onActionPressed_;
};

// A view filled with a vertical gradient of two colours and rounded corners.
class ZeltoNewsUARoundedRectView : public ui::View {
public:
    explicit ZeltoNewsUARoundedRectView(const ui::Rect& frame = ui::Rect());
    int radius() const { return radius_; }
    void setRadius(int r);
    // Eight components: two RGBA colours.
    void setColors(const float components[8]);
    const float* colorComponents() const { return colorComponents_; }
    void drawRect(const ui::Rect& rect) override;

private:
    int radius_ = 0;
    float colorComponents_[8] = {1, 1, 1, 1, 1, 1, 1, 1};
};
