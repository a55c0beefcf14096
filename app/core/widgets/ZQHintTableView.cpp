/*
 * Drives a hint balloon over table rows from two recognizers. The long press opens the balloon;
 * the touch watcher hands touches to the hintTouches methods, which count fingers, move the
 * balloon and store in lastTouch_.y how far the finger is beyond an edge. While that value is
 * nonzero, delayed scroll steps follow one another; setting it to zero ends the chain at the next
 * step. Moves and scroll steps share indexPathForHintCell_, the row that a step compares with the
 * row now at the edge.
 */
#include "core/widgets/ZQHintTableView.h"

#include <algorithm>

#include "foundation/Notification.h"
#include "foundation/Perform.h"
#include "uikit/Device.h"
#include "uikit/LongPressGestureRecognizer.h"
#include "uikit/PopupBalloonView.h"

using ui::Float;
using ui::IndexPath;
using ui::Point;

namespace {

constexpr const char* kScrollStepSelector = "scrollToRowWithCheckPosition";

// Hears every touch on the table and on its rows without ever recognizing, so
// it takes nothing from the rows and no other recognizer can shut it out.
class HintTouchWatcher : public ui::GestureRecognizer {
public:
    void touchesBegan(const ui::TouchSet& touches, ui::Event*) override {
        if (auto* t = table()) t->hintTouchesBegan(touches);
    }
    void touchesMoved(const ui::TouchSet& touches, ui::Event*) override {
        auto* t = table();
        if (!t) return;
        // A touch a recognizer has taken (a scroll by the finger) no longer reaches the views.
        ui::TouchSet mine = viewTouches(touches);
        if (!mine.empty()) t->hintTouchesMoved(mine);
    }
    // Splits the lifted touches in two: those another recognizer took only lower the count, as
    // cancelled ones, while the rest also select and deselect the row under them. Each touch lands
    // in one group, so the count drops once per finger.
    void touchesEnded(const ui::TouchSet& touches, ui::Event*) override {
        auto* t = table();
        if (!t) return;
        ui::TouchSet ended = viewTouches(touches), taken;
        for (auto& touch : touches)
            if (std::find(ended.begin(), ended.end(), touch) == ended.end()) taken.push_back(touch);
        if (!taken.empty()) t->hintTouchesCancelled(taken);
        if (!ended.empty()) t->hintTouchesEnded(ended);
    }
    void touchesCancelled(const ui::TouchSet& touches, ui::Event*) override {
        if (auto* t = table()) t->hintTouchesCancelled(touches);
    }
    bool canPreventGestureRecognizer(const GestureRecognizer*) const override { return false; }
    bool canBePreventedByGestureRecognizer(const GestureRecognizer*) const override { return false; }

private:
    ZQHintTableView* table() const { return dynamic_cast<ZQHintTableView*>(viewPtr()); }
    ui::TouchSet viewTouches(const ui::TouchSet& touches) const {
        ui::TouchSet out;
        for (auto& touch : touches) {
            // Taken means that another recognizer has recognized and cancels touches in views; one
            // that recognized without cancelling leaves the touch in the result.
            bool taken = false;
            for (auto& w : touch->gestureRecognizers())
                if (auto g = w.lock(); g && g.get() != this && g->hasRecognized() && g->cancelsTouchesInView())
                    taken = true;
            if (!taken) out.push_back(touch);
        }
        return out;
    }
};

// True when r lies strictly past last in the scrolling direction, with the section deciding before
// the row. With last at section 1 row 4 and downward, section 1 row 5 and section 2 row 0 are
// beyond, but row 4 itself is not.
bool beyond(const IndexPath& r, const IndexPath& last, bool downward) {
    if (downward) return (r.section() == last.section() && r.row() > last.row()) || r.section() > last.section();
    return (r.section() == last.section() && r.row() < last.row()) || r.section() < last.section();
}

} // namespace

