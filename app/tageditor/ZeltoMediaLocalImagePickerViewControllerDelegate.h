#pragma once
#include "foundation/Object.h"

namespace ui {
class Image;
}
class ZeltoMediaLocalImagePickerViewController;

// Every question is optional: nullopt / the default means not answered. A
// delegate that answers the count (with useFileDelegate) supplies the
// thumbnails and images too.
class ZeltoMediaLocalImagePickerViewControllerDelegate {
public:
    virtual ~ZeltoMediaLocalImagePickerViewControllerDelegate() = default;
    virtual bool answersNumberOfItems() const { return false; }
    virtual unsigned localImagePickerNeedsNumberOfItems(ZeltoMediaLocalImagePickerViewController&) { return 0; }
    virtual ns::Ref<ui::Image> localImagePickerNeedsImageAtIndex(ZeltoMediaLocalImagePickerViewController&, unsigned) {
        return nullptr;
    }
    virtual ns::Ref<ui::Image> localImagePickerNeedsImageThumbAtIndex(ZeltoMediaLocalImagePickerViewController&,
                                                                      unsigned) {
        return nullptr;
    }
    // nil: cancelled.
    virtual void localImagePickerDidFinishPicking(ZeltoMediaLocalImagePickerViewController&,
                                                  const ns::Ref<ui::Image>&) {}
};
