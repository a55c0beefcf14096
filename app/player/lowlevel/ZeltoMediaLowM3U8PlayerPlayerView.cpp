#include "player/lowlevel/ZeltoMediaLowM3U8PlayerPlayerView.h"

void ZeltoMediaLowM3U8PlayerPlayerView::setCropAndFit(bool on) {
    // The player comes off the layer while the gravity changes, then goes back.
    auto p = player();
    setPlayer(nullptr);
    setVideoGravity(on ? av::LayerVideoGravity::ResizeAspectFill : av::LayerVideoGravity::ResizeAspect);
    setPlayer(p);
}
