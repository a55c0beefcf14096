#include "uikit/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Image.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/PanGestureRecognizer.h"
#include "uikit/SystemLook.h"
#include "uikit/TableView.h"

namespace ui {

namespace {
constexpr Float kEditControlWidth = 38, kReorderWidth = 38, kDeleteButtonWidth = 82, kMargin = 15;
bool ios7() { return Device::currentDevice()->systemVersionNumber() >= 7.0; }

// The drawn accessories: the disclosure chevron and the checkmark.
class AccessoryMark : public View {
public:
    AccessoryMark(TableViewCellAccessoryType type, const Rect& frame) : View(frame), type_(type) {
        setUserInteractionEnabled(false);
        setOpaque(false);
    }
    void drawRect(const Rect&) override {
        auto ctx = currentContext();
        if (!ctx) return;
        Rect b = bounds();
        bool flat = ios7();
        auto* cell = dynamic_cast<TableViewCell*>(superviewPtr());
        bool lit = cell && !flat && (cell->isHighlighted() || cell->isSelected()) &&
                   cell->selectionStyle() != TableViewCellSelectionStyle::None;
        if (type_ == TableViewCellAccessoryType::Checkmark) {
            auto ink = lit ? Color::whiteColor() : (flat ? SystemLook::tintOf(*this) : Color::colorWithRed(0.2, 0.31, 0.52, 1));
            SystemLook::drawCheckmark(*ctx, b, *ink, flat ? 2 : 2.5);
        } else {
            auto ink = lit ? Color::whiteColor() : (flat ? Color::colorWithRed(0.78, 0.78, 0.8, 1) : Color::colorWithWhite(0.5, 1));
            SystemLook::drawChevron(*ctx, Rect(b.minX(), b.minY(), b.size.width - 1, b.size.height), *ink, flat ? 2 : 3);
        }
    }

private:
    TableViewCellAccessoryType type_;
};
} // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = ns::make<View>(bounds());
    contentView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
    textLabel_ = ns::make<Label>();
    bool seven = ios7();
    switch (style) {
    case TableViewCellStyle::Default:
        textLabel_->setFont(seven ? Font::systemFontOfSize(18) : Font::boldSystemFontOfSize(20));
        break;
    case TableViewCellStyle::Value1:
        textLabel_->setFont(seven ? Font::systemFontOfSize(17) : Font::boldSystemFontOfSize(17));
        detailTextLabel_ = ns::make<Label>();
        detailTextLabel_->setFont(Font::systemFontOfSize(17));
        detailTextLabel_->setTextColor(seven ? Color::colorWithWhite(0.56, 1) : Color::colorWithRed(0.22, 0.33, 0.53, 1));
        detailTextLabel_->setTextAlignment(TextAlignment::Right);
        break;
    case TableViewCellStyle::Value2:
        textLabel_->setFont(Font::boldSystemFontOfSize(12));
        textLabel_->setTextColor(Color::colorWithRed(0.32, 0.4, 0.57, 1));
        textLabel_->setTextAlignment(TextAlignment::Right);
        detailTextLabel_ = ns::make<Label>();
        detailTextLabel_->setFont(seven ? Font::systemFontOfSize(15) : Font::boldSystemFontOfSize(15));
        break;
    case TableViewCellStyle::Subtitle:
        textLabel_->setFont(seven ? Font::systemFontOfSize(18) : Font::boldSystemFontOfSize(18));
        detailTextLabel_ = ns::make<Label>();
        detailTextLabel_->setFont(Font::systemFontOfSize(seven ? 12 : 14));
        detailTextLabel_->setTextColor(Color::grayColor());
        break;
    }
    // The older look's blue selection turns the texts white.
    if (!seven) {
        textLabel_->setHighlightedTextColor(Color::whiteColor());
        if (detailTextLabel_) detailTextLabel_->setHighlightedTextColor(Color::whiteColor());
    }
    contentView_->addSubview(textLabel_);
    if (detailTextLabel_) contentView_->addSubview(detailTextLabel_);
}

