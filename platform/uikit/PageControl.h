#pragma once
// Dots for pages; a tap on the left or right half moves one page and sends ValueChanged.
#include "uikit/Control.h"

namespace ui {

class PageControl : public Control {
public:
    explicit PageControl(const Rect& frame = Rect()) : Control(frame) {}

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    void setCurrentPage(int p);
    bool hidesForSinglePage() const { return hidesForSingle_; }
    void setHidesForSinglePage(bool on) {
        hidesForSingle_ = on;
        setNeedsDisplay();
    }
    bool defersCurrentPageDisplay() const { return defers_; }
    void setDefersCurrentPageDisplay(bool on) { defers_ = on; }
    void updateCurrentPageDisplay() { setNeedsDisplay(); }
    const ns::Ref<Color>& pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(const ns::Ref<Color>& c) { tint_ = c; }
    const ns::Ref<Color>& currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(const ns::Ref<Color>& c) { currentTint_ = c; }
    Size sizeForNumberOfPages(int n) const { return {Float(n) * 16, 36}; }

    void touchesEnded(const TouchSet& touches, Event* event) override;
    void drawRect(const Rect& rect) override;

private:
    int pages_ = 0, current_ = 0;
    bool hidesForSingle_ = false, defers_ = false;
    ns::Ref<Color> tint_, currentTint_;
};

} // namespace ui
