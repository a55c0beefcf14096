#pragma once
// Device and interface orientations with the platform's numbering, and the masks
// of supported interface orientations.
namespace ui {

enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,  // home button on the right
    LandscapeRight = 4, // home button on the left
    FaceUp = 5,
    FaceDown = 6,
};

enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 4,  // home button on the left
    LandscapeRight = 3, // home button on the right
};

enum InterfaceOrientationMask : unsigned {
    InterfaceOrientationMaskPortrait = 1 << 1,
    InterfaceOrientationMaskLandscapeLeft = 1 << 4,
    InterfaceOrientationMaskLandscapeRight = 1 << 3,
    InterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
    InterfaceOrientationMaskLandscape = (1 << 4) | (1 << 3),
    InterfaceOrientationMaskAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4),
    InterfaceOrientationMaskAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4),
};

inline unsigned maskOf(InterfaceOrientation o) { return 1u << static_cast<int>(o); }

inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
inline bool isPortrait(InterfaceOrientation o) { return !isLandscape(o); }
inline bool isLandscape(DeviceOrientation o) {
    return o == DeviceOrientation::LandscapeLeft || o == DeviceOrientation::LandscapeRight;
}
inline bool isPortrait(DeviceOrientation o) {
    return o == DeviceOrientation::Portrait || o == DeviceOrientation::PortraitUpsideDown;
}
inline bool isValidInterfaceOrientation(DeviceOrientation o) { return isLandscape(o) || isPortrait(o); }
// The interface orientation that keeps the interface upright on a device held so.
inline InterfaceOrientation interfaceOrientationFor(DeviceOrientation o) {
    switch (o) {
    case DeviceOrientation::PortraitUpsideDown: return InterfaceOrientation::PortraitUpsideDown;
    case DeviceOrientation::LandscapeLeft: return InterfaceOrientation::LandscapeRight;
    case DeviceOrientation::LandscapeRight: return InterfaceOrientation::LandscapeLeft;
    default: return InterfaceOrientation::Portrait;
    }
}
inline DeviceOrientation deviceOrientationFor(InterfaceOrientation o) {
    switch (o) {
    case InterfaceOrientation::PortraitUpsideDown: return DeviceOrientation::PortraitUpsideDown;
    case InterfaceOrientation::LandscapeLeft: return DeviceOrientation::LandscapeRight;
    case InterfaceOrientation::LandscapeRight: return DeviceOrientation::LandscapeLeft;
    default: return DeviceOrientation::Portrait;
    }
}

} // namespace ui
