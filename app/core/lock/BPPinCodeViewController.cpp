/*
 * Builds the PIN screen in code and turns key presses into a four-digit string with one marker for
 * each digit. A key's handler reaches numberPressed or backPressed, which change the current
 * string and its marker together; the fourth digit starts evaluate, which passes the code on
 * according to the lock mode. The virtual marker methods and usesDotImages let a subclass change
 * the look while the entry logic stays here. The views exist only between loadView and
 * viewDidUnload, so code that may run outside that span tests them first.
 */
#include "core/lock/BPPinCodeViewController.h"

#include <algorithm>

#include "core/categories/UIImage+ThemeSupport.h"
#include "foundation/Dispatch.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Screen.h"

namespace {
constexpr ui::Float kTitleHeight = 110, kPasscodeBarHeight = 64, kKeyHeight = 54;
constexpr ui::Float kMarkerSize = 44, kMarkerGap = 16, kMarkersY = 124;
// The newer look: small round markers and round keys, white on the dark ground.
constexpr ui::Float kDotSize = 16, kDotGap = 24, kDotsY = 130;

// A key of the pad. The newer look rings each digit in a thin white circle that
// fills while pressed; the older one is a cell of a light key grid.
class PadKey : public ui::Button {
public:
    // The kind decides what is drawn behind the title: in the newer look only Digit gets a shape,
    // while in the older look all three are cells and Delete also gets its sign.
    enum class Kind { Digit, Delete, Blank };
    PadKey(bool flat, Kind kind) : ui::Button(ui::Rect(), ui::ButtonType::Custom), flat_(flat), kind_(kind) {
        setTitleColor(flat ? ui::Color::whiteColor() : ui::Color::colorWithWhite(0.1, 1));
        setTitleColor(flat ? ui::Color::whiteColor() : ui::Color::blackColor(), ui::ControlStateHighlighted);
    }
    void setHighlighted(bool h) override {
        ui::Button::setHighlighted(h);
        // drawRect picks its fill by the highlighted state, so each change needs a redraw.
        setNeedsDisplay();
    }
    void drawRect(const ui::Rect& r) override {
        if (auto ctx = ui::currentContext()) {
            ui::Rect b = bounds();
            if (flat_ && kind_ == Kind::Digit) {
                // The circle is 2 points smaller than the shorter side, which leaves a point of
                // room around it; a 75-point key gets a 73-point ring.
                ui::Float d = std::min(b.size.width, b.size.height) - 2;
                ui::Rect ring((b.size.width - d) / 2, (b.size.height - d) / 2, d, d);
                if (isHighlighted()) {
                    ctx->setGrayFillColor(1, 0.35);
                    ctx->fillEllipseInRect(ring);
                }
                ctx->setGrayStrokeColor(1, 1);
                ctx->setLineWidth(1.5);
                // The inset is half the line width, so the stroke's outer edge meets the filled
                // circle's edge and does not spill over it.
                ctx->strokeEllipseInRect(ring.insetBy(0.75, 0.75));
            } else if (!flat_) {
                // A grid cell with a one-point seam on its top and left.
                ctx->setGrayFillColor(isHighlighted() ? 0.62 : (kind_ == Kind::Digit ? 0.94 : 0.78), 1);
                ctx->fillRect(b);
                ctx->setGrayFillColor(0.45, 1);
                // Seams on two sides only are enough, since the neighbours to the right and below
                // draw the others; four sides would double the lines.
                ctx->fillRect(ui::Rect(0, 0, b.size.width, 1));
                ctx->fillRect(ui::Rect(0, 0, 1, b.size.height));
                if (kind_ == Kind::Delete) {
                    // The backspace sign: a key pointing left with a cross in it.
                    ui::Float cx = b.midX() + 2, cy = b.midY();
                    ctx->setGrayStrokeColor(0.1, 1);
                    ctx->setLineWidth(1.5);
                    ctx->beginPath();
                    ctx->moveToPoint(cx - 14, cy);
                    ctx->addLineToPoint(cx - 6, cy - 9);
                    ctx->addLineToPoint(cx + 12, cy - 9);
                    ctx->addLineToPoint(cx + 12, cy + 9);
                    ctx->addLineToPoint(cx - 6, cy + 9);
                    ctx->closePath();
                    ctx->moveToPoint(cx - 2, cy - 4.5);
                    ctx->addLineToPoint(cx + 7, cy + 4.5);
                    ctx->moveToPoint(cx + 7, cy - 4.5);
                    ctx->addLineToPoint(cx - 2, cy + 4.5);
                    ctx->strokePath();
                }
            }
        }
        // The base draws last, so that what it paints is not covered by the cell's fill.
        ui::Button::drawRect(r);
    }

private:
    bool flat_;
    Kind kind_;
};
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

    const bool flat = usesDotImages();
    // On the dark ground the title is white.
    titleLabel_->setTextColor(ui::Color::whiteColor());
    if (flat) titleLabel_->setFont(ui::Font::systemFontOfSize(20));

