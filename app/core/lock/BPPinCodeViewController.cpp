#include "core/lock/BPPinCodeViewController.h"

#include "core/categories/UIImage+ThemeSupport.h"
#include "foundation/Dispatch.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/Screen.h"

namespace {
constexpr ui::Float kTitleHeight = 110, kPasscodeBarHeight = 64, kKeyHeight = 54;
constexpr ui::Float kMarkerSize = 44, kMarkerGap = 16, kMarkersY = 124;
} // namespace

BPPinCodeViewController::~BPPinCodeViewController() = default;

void BPPinCodeViewController::loadView() {
    ui::Rect screen = ui::Screen::mainScreen()->bounds();
    ui::Float w = screen.size.width, h = screen.size.height;
    auto root = makeRootView(w, h, ui::Color::whiteColor());

    passcodeBar_ = ns::make<ui::ImageView>(ui::Rect(0, 0, w, kPasscodeBarHeight));
    passcodeBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    root->addSubview(passcodeBar_);

    addTitleLabel(root, ui::Rect(20, 0, w - 40, kTitleHeight));

    // The four markers, over their empty boxes.
    ui::Float rowWidth = kCodeLength * kMarkerSize + (kCodeLength - 1) * kMarkerGap;
    dotsPlaceholder_ = ns::make<ui::View>(ui::Rect((w - rowWidth) / 2, kMarkersY, rowWidth, kMarkerSize));
    dotsPlaceholder_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                          ui::ViewAutoresizingFlexibleRightMargin);
    dotsPlaceholder_->setBackgroundColor(ui::Color::clearColor());
    root->addSubview(dotsPlaceholder_);
    for (int i = 0; i < kCodeLength; ++i) {
        ui::Rect r(i * (kMarkerSize + kMarkerGap), 0, kMarkerSize, kMarkerSize);
        if (!usesDotImages()) {
            auto box = ns::make<ui::ImageView>(UIImageThemeSupport::imageNamed("Passcode_button_empty"));
            box->setFrame(r);
            dotsPlaceholder_->addSubview(box);
        }
        stars_[i] = ns::make<ui::ImageView>(r);
        stars_[i]->setAccessibilityLabel("Passcode digit " + std::to_string(i + 1));
        dotsPlaceholder_->addSubview(stars_[i]);
    }

    // The keypad: 1 2 3 / 4 5 6 / 7 8 9 / _ 0 delete.
    ui::Float padWidth = std::min<ui::Float>(w, 320);
    buttonsPlaceholder_ = ns::make<ui::View>(ui::Rect((w - padWidth) / 2, h - 4 * kKeyHeight, padWidth, 4 * kKeyHeight));
    buttonsPlaceholder_->setAutoresizingMask(ui::ViewAutoresizingFlexibleTopMargin |
                                             ui::ViewAutoresizingFlexibleLeftMargin |
                                             ui::ViewAutoresizingFlexibleRightMargin);
    buttonsPlaceholder_->setBackgroundColor(ui::Color::clearColor());
    root->addSubview(buttonsPlaceholder_);
    ui::Float keyWidth = padWidth / 3;
    ns::Weak<BPPinCodeViewController> weak = std::static_pointer_cast<BPPinCodeViewController>(shared_from_this());
    auto place = [&](const ns::Ref<ui::Button>& b, int column, int row) {
        b->setFrame(ui::Rect(column * keyWidth, row * kKeyHeight, keyWidth, kKeyHeight));
        buttonsPlaceholder_->addSubview(b);
    };
    for (int d = 0; d <= 9; ++d) {
        auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
        b->setTitle(std::to_string(d));
        b->setTitleColor(ui::Color::blackColor());
        b->titleLabel()->setFont(ui::Font::systemFontOfSize(28));
        b->addTarget(nullptr, [weak, d](ns::Object* sender) {
            auto self = weak.lock();
            if (!self) return;
            switch (d) {
            case 0: self->b0Pressed(sender); break;
            case 1: self->b1Pressed(sender); break;
            case 2: self->b2Pressed(sender); break;
            case 3: self->b3Pressed(sender); break;
            case 4: self->b4Pressed(sender); break;
            case 5: self->b5Pressed(sender); break;
            case 6: self->b6Pressed(sender); break;
            case 7: self->b7Pressed(sender); break;
            case 8: self->b8Pressed(sender); break;
            default: self->b9Pressed(sender); break;
            }
        }, ui::ControlEventTouchUpInside);
        digits_[d] = b;
        if (d == 0) place(b, 1, 3);
        else place(b, (d - 1) % 3, (d - 1) / 3);
    }
    delete_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    delete_->setAccessibilityLabel("Delete");
    delete_->setTitleColor(ui::Color::blackColor());
    delete_->addTarget(nullptr, [weak](ns::Object* sender) {
        if (auto self = weak.lock()) self->backPressed(sender);
    }, ui::ControlEventTouchUpInside);
    place(delete_, 2, 3);

    finishRootView(root, w);
}

