#include "uikit/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/SystemLook.h"
#include "uikit/Toolbar.h"

namespace ui {

namespace {
constexpr Float kMargin = 5, kGap = 8;

bool textSystemItem(BarButtonSystemItem s) {
    switch (s) {
    case BarButtonSystemItem::Done:
    case BarButtonSystemItem::Cancel:
    case BarButtonSystemItem::Edit:
    case BarButtonSystemItem::Save:
    case BarButtonSystemItem::Undo:
    case BarButtonSystemItem::Redo: return true;
    default: return false;
    }
}
// The colour of the bar a button sits on (for the older look's bordered buttons).
ns::Ref<Color> barColorOf(const View* v) {
    for (const View* a = v; a; a = a->superviewPtr()) {
        if (auto* n = dynamic_cast<const NavigationBar*>(a)) {
            if (n->barTintColor()) return n->barTintColor();
            return n->barStyle() == BarStyle::Default ? SystemLook::tint() : Color::colorWithWhite(0.15, 1);
        }
        if (auto* t = dynamic_cast<const Toolbar*>(a)) {
            if (t->barTintColor()) return t->barTintColor();
            return t->barStyle() == BarStyle::Default ? SystemLook::tint() : Color::colorWithWhite(0.15, 1);
        }
    }
    return SystemLook::tint();
}

// A bar's button: tinted text on the flat look, a bordered (or, for the back
// button, pointed) shape on the older one.
class BarItemButton : public Button {
public:
    BarItemButton(bool bordered, bool back) : Button(Rect(), ButtonType::Custom), bordered_(bordered), back_(back) {
        bool flat = SystemLook::isFlat();
        auto tint = SystemLook::tint();
        if (flat) {
            setTitleColor(tint);
            setTitleColor(tint->colorWithAlphaComponent(0.2), ControlStateHighlighted);
            setTitleColor(Color::colorWithWhite(0.78, 1), ControlStateDisabled);
            if (back) setTitleEdgeInsets({0, 14, 0, 0});
        } else {
            setTitleColor(Color::whiteColor());
            setTitleColor(Color::colorWithWhite(1, 0.4), ControlStateDisabled);
            if (back) setTitleEdgeInsets({0, 6, 0, 0});
        }
    }
    void drawRect(const Rect& r) override {
        auto ctx = currentContext();
        if (ctx) {
            Rect b = bounds();
            if (!SystemLook::isFlat() && (bordered_ || back_)) {
                SystemLook::drawBorderedButton(*ctx, b, *barColorOf(this), back_, isHighlighted());
            } else if (SystemLook::isFlat() && back_) {
                auto ink = titleColorForState(isHighlighted() ? ControlStateHighlighted : ControlStateNormal);
                Float h = 21;
                SystemLook::drawChevron(*ctx, Rect(2, std::floor((b.size.height - h) / 2), 11, h),
                                        ink ? *ink : *SystemLook::tint(), 3, SystemLook::Direction::Left);
            }
        }
        Button::drawRect(r);
    }

private:
    bool bordered_, back_;
};

// The icons of the system items that show no text.
ns::Ref<Image> systemItemImage(BarButtonSystemItem kind, const Color& ink) {
    const Size size{22, 22};
    auto ctx = GraphicsContext::imageContext(size, false, Image::assetScale() > 0 ? Image::assetScale() : 1);
    ctx->setStrokeColor(ink);
    ctx->setFillColor(ink);
    ctx->setLineWidth(SystemLook::isFlat() ? 1.5 : 2.5);
    ctx->setLineCap(LineCap::Round);
    ctx->setLineJoin(LineJoin::Round);
    auto line = [&](Float x0, Float y0, Float x1, Float y1) {
        ctx->beginPath();
        ctx->moveToPoint(x0, y0);
        ctx->addLineToPoint(x1, y1);
        ctx->strokePath();
    };
    auto triangle = [&](Float x0, Float y0, Float x1, Float y1, Float x2, Float y2) {
        ctx->beginPath();
        ctx->moveToPoint(x0, y0);
        ctx->addLineToPoint(x1, y1);
        ctx->addLineToPoint(x2, y2);
        ctx->closePath();
        ctx->fillPath();
    };
    switch (kind) {
    case BarButtonSystemItem::Add:
        line(11, 3, 11, 19);
        line(3, 11, 19, 11);
        break;
    case BarButtonSystemItem::Action:
        ctx->beginPath();
        ctx->moveToPoint(8, 8);
        ctx->addLineToPoint(4, 8);
        ctx->addLineToPoint(4, 20);
        ctx->addLineToPoint(18, 20);
        ctx->addLineToPoint(18, 8);
        ctx->addLineToPoint(14, 8);
        ctx->strokePath();
        line(11, 2, 11, 14);
        line(7.5, 5.5, 11, 2);
        line(14.5, 5.5, 11, 2);
        break;
    case BarButtonSystemItem::Trash:
        line(3, 5, 19, 5);
        line(8, 5, 9, 2);
        line(9, 2, 13, 2);
        line(13, 2, 14, 5);
        ctx->beginPath();
        ctx->moveToPoint(5, 5);
        ctx->addLineToPoint(6, 20);
        ctx->addLineToPoint(16, 20);
        ctx->addLineToPoint(17, 5);
        ctx->strokePath();
        line(9, 9, 9, 17);
        line(13, 9, 13, 17);
        break;
    case BarButtonSystemItem::Refresh:
        ctx->beginPath();
        ctx->addArc(11, 12, 7, -1.2, 4.2, false);
        ctx->strokePath();
        triangle(12, 1, 12, 9, 17, 5);
        break;
    case BarButtonSystemItem::Stop:
        line(5, 5, 17, 17);
        line(17, 5, 5, 17);
        break;
    case BarButtonSystemItem::Play: triangle(6, 3, 6, 19, 19, 11); break;
    case BarButtonSystemItem::Pause:
        ctx->fillRect(Rect(5, 3, 4, 16));
        ctx->fillRect(Rect(13, 3, 4, 16));
        break;
    case BarButtonSystemItem::Rewind:
        triangle(11, 4, 11, 18, 2, 11);
        triangle(20, 4, 20, 18, 11, 11);
        break;
    case BarButtonSystemItem::FastForward:
        triangle(2, 4, 2, 18, 11, 11);
        triangle(11, 4, 11, 18, 20, 11);
        break;
    case BarButtonSystemItem::Search:
        ctx->strokeEllipseInRect(Rect(3, 3, 11, 11));
        line(13, 13, 19, 19);
        break;
    case BarButtonSystemItem::Bookmarks:
        ctx->beginPath();
        ctx->moveToPoint(6, 2);
        ctx->addLineToPoint(6, 20);
        ctx->addLineToPoint(11, 15);
        ctx->addLineToPoint(16, 20);
        ctx->addLineToPoint(16, 2);
        ctx->closePath();
        ctx->strokePath();
        break;
    case BarButtonSystemItem::Compose:
        ctx->strokeRect(Rect(3, 5, 14, 14));
        line(10, 12, 19, 3);
        break;
    case BarButtonSystemItem::Reply:
        triangle(2, 11, 9, 5, 9, 17);
        ctx->beginPath();
        ctx->moveToPoint(9, 11);
        ctx->addQuadCurveToPoint(17, 10, 20, 18);
        ctx->strokePath();
        break;
    case BarButtonSystemItem::Organize:
        ctx->strokeRect(Rect(3, 8, 16, 11));
        line(3, 8, 6, 4);
        line(6, 4, 16, 4);
        line(16, 4, 19, 8);
        break;
    case BarButtonSystemItem::Camera:
        ctx->strokeRect(Rect(2, 7, 18, 12));
        ctx->strokeEllipseInRect(Rect(7, 9, 8, 8));
        ctx->fillRect(Rect(7, 4, 8, 3));
        break;
    case BarButtonSystemItem::PageCurl:
        ctx->beginPath();
        ctx->moveToPoint(3, 19);
        ctx->addQuadCurveToPoint(3, 3, 19, 3);
        ctx->strokePath();
        break;
    default: return nullptr;
    }
    return ctx->makeUIImage();
}

} // namespace

ns::Ref<Button> makeBarItemButton(const ns::Ref<BarButtonItem>& item, bool onToolbar) {
    bool flatLook = SystemLook::isFlat();
    bool icon = item->isSystemItem() && !textSystemItem(item->systemItemKind());
    bool bordered = item->style() != BarButtonItemStyle::Plain && !(onToolbar && icon);
    ns::Ref<Button> b = ns::make<BarItemButton>(bordered, false);
    if (item->style() == BarButtonItemStyle::Done && !flatLook) b->setTitleColor(Color::whiteColor());
    bool ios7 = Device::currentDevice()->systemVersionNumber() >= 7.0;
    b->titleLabel()->setFont(ios7 ? (item->style() == BarButtonItemStyle::Done ? Font::boldSystemFontOfSize(17)
                                                                               : Font::systemFontOfSize(17))
                                  : Font::boldSystemFontOfSize(12));
    std::string shown = item->displayTitle();
    if (!item->title().empty() || (item->isSystemItem() && textSystemItem(item->systemItemKind())))
        b->setTitle(shown);
    // A disabled item shows its icon in the disabled title's colour.
    auto disabledInk = b->titleColorForState(ControlStateDisabled);
    if (item->image()) {
        auto ink = flatLook ? SystemLook::tint() : Color::whiteColor();
        b->setImage(SystemLook::templateImage(item->image(), *ink));
        if (flatLook) b->setImage(SystemLook::templateImage(item->image(), *ink->colorWithAlphaComponent(0.2)), ControlStateHighlighted);
        if (disabledInk) b->setImage(SystemLook::templateImage(item->image(), *disabledInk), ControlStateDisabled);
    }
    else if (item->isSystemItem() && !textSystemItem(item->systemItemKind()))
        if (auto icon = systemItemImage(item->systemItemKind(), flatLook ? *SystemLook::tint() : *Color::whiteColor())) {
            b->setImage(icon);
            if (disabledInk)
                if (auto dim = systemItemImage(item->systemItemKind(), *disabledInk)) b->setImage(dim, ControlStateDisabled);
        }
    b->setAccessibilityLabel(shown);
    b->setEnabled(item->isEnabled());
    b->setTag(item->tag());
    ns::Weak<BarButtonItem> weak = item;
    b->addTarget(nullptr, [weak](ns::Object*) {
        if (auto i = weak.lock()) i->sendAction();
    }, ControlEventTouchUpInside);
    Size s = b->sizeThatFits({0, 0});
    Float w = item->width() > 0 ? item->width() : std::max<Float>(s.width + 12, 30);
    b->setFrame(Rect(0, 0, w, 30));
    return b;
}

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
    translucent_ = Device::currentDevice()->systemVersionNumber() >= 7.0;
    titleLabel_ = ns::make<Label>();
    titleLabel_->setFont(Font::boldSystemFontOfSize(Device::currentDevice()->systemVersionNumber() >= 7.0 ? 17 : 20));
    // The older bar's title is white on the blue ground.
    if (!SystemLook::isFlat()) titleLabel_->setTextColor(Color::whiteColor());
    titleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(titleLabel_);
    setAutoresizingMask(ViewAutoresizingFlexibleWidth);
}