ZQHintTableView::ZQHintTableView(const ui::Rect& frame, ui::TableViewStyle style) : TableView(frame, style) {
    // The recognizers live and die with the table, so their actions may hold it raw.
    longPress_ = ns::make<ui::LongPressGestureRecognizer>();
    longPress_->addTarget(nullptr, [this](ns::Object*) { longPressed(); });
    // If the long press cancelled touches, viewTouches would drop the finger as soon as it
    // recognized, and the balloon could not follow it.
    longPress_->setCancelsTouchesInView(false);
    addGestureRecognizer(longPress_);
    touchWatcher_ = ns::make<HintTouchWatcher>();
    addGestureRecognizer(touchWatcher_);
    ui::Device::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    orientationObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::DeviceOrientationDidChangeNotification, ns::Value(), [this](const ns::Notification&) { hidePopup(); });
    setMultipleTouchEnabled(false);
}

ZQHintTableView::~ZQHintTableView() {
    // The observer's lambda holds a raw this, so it must be gone before the table is.
    ns::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
    indexPathForHintCell_.reset();
}

// --- the balloon ---

std::string ZQHintTableView::textForRow(const IndexPath& ip) {
    // Title "A" and subtitle "B" give two lines; one alone comes without a line break. With no
    // delegate the result is empty, which callers take as no balloon.
    auto d = popupDelegate_.lock();
    if (!d) return "";
    std::string title, subtitle;
    d->fillTitle(*this, title, subtitle, ip);
    if (title.empty()) return subtitle;
    if (subtitle.empty()) return title;
    return title + "\n" + subtitle;
}

// Over a cell the balloon sits at the cell's top: a finger at y 100 that is 12 points into the
// cell gives 88. Without a cell, a point below the visible part is held at its bottom edge: offset
// 200 and height 400 turn 650 into 600.
Point ZQHintTableView::popupPosition(const IndexPath& ip, Point p) {
    if (auto cell = cellForRowAtIndexPath(ip)) return {p.x, p.y - cell->convertPointFromView(p, this).y};
    Float top = contentOffset().y, height = bounds().size.height;
    if (p.y - top > height) return {p.x, top + height};
    return p;
}

// Overwrites popup_ without dismissing what it held, so callers make sure that no balloon is up
// first.
void ZQHintTableView::showNewPopup(const std::string& text, const IndexPath& ip, Point p) {
    popup_ = ns::make<ui::PopupBalloonView>(text, kPopupFontSize);
    popup_->showAtPoint(popupPosition(ip, p), hintSelf(), false);
}

void ZQHintTableView::dropPopup() {
    if (!popup_) return;
    // The field is emptied before the dismissal, so anything that runs during it already finds no
    // balloon.
    auto gone = std::move(popup_);
    popup_ = nullptr;
    gone->dismissAnimated(false);
}

void ZQHintTableView::unselectVisibleCells() {
    for (auto& cell : visibleCells()) cell->setSelected(false);
}

void ZQHintTableView::hidePopup() {
    if (popup_) {
        ns::Ref<ZQHintTableView> keep = hintSelf();
        dropPopup();
        for (auto& cell : visibleCells()) {
            if (auto ip = indexPathForCell(cell.get())) deselectRowAtIndexPath(*ip, false);
            cell->setSelected(false);
        }
    }
    // Done even without a balloon, since a scroll step may still be pending; it finds zero and
    // stops.
    lastTouch_.y = 0;
}

void ZQHintTableView::longPressed() {
    // While a balloon is up, further reports of the press do nothing; hintTouchesMoved does the
    // following.
    if (popup_) return;
    ns::Ref<ZQHintTableView> keep = hintSelf();
    Point p = longPress_->locationInView(this);
    auto r = indexPathForRowAtPoint(p);
    if (!r) return;
    auto d = popupDelegate_.lock();
    if (!d || !d->needsPopupForCellAtIndexPath(*this, *r)) return;
    std::string text = textForRow(*r);
    if (text.empty()) return;
    // No cell is marked here, so the first move over the row normally finds it unselected, builds
    // the balloon anew and marks the cell.
    unselectVisibleCells();
    showNewPopup(text, *r, p);
}

// --- touches ---

