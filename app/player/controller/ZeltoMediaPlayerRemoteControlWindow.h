#pragma once
// The application window that turns remote-control events (lock screen,
// headset, control centre) into player commands, and tells the objects in its
// list of every event it sends. load() installs the hooks that make every
// window receive remote-control events while it is key.
#include <vector>

#include "uikit/Event.h"
#include "uikit/Window.h"

class ZeltoMediaPlayerRemoteControlWindowListener {
public:
    virtual ~ZeltoMediaPlayerRemoteControlWindowListener() = default;
    virtual void windowEventWasSent() = 0;
};

class ZeltoMediaPlayerRemoteControlWindow : public ui::Window {
public:
    explicit ZeltoMediaPlayerRemoteControlWindow(const ui::Rect& frame = ui::Rect());
    ~ZeltoMediaPlayerRemoteControlWindow() override;

    static void load();
    static ns::Ref<ZeltoMediaPlayerRemoteControlWindow> sharedMediaWindow();
    static void setDisableRemoteNotifications(bool on);
    static bool disableRemoteNotifications();
    // The handler; on the main thread at once, from elsewhere asynchronously.
    static void remoteControlReceivedWithEvent(ui::EventSubtype subtype, ui::EventType type = ui::EventType::RemoteControl);

    std::vector<ns::Weak<ZeltoMediaPlayerRemoteControlWindowListener>>& objectsToBeNotifiedOfEvents();

    void becomeKeyWindow() override;
    void resignKeyWindow() override;
    void sendEvent(ui::Event* event) override;
    void remoteControlReceivedWithEvent(ui::Event* event) override;

private:
    static void handle(ui::EventSubtype subtype, ui::EventType type);
    std::vector<ns::Weak<ZeltoMediaPlayerRemoteControlWindowListener>> objects_;
};
