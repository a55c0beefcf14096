#include "uikit/PickerWheels.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/SystemLook.h"

namespace ui {

Float PickerWheels::rowHeight() { return SystemLook::isFlat() ? 32 : 44; }

namespace {
// The older drums sit inside a bezel, with a little gap between them.
Float bezelInset() { return SystemLook::isFlat() ? 0 : 9; }
Float drumGap() { return SystemLook::isFlat() ? 0 : 3; }
// Where the first drum starts: the drums are centred in the bezel.
Float firstDrumX(const Rect& inner, Float widths, std::size_t count) {
    Float total = widths + drumGap() * Float(std::max<std::size_t>(1, count) - 1);
    return inner.minX() + std::max<Float>(0, (inner.size.width - total) / 2);
}
} // namespace

int PickerWheels::columnAt(const Rect& b, const std::vector<Float>& widths, Float x) {
    Rect inner = b.insetBy(bezelInset(), bezelInset());
    Float total = 0;
    for (Float w : widths) total += w;
    Float at = firstDrumX(inner, total, widths.size());
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (x >= at && x < at + widths[i]) return int(i);
        at += widths[i] + drumGap();
    }
    return -1;
}

void PickerWheelTouch::begin(const Rect& b, const std::vector<Float>& widths, Point p) {
    bounds_ = b;
    column_ = PickerWheels::columnAt(b, widths, p.x);
    start_ = p;
    dragged_ = false;
}

int PickerWheelTouch::move(Point p) {
    if (column_ < 0) return 0;
    // A finger that wanders a little is still a tap.
    if (std::fabs(p.y - start_.y) > 6) dragged_ = true;
    return dragged_ ? int(std::lround(-(p.y - start_.y) / PickerWheels::rowHeight())) : 0;
}

int PickerWheelTouch::end(Point p) {
    int rows = move(p);
    if (column_ < 0 || dragged_) return rows;
    // Rows lie on a drum as tall as the wheels: undo the curve to find the row tapped.
    Rect inner = bounds_.insetBy(bezelInset(), bezelInset());
    Float radius = inner.size.height / 2;
    if (radius <= 0) return 0;
    Float sine = std::clamp<Float>((p.y - inner.midY()) / radius, -1, 1);
    return int(std::lround(std::asin(sine) * radius / PickerWheels::rowHeight()));
}

void PickerWheels::draw(GraphicsContext& ctx, const Rect& b, const std::vector<PickerWheelColumn>& columns,
                        bool indicator) {
    bool flat = SystemLook::isFlat();
    Float rowH = rowHeight();
    Float bezel = bezelInset(), gap = drumGap();
    Rect inner = b.insetBy(bezel, bezel);
    Float total = 0;
    for (auto& c : columns) total += c.width;
    Float x = firstDrumX(inner, total, columns.size());
    Float mid = inner.midY();
    // The wheel's radius: the rows wrap a drum as tall as the picker.
    Float radius = inner.size.height / 2;
    if (!flat) {
        auto g = Gradient::gradientWithColors({Color::colorWithWhite(0.55, 1), Color::colorWithWhite(0.2, 1),
                                               Color::colorWithWhite(0.1, 1), Color::colorWithWhite(0.3, 1)},
                                              {0, 0.5, 0.5, 1});
        ctx.saveGState();
        ctx.clipToRect(b);
        ctx.drawLinearGradient(*g, {b.minX(), b.minY()}, {b.minX(), b.maxY()}, 0);
        ctx.restoreGState();
    }
    auto bodyFont = flat ? Font::systemFontOfSize(21) : Font::boldSystemFontOfSize(20);
    auto unitFont = flat ? Font::systemFontOfSize(17) : Font::boldSystemFontOfSize(16);
    for (auto& col : columns) {
        Rect drum(x, inner.minY(), col.width, inner.size.height);
        x += col.width + gap;
        ctx.saveGState();
        ctx.clipToRect(drum);
        if (!flat) {
            ctx.setFillColor(Color::whiteColor());
            ctx.fillRect(drum);
        }
        int reach = int(std::ceil(radius * M_PI / 2 / rowH));
        for (int d = -reach; d <= reach; ++d) {
            std::string t = col.title ? col.title(d) : std::string();
            if (t.empty()) continue;
            Float angle = Float(d) * rowH / radius;
            if (std::fabs(angle) >= M_PI / 2) continue;
            Float y = mid + radius * std::sin(angle);
            Float squash = std::cos(angle);
            ns::Ref<Color> ink = flat ? Color::colorWithWhite(d == 0 ? 0 : 0.55, std::max<Float>(0.2, squash))
                                      : Color::blackColor();
            Float h = std::ceil(bodyFont->lineHeight());
            ctx.saveGState();
            ctx.translateCTM(0, y);
            ctx.scaleCTM(1, squash);
            ink->setFill();
            Float unitW = col.unit.empty() ? 0 : sizeWithFont(col.unit, unitFont).width + 6;
            drawInRect(t, Rect(drum.minX() + 8, -h / 2, drum.size.width - 16 - unitW, h), bodyFont,
                       LineBreakMode::TruncatingTail, col.alignment);
            ctx.restoreGState();
        }
        if (!col.unit.empty()) {
            Float h = std::ceil(unitFont->lineHeight());
            Color::blackColor()->setFill();
            drawInRect(col.unit, Rect(drum.minX() + 8, mid - h / 2 + 1, drum.size.width - 16, h), unitFont,
                       LineBreakMode::Clip, TextAlignment::Right);
        }
        if (!flat) {
            // The drum turns away into shadow at the top and the bottom.
            auto shade = Gradient::gradientWithColors(
                {Color::colorWithWhite(0, 0.7), Color::colorWithWhite(0, 0.05), Color::colorWithWhite(0, 0),
                 Color::colorWithWhite(0, 0.05), Color::colorWithWhite(0, 0.7)},
                {0, 0.35, 0.5, 0.65, 1});
            ctx.drawLinearGradient(*shade, {drum.minX(), drum.minY()}, {drum.minX(), drum.maxY()}, 0);
        }
        ctx.restoreGState();
    }
    Rect band(b.minX() + (flat ? 0 : bezel - 2), mid - rowH / 2, b.size.width - (flat ? 0 : 2 * (bezel - 2)), rowH);
    if (flat) {
        Float px = SystemLook::hairline(ctx);
        ctx.setFillColor(SystemLook::separatorColor());
        ctx.fillRect(Rect(band.minX(), band.minY(), band.size.width, px));
        ctx.fillRect(Rect(band.minX(), band.maxY() - px, band.size.width, px));
        return;
    }
    if (!indicator) return;
    // The older glass bar over the chosen rows.
    ctx.saveGState();
    ctx.setShadowWithColor({0, 2}, 3, Color::colorWithWhite(0, 0.4));
    SystemLook::fillGlossy(ctx, band, 3, *Color::colorWithRed(0.55, 0.6, 0.8, 0.3));
    ctx.restoreGState();
    ctx.setStrokeColor(Color::colorWithRed(0.3, 0.33, 0.45, 0.9));
    ctx.setLineWidth(1);
    ctx.strokeRect(band.insetBy(0.5, 0.5));
}

} // namespace ui
