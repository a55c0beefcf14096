#include "uikit/ActionSheet.h"

#include <algorithm>
#include <cmath>

#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/OverlayWindow.h"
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
    setBackgroundColor(Color::colorWithWhite(0.9, 1));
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
    b->setTitleColor(Color::colorWithRed(0, 122.0 / 255, 1, 1));
    b->setBackgroundColor(Color::whiteColor());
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

void ActionSheet::layoutSubviews() {
    Rect screen = superviewPtr() ? superviewPtr()->bounds() : Rect(0, 0, 320, 480);
    Float width = inPopover() ? 272 : screen.size.width;
    Float w = width - 2 * kPad;
    Float y = kPad;
    if (!title_.empty()) {
        Size s = titleLabel_->sizeThatFits({w, 0});
        titleLabel_->setFrame(Rect(kPad, y, w, s.height));
        y += s.height + kPad;
    } else {
        titleLabel_->setFrame(Rect(kPad, y, w, 0));
    }
    // The cancel button stands apart at the bottom.
    for (int i = 0; i < int(buttons_.size()); ++i) {
        if (i == cancelIndex_) continue;
        buttons_[std::size_t(i)]->setFrame(Rect(kPad, y, w, kButtonHeight));
        y += kButtonHeight + 1;
    }
    if (cancelIndex_ >= 0 && cancelIndex_ < int(buttons_.size()) && !buttons_[std::size_t(cancelIndex_)]->isHidden()) {
        y += kPad - 1;
        buttons_[std::size_t(cancelIndex_)]->setFrame(Rect(kPad, y, w, kButtonHeight));
        y += kButtonHeight;
    }
    y += kPad;
    if (inPopover()) {
        // Beside (below) the rectangle it was shown from, kept on the screen.
        Float x = std::clamp(anchorRect_.midX() - width / 2, 0.0, std::max(0.0, screen.size.width - width));
        Float top = std::min(anchorRect_.maxY() + 8, std::max(0.0, screen.size.height - y));
        setFrame(Rect(x, top, width, y));
    } else {
        setFrame(Rect(0, screen.size.height - y, width, y));
    }
}

} // namespace ui
