#pragma once
// What the library asks of the player controller. The player installs its
// services when its controller is created; until then (and in a process without
// a player) there is none, and the library leaves the player alone.
#include "foundation/Object.h"

class ZeltoMediaItem;

class ZeltoMediaPlayerServices : public ns::Object {
public:
    // The installed services, null while no player controller exists.
    static ns::Ref<ZeltoMediaPlayerServices> installed();
    static void install(ns::Ref<ZeltoMediaPlayerServices> services);
    static bool wasSharedControllerInitialized() { return installed() != nullptr; }

    virtual ns::Ref<ZeltoMediaItem> currentItem() { return nullptr; }
    virtual bool isPlaying() { return false; }
    virtual bool isPaused() { return false; }
    virtual bool isSafeFileMovingAllowed() { return false; }
    virtual double currentItemTime() { return 0; }
    virtual double currentItemDuration() { return 0; }
    virtual bool play() { return false; }
    virtual void pause() {}
    virtual void stop() {}
    virtual void seekToAbsolute(double) {}
    virtual void itemIsBeingDeleted(const ns::Ref<ZeltoMediaItem>&) {}
    virtual void removeItemFromList(const ns::Ref<ZeltoMediaItem>&) {}
    virtual void updateTitleInfo() {}
    virtual void hideCoverFlowWithAnimation(bool /*animated*/, double /*duration*/) {}
};