void ZQHintTableView::hintTouchesBegan(const ui::TouchSet& touches) {
    hidePopup();
    touchCount_ += std::int32_t(touches.size());
}

void ZQHintTableView::touchesMoved(const ui::TouchSet& touches, ui::Event* event) {
    // Zero passes as well as one because reloadSections can lower the count while a finger is
    // still down. With two fingers counted, moves are ignored.
    if (touchCount_ != 0 && touchCount_ != 1) return;
    TableView::touchesMoved(touches, event);
}

void ZQHintTableView::hintTouchesMoved(const ui::TouchSet& touches) {
    if (touchCount_ != 0 && touchCount_ != 1) return;
    if (!popup_ || touches.empty()) return;
    ns::Ref<ZQHintTableView> keep = hintSelf();
    Point p = touches.front()->locationInView(this);
    auto r = indexPathForRowAtPoint(p);
    auto d = popupDelegate_.lock();
    // Off the rows, or on a row the delegate refuses, the balloon goes; later moves then return
    // early until a long press or a scroll step shows another.
    if (!r || !d || !d->needsPopupForCellAtIndexPath(*this, *r)) {
        dropPopup();
        unselectVisibleCells();
        return;
    }
    auto c = cellForRowAtIndexPath(*r);
    bool stays = false;
    // The selected mark tells whether the balloon already belongs to this row. If the row has
    // changed, the other visible cells lose their mark and a new balloon is made below.
    for (auto& cell : visibleCells()) {
        if (cell->isSelected() && cell == c) {
            stays = true;
            break;
        }
        if (cell != c) cell->setSelected(false);
    }
    if (!stays) {
        dropPopup();
        std::string text = textForRow(*r);
        if (text.empty()) return;
        if (c) c->setSelected(true);
        popup_ = ns::make<ui::PopupBalloonView>(text, kPopupFontSize);
    }
    // Also runs for a balloon that stays, which is how it follows the finger sideways within a
    // row.
    popup_->showAtPoint(popupPosition(*r, p), keep, false);

    if (ui::Device::currentDevice()->systemVersionNumber() < 6.0) return;
    // m is the finger's distance from the visible top. With offset 300 and height 400, a finger at
    // 280 gives -20, a speed of -20; one at 730 gives 430, a speed of 30.
    Float m = p.y - contentOffset().y, height = bounds().size.height;
    int step;
    if (m < 0) {
        // Only the change from zero starts the chain; later moves just alter the speed. The step
        // must run after the speed is stored below, because a step that reads zero returns.
        if (lastTouch_.y == 0) scheduleScrollStep(0);
        step = 1;
        lastTouch_.y = m;
    } else if (m > height) {
        if (lastTouch_.y == 0) scheduleScrollStep(0);
        step = -1;
        lastTouch_.y = m - height;
    } else {
        lastTouch_.y = 0;
        return;
    }
    lastTouch_.x = p.x;
    // Without a cell the stored row is one short of r, so that r itself still counts as beyond.
    // Scrolling up at row 5 stores 6, and the step then accepts 5; scrolling down stores 4.
    indexPathForHintCell_ = c ? *r : IndexPath{r->section(), r->row() + step};
}

// Selecting and at once deselecting the row leaves no row selected, while popup_ is untouched and
// the balloon stays. The zero speed ends the automatic scrolling.
void ZQHintTableView::hintTouchesEnded(const ui::TouchSet& touches) {
    touchCount_ -= std::int32_t(touches.size());
    if (!touches.empty()) {
        ns::Ref<ZQHintTableView> keep = hintSelf();
        if (auto r = indexPathForRowAtPoint(touches.front()->locationInView(this))) {
            selectRowAtIndexPath(r, false, ui::TableViewScrollPosition::None);
            deselectRowAtIndexPath(*r, false);
        }
    }
    lastTouch_.y = 0;
}

void ZQHintTableView::hintTouchesCancelled(const ui::TouchSet& touches) {
    touchCount_ -= std::int32_t(touches.size());
}