NavigationBar::~NavigationBar() {
    for (auto& i : items_) i->setChangeHandler(nullptr);
}

void NavigationBar::setItems(std::vector<ns::Ref<NavigationItem>> items, bool) {
    for (auto& i : items_) i->setChangeHandler(nullptr);
    items_ = std::move(items);
    rebuild();
}

void NavigationBar::pushNavigationItem(const ns::Ref<NavigationItem>& item, bool) {
    if (!item) return;
    if (auto d = delegate_.lock(); d && !d->shouldPushItem(*this, *item)) return;
    if (auto t = topItem()) t->setChangeHandler(nullptr);
    items_.push_back(item);
    rebuild();
    if (auto d = delegate_.lock()) d->didPushItem(*this, *item);
}

ns::Ref<NavigationItem> NavigationBar::popNavigationItemAnimated(bool) {
    if (items_.empty()) return nullptr;
    ns::Ref<NavigationItem> top = items_.back();
    if (auto d = delegate_.lock(); d && !d->shouldPopItem(*this, *top)) return nullptr;
    top->setChangeHandler(nullptr);
    items_.pop_back();
    rebuild();
    if (auto d = delegate_.lock()) d->didPopItem(*this, *top);
    return top;
}

void NavigationBar::backButtonTapped() {
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    if (items_.size() < 2) return;
    popNavigationItemAnimated(true);
}

