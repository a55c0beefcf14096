#pragma once
// A view that draws planar YUV 4:2:0 frames: each frame is converted to RGB and
// drawn into the view's backing picture, on a quad fitted to the screen's layout
// and the picture's aspect, and the picture becomes the layer's contents.
// Complete, but nothing in the system creates one.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "uikit/Bitmap.h"
#include "uikit/GraphicsContext.h"
#include "uikit/View.h"

class PlayerView : public ui::View {
public:
    explicit PlayerView(const ui::Rect& frame); // initWithFrame:
    ~PlayerView() override;

    // Three planes (Y full size, U and V half width and half height); ratio is
    // the picture's width to height.
    void renderFrame(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, float width, float height,
                     float ratio);
    void clearScreen();
    void clearBuffer();
    bool createFramebuffer();
    void destroyFramebuffer();
    bool InitShader();
    void closeShader();
    bool CreateSimpleTexture2D();
    // Fits the quad to the frame size; answers the scale factor applied.
    float reloadVertex(float width, float height, float ratio);
    std::string settingsFilePath() const;

    int full_screen() const { return fullScreen_.load(); }
    void setFull_screen(int v) { fullScreen_ = v; }
    int inited_vetex() const { return initedVertex_.load(); }
    void setInited_vetex(int v) { initedVertex_ = v; }
    bool skipRender() const { return skipRender_.load(); }
    void setSkipRender(bool on) { skipRender_ = on; }
    int aspectRadio() const { return aspectRadio_; }
    void setAspectRadio(int mode) { aspectRadio_ = mode; }
    int lock_screen() const { return lockScreen_; }
    void setLock_screen(int on) { lockScreen_ = on; }
    bool landscape() const { return landscape_ != 0; }

    // The quad as (x, y, z, u, v) for its four corners.
    const std::array<float, 20>& vertices() const { return vVertices_; }
    int backingWidth() const { return backingWidth_; }
    int backingHeight() const { return backingHeight_; }
    // The last presented picture (null before the first).
    const ns::Ref<ui::Bitmap>& presented() const { return presented_; }
    // Frames drawn and clears done, for checks.
    int framesDrawn() const { return framesDrawn_; }
    int clears() const { return clears_; }

private:
    void present();

    int backingWidth_ = 0, backingHeight_ = 0;
    ns::Ref<ui::Bitmap> backing_, presented_;
    ns::Ref<ui::GraphicsContext> canvas_; // draws into backing_
    std::array<float, 20> vVertices_{};
    std::atomic<int> fullScreen_{0};
    std::atomic<int> initedVertex_{0};
    std::atomic<bool> skipRender_{false};
    int aspectRadio_ = 0;
    int landscape_ = 0;
    int lockScreen_ = 0;
    float prevWidth_ = 0, prevHeight_ = 0;
    bool program_ = false;
    int framesDrawn_ = 0, clears_ = 0;
};