TableViewCell::TableViewCell(const Rect& frame, std::string reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    setFrame(frame);
}

TableViewCell::~TableViewCell() = default;

void TableViewCell::prepareForReuse() {
    setHighlighted(false);
    setSelected(false);
    setShowingDeleteConfirmation(false);
}

const ns::Ref<ImageView>& TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = ns::make<ImageView>();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

TableView* TableViewCell::tableView() const { return table_.expired() ? nullptr : tableRaw_; }

void TableViewCell::setTableView(TableView* t) {
    tableRaw_ = t;
    if (t) table_ = std::static_pointer_cast<View>(t->shared_from_this());
    else table_.reset();
}

// --- accessory ---

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
    accessoryType_ = t;
    updateAccessory();
}
void TableViewCell::setAccessoryView(const ns::Ref<View>& v) {
    accessoryView_ = v;
    updateAccessory();
}
void TableViewCell::setEditingAccessoryType(TableViewCellAccessoryType t) {
    editingAccessoryType_ = t;
    updateAccessory();
}
void TableViewCell::setEditingAccessoryView(const ns::Ref<View>& v) {
    editingAccessoryView_ = v;
    updateAccessory();
}

TableViewCellAccessoryType TableViewCell::currentAccessoryType() const {
    return editing_ ? editingAccessoryType_ : accessoryType_;
}

void TableViewCell::updateAccessory() {
    if (shownAccessory_) shownAccessory_->removeFromSuperview();
    shownAccessory_ = nullptr;
    ns::Ref<View> v = editing_ ? editingAccessoryView_ : accessoryView_;
    TableViewCellAccessoryType t = currentAccessoryType();
    if (!v) {
        switch (t) {
        case TableViewCellAccessoryType::None: break;
        case TableViewCellAccessoryType::DisclosureIndicator:
            v = ns::make<AccessoryMark>(t, Rect(0, 0, 10, 14));
            break;
        case TableViewCellAccessoryType::Checkmark:
            v = ns::make<AccessoryMark>(t, Rect(0, 0, 14, 14));
            break;
        case TableViewCellAccessoryType::DetailDisclosureButton:
        case TableViewCellAccessoryType::DetailButton: {
            auto b = Button::buttonWithType(t == TableViewCellAccessoryType::DetailButton ? ButtonType::InfoDark
                                                                                          : ButtonType::DetailDisclosure);
            b->addTarget(nullptr, [this](ns::Object*) {
                if (auto* tv = tableView())
                    if (auto ip = tv->indexPathForCell(this)) tv->userTappedAccessory(*ip);
            }, ControlEventTouchUpInside);
            if (t == TableViewCellAccessoryType::DetailDisclosureButton && ios7()) b->setBounds(Rect(0, 0, 40, 22));
            v = b;
            break;
        }
        }
    }
    if (v) {
        shownAccessory_ = v;
        addSubview(v);
    }
    setNeedsLayout();
}

// --- states ---

unsigned TableViewCell::stateMask() const {
    unsigned m = 0;
    if (editing_) m |= TableViewCellStateShowingEditControlMask;
    if (showingDelete_) m |= TableViewCellStateShowingDeleteConfirmationMask;
    return m;
}

void TableViewCell::setSelected(bool s, bool) {
    selected_ = s;
    bool hl = s && selectionStyle_ != TableViewCellSelectionStyle::None;
    textLabel_->setHighlighted(hl);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(hl);
}