void BPPinCodeViewController::viewDidLoad() {
    BPPassLockViewController::viewDidLoad();
    hideAllMarkers();
    makeRoomForStatusBar({navBar_, titleLabel_, passcodeBar_});
    if (showModeTitle()) placeTitleLabel();
}

void BPPinCodeViewController::placeTitleLabel() {
    switch (type()) {
    case TypeLogin:
    case TypeSetNewFullScreen:
        titleLabel_->setFrame(passcodeBar_->frame());
        break;
    case TypeCheck:
    case TypeSetNew: {
        auto bar = navBar_->frame();
        auto f = titleLabel_->frame();
        f.origin.y = bar.origin.y + bar.size.height;
        f.size.height -= bar.size.height;
        titleLabel_->setFrame(f);
        break;
    }
    default:
        break;
    }
}

void BPPinCodeViewController::viewDidUnload() {
    passcodeBar_ = nullptr;
    stars_ = {};
    digits_ = {};
    delete_ = nullptr;
    dotsPlaceholder_ = buttonsPlaceholder_ = nullptr;
    BPCodeLockViewController::viewDidUnload();
}

void BPPinCodeViewController::showMarker(int index) {
    if (auto& s = stars_[index]) {
        if (!s->image()) s->setImage(UIImageThemeSupport::imageNamed("Passcode_cell_dot"));
        s->setHidden(false);
    }
}

void BPPinCodeViewController::hideMarker(int index) {
    if (auto& s = stars_[index]) s->setHidden(true);
}

void BPPinCodeViewController::hideAllMarkers() {
    for (int i = 0; i < kCodeLength; ++i) hideMarker(i);
}

bool BPPinCodeViewController::isMarkerShown(int index) const {
    auto& s = stars_.at(index);
    return s && !s->isHidden();
}

void BPPinCodeViewController::numberPressed(int digit) {
    if (int(currentString().size()) >= kCodeLength) return;
    setCurrentString(currentString() + std::to_string(digit));
    showMarker(int(currentString().size()) - 1);
    if (int(currentString().size()) == kCodeLength) evaluate();
}

void BPPinCodeViewController::backPressed(ns::Object*) {
    if (currentString().empty()) return;
    std::string code = currentString();
    code.pop_back();
    setCurrentString(code);
    hideMarker(int(code.size()));
}

void BPPinCodeViewController::clear() {
    setCurrentString("");
    hideAllMarkers();
}

void BPPinCodeViewController::evaluate() {
    std::string code = currentString();
    switch (type()) {
    case TypeLogin:
    case TypeCheck:
        checkCode(code);
        break;
    case TypeSetNew:
    case TypeSetNewFullScreen:
        confirmNewCode(code);
        break;
    default:
        break;
    }
}

void BPPinCodeViewController::beginConfirmation(const std::string&) {
    if (auto* v = viewPtrOrNull()) v->setUserInteractionEnabled(false);
    ns::Weak<BPPinCodeViewController> weak = std::static_pointer_cast<BPPinCodeViewController>(shared_from_this());
    ns::dispatch::after(kConfirmDelay, ns::dispatch::mainQueue(), [weak] {
        auto self = weak.lock();
        if (!self || !self->titleLabel_) return;
        // The entry as it stands when the pause ends.
        self->setStringToConfirm(self->currentString());
        self->flipToConfirmTitle([weak](bool) {
            if (auto s = weak.lock())
                if (auto* v = s->viewPtrOrNull()) v->setUserInteractionEnabled(true);
        });
    });
}
