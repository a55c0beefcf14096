#include "uikit/AlertView.h"

#include <algorithm>
#include <cmath>

#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "uikit/Color.h"
#include "uikit/Layer.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Keyboard.h"
#include "uikit/OverlayWindow.h"
#include "uikit/SystemLook.h"

namespace ui {

namespace {
struct AlertList {
    std::vector<ns::Ref<AlertView>> visible;
};
AlertList& alerts() { return *ns::Singleton<AlertList>::get(); }
constexpr Float kWidth = 284, kButtonHeight = 43, kPad = 12;
} // namespace

AlertView::AlertView(std::string title, std::string message, const ns::Weak<AlertViewDelegate>& delegate,
                     std::optional<std::string> cancel, std::vector<std::string> others)
    : View(Rect(0, 0, kWidth, 120)), title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    setBackgroundColor(Color::colorWithWhite(0.97, 1));
    layer()->setCornerRadius(7);
    titleLabel_ = ns::make<Label>();
    titleLabel_->setFont(Font::boldSystemFontOfSize(17));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setText(title_);
    messageLabel_ = ns::make<Label>();
    messageLabel_->setFont(Font::systemFontOfSize(15));
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setText(message_);
    if (!SystemLook::isFlat()) {
        // The older alert: a dark blue translucent panel with white text.
        setBackgroundColor(Color::colorWithRed(0.05, 0.13, 0.36, 0.9));
        layer()->setCornerRadius(10);
        layer()->setBorderWidth(2);
        layer()->setBorderColor(Color::colorWithWhite(0.9, 1));
        titleLabel_->setTextColor(Color::whiteColor());
        messageLabel_->setTextColor(Color::whiteColor());
    }
    addSubview(titleLabel_);
    addSubview(messageLabel_);
    if (cancel) cancelIndex_ = addButtonWithTitle(*cancel);
    for (auto& o : others) addButtonWithTitle(o);
}

AlertView::~AlertView() = default;

void AlertView::setTitle(std::string t) {
    title_ = std::move(t);
    titleLabel_->setText(title_);
    setNeedsLayout();
}

void AlertView::setMessage(std::string m) {
    message_ = std::move(m);
    messageLabel_->setText(message_);
    setNeedsLayout();
}

int AlertView::addButtonWithTitle(const std::string& title) {
    int index = int(buttons_.size());
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setTitle(title);
    if (SystemLook::isFlat()) {
        b->setTitleColor(Color::colorWithRed(0, 122.0 / 255, 1, 1));
    } else {
        b->setTitleColor(Color::whiteColor());
        b->titleLabel()->setFont(Font::boldSystemFontOfSize(17));
    }
    b->setTitleColor(Color::colorWithWhite(0.6, 1), ControlStateDisabled);
    b->addTarget(nullptr, [this, index](ns::Object*) { tapButtonAtIndex(index); }, ControlEventTouchUpInside);
    buttons_.push_back(b);
    addSubview(b);
    setNeedsLayout();
    return index;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= int(buttons_.size())) return "";
    return buttons_[std::size_t(index)]->titleForState(ControlStateNormal);
}

int AlertView::firstOtherButtonIndex() const {
    for (int i = 0; i < int(buttons_.size()); ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

void AlertView::setAlertViewStyle(AlertViewStyle s) {
    style_ = s;
    for (auto& f : fields_) f->removeFromSuperview();
    fields_.clear();
    auto make = [&](const std::string& placeholder, bool secure) {
        auto f = ns::make<TextField>(Rect(0, 0, kWidth - 2 * kPad, 29));
        f->setBorderStyle(TextBorderStyle::Line);
        f->setPlaceholder(placeholder);
        f->setSecureTextEntry(secure);
        f->setBackgroundColor(Color::whiteColor());
        f->addTarget(nullptr, [this](ns::Object*) { updateFirstOtherButton(); }, ControlEventEditingChanged);
        fields_.push_back(f);
        addSubview(f);
    };
    switch (s) {
    case AlertViewStyle::Default: break;
    case AlertViewStyle::SecureTextInput: make("", true); break;
    case AlertViewStyle::PlainTextInput: make("", false); break;
    case AlertViewStyle::LoginAndPasswordInput:
        make("Login", false);
        make("Password", true);
        break;
    }
    setNeedsLayout();
}

ns::Ref<TextField> AlertView::textFieldAtIndex(int index) const {
    if (index < 0 || index >= int(fields_.size())) return nullptr;
    return fields_[std::size_t(index)];
}

void AlertView::updateFirstOtherButton() {
    int i = firstOtherButtonIndex();
    if (i < 0) return;
    bool on = true;
    if (auto d = delegate_.lock()) on = d->alertViewShouldEnableFirstOtherButton(*this);
    buttons_[std::size_t(i)]->setEnabled(on);
}

std::vector<ns::Ref<AlertView>> AlertView::visibleAlerts() { return alerts().visible; }

ns::Ref<AlertView> AlertView::topAlert() {
    auto& v = alerts().visible;
    return v.empty() ? nullptr : v.back();
}

void AlertView::show() {
    if (visible_) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = delegate_.lock()) d->willPresentAlertView(*this);
    visible_ = true;
    alerts().visible.push_back(self);
    auto overlay = OverlayWindow::shared();
    overlay->present(self);
    layoutSubviews();
    Rect ob = overlay->bounds();
    setCenter({ob.midX(), std::floor(ob.midY())});
    overlay->layoutIfNeeded();
    updateFirstOtherButton();
    if (!fields_.empty()) fields_.front()->becomeFirstResponder();
    // With its fields the alert stands in the space the keyboard leaves above it.
    if (!fields_.empty() && Keyboard::isVisible()) {
        Float room = std::max<Float>(0, Keyboard::frame().minY() - ob.minY());
        setCenter({ob.midX(), std::max(std::floor(ob.minY() + room / 2), ob.minY() + 20 + std::floor(bounds().size.height / 2))});
    }
    ns::Weak<AlertView> weak = self;
    ns::RunLoop::main().performBlock([weak] {
        auto a = weak.lock();
        if (!a || !a->visible_) return;
        if (auto d = a->delegate_.lock()) d->didPresentAlertView(*a);
    });
}

void AlertView::finishDismiss(int index, bool animated) {
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = delegate_.lock()) d->willDismissWithButtonIndex(*this, index);
    visible_ = false;
    for (auto& f : fields_)
        if (f->isFirstResponder()) f->resignFirstResponder();
    std::erase(alerts().visible, self);
    OverlayWindow::shared()->dismiss(self);
    auto did = [self, index] {
        if (auto d = self->delegate_.lock()) d->didDismissWithButtonIndex(*self, index);
    };
    if (animated) ns::RunLoop::main().performBlock(did);
    else did();
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    finishDismiss(index, animated);
}

