#pragma once
// The now-playing bar button: a bar of playing bars that opens the player
// screen when tapped. Every live button animates together while the player plays.
#include <functional>

#include "playerscreen/ZeltoMediaPlayingView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/ViewController.h"

// The button's custom view: keeps itself vertically centred in the bar.
class UIBarButtonItem_PlayingView : public ZeltoMediaPlayingView {
public:
    using ZeltoMediaPlayingView::ZeltoMediaPlayingView;
    ~UIBarButtonItem_PlayingView() override;
    void setFrame(const ui::Rect& frame) override;
    void setBounds(const ui::Rect& bounds) override;
    void didMoveToSuperview() override;
    void updatePosition();

    ns::Weak<ui::ViewController> controller;
    std::function<void()> action;

private:
    bool updating_ = false;
};

struct UIBarButtonItemNowPlaying {
    // A button whose tap presents the player from vc.
    static ns::Ref<ui::BarButtonItem> nowPlayingButtonForController(const ns::Ref<ui::ViewController>& vc);
    // A button whose tap runs action on the next run-loop turn.
    static ns::Ref<ui::BarButtonItem> nowPlayingButtonForTarget(std::function<void()> action);
    static bool isNowPlayingItem(const ui::BarButtonItem& item);
    // Starts or stops every live now-playing button at once.
    static void PlayerViewControllerDidChangePlayStateNotification();
    static void showPlayer(UIBarButtonItem_PlayingView& view);
};
