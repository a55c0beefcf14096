#include "uikit/ActionSheet.h"

#include <algorithm>
#include <cmath>

#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/SystemLook.h"
#include "uikit/OverlayWindow.h"
#include "uikit/Screen.h"
#include "uikit/TabBar.h"
#include "uikit/Toolbar.h"
#include "uikit/Window.h"

namespace ui {

namespace {
struct SheetList {
    std::vector<ns::Ref<ActionSheet>> visible;
    ActionSheet::Hooks hooks;
};
SheetList& sheets() { return *ns::Singleton<SheetList>::get(); }
constexpr Float kButtonHeight = 44, kPad = 10;
} // namespace

ActionSheet::ActionSheet(std::string title, const ns::Weak<ActionSheetDelegate>& delegate,
                         std::optional<std::string> cancel, std::optional<std::string> destructive,
                         std::vector<std::string> others)
    : View(Rect(0, 0, 320, 100)), title_(std::move(title)), delegate_(delegate) {
    setOpaque(false);
    titleLabel_ = ns::make<Label>();
    titleLabel_->setFont(Font::systemFontOfSize(13));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setText(title_);
    addSubview(titleLabel_);
    if (destructive) destructiveIndex_ = addButtonWithTitle(*destructive);
    for (auto& o : others) addButtonWithTitle(o);
    if (cancel) cancelIndex_ = addButtonWithTitle(*cancel);
}

ActionSheet::~ActionSheet() = default;

void ActionSheet::setHooks(Hooks h) { sheets().hooks = std::move(h); }

void ActionSheet::setTitle(std::string t) {
    title_ = std::move(t);
    titleLabel_->setText(title_);
    setNeedsLayout();
}

int ActionSheet::addButtonWithTitle(const std::string& title) {
    int index = int(buttons_.size());
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setTitle(title);
    b->addTarget(nullptr, [this, index](ns::Object*) { tapButtonAtIndex(index); }, ControlEventTouchUpInside);
    buttons_.push_back(b);
    addSubview(b);
    setNeedsLayout();
    return index;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= int(buttons_.size())) return "";
    return buttons_[std::size_t(index)]->titleForState(ControlStateNormal);
}

void ActionSheet::setCancelButtonIndex(int i) {
    cancelIndex_ = i;
    setNeedsLayout();
}