void TableViewCell::setHighlighted(bool h, bool) {
    highlighted_ = h;
    bool hl = (h || selected_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    textLabel_->setHighlighted(hl);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(hl);
}

void TableViewCell::setEditing(bool e, bool) {
    if (e == editing_) return;
    unsigned next = e ? (stateMask() | TableViewCellStateShowingEditControlMask)
                      : (stateMask() & ~TableViewCellStateShowingEditControlMask);
    willTransitionToState(next);
    editing_ = e;
    if (!e) showingDelete_ = false;
    updateEditingControls();
    updateAccessory();
    didTransitionToState(next);
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle s) {
    editingStyle_ = s;
    updateEditingControls();
}

void TableViewCell::setShowingDeleteConfirmation(bool on, const std::string& title) {
    if (on == showingDelete_) {
        if (on && deleteButton_) deleteButton_->setTitle(title);
        return;
    }
    unsigned next = on ? (stateMask() | TableViewCellStateShowingDeleteConfirmationMask)
                       : (stateMask() & ~TableViewCellStateShowingDeleteConfirmationMask);
    willTransitionToState(next);
    showingDelete_ = on;
    if (on) {
        deleteButton_ = Button::buttonWithType(ButtonType::Custom);
        deleteButton_->setTitle(title);
        // Flat: a red band the row's height; older: a red glass pill drawn by the cell.
        if (ios7()) {
            deleteButton_->setBackgroundColor(SystemLook::destructiveColor());
            deleteButton_->titleLabel()->setFont(Font::systemFontOfSize(18));
        } else {
            deleteButton_->titleLabel()->setFont(Font::boldSystemFontOfSize(16));
            deleteButton_->setTitleShadowColor(Color::colorWithWhite(0, 0.45));
            deleteButton_->titleLabel()->setShadowOffset({0, -1});
            deleteButton_->setTitleEdgeInsets({0, 0, 0, 8});
        }
        deleteButton_->addTarget(nullptr, [this](ns::Object*) {
            if (auto* tv = tableView())
                if (auto ip = tv->indexPathForCell(this)) tv->userConfirmedDeleteOfRow(*ip);
        }, ControlEventTouchUpInside);
        addSubview(deleteButton_);
    } else if (deleteButton_) {
        deleteButton_->removeFromSuperview();
        deleteButton_ = nullptr;
    }
    setNeedsLayout();
    didTransitionToState(next);
}

void TableViewCell::updateEditingControls() {
    bool wantControl = editing_ && editingStyle_ != TableViewCellEditingStyle::None;
    if (wantControl && !editControl_) {
        editControl_ = Button::buttonWithType(ButtonType::Custom);
        editControl_->addTarget(nullptr, [this](ns::Object*) {
            if (auto* tv = tableView())
                if (auto ip = tv->indexPathForCell(this)) tv->userTappedEditingControl(*ip);
        }, ControlEventTouchUpInside);
        addSubview(editControl_);
    } else if (!wantControl && editControl_) {
        editControl_->removeFromSuperview();
        editControl_ = nullptr;
    }
    if (editControl_) {
        bool insert = editingStyle_ == TableViewCellEditingStyle::Insert;
        editControl_->setTitle(insert ? "+" : "\u2212");
        editControl_->titleLabel()->setFont(Font::boldSystemFontOfSize(18));
        editControl_->setAccessibilityLabel(insert ? "Insert" : "Remove");
    }
    bool wantReorder = editing_ && showsReorder_;
    if (wantReorder && !reorderControl_) {
        reorderControl_ = ns::make<View>(Rect(0, 0, kReorderWidth, 44));
        reorderControl_->setAccessibilityLabel("Reorder");
        // Dragging the control moves the row to where the finger lets go.
        auto pan = ns::make<PanGestureRecognizer>();
        ns::Weak<View> weakCell = std::static_pointer_cast<View>(shared_from_this());
        ns::Weak<PanGestureRecognizer> weakPan = pan;
        pan->addTarget(nullptr, [weakCell, weakPan](ns::Object*) {
            auto cell = std::static_pointer_cast<TableViewCell>(weakCell.lock());
            auto g = weakPan.lock();
            if (!cell || !g || g->state() != GestureRecognizerState::Ended) return;
            TableView* tv = cell->tableView();
            if (!tv) return;
            auto from = tv->indexPathForCell(cell.get());
            auto to = tv->indexPathForDropAtPoint(g->locationInView(tv));
            if (from && to) tv->userMovedRow(*from, *to);
        });
        reorderControl_->addGestureRecognizer(pan);
        addSubview(reorderControl_);
    } else if (!wantReorder && reorderControl_) {
        reorderControl_->removeFromSuperview();
        reorderControl_ = nullptr;
    }
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(const ns::Ref<View>& v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = v;
    if (v) {
        v->setFrame(bounds());
        insertSubviewAtIndex(v, 0);
    }
}

void TableViewCell::setSelectedBackgroundView(const ns::Ref<View>& v) { selectedBackgroundView_ = v; }

// --- drawing ---

void TableViewCell::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    Rect b = bounds();
    bool flat = ios7();
    TableView* tv = tableView();
    bool grouped = tv && tv->style() == TableViewStyle::Grouped;
    bool lit = (highlighted_ || selected_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    if (lit && !selectedBackgroundView_) {
        if (flat) {
            ctx->setGrayFillColor(0.85, 1);
            ctx->fillRect(b);
        } else {
            bool gray = selectionStyle_ == TableViewCellSelectionStyle::Gray;
            auto top = gray ? Color::colorWithWhite(0.75, 1) : Color::colorWithRed(0.02, 0.55, 0.96, 1);
            auto bottom = gray ? Color::colorWithWhite(0.55, 1) : Color::colorWithRed(0.0, 0.37, 0.9, 1);
            auto g = Gradient::gradientWithColors({top, bottom});
            ctx->saveGState();
            ctx->clipToRect(b);
            if (grouped) {
                // Inside the section's rounded corners at its first and last rows.
                bool first = false, last = false;
                if (auto ip = tv->indexPathForCell(this)) {
                    first = ip->row() == 0;
                    last = ip->row() + 1 >= tv->numberOfRowsInSection(ip->section());
                }
                Float r = 10, t = first ? r : 0, u = last ? r : 0;
                ctx->beginPath();
                ctx->moveToPoint(b.minX() + t, b.minY());
                ctx->addArcToPoint(b.maxX(), b.minY(), b.maxX(), b.maxY(), t);
                ctx->addArcToPoint(b.maxX(), b.maxY(), b.minX(), b.maxY(), u);
                ctx->addArcToPoint(b.minX(), b.maxY(), b.minX(), b.minY(), u);
                ctx->addArcToPoint(b.minX(), b.minY(), b.maxX(), b.minY(), t);
                ctx->closePath();
                ctx->clip();
            }
            ctx->drawLinearGradient(*g, {0, b.minY()}, {0, b.maxY()}, 0);
            ctx->restoreGState();
        }
    } else if (grouped && flat && !backgroundColor() && !backgroundView_) {
        ctx->setGrayFillColor(1, 1);
        ctx->fillRect(b);
    }
    // The separator along the bottom; the last row of a grouped section has the section's edge instead.
    if (tv && tv->separatorStyle() != TableViewCellSeparatorStyle::None) {
        bool last = false, first = false;
        if (auto ip = tv->indexPathForCell(this)) {
            last = ip->row() + 1 >= tv->numberOfRowsInSection(ip->section());
            first = ip->row() == 0;
        }
        if (grouped && flat) {
            // The flat section's edges: full-width hairlines above its first row and below its last.
            Float px = SystemLook::hairline(*ctx);
            ctx->setFillColor(tv->separatorColor() ? tv->separatorColor() : SystemLook::separatorColor());
            if (first) ctx->fillRect(Rect(b.minX(), b.minY(), b.size.width, px));
            if (last) ctx->fillRect(Rect(b.minX(), b.maxY() - px, b.size.width, px));
        }
        if (!(grouped && last)) {
            EdgeInsets in = tv->separatorInset();
            if (!(separatorInset_ == EdgeInsets{0, 15, 0, 0})) in = separatorInset_;
            Float left = flat ? in.left : 0, right = flat ? in.right : 0;
            Float px = SystemLook::hairline(*ctx);
            ctx->setFillColor(tv->separatorColor() ? tv->separatorColor() : SystemLook::separatorColor());
            ctx->fillRect(Rect(b.minX() + left, b.maxY() - px, std::max<Float>(0, b.size.width - left - right), px));
        }
    }
    if (deleteButton_ && !flat) {
        Rect r = deleteButton_->frame().insetBy(0, std::max<Float>(0, (b.size.height - 30) / 2));
        r.size.width -= 8;
        ctx->setFillColor(Color::colorWithWhite(0, 0.25));
        ctx->beginPath();
        ctx->addRoundedRect(r.offsetBy(0, 1), 6);
        ctx->fillPath();
        SystemLook::fillGlossy(*ctx, r, 6, *SystemLook::destructiveColor());
    }
    // The delete or insert circle under the control's white sign.
    if (editControl_ && !editControl_->isHidden()) {
        Rect f = editControl_->frame();
        Float d = 22;
        bool insert = editingStyle_ == TableViewCellEditingStyle::Insert;
        ctx->setFillColor(insert ? Color::colorWithRed(0.3, 0.85, 0.39, 1) : Color::colorWithRed(1, 0.23, 0.19, 1));
        ctx->fillEllipseInRect(Rect(f.midX() - d / 2, f.midY() - d / 2, d, d));
    }
    // The reorder grip: three grey lines.
    if (reorderControl_ && !reorderControl_->isHidden()) {
        Rect f = reorderControl_->frame();
        ctx->setGrayFillColor(0.66, 1);
        for (int i = -1; i <= 1; ++i) ctx->fillRect(Rect(f.midX() - 9, f.midY() + i * 5 - 1, 18, 2));
    }
}

// --- layout ---

void TableViewCell::setSeparatorInset(EdgeInsets i) {
    if (i == separatorInset_) return;
    separatorInset_ = i;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    Float h = b.size.height;
    Float left = 0, right = b.size.width;
    if (backgroundView_) backgroundView_->setFrame(b);
    if (editControl_) {
        editControl_->setFrame(Rect(0, 0, kEditControlWidth, h));
        left = kEditControlWidth;
    }
    if (deleteButton_) {
        Float w = std::max<Float>(kDeleteButtonWidth, sizeWithFont(deleteButton_->currentTitle(),
                                                                   deleteButton_->titleLabel()->font()).width + 30);
        deleteButton_->setFrame(Rect(b.size.width - w, 0, w, h));
        setNeedsDisplay();
        right = b.size.width - w;
        if (shownAccessory_) shownAccessory_->setHidden(true);
    } else {
        if (reorderControl_) {
            reorderControl_->setFrame(Rect(b.size.width - kReorderWidth, 0, kReorderWidth, h));
            right -= kReorderWidth;
        }
        if (shownAccessory_) {
            shownAccessory_->setHidden(false);
            Size s = shownAccessory_->frame().size;
            Float x = right - 10 - s.width;
            shownAccessory_->setFrame(Rect(x, std::floor((h - s.height) / 2), s.width, s.height));
            right = x - 5;
        }
    }
    left += indentationLevel_ * indentationWidth_;
    contentView_->setFrame(Rect(left, 0, std::max<Float>(0, right - left), h));

    Rect c = contentView_->bounds();
    Float x = ios7() ? kMargin : 10;
    if (imageView_ && imageView_->image()) {
        Size is = imageView_->image()->size();
        Float iw = std::min(is.width, h);
        Float ih = std::min(is.height, h);
        imageView_->setFrame(Rect(x, std::floor((h - ih) / 2), iw, ih));
        x += iw + (ios7() ? kMargin : 10);
    } else if (imageView_) {
        imageView_->setFrame(Rect());
    }
    // On the flat look a cell's separator inset moves its texts in with the line.
    if (ios7()) x = std::max(x, separatorInset_.left - left);
    Float w = std::max<Float>(0, c.size.width - x - 10);
    auto textHeight = [](const ns::Ref<Label>& l) {
        return l->text().empty() ? 0 : std::ceil(l->font()->lineHeight());
    };
    switch (style_) {
    case TableViewCellStyle::Default: textLabel_->setFrame(Rect(x, 0, w, h)); break;
    case TableViewCellStyle::Value1: {
        Size ds = detailTextLabel_->text().empty()
                      ? Size{0, 0}
                      : sizeWithFont(detailTextLabel_->text(), detailTextLabel_->font());
        Float dw = std::min(ds.width, w);
        Float tw = std::max<Float>(0, w - dw - (dw > 0 ? 10 : 0));
        Float th = textHeight(textLabel_);
        textLabel_->setFrame(Rect(x, std::floor((h - th) / 2), tw, th));
        detailTextLabel_->setFrame(Rect(x + w - dw, std::floor((h - ds.height) / 2), dw, ds.height));
        break;
    }
    case TableViewCellStyle::Value2: {
        Float tw = 67;
        Float th = textHeight(textLabel_), dh = textHeight(detailTextLabel_);
        textLabel_->setFrame(Rect(x, std::floor((h - th) / 2), tw, th));
        detailTextLabel_->setFrame(Rect(x + tw + 6, std::floor((h - dh) / 2), std::max<Float>(0, w - tw - 6), dh));
        break;
    }
    case TableViewCellStyle::Subtitle: {
        Float th = textHeight(textLabel_), dh = textHeight(detailTextLabel_);
        Float top = std::floor((h - th - dh) / 2);
        textLabel_->setFrame(Rect(x, top, w, th));
        detailTextLabel_->setFrame(Rect(x, top + th, w, dh));
        break;
    }
    }
}

// --- touches ---

void TableViewCell::touchesBegan(const TouchSet&, Event*) {
    touchMoved_ = false;
    TableView* tv = tableView();
    if (!tv) return;
    auto ip = tv->indexPathForCell(this);
    if (!ip || selectionStyle_ == TableViewCellSelectionStyle::None) return;
    if (auto d = tv->delegate(); d && !d->shouldHighlightRowAtIndexPath(*tv, *ip)) return;
    setHighlighted(true);
    if (auto d = tv->delegate()) d->didHighlightRowAtIndexPath(*tv, *ip);
}

void TableViewCell::touchesMoved(const TouchSet& touches, Event*) {
    for (auto& t : touches) {
        Point a = t->locationInView(this), b = t->previousLocationInView(this);
        if (std::hypot(a.x - b.x, a.y - b.y) > 10 || !bounds().contains(a)) touchMoved_ = true;
    }
    if (touchMoved_ && highlighted_) setHighlighted(false);
}

void TableViewCell::touchesEnded(const TouchSet&, Event*) {
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    bool was = highlighted_;
    if (highlighted_) setHighlighted(false);
    TableView* tv = tableView();
    if (!tv || touchMoved_) return;
    auto ip = tv->indexPathForCell(this);
    if (!ip) return;
    if (was)
        if (auto d = tv->delegate()) d->didUnhighlightRowAtIndexPath(*tv, *ip);
    tv->userTappedRow(*ip);
}

void TableViewCell::touchesCancelled(const TouchSet&, Event*) {
    if (highlighted_) setHighlighted(false);
}

std::string TableViewCell::description() const {
    std::string d = View::description();
    d.insert(d.size() - 1, "; text = '" + textLabel_->text() + "'");
    return d;
}

} // namespace ui
