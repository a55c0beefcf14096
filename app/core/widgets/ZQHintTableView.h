#pragma once
// A table that shows a hint balloon over a row on a long press, with the texts
// its popup delegate gives for that row. While the finger stays down the balloon
// follows it from row to row; held beyond the top or bottom edge, the table
// scrolls by itself and the balloon follows the rows coming in at that edge.
// The balloon stays after the finger lifts and goes at the next touch, a
// programmatic scroll, a reload or a rotation.
#include <cstdint>
#include <optional>
#include <string>

#include "uikit/TableView.h"

namespace ui {
class LongPressGestureRecognizer;
class GestureRecognizer;
class PopupBalloonView;
} // namespace ui

class ZQHintTableView;

// Both messages are needed for a balloon; the defaults give none.
class ZQHintTableViewDelegate {
public:
    virtual ~ZQHintTableViewDelegate() = default;
    // hintTableView:needsPopupForCellAtIndexPath:
    virtual bool needsPopupForCellAtIndexPath(ZQHintTableView&, const ui::IndexPath&) { return false; }
    // hintTableView:fillTitle:andSubtitle:atIndexPath: writes into the two empty strings.
    virtual void fillTitle(ZQHintTableView&, std::string& /*title*/, std::string& /*subtitle*/,
                           const ui::IndexPath&) {}
};

class ZQHintTableView : public ui::TableView {
public:
    explicit ZQHintTableView(const ui::Rect& frame = ui::Rect(),
                             ui::TableViewStyle style = ui::TableViewStyle::Plain);
    ~ZQHintTableView() override;

    ZQHintTableViewDelegate* popupDelegate() const { return popupDelegate_.lock().get(); }
    void setPopupDelegate(const ns::Weak<ZQHintTableViewDelegate>& d) { popupDelegate_ = d; }

    bool isPopupShown() const { return popup_ != nullptr; }
    // Nothing sets it: the delegates ask it beside isPopupShown.
    bool popupWasHided() const { return false; }
    // Dismisses the balloon, unselects what it selected and stops the automatic scrolling.
    void hidePopup();

    const std::optional<ui::IndexPath>& indexPathForHintCell() const { return indexPathForHintCell_; }
    void setIndexPathForHintCell(const std::optional<ui::IndexPath>& ip) { indexPathForHintCell_ = ip; }

    // The balloon shown now (null when none).
    const ns::Ref<ui::PopupBalloonView>& popup() const { return popup_; }
    const ns::Ref<ui::LongPressGestureRecognizer>& longPressGestureRecognizer() const { return longPress_; }
    // Touches down on the table, as it counts them.
    int touchCount() const { return touchCount_; }
    // The finger's distance beyond the edge while the table scrolls by itself:
    // negative above the top, positive below the bottom, 0 when not scrolling.
    ui::Float autoScrollSpeed() const { return lastTouch_.y; }

    // The table's own operations, each also taking the balloon away (reloadSections
    // instead gives back a touch the reload swallowed).
    void reloadData() override;
    void reloadSections(const std::vector<int>& sections,
                        ui::TableViewRowAnimation a = ui::TableViewRowAnimation::Automatic) override;
    void scrollRectToVisible(const ui::Rect& rect, bool animated);
    void scrollToNearestSelectedRowAtScrollPosition(ui::TableViewScrollPosition position, bool animated) override;
    void scrollToRowAtIndexPath(const ui::IndexPath& ip, ui::TableViewScrollPosition position,
                                bool animated) override;

    // Any new touch reaching the table takes the balloon away first.
    bool pointInside(ui::Point point, ui::Event* event) const override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;
    void layoutSubviews() override;

    // The table's share of every touch on it or its rows (rows keep their touches
    // to themselves, so a recognizer of the table passes them on).
    void hintTouchesBegan(const ui::TouchSet& touches);
    void hintTouchesMoved(const ui::TouchSet& touches);
    void hintTouchesEnded(const ui::TouchSet& touches);
    void hintTouchesCancelled(const ui::TouchSet& touches);

    // One scrolling step and the time to the next.
    static constexpr double kScrollInterval = 0.03;
    static constexpr ui::Float kScrollFactor = 0.3;
    static constexpr ui::Float kPopupFontSize = 14;

private:
    void longPressed();
    void scrollStep();
    void scheduleScrollStep(double delay);
    // The balloon text for a row: empty when the delegate gives none.
    std::string textForRow(const ui::IndexPath& ip);
    ui::Point popupPosition(const ui::IndexPath& ip, ui::Point p);
    void showNewPopup(const std::string& text, const ui::IndexPath& ip, ui::Point p);
    void dropPopup();
    void unselectVisibleCells();
    ns::Ref<ZQHintTableView> hintSelf() { return std::static_pointer_cast<ZQHintTableView>(shared_from_this()); }

    ns::Weak<ZQHintTableViewDelegate> popupDelegate_;
    ns::Ref<ui::PopupBalloonView> popup_;
    std::optional<ui::IndexPath> indexPathForHintCell_;
    std::int32_t touchCount_ = 0;
    ui::Point lastTouch_; // x: the finger's last x; y: the scrolling speed
    ns::Ref<ui::LongPressGestureRecognizer> longPress_;
    ns::Ref<ui::GestureRecognizer> touchWatcher_;
    std::uint64_t orientationObserver_ = 0;
};
