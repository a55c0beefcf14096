/*
 * Turns decoded YUV planes into the picture shown by the view's layer, in software. renderFrame
 * refits the quad when needed, converts the planes into a temporary bitmap, draws that through
 * canvas_ into backing_, and present hands a copy to the layer. The fit comes from reloadVertex,
 * which scales one axis of a full-view quad from the aspect mode, the orientation and fullScreen_.
 * Drawing needs the backing picture from createFramebuffer, and skipRender_ turns off clearing,
 * fitting and drawing.
 */
#include "player/lowlevel/PlayerView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/Container.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"

namespace {
// Corners run top left, bottom left, bottom right, top right, five floats each, so entries 0 and 1
// are the top left x and y, and 10 and 11 the bottom right.
constexpr std::array<float, 20> kQuad = {-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, -1, 0, 1, 1, 1, 1, 0, 1, 0};

// Rounds before clamping, because the colour conversion can leave 0..1: 1.7011 becomes 434 and
// then 255.
std::uint8_t clampByte(double v) { return std::uint8_t(std::clamp(std::lround(v * 255.0), 0L, 255L)); }
} // namespace

PlayerView::PlayerView(const ui::Rect& frame) : ui::View(frame) {
    // Gives landscape_ a starting value, which reloadVertex keeps when the device reports neither
    // portrait nor landscape.
    auto o = ui::Application::sharedApplication()->statusBarOrientation();
    landscape_ = (o == ui::InterfaceOrientation::LandscapeLeft || o == ui::InterfaceOrientation::LandscapeRight) ? 1 : 0;
    setOpaque(true);
    vVertices_ = kQuad;
    createFramebuffer();
    InitShader();
    clearBuffer();
}

PlayerView::~PlayerView() {
    destroyFramebuffer();
    closeShader();
}

std::string PlayerView::settingsFilePath() const {
    return ns::strings::appendingPathComponent(ns::Container::documentsDirectory(), ".Settings.plist");
}

bool PlayerView::createFramebuffer() {
    // A view with empty bounds still gets a 1 by 1 picture.
    int w = std::max(1, int(std::lround(bounds().size.width)));
    int h = std::max(1, int(std::lround(bounds().size.height)));
    // The context draws into the old bitmap, so it goes first. If the new bitmap cannot be made
    // both stay null, and the drawing methods return on a null backing_.
    canvas_ = nullptr;
    backing_ = ui::Bitmap::create(w, h);
    if (!backing_) {
        ns::log("failed to make complete framebuffer object {:x}", 0);
        return false;
    }
    backing_->setOpaque(true);
    canvas_ = ui::GraphicsContext::contextForBitmap(backing_, 1);
    canvas_->setFillColor(0, 0, 0, 1);
    backingWidth_ = w;
    backingHeight_ = h;
    return true;
}

void PlayerView::destroyFramebuffer() {
    canvas_ = nullptr;
    backing_ = nullptr;
    backingWidth_ = backingHeight_ = 0;
}

bool PlayerView::InitShader() {
    if (skipRender_) return false;
    program_ = CreateSimpleTexture2D();
    return program_;
}

void PlayerView::closeShader() { program_ = false; }

bool PlayerView::CreateSimpleTexture2D() { return true; }

void PlayerView::clearBuffer() {
    if (skipRender_ || !backing_) return;
    canvas_->fillRect(ui::Rect(0, 0, backingWidth_, backingHeight_));
    backing_->markDirty();
    ++clears_;
}

void PlayerView::clearScreen() {
    if (skipRender_) return;
    clearBuffer();
    present();
}

void PlayerView::present() {
    if (!backing_) return;
    // The layer gets a copy, so later clears and draws in backing_ do not change the picture on
    // show.
    presented_ = backing_->copy();
    layer()->setContents(ui::Image::imageWithCGImage(presented_));
    setNeedsDisplay();
}

