#pragma once
// The main screen: its size in points (portrait, whatever the orientation, as up
// to system 7), its scale and the frame left to the application by the status bar.
#include <vector>

#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {

inline constexpr const char* ScreenBrightnessDidChangeNotification = "UIScreenBrightnessDidChangeNotification";

class Bitmap;
class GraphicsContext;
class Image;

class Screen : public ns::Object {
public:
    Screen();

    static ns::Ref<Screen> mainScreen();
    static std::vector<ns::Ref<Screen>> screens() { return {mainScreen()}; }

    Rect bounds() const { return Rect(0, 0, size_.width, size_.height); }
    // The bounds without the status bar's frame (in the status bar's orientation).
    Rect applicationFrame() const;
    Float scale() const { return scale_; }
    Float brightness() const { return brightness_; }
    void setBrightness(Float b);

    // --- what the screen shows, upright for the status bar's orientation ---
    // The picture's size in points (width and height swapped in landscape).
    Size displaySize() const;
    // The visible windows from the key window's level up (and the normal level
    // below an alert that is key), then the status bar, in display points.
    void drawContents(GraphicsContext& ctx) const;
    // The picture in pixels at the screen's scale, and as an image.
    ns::Ref<Bitmap> render() const;
    ns::Ref<Image> snapshot() const;
    // A point of the picture in screen (portrait) points.
    Point screenPointFromDisplayPoint(Point p) const;
    Point displayPointFromScreenPoint(Point p) const;

    // --- for tests and start-up: 320x480, 320x568 (tall phone) or 768x1024 (tablet) ---
    void setSize(Size size) { size_ = size; }
    void setScale(Float scale);

private:
    Size size_{320, 480};
    Float scale_ = 1;
    Float brightness_ = 0.5;
};

} // namespace ui