int ActionSheet::firstOtherButtonIndex() const {
    for (int i = 0; i < int(buttons_.size()); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    return -1;
}

std::vector<ns::Ref<ActionSheet>> ActionSheet::visibleSheets() { return sheets().visible; }

ns::Ref<ActionSheet> ActionSheet::topSheet() {
    auto& v = sheets().visible;
    return v.empty() ? nullptr : v.back();
}

bool ActionSheet::inPopover() const { return Device::currentDevice()->isPad(); }

void ActionSheet::present(const std::string& from, const ns::Ref<View>& anchor, const Rect& rect) {
    if (visible_) return;
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (auto& h = sheets().hooks.willShow) h(*this);
    if (auto d = delegate_.lock()) d->willPresentActionSheet(*this);
    from_ = from;
    auto overlay = OverlayWindow::shared();
    anchorRect_ = anchor ? anchor->convertRectToView(rect, nullptr) : rect;
    if (anchor && anchor->windowPtr()) anchorRect_ = anchor->windowPtr()->convertRectToView(anchorRect_, nullptr);
    visible_ = true;
    sheets().visible.push_back(self);
    if (cancelIndex_ >= 0 && cancelIndex_ < int(buttons_.size()))
        buttons_[std::size_t(cancelIndex_)]->setHidden(inPopover());
    overlay->present(self);
    layoutSubviews();
    overlay->layoutIfNeeded();
    ns::Weak<ActionSheet> weak = self;
    ns::RunLoop::main().performBlock([weak] {
        auto s = weak.lock();
        if (!s || !s->visible_) return;
        if (auto d = s->delegate_.lock()) d->didPresentActionSheet(*s);
    });
}

void ActionSheet::showInView(const ns::Ref<View>& view) {
    present("view", view, view ? view->bounds() : Rect());
}
void ActionSheet::showFromTabBar(const ns::Ref<TabBar>& tabBar) {
    present("tabBar", tabBar, tabBar ? tabBar->bounds() : Rect());
}
void ActionSheet::showFromToolbar(const ns::Ref<Toolbar>& toolbar) {
    present("toolbar", toolbar, toolbar ? toolbar->bounds() : Rect());
}
void ActionSheet::showFromBarButtonItem(const ns::Ref<BarButtonItem>& item, bool) {
    ns::Ref<View> anchor = item ? item->customView() : nullptr;
    present("barButtonItem", anchor, anchor ? anchor->bounds() : Rect());
}
void ActionSheet::showFromRect(const Rect& rect, const ns::Ref<View>& view, bool) { present("rect", view, rect); }

void ActionSheet::finishDismiss(int index, bool animated) {
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (auto& h = sheets().hooks.willDismiss) h(*this);
    if (auto d = delegate_.lock()) d->willDismissWithButtonIndex(*this, index);
    visible_ = false;
    std::erase(sheets().visible, self);
    OverlayWindow::shared()->dismiss(self);
    auto did = [self, index] {
        if (auto d = self->delegate_.lock()) d->didDismissWithButtonIndex(*self, index);
    };
    if (animated) ns::RunLoop::main().performBlock(did);
    else did();
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    finishDismiss(index, animated);
}

void ActionSheet::tapButtonAtIndex(int index) {
    if (!visible_ || index < 0 || index >= int(buttons_.size())) return;
    if (!buttons_[std::size_t(index)]->isEnabled()) return;
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (auto d = delegate_.lock()) d->clickedButtonAtIndex(*this, index);
    if (visible_) finishDismiss(index, true);
}

void ActionSheet::tapOutside() {
    if (!visible_ || !inPopover()) return;
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (auto d = delegate_.lock()) d->clickedButtonAtIndex(*this, cancelIndex_);
    if (visible_) finishDismiss(cancelIndex_, true);
}

void ActionSheet::cancelBySystem() {
    if (!visible_) return;
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (auto d = delegate_.lock()) d->actionSheetCancel(*this);
    if (visible_) finishDismiss(cancelIndex_, false);
}

bool ActionSheet::arrowUp() const { return frame().minY() >= anchorRect_.maxY() - 0.5; }

void ActionSheet::applyLook() {
    bool flat = SystemLook::isFlat(), pad = inPopover();
    titleLabel_->setFont(Font::systemFontOfSize(flat ? 13 : 14));
    titleLabel_->setTextColor(flat || pad ? Color::colorWithWhite(flat ? 0.56 : 1, 1) : Color::whiteColor());
    titleLabel_->setShadowColor(flat ? nullptr : Color::colorWithWhite(0, 0.5));
    titleLabel_->setShadowOffset({0, -1});
    for (int i = 0; i < int(buttons_.size()); ++i) {
        auto& b = buttons_[std::size_t(i)];
        bool cancel = i == cancelIndex_, destructive = i == destructiveIndex_;
        ns::Ref<Color> ink;
        if (flat) ink = destructive ? SystemLook::destructiveColor() : SystemLook::tint();
        else ink = destructive || cancel ? Color::whiteColor() : Color::colorWithWhite(0.1, 1);
        b->setTitleColor(ink, ControlStateNormal);
        b->setTitleColor(ink->colorWithAlphaComponent(0.4), ControlStateDisabled);
        b->titleLabel()->setFont(flat ? (cancel ? Font::boldSystemFontOfSize(19) : Font::systemFontOfSize(19))
                                      : Font::boldSystemFontOfSize(19));
        b->setTitleShadowColor(flat || !(destructive || cancel) ? nullptr : Color::colorWithWhite(0, 0.5));
        b->titleLabel()->setShadowOffset({0, -1});
    }
}

void ActionSheet::layoutSubviews() {
    applyLook();
    bool flat = SystemLook::isFlat(), pad = inPopover();
    Rect screen = superviewPtr() ? superviewPtr()->bounds() : Rect(0, 0, 320, 480);
    Float width = pad ? 272 : screen.size.width;
    // The flat sheet's buttons run edge to edge inside rounded groups; the older
    // sheet's are separate glass pills with room between them.
    Float side = pad ? (flat ? 0 : SystemLook::popoverBorder() + 8) : (flat ? 8 : 20);
    Float gap = flat ? 1 / std::max<Float>(1, Screen::mainScreen()->scale()) : 8;
    Float w = width - 2 * side;
    Float arrow = pad ? SystemLook::popoverArrowHeight() : 0;
    Float top = pad && !flat ? SystemLook::popoverBorder() : 0;
    Float y = top + (flat ? (pad ? 0 : kPad) : kPad);
    if (!title_.empty()) {
        Float pad2 = flat ? 14 : 0;
        Size s = titleLabel_->sizeThatFits({w - 2 * pad2, 0});
        titleLabel_->setFrame(Rect(side + pad2, y + (flat ? 14 : 0), w - 2 * pad2, s.height));
        y += s.height + (flat ? 28 + gap : kPad);
    } else {
        titleLabel_->setFrame(Rect(side, y, w, 0));
    }
    // The cancel button stands apart at the bottom.
    for (int i = 0; i < int(buttons_.size()); ++i) {
        if (i == cancelIndex_) continue;
        buttons_[std::size_t(i)]->setFrame(Rect(side, y, w, kButtonHeight));
        y += kButtonHeight + gap;
    }
    y -= gap;
    if (cancelIndex_ >= 0 && cancelIndex_ < int(buttons_.size()) && !buttons_[std::size_t(cancelIndex_)]->isHidden()) {
        y += flat ? 8 : 16;
        buttons_[std::size_t(cancelIndex_)]->setFrame(Rect(side, y, w, kButtonHeight));
        y += kButtonHeight;
    }
    y += pad ? (flat ? 0 : SystemLook::popoverBorder() + kPad) : (flat ? 8 : kPad + 10);
    if (pad) {
        // Beside the rectangle it was shown from: below it when it fits, else above.
        Float x = std::clamp(anchorRect_.midX() - width / 2, 0.0, std::max(0.0, screen.size.width - width));
        Float total = y + arrow;
        bool below = anchorRect_.maxY() + total <= screen.size.height || anchorRect_.minY() - total < 0;
        Float at = below ? std::min(anchorRect_.maxY(), std::max(0.0, screen.size.height - total))
                         : anchorRect_.minY() - total;
        // The arrow's room goes on top when the sheet stands below its anchor.
        if (below)
            for (auto& v : subviews()) v->setFrame(v->frame().offsetBy(0, arrow));
        setFrame(Rect(x, at, width, total));
    } else {
        setFrame(Rect(0, screen.size.height - y, width, y));
    }
}

void ActionSheet::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    bool flat = SystemLook::isFlat(), pad = inPopover();
    Rect b = bounds();
    auto shown = [&](int i) { return i >= 0 && i < int(buttons_.size()) && !buttons_[std::size_t(i)]->isHidden(); };
    if (pad) {
        Float h = SystemLook::popoverArrowHeight();
        bool up = arrowUp();
        Rect body = up ? Rect(b.minX(), b.minY() + h, b.size.width, b.size.height - h)
                       : Rect(b.minX(), b.minY(), b.size.width, b.size.height - h);
        Point tip = convertPointFromView({anchorRect_.midX(), 0}, nullptr);
        SystemLook::drawPopoverFrame(*ctx, body, up ? SystemLook::Direction::Up : SystemLook::Direction::Down, tip.x);
        if (flat) {
            // Hairlines between the title and the buttons.
            ctx->setFillColor(SystemLook::separatorColor());
            Float px = SystemLook::hairline(*ctx);
            bool first = title_.empty();
            for (int i = 0; i < int(buttons_.size()); ++i) {
                if (!shown(i) || i == cancelIndex_) continue;
                Rect r = buttons_[std::size_t(i)]->frame();
                if (!first) ctx->fillRect(Rect(r.minX(), r.minY() - px, r.size.width, px));
                first = false;
            }
            return;
        }
    } else if (flat) {
        // Rounded white groups: the title with the buttons, and the cancel button alone.
        Rect group;
        for (int i = 0; i < int(buttons_.size()); ++i)
            if (shown(i) && i != cancelIndex_) group = group.isEmpty() ? buttons_[std::size_t(i)]->frame()
                                                                       : group.unionWith(buttons_[std::size_t(i)]->frame());
        if (!title_.empty() || group.isEmpty()) {
            Rect t(titleLabel_->frame().minX() - 14, kPad, titleLabel_->frame().size.width + 28, 0);
            t.size.height = (group.isEmpty() ? titleLabel_->frame().maxY() + 14 : group.minY()) - t.minY();
            group = group.isEmpty() ? t : group.unionWith(t);
        }
        ctx->setFillColor(Color::colorWithWhite(0.97, 0.98));
        ctx->beginPath();
        ctx->addRoundedRect(group, 4);
        ctx->fillPath();
        if (shown(cancelIndex_)) {
            ctx->setFillColor(Color::whiteColor());
            ctx->beginPath();
            ctx->addRoundedRect(buttons_[std::size_t(cancelIndex_)]->frame(), 4);
            ctx->fillPath();
        }
        ctx->setFillColor(SystemLook::separatorColor());
        Float px = SystemLook::hairline(*ctx);
        bool first = title_.empty();
        for (int i = 0; i < int(buttons_.size()); ++i) {
            if (!shown(i) || i == cancelIndex_) continue;
            Rect r = buttons_[std::size_t(i)]->frame();
            if (!first) ctx->fillRect(Rect(r.minX(), r.minY() - px, r.size.width, px));
            first = false;
        }
        return;
    } else {
        // The older panel: dark glass with a bright line along the top.
        ns::Ref<Gradient> g;
        if (style_ == ActionSheetStyle::BlackOpaque) g = Gradient::gradientWithColors({Color::colorWithWhite(0.12, 1), Color::colorWithWhite(0, 1)});
        else if (style_ == ActionSheetStyle::BlackTranslucent)
            g = Gradient::gradientWithColors({Color::colorWithWhite(0.1, 0.8), Color::colorWithWhite(0, 0.8)});
        else
            g = Gradient::gradientWithColors({Color::colorWithRed(0.36, 0.4, 0.48, 0.92),
                                              Color::colorWithRed(0.1, 0.12, 0.17, 0.92)},
                                             {0, 1});
        ctx->drawLinearGradient(*g, {0, b.minY()}, {0, b.maxY()}, 0);
        ctx->setGrayFillColor(1, 0.35);
        ctx->fillRect(Rect(b.minX(), b.minY(), b.size.width, 1));
    }
    // The older look's glass buttons: white, red for the destructive one, dark for cancel.
    for (int i = 0; i < int(buttons_.size()); ++i) {
        if (!shown(i)) continue;
        Rect r = buttons_[std::size_t(i)]->frame();
        ns::Ref<Color> glass = i == destructiveIndex_ ? SystemLook::destructiveColor()
                               : i == cancelIndex_    ? Color::colorWithWhite(0.22, 1)
                                                      : Color::colorWithWhite(0.9, 1);
        if (buttons_[std::size_t(i)]->isHighlighted()) glass = Color::colorWithRed(0.1, 0.4, 0.9, 1);
        ctx->saveGState();
        ctx->setShadowWithColor({0, 1}, 1, Color::colorWithWhite(1, 0.25));
        ctx->setFillColor(Color::colorWithWhite(0, 0.8));
        ctx->beginPath();
        ctx->addRoundedRect(r, 10);
        ctx->fillPath();
        ctx->restoreGState();
        SystemLook::fillGlossy(*ctx, r.insetBy(1, 1), 9, *glass);
    }
}

} // namespace ui