void AlertView::tapButtonAtIndex(int index) {
    if (!visible_ || index < 0 || index >= int(buttons_.size())) return;
    if (!buttons_[std::size_t(index)]->isEnabled()) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = delegate_.lock()) d->clickedButtonAtIndex(*this, index);
    if (visible_) finishDismiss(index, true);
}

void AlertView::cancelBySystem() {
    if (!visible_) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = delegate_.lock()) d->alertViewCancel(*this);
    if (visible_) finishDismiss(cancelIndex_, false);
}

void AlertView::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx || buttons_.empty()) return;
    Rect b = bounds();
    if (SystemLook::isFlat()) {
        Float px = SystemLook::hairline(*ctx);
        ctx->setFillColor(SystemLook::separatorColor());
        for (auto& button : buttons_) {
            Rect f = button->frame();
            ctx->fillRect(Rect(b.minX(), f.minY() - 4, b.size.width, px));
            if (f.minX() > kPad + 1) ctx->fillRect(Rect(f.minX() - 4, f.minY() - 4, px, b.maxY() - f.minY() + 4));
        }
        return;
    }
    for (auto& button : buttons_)
        SystemLook::drawBorderedButton(*ctx, button->frame(), *Color::colorWithRed(0.35, 0.45, 0.65, 1), false,
                                       button->isHighlighted());
}

void AlertView::layoutSubviews() {
    // The flat look sets its cancel button in bold, the others plain.
    if (SystemLook::isFlat())
        for (int i = 0; i < int(buttons_.size()); ++i)
            buttons_[std::size_t(i)]->titleLabel()->setFont(i == cancelIndex_ ? Font::boldSystemFontOfSize(17)
                                                                              : Font::systemFontOfSize(17));
    Float w = kWidth - 2 * kPad;
    Float y = 16;
    auto place = [&](const ns::Ref<Label>& l) {
        if (l->text().empty()) {
            l->setFrame(Rect(kPad, y, w, 0));
            return;
        }
        Size s = l->sizeThatFits({w, 0});
        l->setFrame(Rect(kPad, y, w, s.height));
        y += s.height + 6;
    };
    place(titleLabel_);
    place(messageLabel_);
    for (auto& f : fields_) {
        f->setFrame(Rect(kPad, y, w, 29));
        y += 29 + 6;
    }
    y += 6;
    std::size_t n = buttons_.size();
    if (n == 2) {
        Float bw = std::floor((w - 8) / 2);
        buttons_[0]->setFrame(Rect(kPad, y, bw, kButtonHeight));
        buttons_[1]->setFrame(Rect(kPad + bw + 8, y, bw, kButtonHeight));
        y += kButtonHeight + 8;
    } else {
        // One button per line, the cancel button last.
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < n; ++i)
            if (int(i) != cancelIndex_) order.push_back(i);
        if (cancelIndex_ >= 0 && std::size_t(cancelIndex_) < n) order.push_back(std::size_t(cancelIndex_));
        for (auto i : order) {
            buttons_[i]->setFrame(Rect(kPad, y, w, kButtonHeight));
            y += kButtonHeight + 8;
        }
    }
    Point c = center();
    setBounds(Rect(0, 0, kWidth, y + 4));
    setCenter(c);
}

} // namespace ui