void NavigationBar::setBackgroundImage(const ns::Ref<Image>& image, BarMetrics m) {
    if (image) backgrounds_[m] = image;
    else backgrounds_.erase(m);
}

ns::Ref<Image> NavigationBar::backgroundImage(BarMetrics m) const {
    auto it = backgrounds_.find(m);
    return it == backgrounds_.end() ? nullptr : it->second;
}

ns::Ref<View> NavigationBar::makeItemView(const ns::Ref<BarButtonItem>& item) {
    if (item->customView()) return item->customView();
    auto it = viewCache_.find(item.get());
    if (it != viewCache_.end()) return it->second;
    return makeBarItemButton(item);
}

void NavigationBar::rebuild() {
    for (auto& [i, v] : left_) v->removeFromSuperview();
    for (auto& [i, v] : right_) v->removeFromSuperview();
    if (titleView_) titleView_->removeFromSuperview();
    if (backButton_) backButton_->removeFromSuperview();
    left_.clear();
    right_.clear();
    titleView_ = nullptr;
    backButton_ = nullptr;
    viewCache_.clear();
    ns::Ref<NavigationItem> top = topItem();
    titleLabel_->setText(top ? top->title() : "");
    titleLabel_->setHidden(!top || top->titleView() != nullptr);
    if (!top) return;
    ns::Weak<NavigationBar> weak = std::static_pointer_cast<NavigationBar>(shared_from_this());
    top->setChangeHandler([weak] {
        if (auto s = weak.lock()) s->rebuild();
    });
    if (top->titleView()) {
        titleView_ = top->titleView();
        addSubview(titleView_);
    }
    ns::Ref<NavigationItem> back = backItem();
    bool showBack = back && !top->hidesBackButton() &&
                    (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
    if (showBack) {
        std::string t = back->backBarButtonItem() && !back->backBarButtonItem()->title().empty()
                            ? back->backBarButtonItem()->title()
                            : (back->title().empty() ? "Back" : back->title());
        bool flatLook = SystemLook::isFlat();
        backButton_ = ns::make<BarItemButton>(true, true);
        backButton_->titleLabel()->setFont(flatLook ? Font::systemFontOfSize(17) : Font::boldSystemFontOfSize(12));
        backButton_->setTitle(t);
        backButton_->setAccessibilityLabel("Back");
        backButton_->addTarget(nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->backButtonTapped();
        }, ControlEventTouchUpInside);
        Size s = backButton_->sizeThatFits({0, 0});
        backButton_->setFrame(Rect(0, 0, std::min<Float>(s.width + (flatLook ? 22 : 20), 120), 30));
        addSubview(backButton_);
    }
    for (auto& item : top->leftBarButtonItems()) {
        auto v = makeItemView(item);
        viewCache_[item.get()] = v;
        left_.emplace_back(item, v);
        addSubview(v);
        item->setChangeHandler([weak] {
            if (auto s = weak.lock()) s->rebuild();
        });
    }
    for (auto& item : top->rightBarButtonItems()) {
        auto v = makeItemView(item);
        viewCache_[item.get()] = v;
        right_.emplace_back(item, v);
        addSubview(v);
        item->setChangeHandler([weak] {
            if (auto s = weak.lock()) s->rebuild();
        });
    }
    setNeedsLayout();
    layoutSubviews();
}