    // The four markers, over their empty boxes (the newer look: small rings that fill).
    ui::Float size = flat ? kDotSize : kMarkerSize, gap = flat ? kDotGap : kMarkerGap;
    // Four markers have three gaps between them: 4 * 44 + 3 * 16 = 224 points in the older look, 4
    // * 16 + 3 * 24 = 136 in the newer one.
    ui::Float rowWidth = kCodeLength * size + (kCodeLength - 1) * gap;
    dotsPlaceholder_ = ns::make<ui::View>(ui::Rect((w - rowWidth) / 2, flat ? kDotsY : kMarkersY, rowWidth, size));
    dotsPlaceholder_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                          ui::ViewAutoresizingFlexibleRightMargin);
    dotsPlaceholder_->setBackgroundColor(ui::Color::clearColor());
    root->addSubview(dotsPlaceholder_);
    for (int i = 0; i < kCodeLength; ++i) {
        ui::Rect r(i * (size + gap), 0, size, size);
        // The older look keeps the empty boxes in place and shows or hides markers over them. The
        // newer look needs no boxes, because its markers change their own image.
        if (!flat) {
            auto box = ns::make<ui::ImageView>(UIImageThemeSupport::imageNamed("Passcode_button_empty"));
            box->setFrame(r);
            dotsPlaceholder_->addSubview(box);
        }
        stars_[i] = ns::make<ui::ImageView>(r);
        stars_[i]->setAccessibilityLabel("Passcode digit " + std::to_string(i + 1));
        dotsPlaceholder_->addSubview(stars_[i]);
    }

    // The keypad: 1 2 3 / 4 5 6 / 7 8 9 / _ 0 delete. The newer look sets round keys
    // apart; the older one is a grid along the bottom edge.
    ui::Float padWidth = std::min<ui::Float>(w, 320);
    ui::Float keyW = padWidth / 3, keyH = kKeyHeight, pitchX = keyW, pitchY = kKeyHeight, padHeight = 4 * kKeyHeight;
    ui::Float bottom = 0;
    if (flat) {
        // The room for the pad is what remains below the dots after a 24-point gap. At height 480
        // that is 310, so a key is 310 / 4 - 10 = 67.5, floored to 67; at 568 the result of 89.5
        // is held to 75.
        ui::Float free = std::min<ui::Float>(h, 568) - kDotsY - kDotSize - 24;
        ui::Float d = std::floor(std::clamp<ui::Float>(free / 4 - 10, 44, 75));
        keyW = keyH = d;
        pitchY = d + 10;
        pitchX = d + 22;
        // Four rows have only three pitches between them plus the last key. At height 480 this
        // gives 3 * 77 + 67 = 298, and with the 12 points at the bottom the pad starts at y 170,
        // exactly 24 below the dots.
        padHeight = 3 * pitchY + d;
        bottom = 12;
    }
    buttonsPlaceholder_ = ns::make<ui::View>(
        ui::Rect((w - padWidth) / 2, h - bottom - padHeight, padWidth, padHeight));
    buttonsPlaceholder_->setAutoresizingMask(ui::ViewAutoresizingFlexibleTopMargin |
                                             ui::ViewAutoresizingFlexibleLeftMargin |
                                             ui::ViewAutoresizingFlexibleRightMargin);
    buttonsPlaceholder_->setBackgroundColor(ui::Color::clearColor());
    root->addSubview(buttonsPlaceholder_);
    // The controller holds the keys and the keys hold their handlers, so the handlers capture it
    // weakly to avoid a cycle. shared_from_this also requires that the controller already has a
    // shared owner.
    ns::Weak<BPPinCodeViewController> weak = std::static_pointer_cast<BPPinCodeViewController>(shared_from_this());
    auto place = [&](const ns::Ref<ui::Button>& b, int column, int row) {
        // Round keys are spread from the middle of the pad: with 75-point keys and a pitch of 97
        // on a 320-point pad, the columns start at 25.5, 122.5 and 219.5. Grid cells simply abut
        // from the left edge.
        ui::Float x = flat ? padWidth / 2 + (column - 1) * pitchX - keyW / 2 : column * keyW;
        b->setFrame(ui::Rect(x, row * pitchY, keyW, keyH));
        buttonsPlaceholder_->addSubview(b);
    };
    for (int d = 0; d <= 9; ++d) {
        ns::Ref<ui::Button> b = ns::make<PadKey>(flat, PadKey::Kind::Digit);
        b->setTitle(std::to_string(d));
        b->titleLabel()->setFont(ui::Font::systemFontOfSize(flat ? 32 : 28));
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
        // Digits 1 to 9 fill the rows in order, so 6 gives column 5 % 3 = 2 and row 5 / 3 = 1.
        // Zero does not fit that formula and goes to the middle of the last row.
        if (d == 0) place(b, 1, 3);
        else place(b, (d - 1) % 3, (d - 1) / 3);
    }
    delete_ = ns::make<PadKey>(flat, PadKey::Kind::Delete);
    delete_->setAccessibilityLabel("Delete");
    delete_->titleLabel()->setFont(ui::Font::systemFontOfSize(17));
    delete_->setTitleColor(flat ? ui::Color::colorWithWhite(1, 0.4) : ui::Color::colorWithWhite(0.1, 1),
                           ui::ControlStateHighlighted);
    delete_->addTarget(nullptr, [weak](ns::Object* sender) {
        if (auto self = weak.lock()) self->backPressed(sender);
    }, ui::ControlEventTouchUpInside);
    place(delete_, 2, 3);
    if (!flat) {
        // The grid's blank cell left of 0.
        auto blank = ns::make<PadKey>(false, PadKey::Kind::Blank);
        // Without touches the blank cell never takes the pressed shade.
        blank->setUserInteractionEnabled(false);
        place(blank, 0, 3);
    }

    finishRootView(root, w);
}

