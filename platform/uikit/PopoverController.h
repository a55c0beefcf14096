#pragma once
// A tablet's popover: a content controller shown beside a rectangle or a bar
// button item, above the screen, until dismissed by code or by a tap outside
// (which the delegate may refuse). On a phone presenting is refused, as the
// platform refuses it.
//
// Delegate methods are named after the selector: popoverControllerDidDismissPopover:.
#include <functional>
#include <vector>

#include "uikit/ViewController.h"

namespace ui {

class PopoverController;
class BarButtonItem;
class View;

enum PopoverArrowDirection : unsigned {
    PopoverArrowDirectionUp = 1 << 0,
    PopoverArrowDirectionDown = 1 << 1,
    PopoverArrowDirectionLeft = 1 << 2,
    PopoverArrowDirectionRight = 1 << 3,
    PopoverArrowDirectionAny = 15,
    PopoverArrowDirectionUnknown = 0xFFFFFFFF,
};

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

class PopoverController : public ns::Object {
public:
    explicit PopoverController(const ns::Ref<ViewController>& content);
    ~PopoverController() override;

    const ns::Ref<ViewController>& contentViewController() const { return content_; }
    void setContentViewController(const ns::Ref<ViewController>& vc, bool animated = false);
    Size popoverContentSize() const;
    void setPopoverContentSize(Size s, bool animated = false);
    PopoverControllerDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<PopoverControllerDelegate>& d) { delegate_ = d; }
    const std::vector<ns::Ref<View>>& passthroughViews() const { return passthrough_; }
    void setPassthroughViews(std::vector<ns::Ref<View>> v) { passthrough_ = std::move(v); }

    void presentPopoverFromRect(const Rect& rect, const ns::Ref<View>& view, unsigned arrowDirections, bool animated);
    void presentPopoverFromBarButtonItem(const ns::Ref<BarButtonItem>& item, unsigned arrowDirections, bool animated);
    // By code: no delegate call.
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return visible_; }
    unsigned popoverArrowDirection() const { return visible_ ? arrow_ : PopoverArrowDirectionUnknown; }
    // The view holding the content while shown.
    const ns::Ref<View>& containerView() const { return container_; }

    // A person taps outside: shouldDismiss, the dismissal, didDismiss.
    void tapOutside();

    static std::vector<ns::Ref<PopoverController>> visiblePopovers();
    // Popovers presented since the last reset, and those shown now.
    static int presentedCount();
    static int visibleCount() { return int(visiblePopovers().size()); }

    // Class-wide hooks (the platform's method replacements become these): before a
    // presentation, and after a dismissal (byUser for a tap outside).
    struct Hooks {
        std::function<void(PopoverController&)> willPresent;
        std::function<void(PopoverController&, bool byUser)> didDismiss;
    };
    static void setHooks(Hooks h);

private:
    void present(const Rect& anchor, unsigned arrows, bool animated);
    void finishDismiss(bool animated, bool byUser);
    // tipX: where the arrow points, in screen points.
    void placeFrame(Float tipX);

    ns::Ref<ViewController> content_;
    Size size_;
    bool sizeSet_ = false;
    ns::Weak<PopoverControllerDelegate> delegate_;
    std::vector<ns::Ref<View>> passthrough_;
    bool visible_ = false;
    unsigned arrow_ = PopoverArrowDirectionUp;
    ns::Ref<View> container_;
    // The rim and the arrow, behind the container.
    ns::Ref<View> frame_;
};

} // namespace ui
