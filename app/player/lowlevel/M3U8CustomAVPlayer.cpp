/*
 * Lets a pause through when the application is active or the flag is set; a flagged pause uses the
 * flag up.
 */
#include "player/lowlevel/M3U8CustomAVPlayer.h"

#include "uikit/Application.h"

void M3U8CustomAVPlayer::pause() {
    if (isNeedPause_) {
        av::Player::pause();
        isNeedPause_ = false;
        return;
    }
    auto app = ui::Application::sharedApplication();
    if (app && app->applicationState() == ui::ApplicationState::Active) av::Player::pause();
}

void M3U8CustomAVPlayer::pauseAnyway() {
    isNeedPause_ = true;
    pause();
}
