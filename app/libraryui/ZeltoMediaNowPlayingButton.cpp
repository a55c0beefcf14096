/*
 * Builds the button in one of two looks, chosen by system version, and supplies the bar item for a
 * screen. The same version test decides in make whether this button is used at all. make and
 * isNowPlayingItem belong together: a screen can ask whether its present item is already of either
 * kind before it makes another.
 */
#include "libraryui/ZeltoMediaNowPlayingButton.h"

#include "foundation/Localized.h"
#include "playerscreen/UIBarButtonItem+NowPlaying.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/Label.h"

bool ZeltoMediaNowPlayingButton::isIOS7orHigher() {
    // -1 stands for "not read yet"; the first call asks the device and later calls reuse the
    // stored number.
    static double version = -1;
    if (version < 0) version = ui::Device::currentDevice()->systemVersionNumber();
    return version >= 7;
}

ZeltoMediaNowPlayingButton::ZeltoMediaNowPlayingButton(const ui::Rect& frame) : ui::Button(frame) {
    setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    if (auto label = titleLabel()) {
        label->setLineBreakMode(ui::LineBreakMode::WordWrap);
        // Zero lifts the line limit, so the title may wrap at word ends; the font shrinking set
        // below helps a longer translation fit.
        label->setNumberOfLines(0);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setAdjustsFontSizeToFitWidth(true);
    }
    setBackgroundImage(ui::Image::imageNamed("zeltomedia/nowplaying.png"));
    setTitle(ns::localized("Now playing", "ZeltoMedia"));
    if (!isIOS7orHigher()) {
        if (titleLabel()) titleLabel()->setFont(ui::Font::boldSystemFontOfSize(11));
        // The insets run top, left, bottom, right: 8 points on the right leave the title 56 of the
        // default 64, and the 13 used from system 7 on leave 51.
        setTitleEdgeInsets({0, 0, 0, 8});
        setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
        setTitleColor(ui::Color::whiteColor(), ui::ControlStateHighlighted);
    } else {
        if (titleLabel()) titleLabel()->setFont(ui::Font::systemFontOfSize(11));
        setTitleEdgeInsets({0, 0, 0, 13});
        // The .0 forces floating-point division; with integers 10 / 255 would be 0.
        setTitleColor(ui::Color::colorWithRed(10 / 255.0, 118 / 255.0, 1), ui::ControlStateNormal);
        setTitleColor(ui::Color::colorWithRed(210 / 255.0, 230 / 255.0, 1), ui::ControlStateHighlighted);
        setTitleShadowColor(ui::Color::clearColor(), ui::ControlStateNormal);
        setTitleShadowColor(ui::Color::clearColor(), ui::ControlStateHighlighted);
        setBackgroundImage(ui::Image::imageNamed("address_now_playing_buttonHighlighted.png"),
                           ui::ControlStateHighlighted);
    }
}

ns::Ref<ui::BarButtonItem> ZeltoMediaNowPlayingBarItem::make(const ns::Ref<ui::ViewController>& vc,
                                                              std::function<void()> action) {
    // On this path action is dropped and only vc is passed on, so a caller can't rely on its
    // closure being run.
    if (ZeltoMediaNowPlayingButton::isIOS7orHigher()) return UIBarButtonItemNowPlaying::nowPlayingButtonForController(vc);
    auto button = ns::make<ZeltoMediaNowPlayingButton>();
    // The handler keeps its own copy of action, so whatever action holds strongly lives as long as
    // the button does. The test inside matters because calling an empty std::function throws.
    button->addTarget(nullptr, [action](ns::Object*) {
        if (action) action();
    }, ui::ControlEventTouchUpInside, "actionShowPlayer");
    return ns::make<ZeltoMediaNowPlayingBarItem>(button);
}

bool ZeltoMediaNowPlayingBarItem::isNowPlayingItem(const ns::Ref<ui::BarButtonItem>& item) {
    return ns::isKindOf<ZeltoMediaNowPlayingBarItem>(item) || (item && UIBarButtonItemNowPlaying::isNowPlayingItem(*item));
}
