#include "playerscreen/ZeltoMediaPlayerBaseView.h"

#include "foundation/Assert.h"
#include "uikit/Color.h"

ZeltoMediaPlayerBaseView::ZeltoMediaPlayerBaseView(const ui::Rect& frame, ZeltoMediaPlayerController* controller)
    : ui::View(frame), controller_(controller) {
    NS_ASSERT(controller_ && "_controller");
    setAutoresizesSubviews(true);
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    setBackgroundColor(ui::Color::clearColor());
}
