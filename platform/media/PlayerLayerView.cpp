#include "media/PlayerLayerView.h"

namespace av {

void PlayerLayerView::setPlayer(const ns::Ref<Player>& player) {
    if (player_ == player) return;
    if (player_) player_->setView(nullptr);
    player_ = player;
    if (player_) player_->setView(std::static_pointer_cast<ui::View>(shared_from_this()));
}

void PlayerLayerView::setVideoGravity(LayerVideoGravity gravity) {
    gravity_ = gravity;
    setContentMode(gravity == LayerVideoGravity::ResizeAspectFill ? ui::ViewContentMode::ScaleAspectFill
                   : gravity == LayerVideoGravity::Resize        ? ui::ViewContentMode::ScaleToFill
                                                                 : ui::ViewContentMode::ScaleAspectFit);
    setNeedsDisplay();
}

} // namespace av
