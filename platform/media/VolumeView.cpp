#include "uikit/Color.h"
#include "media/VolumeView.h"

#include <algorithm>
#include <atomic>

#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "media/SoundDevices.h"
#include "uikit/Window.h"

namespace av {

class VolumeView::RoutePicker : public ns::Object, public ui::ActionSheetDelegate {
public:
    std::vector<std::string> names;
    void clickedButtonAtIndex(ui::ActionSheet&, int index) override {
        if (index >= 0 && index < int(names.size())) SoundDevices::moveOutputTo(names[size_t(index)]);
    }
};

namespace {
std::atomic<float> volume{1.0f};
} // namespace

VolumeView::VolumeView(const ui::Rect& frame) : ui::View(frame) {
    slider_ = ns::make<ui::Slider>(ui::Rect(0, 0, frame.width(), 20));
    slider_->setAccessibilityLabel("Volume");
    slider_->setValue(outputVolume());
    addSubview(slider_);
    route_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    route_->setAccessibilityLabel("Route");
    route_->setHidden(true);
    addSubview(route_);
}

VolumeView::~VolumeView() {
    if (token_) ns::NotificationCenter::defaultCenter().removeObserver(token_);
}

void VolumeView::didMoveToSuperview() {
    ui::View::didMoveToSuperview();
    if (token_) return;
    // Every volume view follows the one output volume; its own slider sets it.
    ns::Weak<VolumeView> weak = self<VolumeView>();
    slider_->addTarget(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) setOutputVolume(s->slider_->value());
    }, ui::ControlEventValueChanged);
    route_->addTarget(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->showRoutes();
    }, ui::ControlEventTouchUpInside);
    token_ = ns::NotificationCenter::defaultCenter().addObserver(VolumeViewOutputVolumeDidChangeNotification, ns::Value(),
                                                                 [weak](const ns::Notification&) {
                                                                     if (auto s = weak.lock())
                                                                         if (!s->slider_->isTracking()) s->slider_->setValue(outputVolume());
                                                                 });
}

float VolumeView::outputVolume() { return volume.load(); }

void VolumeView::setOutputVolume(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    if (v == volume.load()) return;
    volume = v;
    ns::NotificationCenter::defaultCenter().post(VolumeViewOutputVolumeDidChangeNotification, ns::Value(),
                                                 ns::Value::dict({{"AVSystemController_AudioVolumeNotificationParameter", ns::Value(double(v))}}));
}

void VolumeView::showRoutes() {
    if (!SoundDevices::isRunning()) {
        std::string why;
        if (SoundDevices::start(&why)) SoundDevices::waitForUpdate(1.0);
    }
    if (!picker_) picker_ = ns::make<RoutePicker>();
    picker_->names.clear();
    auto devices = SoundDevices::devices();
    std::string title = devices.empty() ? ns::localized("No sound outputs") : ns::localized("Play sound on");
    auto sheet = ns::make<ui::ActionSheet>(title, picker_);
    std::string current = SoundDevices::currentDevice();
    for (auto& d : devices) {
        picker_->names.push_back(d.name);
        sheet->addButtonWithTitle(d.name == current ? "\u2713 " + d.description : d.description);
    }
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(ns::localized("Cancel")));
    auto w = window();
    sheet->showInView(w ? std::static_pointer_cast<ui::View>(w) : self<ui::View>());
}

void VolumeView::setShowsRouteButton(bool on) {
    showsRoute_ = on;
    route_->setHidden(!on);
    setNeedsLayout();
}

void VolumeView::layoutSubviews() {
    ui::View::layoutSubviews();
    ui::Float W = bounds().width(), H = bounds().height();
    ui::Float routeW = showsRoute_ ? 30 : 0;
    slider_->setFrame(ui::Rect(0, 0, std::max<ui::Float>(W - routeW, 0), std::max<ui::Float>(H, 20)));
    route_->setFrame(ui::Rect(W - routeW, 0, routeW, std::max<ui::Float>(H, 20)));
}

} // namespace av