void BPPinCodeViewController::viewDidLoad() {
    BPPassLockViewController::viewDidLoad();
    // loadView leaves the markers visible and without images; this virtual call brings them to the
    // empty state of the look in use.
    hideAllMarkers();
    makeRoomForStatusBar({navBar_, titleLabel_, passcodeBar_});
    // The placement reads the frames of the bars, so it follows makeRoomForStatusBar, which is
    // given those same views.
    if (showModeTitle()) placeTitleLabel();
}

void BPPinCodeViewController::placeTitleLabel() {
    switch (type()) {
    case TypeLogin:
    case TypeSetNewFullScreen:
        // These modes centre on the passcode bar, so the title takes over its whole frame.
        titleLabel_->setFrame(passcodeBar_->frame());
        break;
    case TypeCheck:
    case TypeSetNew: {
        auto bar = navBar_->frame();
        auto f = titleLabel_->frame();
        f.origin.y = bar.origin.y + bar.size.height;
        // The title loses at the top what the bar takes and keeps its lower edge: with a 44-point
        // bar at y 0, a height of 110 becomes 66, starting at y 44.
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
    // Emptying the arrays leaves null references, which the marker methods check for, so they stay
    // callable while no view is loaded.
    stars_ = {};
    digits_ = {};
    delete_ = nullptr;
    dotsPlaceholder_ = buttonsPlaceholder_ = nullptr;
    BPCodeLockViewController::viewDidUnload();
}

// The index must be 0 to 3, as the array access here is not range-checked. The dot image is set at
// the first showing and kept; afterwards only the hidden flag changes.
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
    // An index out of range throws here, while a marker that is not loaded counts as not shown.
    auto& s = stars_.at(index);
    return s && !s->isHidden();
}

void BPPinCodeViewController::numberPressed(int digit) {
    // A full code takes no more digits, so extra taps cannot lengthen it or start a second
    // evaluation before it is cleared or shortened.
    if (int(currentString().size()) >= kCodeLength) return;
    setCurrentString(currentString() + std::to_string(digit));
    // The marker index is the new length less one: the second digit makes the length 2 and shows
    // marker 1.
    showMarker(int(currentString().size()) - 1);
    // Evaluation comes last, when the string and the fourth marker are both up to date.
    if (int(currentString().size()) == kCodeLength) evaluate();
}

void BPPinCodeViewController::backPressed(ns::Object*) {
    if (currentString().empty()) return;
    std::string code = currentString();
    code.pop_back();
    setCurrentString(code);
    // After the removal the new length is the index of the digit just dropped: going from three
    // digits to two hides marker 2.
    hideMarker(int(code.size()));
}

void BPPinCodeViewController::clear() {
    // The string and the markers are emptied together, or the next digit would light the wrong
    // marker.
    setCurrentString("");
    hideAllMarkers();
}

void BPPinCodeViewController::evaluate() {
    // The code is held in a local, so it stays whole if the current string is cleared during the
    // call.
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
    // Locking the whole view keeps the delete key from changing the entry, which is read again
    // when the pause ends.
    if (auto* v = viewPtrOrNull()) v->setUserInteractionEnabled(false);
    ns::Weak<BPPinCodeViewController> weak = std::static_pointer_cast<BPPinCodeViewController>(shared_from_this());
    ns::dispatch::after(kConfirmDelay, ns::dispatch::mainQueue(), [weak] {
        auto self = weak.lock();
        // During the pause the controller may be released or its view unloaded; in either case
        // there is no title left to flip.
        if (!self || !self->titleLabel_) return;
        // The entry as it stands when the pause ends.
        self->setStringToConfirm(self->currentString());
        // Touches return only when the flip reports its end, so no digit of the repeat is taken
        // during the animation.
        self->flipToConfirmTitle([weak](bool) {
            if (auto s = weak.lock())
                if (auto* v = s->viewPtrOrNull()) v->setUserInteractionEnabled(true);
        });
    });
}