bool ZQHintTableView::pointInside(Point point, ui::Event* event) const {
    // Runs before the bounds are tested, so a point outside the table takes the balloon away too.
    const_cast<ZQHintTableView*>(this)->hidePopup();
    return TableView::pointInside(point, event);
}

// --- automatic scrolling ---

void ZQHintTableView::scheduleScrollStep(double delay) {
    ns::performSelector(this, kScrollStepSelector, delay, [this] { scrollStep(); });
}

void ZQHintTableView::scrollStep() {
    // A finger that returns inside and leaves again before the pending step runs schedules a
    // second one; cancelling here keeps a single chain.
    ns::cancelPreviousPerformRequestsWithTarget(this, kScrollStepSelector);
    Float speed = lastTouch_.y;
    if (speed == 0) return;
    ns::Ref<ZQHintTableView> keep = hintSelf();
    Float height = bounds().size.height;
    Point o = contentOffset();
    // A finger 20 points beyond the edge moves the content 6 points per step, so the further out
    // it is, the faster the table scrolls.
    o.y += kScrollFactor * speed;
    bool more = true;
    // At either end of the content the offset is clamped and the chain stops. The speed keeps its
    // value, so moves that stay beyond the edge do not start it again.
    if (speed < 0 && o.y < 0) {
        o.y = 0;
        more = false;
    } else if (speed > 0 && o.y > contentSize().height - height) {
        o.y = contentSize().height - height;
        more = false;
    }
    // The scroll methods overridden below call hidePopup, which would zero the speed, so the
    // offset is set directly.
    setContentOffset(o, false);
    // Scheduled before the early returns below, so a step that finds no new row or no text still
    // leads to the next.
    if (more) scheduleScrollStep(kScrollInterval);
    // The rows now at the edge get their cells before one of them is marked.
    layoutIfNeeded();

    bool downward = speed > 0;
    Float edge = downward ? contentOffset().y + height : contentOffset().y;
    Point at{lastTouch_.x, edge};
    auto r = indexPathForRowAtPoint(at);
    if (!r) return;
    if (indexPathForHintCell_) {
        // Steps are often shorter than a row; until a new row reaches the edge, the present
        // balloon and mark stay.
        if (!beyond(*r, *indexPathForHintCell_, downward)) return;
        if (auto old = cellForRowAtIndexPath(*indexPathForHintCell_)) old->setSelected(false);
    }
    // Stored before the text is known, so a row without text is passed over once and not asked
    // about at every step.
    indexPathForHintCell_ = r;
    dropPopup();
    std::string text = textForRow(*r);
    if (text.empty()) return;
    if (auto cell = cellForRowAtIndexPath(*r)) cell->setSelected(true);
    selectRowAtIndexPath(r, false, ui::TableViewScrollPosition::None);
    showNewPopup(text, *r, at);
}

// --- the table's own operations ---

void ZQHintTableView::reloadData() {
    TableView::reloadData();
    dropPopup();
}

void ZQHintTableView::reloadSections(const std::vector<int>& sections, ui::TableViewRowAnimation a) {
    TableView::reloadSections(sections, a);
    if (touchCount_ != 0) --touchCount_;
}

void ZQHintTableView::scrollRectToVisible(const ui::Rect& rect, bool animated) {
    TableView::scrollRectToVisible(rect, animated);
    hidePopup();
}

void ZQHintTableView::scrollToNearestSelectedRowAtScrollPosition(ui::TableViewScrollPosition position,
                                                                 bool animated) {
    TableView::scrollToNearestSelectedRowAtScrollPosition(position, animated);
    hidePopup();
}

void ZQHintTableView::scrollToRowAtIndexPath(const IndexPath& ip, ui::TableViewScrollPosition position,
                                             bool animated) {
    TableView::scrollToRowAtIndexPath(ip, position, animated);
    hidePopup();
}

void ZQHintTableView::layoutSubviews() {
    TableView::layoutSubviews();
    // Cells that came into view are added on top; the balloon stays in front of them.
    if (popup_ && popup_->superviewPtr() == this) bringSubviewToFront(popup_);
}
