/*
 * Picks the class and the interface file name of a lock screen from the lock kind, the device
 * idiom and the system version. It keeps no record of what it makes, so each call with a known
 * kind gives a new screen.
 */
#include "core/lock/BPPassLockFactory.h"

#include "core/lock/BPPatternLockViewController.h"
#include "core/lock/BPPinCodeViewController_IOS7.h"
#include "core/BPUtils.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"

bool BPPassLockFactory::isIphone5() {
    return ui::Device::currentDevice()->userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone &&
           ui::Screen::mainScreen()->bounds().size.height == 568;
}

ns::Ref<BPPassLockViewController> BPPassLockFactory::createPassLockViewController(int kind) {
    bool pad = ui::Device::currentDevice()->userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    switch (kind) {
    case KindPattern:
        return ns::make<BPPatternLockViewController>(pad ? "BPPatternLockViewController-iPad"
                                                         : "BPPatternLockViewController");
    case KindPinCode:
        // Before system 7 there are two layouts, pad and phone. From 7 on there are three, and the
        // order of the tests decides: pad first, then the 568-point phone, then the plain name for
        // the other phones.
        if (!BPUtils::isIOS7AndLater())
            return ns::make<BPPinCodeViewController>(pad ? "BPPinCodeViewController-iPad" : "BPPinCodeViewController");
        if (pad) return ns::make<BPPinCodeViewController_IOS7>("BPPinCodeViewController_IOS7-iPad");
        if (isIphone5()) return ns::make<BPPinCodeViewController_IOS7>("BPPinCodeViewController_IOS7_iPhone5");
        return ns::make<BPPinCodeViewController_IOS7>("BPPinCodeViewController_IOS7");
    default:
        return nullptr;
    }
}
