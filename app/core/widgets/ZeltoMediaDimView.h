#pragma once
// A dimming overlay that always covers its superview: the Dropbox and site-login
// screens put a progress display on top of one. Flat style: black at alpha 0.5;
// old style: clear, painted with a radial gradient that darkens to the edges.
#include "foundation/KeyValueObserving.h"
#include "uikit/View.h"

class ZeltoMediaDimView : public ui::View {
public:
    // An empty frame; it takes its superview's bounds once added.
    ZeltoMediaDimView();
    explicit ZeltoMediaDimView(const ui::Rect& frame);
    ~ZeltoMediaDimView() override;

    bool isNewStyle() const { return isNewStyle_; }
    void setIsNewStyle(bool on);
    // Takes the superview's bounds as its frame.
    void updateSize();

    void willMoveToSuperview(ui::View* newSuperview) override;
    void didMoveToSuperview() override;
    void drawRect(const ui::Rect& rect) override;

private:
    void setUp();
    void stopObserving();

    bool isNewStyle_ = true;
    const ui::View* observed_ = nullptr;
    ns::KVO::Token boundsToken_ = 0;
};
