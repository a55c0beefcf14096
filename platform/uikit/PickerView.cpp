#include "uikit/PickerView.h"

#include <algorithm>

#include "uikit/GraphicsContext.h"
#include "uikit/Event.h"

namespace ui {

PickerView::PickerView(const Rect& frame) : View(frame) { setOpaque(false); }

void PickerView::setDataSource(const ns::Weak<PickerViewDataSource>& d) {
    dataSource_ = d;
    loaded_ = false;
}

void PickerView::setDelegate(const ns::Weak<PickerViewDelegate>& d) { delegate_ = d; }

void PickerView::load() {
    auto ds = dataSource_.lock();
    int n = ds ? std::max(0, ds->numberOfComponentsInPickerView(*this)) : 0;
    rows_.assign(std::size_t(n), 0);
    selected_.resize(std::size_t(n), 0);
    for (int c = 0; c < n; ++c) {
        rows_[std::size_t(c)] = std::max(0, ds->numberOfRowsInComponent(*this, c));
        int& s = selected_[std::size_t(c)];
        s = rows_[std::size_t(c)] == 0 ? -1 : std::clamp(s < 0 ? 0 : s, 0, rows_[std::size_t(c)] - 1);
    }
    loaded_ = true;
    setNeedsDisplay();
}

int PickerView::numberOfComponents() {
    if (!loaded_) load();
    return int(rows_.size());
}

int PickerView::numberOfRowsInComponent(int c) {
    if (!loaded_) load();
    return c >= 0 && c < int(rows_.size()) ? rows_[std::size_t(c)] : 0;
}

void PickerView::reloadAllComponents() { load(); }

void PickerView::reloadComponent(int) { load(); }

void PickerView::selectRow(int row, int c, bool) {
    if (!loaded_) load();
    if (c < 0 || c >= int(rows_.size()) || rows_[std::size_t(c)] == 0) return;
    selected_[std::size_t(c)] = std::clamp(row, 0, rows_[std::size_t(c)] - 1);
    setNeedsDisplay();
}

int PickerView::selectedRowInComponent(int c) {
    if (!loaded_) load();
    return c >= 0 && c < int(selected_.size()) ? selected_[std::size_t(c)] : -1;
}

Size PickerView::rowSizeForComponent(int c) {
    auto d = delegate_.lock();
    Float w = d ? d->widthForComponent(*this, c) : -1;
    Float h = d ? d->rowHeightForComponent(*this, c) : -1;
    int n = std::max(1, numberOfComponents());
    return {w > 0 ? w : bounds().size.width / n - 8, h > 0 ? h : 44};
}

std::string PickerView::titleForRow(int row, int c) {
    auto d = delegate_.lock();
    return d ? d->titleForRow(*this, row, c) : "";
}

void PickerView::spinToRow(int row, int c) {
    if (!loaded_) load();
    if (c < 0 || c >= int(rows_.size()) || rows_[std::size_t(c)] == 0) return;
    row = std::clamp(row, 0, rows_[std::size_t(c)] - 1);
    selected_[std::size_t(c)] = row;
    setNeedsDisplay();
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    if (auto d = delegate_.lock()) d->didSelectRow(*this, row, c);
}

std::vector<Float> PickerView::columnWidths() {
    std::vector<Float> widths;
    for (int c = 0, n = numberOfComponents(); c < n; ++c) widths.push_back(rowSizeForComponent(c).width);
    return widths;
}

void PickerView::turnTo(int rows) {
    int c = touch_.column();
    if (c < 0 || c >= int(rows_.size()) || rows_[std::size_t(c)] == 0 || touchStartRow_ < 0) return;
    int row = std::clamp(touchStartRow_ + rows, 0, rows_[std::size_t(c)] - 1);
    if (row == selected_[std::size_t(c)]) return;
    selected_[std::size_t(c)] = row;
    setNeedsDisplay();
}

void PickerView::touchesBegan(const TouchSet& touches, Event* event) {
    if (touches.empty()) return View::touchesBegan(touches, event);
    touch_.begin(bounds(), columnWidths(), touches.front()->locationInView(this));
    touchStartRow_ = selectedRowInComponent(touch_.column());
}

void PickerView::touchesMoved(const TouchSet& touches, Event* event) {
    if (touches.empty()) return View::touchesMoved(touches, event);
    turnTo(touch_.move(touches.front()->locationInView(this)));
}

void PickerView::touchesEnded(const TouchSet& touches, Event* event) {
    if (touches.empty()) return View::touchesEnded(touches, event);
    int c = touch_.column();
    if (c < 0 || touchStartRow_ < 0) return;
    int start = touchStartRow_;
    turnTo(touch_.end(touches.front()->locationInView(this)));
    touchStartRow_ = -1;
    // The delegate hears the row where the wheel comes to rest, and only when it moved.
    int row = selectedRowInComponent(c);
    if (row != start) spinToRow(row, c);
}

void PickerView::touchesCancelled(const TouchSet& touches, Event* event) {
    int c = touch_.column();
    if (c >= 0 && touchStartRow_ >= 0) selectRow(touchStartRow_, c, false);
    touchStartRow_ = -1;
    View::touchesCancelled(touches, event);
}

Size PickerView::sizeThatFits(Size size) const { return {size.width > 0 ? size.width : 320, 216}; }

void PickerView::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    std::vector<PickerWheelColumn> columns;
    int n = numberOfComponents();
    auto widths = columnWidths();
    for (int c = 0; c < n; ++c) {
        PickerWheelColumn col;
        col.width = widths[std::size_t(c)];
        int sel = selectedRowInComponent(c), rows = numberOfRowsInComponent(c);
        col.title = [this, c, sel, rows](int d) {
            int r = sel + d;
            return sel < 0 || r < 0 || r >= rows ? std::string() : titleForRow(r, c);
        };
        columns.push_back(std::move(col));
    }
    PickerWheels::draw(*ctx, bounds(), columns, showsIndicator_);
}

} // namespace ui
