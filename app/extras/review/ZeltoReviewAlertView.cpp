#include "extras/review/ZeltoReviewAlertView.h"

#include "foundation/Assert.h"
#include "uikit/BezierPath.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Layer.h"
#include "uikit/Screen.h"

namespace {

constexpr ui::Float kIconWidth = 47, kIconHeight = 50;

// A heart, whole for the like icon and split for the dislike icon.
ns::Ref<ui::Image> drawHeart(const ns::Ref<ui::Color>& color, bool broken) {
    ui::beginImageContext({kIconWidth, kIconHeight}, false, 1);
    auto heart = ui::BezierPath::bezierPath();
    const ui::Float cx = kIconWidth / 2, top = 14, bottom = 44;
    heart->moveToPoint({cx, bottom});
    heart->addCurveToPoint({3, 18}, {cx - 12, 36}, {3, 28});
    heart->addCurveToPoint({cx, top}, {3, 4}, {cx - 4, 2});
    heart->addCurveToPoint({kIconWidth - 3, 18}, {cx + 4, 2}, {kIconWidth - 3, 4});
    heart->addCurveToPoint({cx, bottom}, {kIconWidth - 3, 28}, {cx + 12, 36});
    heart->closePath();
    (color ? color : ui::Color::whiteColor())->setFill();
    heart->fill();
    if (broken) {
        auto crack = ui::BezierPath::bezierPath();
        crack->moveToPoint({cx, top});
        crack->addLineToPoint({cx - 4, 24});
        crack->addLineToPoint({cx + 3, 30});
        crack->addLineToPoint({cx - 2, bottom});
        crack->setLineWidth(3);
        crack->strokeWithBlendMode(ui::BlendMode::Clear, 1);
    }
    auto image = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return image;
}

ns::Ref<ui::Color> dimmed(const ns::Ref<ui::Color>& c) { return c->colorWithAlphaComponent(0.5); }

} // namespace

ZeltoReviewAlertView::ZeltoReviewAlertView(const std::string& title, const std::string& message, int buttons)
    : ui::AlertView(title, message, {}, std::nullopt, std::vector<std::string>(std::size_t(buttons), " ")) {}

ns::Ref<ZeltoReviewAlertView> ZeltoReviewAlertView::alertViewWithTitle(
    const std::string& title, const std::string& message, const std::string& likeText,
    const std::optional<std::string>& dislikeText, const std::string& cancelText, ActionBlock actionBlock,
    bool useIOS6LikeIOS7Style, ns::Ref<ui::Color> imagesColor) {
    if (likeText.empty() || cancelText.empty()) ns::assertionFailed(__FILE__, __LINE__, "likeText && cancelText");
    bool dislike = dislikeText && !dislikeText->empty();
    auto alert = ns::make<ZeltoReviewAlertView>(title, message, dislike ? 3 : 2);
    alert->likeText_ = likeText;
    if (dislike) alert->dislikeText_ = dislikeText;
    alert->cancelText_ = cancelText;
    alert->actionBlock_ = std::move(actionBlock);
    alert->useIOS6LikeIOS7Style_ = useIOS6LikeIOS7Style;
    alert->imagesColor_ = std::move(imagesColor);
    alert->setDelegate(ns::Weak<ui::AlertViewDelegate>(alert));
    return alert;
}

ZeltoReviewAlertView::Kind ZeltoReviewAlertView::kindForButtonIndex(int index) const {
    if (dislikeText_) {
        if (index >= 0 && index <= 2) return Kind(index);
    } else {
        if (index == 0) return Like;
        if (index == 1) return Cancel;
    }
    ns::assertionFailed(__FILE__, __LINE__, "unknown button of the rating prompt");
}

ns::Ref<ui::Button> ZeltoReviewAlertView::buttonOfKind(Kind kind) const {
    const auto& buttons = buttonViews();
    for (int i = 0; i < int(buttons.size()); ++i)
        if (kindForButtonIndex(i) == kind) return buttons[std::size_t(i)];
    return nullptr;
}

ns::Ref<ui::Image> ZeltoReviewAlertView::likeImage(const ns::Ref<ui::Color>& color) { return drawHeart(color, false); }
ns::Ref<ui::Image> ZeltoReviewAlertView::dislikeImage(const ns::Ref<ui::Color>& color) { return drawHeart(color, true); }

ns::Ref<ui::Button> ZeltoReviewAlertView::cover(const ns::Ref<ui::Button>& row, const std::string& text, bool bold,
                                                const ns::Ref<ui::Image>& icon) {
    auto b = ns::make<ui::Button>(row->bounds());
    b->setUserInteractionEnabled(false);
    b->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    b->setTitle(text);
    b->titleLabel()->setFont(bold ? ui::Font::boldSystemFontOfSize(16) : ui::Font::systemFontOfSize(16));
    b->setTitleColor(ui::Color::blackColor());
    b->setTitleColor(dimmed(ui::Color::blackColor()), ui::ControlStateHighlighted);
    b->setImage(icon);
    b->imageView()->setContentMode(ui::ViewContentMode::ScaleAspectFit);
    b->setImageEdgeInsets({8, 0, 8, 0});
    row->addSubview(b);
    return b;
}

