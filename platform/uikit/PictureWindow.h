#pragma once
// A plain desktop window that shows pictures it is handed (the second screen's
// window), on the process's shared display connection. It takes no input; the
// desktop's close button and a lost connection call onClose.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Object.h"
#include "uikit/DisplayConnection.h"

namespace ui {

class Bitmap;

class PictureWindow : public ns::Object {
public:
    // A window of width × height pixels titled title, shown at once; onTurn runs
    // once per run-loop turn while it is open (to draw what changed). Null when
    // the display refuses it.
    // At (x, y) of the display, where the desktop lets it be.
    static ns::Ref<PictureWindow> open(const ns::Ref<DisplayConnection>& connection, const std::string& title,
                                       int width, int height, std::function<void()> onClose,
                                       std::function<void()> onTurn, int x = 0, int y = 0);
    ~PictureWindow() override;
    void close();

    std::uint32_t windowId() const { return window_; }
    // The desktop asked for the picture again since the last show.
    bool wasExposed() const { return exposed_; }
    // Puts the picture in the window's top-left corner.
    void show(const Bitmap& picture);

    struct Surface;
    PictureWindow();

private:
    ns::Ref<DisplayConnection> connection_;
    DisplayConnection::HandlerId handler_ = 0;
    std::unique_ptr<Surface> surface_;
    std::uint32_t window_ = 0, protocols_ = 0, deleteWindow_ = 0;
    std::function<void()> onClose_, onTurn_;
    bool exposed_ = false, closed_ = false;
};

} // namespace ui
