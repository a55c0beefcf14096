#pragma once
// The streaming player of the HLS player: it refuses the pauses the system asks
// while the application is not active, and pauses for real through pauseAnyway.
#include "media/Player.h"

class M3U8CustomAVPlayer : public av::Player {
public:
    bool isNeedPause() const { return isNeedPause_; }
    void setIsNeedPause(bool on) { isNeedPause_ = on; }
    void pause() override;
    void pauseAnyway();

private:
    bool isNeedPause_ = false;
};
