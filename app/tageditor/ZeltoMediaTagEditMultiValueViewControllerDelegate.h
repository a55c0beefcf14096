#pragma once
class ZeltoMediaTagEditMultiValueViewController;

class ZeltoMediaTagEditMultiValueViewControllerDelegate {
public:
    virtual ~ZeltoMediaTagEditMultiValueViewControllerDelegate() = default;
    // The choice is already in the shared tag dictionary.
    virtual void multipleValueControllerDidClose(ZeltoMediaTagEditMultiValueViewController& chooser) = 0;
};