std::vector<ns::Ref<View>> NavigationBar::itemViews() const {
    std::vector<ns::Ref<View>> out;
    for (auto& [i, v] : left_) out.push_back(v);
    for (auto& [i, v] : right_) out.push_back(v);
    return out;
}

ns::Ref<View> NavigationBar::viewForItem(const BarButtonItem* item) const {
    for (auto& [i, v] : left_)
        if (i.get() == item) return v;
    for (auto& [i, v] : right_)
        if (i.get() == item) return v;
    return nullptr;
}

Size NavigationBar::sizeThatFits(Size size) const {
    bool landscapePhone = !Device::currentDevice()->isPad() && bounds().size.width > bounds().size.height * 8;
    return {size.width > 0 ? size.width : bounds().size.width, landscapePhone ? 32.0 : 44.0};
}

void NavigationBar::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    Rect b = bounds();
    if (auto bg = backgroundImage(BarMetrics::Default)) {
        bg->drawInRect(b);
        return;
    }
    // On the flat look the bar's ground reaches up behind the status bar above it.
    if (SystemLook::isFlat() && windowPtr()) {
        Rect w = convertRectToView(b, nullptr);
        auto app = Application::sharedApplication();
        Size sb = app->statusBarFrame().size;
        Float status = app->systemIsStatusBarHidden() ? 0 : std::min(sb.width, sb.height);
        if (status > 0 && std::fabs(w.minY() - status) < 0.5 && transform().isIdentity())
            b = Rect(b.minX(), b.minY() - status, b.size.width, b.size.height + status);
    }
    SystemLook::drawBarBackground(*ctx, b, barTint_, barStyle_ != BarStyle::Default, true,
                                  translucent_ || barStyle_ == BarStyle::BlackTranslucent);
}

