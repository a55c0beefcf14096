#include "uikit/Color.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"

#include "player/controller/ZeltoMediaPlayerController.h"

void UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(const ns::Ref<ui::ViewController>& receiver,
                                                                          const ns::Ref<ZeltoMediaPlayerController>& player,
                                                                          bool animated) {
    if (player) player->showFrom(receiver, animated);
}