float PlayerView::reloadVertex(float width, float height, float ratio) {
    (void)width;
    (void)height;
    if (skipRender_) return 0;
    clearBuffer();
    vVertices_ = kQuad;
    // c is height over width: mode 0 takes the frame's own ratio, 1 is square, 2 is 4:3 and other
    // values are 16:9.
    double c = aspectRadio_ == 0 ? 1.0 / ratio : aspectRadio_ == 1 ? 1.0 : aspectRadio_ == 2 ? 0.75 : 0.5625;
    if (lockScreen_) {
        landscape_ = 1;
    } else {
        auto o = ui::Device::currentDevice()->orientation();
        if (o == ui::DeviceOrientation::Portrait || o == ui::DeviceOrientation::PortraitUpsideDown) landscape_ = 0;
        else if (o == ui::DeviceOrientation::LandscapeLeft || o == ui::DeviceOrientation::LandscapeRight) landscape_ = 1;
    }
    bool pad = ui::Device::currentDevice()->isPad();
    double W = pad ? 1024 : 480, H = pad ? 768 : 320; // the screen in landscape
    double factor = 1;
    bool scaleY;
    if (landscape_) {
        // For 16:9 on 480 by 320, 1.78 exceeds 1.5. With fullScreen_ 0 the height shrinks by
        // 0.5625 * 480 / 320 = 0.84375, leaving bars; otherwise the width grows by about 1.185 and
        // the sides are cut off.
        bool wider = 1.0 / c > W / H;
        scaleY = (wider && fullScreen_ == 0) || (!wider && fullScreen_ != 0);
        factor = scaleY ? c * W / H : (1.0 / c) * H / W;
    } else {
        double pw = pad ? 768 : 320, ph = pad ? 1024 : 480;
        scaleY = fullScreen_ == 0;
        factor = scaleY ? c * pw / ph : (1.0 / c) * ph / pw;
    }
    // Scales one coordinate of all four corners about the centre; offset 1 is y and offset 0 is x.
    for (int i = 0; i < 4; ++i) vVertices_[std::size_t(i * 5 + (scaleY ? 1 : 0))] *= float(factor);
    initedVertex_ = 1;
    return float(factor);
}

void PlayerView::renderFrame(const std::uint8_t* yPlane, const std::uint8_t* uPlane, const std::uint8_t* vPlane,
                             float width, float height, float ratio) {
    if (skipRender_ || !yPlane || !uPlane || !vPlane || !backing_) return;
    int w = int(width), h = int(height);
    if (w <= 0 || h <= 0 || !ui::Bitmap::sizeAllowed(w, h)) return;
    // A new aspect mode, fullScreen_ value or orientation does not refit by itself; setting
    // initedVertex_ to 0 forces it on the next frame.
    if (width != prevWidth_ || height != prevHeight_ || !initedVertex_) {
        reloadVertex(width, height, ratio);
        prevWidth_ = width;
        prevHeight_ = height;
    }
    auto frame = ui::Bitmap::create(w, h);
    if (!frame) return;
    int cw = w / 2, chh = h / 2;
    for (int row = 0; row < h; ++row) {
        std::uint8_t* out = frame->data() + std::size_t(row) * std::size_t(frame->stride());
        for (int x = 0; x < w; ++x) {
            double Y = yPlane[std::size_t(row) * std::size_t(w) + std::size_t(x)] / 255.0;
            // Chroma planes are packed w / 2 bytes per row, rounded down. With w = 5 the last
            // pixel would ask for column 2, so it is held at column 1.
            std::size_t ci = std::size_t(std::min(row / 2, chh - 1)) * std::size_t(cw) + std::size_t(std::min(x / 2, cw - 1));
            double U = cw > 0 && chh > 0 ? uPlane[ci] / 255.0 : 0.5;
            double V = cw > 0 && chh > 0 ? vPlane[ci] / 255.0 : 0.5;
            // The constants centre the chroma: U = V = 0.5 cancels them and gives R = G = B = Y,
            // which is why 0.5 stands in when a chroma plane has no samples.
            double R = Y + 1.4022 * V - 0.7011;
            double G = Y - 0.3456 * U - 0.7145 * V + 0.53005;
            double B = Y + 1.771 * U - 0.8855;
            // Native 32-bit layout: B, G, R, A in memory on little-endian machines.
            out[x * 4 + 0] = clampByte(B);
            out[x * 4 + 1] = clampByte(G);
            out[x * 4 + 2] = clampByte(R);
            out[x * 4 + 3] = 0xFF;
        }
    }
    frame->markDirty();
    // The quad in device coordinates (-1..1, y up) onto the backing picture.
    double x0 = vVertices_[0], y0 = vVertices_[1], x1 = vVertices_[10], y1 = vVertices_[11];
    // Maps -1..1 to pixels and flips y. In a 480 by 320 backing, y of 0.84375 and -0.84375 become
    // 25 and 295, a band 270 high.
    double left = (x0 + 1) / 2 * backingWidth_, right = (x1 + 1) / 2 * backingWidth_;
    double top = (1 - y0) / 2 * backingHeight_, bottom = (1 - y1) / 2 * backingHeight_;
    canvas_->drawVideoFrame(ui::Rect(left, top, right - left, bottom - top), frame);
    backing_->markDirty();
    ++framesDrawn_;
    present();
    // Runs after present, so the next frame starts on black around the fitted quad while the copy
    // on show stays.
    if (fullScreen_ == 0) clearBuffer();
}