void NavigationBar::layoutSubviews() {
    Rect b = bounds();
    Float h = b.size.height;
    Float x = kMargin;
    auto place = [&](const ns::Ref<View>& v, Float at) {
        Rect f = v->frame();
        Float vh = std::min(f.size.height > 0 ? f.size.height : h - 14, h);
        v->setFrame(Rect(at, std::floor((h - vh) / 2), f.size.width, vh));
        return f.size.width;
    };
    if (backButton_) x += place(backButton_, x) + kGap;
    for (auto& [i, v] : left_) x += place(v, x) + kGap;
    Float rx = b.size.width - kMargin;
    for (auto it = right_.rbegin(); it != right_.rend(); ++it) {
        Float w = it->second->frame().size.width;
        rx -= w;
        place(it->second, rx);
        rx -= kGap;
    }
    // The title is centred on the bar when it fits between the items, else in the room left.
    Float room = std::max<Float>(rx - x, 0);
    if (titleView_) {
        Rect f = titleView_->frame();
        Float w = std::min(f.size.width, room);
        Float tx = std::clamp(std::floor((b.size.width - w) / 2), x, std::max(x, rx - w));
        Float th = std::min(f.size.height > 0 ? f.size.height : h, h);
        titleView_->setFrame(Rect(tx, std::floor((h - th) / 2), w, th));
    } else {
        Size ts = sizeWithFont(titleLabel_->text(), titleLabel_->font());
        Float w = std::min(ts.width, room);
        Float tx = std::clamp(std::floor((b.size.width - w) / 2), x, std::max(x, rx - w));
        titleLabel_->setFrame(Rect(tx, std::floor((h - ts.height) / 2), w, ts.height));
    }
}

} // namespace ui
