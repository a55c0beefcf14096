/*
 * Lays out a square pattern grid near the bottom of the screen with the title above it, and takes
 * each finished drawing as a complete code. The grid reports to this controller as its delegate;
 * the lock mode then decides whether the code is checked or goes to the confirmation steps of the
 * base class.
 */
#include "core/lock/BPPatternLockViewController.h"

#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"

namespace {
constexpr ui::Float kPatternSide = 300;
}

BPPatternLockViewController::~BPPatternLockViewController() = default;

void BPPatternLockViewController::loadView() {
    ui::Rect screen = ui::Screen::mainScreen()->bounds();
    ui::Float w = screen.size.width, h = screen.size.height;
    auto root = makeRootView(w, h, ui::Color::blackColor());

    ui::Float side = std::min<ui::Float>(kPatternSide, w);
    // The grid keeps 40 points free below it and the title gets all the height above: on a 320 x
    // 568 screen the side is 300 and top is 228.
    ui::Float top = h - side - 40;
    addTitleLabel(root, ui::Rect(20, 0, w - 40, top), ui::Color::whiteColor());

    patternView_ = ns::make<ALUnlockPatternView>(ui::Rect((w - side) / 2, top, side, side));
    patternView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                      ui::ViewAutoresizingFlexibleTopMargin);
    root->addSubview(patternView_);

    finishRootView(root, w);
}

void BPPatternLockViewController::viewDidLoad() {
    BPPassLockViewController::viewDidLoad();
    auto self = std::static_pointer_cast<BPPatternLockViewController>(shared_from_this());
    // The controller owns the grid, so the grid gets only a weak reference back; a strong one
    // would keep both alive.
    patternView_->setDelegate(ns::Weak<ALUnlockPatternViewDelegate>(self));
    makeRoomForStatusBar({navBar_, titleLabel_});
    // On a 480-point phone the grid moves from y 140 to 120. This comes before the title is fitted
    // below, which reads the grid's frame.
    if (ui::Device::currentDevice()->userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone &&
        ui::Screen::mainScreen()->bounds().size.height == 480) {
        auto f = patternView_->frame();
        f.origin.y -= 20;
        patternView_->setFrame(f);
    }
    patternView_->setLineWidth(21);
    patternView_->setLineColor(ui::Color::colorWithRed(72.0 / 255, 198.0 / 255, 1, 1));
    if (showModeTitle() && (type() == TypeCheck || type() == TypeSetNew)) {
        // The title fills the space between the bar and the grid.
        auto bar = navBar_->frame();
        auto f = titleLabel_->frame();
        f.origin.y = bar.origin.y + bar.size.height;
        f.size.height = patternView_->frame().origin.y - bar.size.height;
        titleLabel_->setFrame(f);
    }
}

void BPPatternLockViewController::viewDidUnload() {
    patternView_ = nullptr;
    BPCodeLockViewController::viewDidUnload();
}

void BPPatternLockViewController::clear() {
    // There is no grid before the view loads or after it unloads.
    if (patternView_) patternView_->clearCurrentPattern();
}

void BPPatternLockViewController::selectedCode(ALUnlockPatternView&, const std::string& code) {
    setCurrentString(code);
    switch (type()) {
    case TypeSetNew:
        confirmNewCode(code);
        break;
    case TypeLogin:
    case TypeCheck:
        checkCode(code);
        break;
    default:
        break;
    }
}

void BPPatternLockViewController::beginConfirmation(const std::string& code) {
    // The drawing is already complete, so the code passed in is kept as it is, with no pause
    // before the title flips.
    setStringToConfirm(code);
    flipToConfirmTitle();
}
