#pragma once
// A view whose layer shows a streaming player's pictures (the platform's player
// layer as a view's layer), with the layer's video gravity.
#include "media/Player.h"
#include "uikit/View.h"

namespace av {

enum class LayerVideoGravity { ResizeAspect, ResizeAspectFill, Resize };

class PlayerLayerView : public ui::View {
public:
    using ui::View::View;
    const ns::Ref<Player>& player() const { return player_; }
    void setPlayer(const ns::Ref<Player>& player);
    LayerVideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(LayerVideoGravity gravity);

private:
    ns::Ref<Player> player_;
    LayerVideoGravity gravity_ = LayerVideoGravity::ResizeAspect;
};

} // namespace av
