#pragma once
// A player that plays one item and records what the library asks of it.
#include <string>
#include <vector>

#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlayerServices.h"

class FakePlayer : public ZeltoMediaPlayerServices {
public:
    ns::Ref<ZeltoMediaItem> item;
    bool playing = true, paused = false, safeMoving = false;
    double time = 42.5;
    std::vector<std::string> calls;

    ns::Ref<ZeltoMediaItem> currentItem() override { return item; }
    bool isPlaying() override { return playing; }
    bool isPaused() override { return paused; }
    bool isSafeFileMovingAllowed() override { return safeMoving; }
    double currentItemTime() override { return time; }
    bool play() override {
        calls.push_back("play");
        playing = true;
        return true;
    }
    void pause() override {
        calls.push_back("pause");
        paused = true;
    }
    void stop() override {
        calls.push_back("stop");
        playing = false;
    }
    void seekToAbsolute(double t) override { calls.push_back("seek " + std::to_string(static_cast<int>(t))); }
};