void ZeltoReviewAlertView::applyIOS7() {
    if (applied7_) return;
    applied7_ = true;
    for (auto& b : buttonViews()) b->setTitle("");
    auto black = ui::Color::blackColor();
    if (auto cancel = buttonOfKind(Cancel)) {
        cancel->setTitle(cancelText_);
        cancel->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
        cancel->setTitleColor(black);
        cancel->setTitleColor(dimmed(black), ui::ControlStateHighlighted);
    }
    if (auto like = buttonOfKind(Like)) likeCover_ = cover(like, likeText_, true, likeImage(black));
    if (dislikeText_)
        if (auto dislike = buttonOfKind(Dislike)) dislikeCover_ = cover(dislike, *dislikeText_, false, dislikeImage(black));
}

void ZeltoReviewAlertView::applyIOS6() {
    auto tint = imagesColor_ ? imagesColor_ : ui::Color::whiteColor();
    auto dress = [&](Kind kind, const std::string& text, const ns::Ref<ui::Image>& icon) {
        auto b = buttonOfKind(kind);
        if (!b) return;
        if (b->titleForState(ui::ControlStateNormal) != text) b->setTitle(text);
        if (icon && !b->imageForState(ui::ControlStateNormal)) {
            b->setImage(icon);
            b->imageView()->setContentMode(ui::ViewContentMode::ScaleAspectFit);
            b->setImageEdgeInsets({8, 0, 8, 0});
        }
    };
    dress(Cancel, cancelText_, nullptr);
    dress(Like, likeText_, likeImage(tint));
    if (dislikeText_) dress(Dislike, *dislikeText_, dislikeImage(tint));
    if (!useIOS6LikeIOS7Style_) return;
    // The flat look of the later systems.
    setBackgroundColor(ui::Color::colorWithWhite(0.867, 1));
    layer()->setCornerRadius(10);
    auto black = ui::Color::blackColor();
    for (auto* l : {titleLabel().get(), messageLabel().get()}) {
        l->setTextColor(black);
        l->setShadowColor(nullptr);
    }
    for (auto& b : buttonViews()) {
        b->setBackgroundImage(nullptr);
        b->setBackgroundImage(nullptr, ui::ControlStateHighlighted);
        b->setTitleShadowColor(nullptr);
        b->setTitleColor(black);
        b->setTitleColor(dimmed(black), ui::ControlStateHighlighted);
    }
    if (auto b = buttonOfKind(Like)) b->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(16));
    if (auto b = buttonOfKind(Dislike)) b->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
    if (auto b = buttonOfKind(Cancel)) b->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
    // Hairlines between the buttons: stacked for three, side by side for two.
    auto screen = ui::Screen::mainScreen();
    ui::Float px = 1 / (screen && screen->scale() > 0 ? screen->scale() : 1);
    const auto& buttons = buttonViews();
    ns::Ref<ui::View>* seps[] = {&sep0_, &sep1_, &sep2_};
    for (std::size_t i = 0; i < buttons.size() && i < 3; ++i) {
        auto& sep = *seps[i];
        if (!sep) {
            sep = ns::make<ui::View>();
            sep->setBackgroundColor(ui::Color::lightGrayColor());
            addSubview(sep);
        }
        ui::Rect f = buttons[i]->frame();
        if (buttons.size() == 2 && i == 1) sep->setFrame(ui::Rect(f.minX() - px, f.minY(), px, f.size.height));
        else sep->setFrame(ui::Rect(0, f.minY() - px, bounds().size.width, px));
    }
}

void ZeltoReviewAlertView::layoutSubviews() {
    ui::AlertView::layoutSubviews();
    if (ui::Device::currentDevice()->systemVersionNumber() < 7.0) applyIOS6();
}

void ZeltoReviewAlertView::willPresentAlertView(ui::AlertView&) {
    if (ui::Device::currentDevice()->systemVersionNumber() >= 7.0) applyIOS7();
}

void ZeltoReviewAlertView::didDismissWithButtonIndex(ui::AlertView&, int index) {
    auto keep = self<ZeltoReviewAlertView>();
    // The system's cancel (the application left the screen) is no button: it
    // counts as Later, so the prompt is forgotten and comes again.
    bool button = index >= 0 && index < numberOfButtons();
    if (auto block = std::move(actionBlock_)) block(button ? kindForButtonIndex(index) : Cancel);
}
