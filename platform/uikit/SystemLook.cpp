#include "uikit/SystemLook.h"

#include <algorithm>
#include <cmath>

#include "uikit/Bitmap.h"
#include "uikit/BitmapPrivate.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/GraphicsContextPrivate.h"
#include "uikit/Image.h"
#include "uikit/View.h"

namespace ui {

bool SystemLook::isFlat() { return Device::currentDevice()->systemVersionNumber() >= 7.0; }

ns::Ref<Color> SystemLook::tint() {
    return isFlat() ? Color::colorWithRed(0, 122.0 / 255, 1, 1) : Color::colorWithRed(0.43, 0.52, 0.64, 1);
}

ns::Ref<Color> SystemLook::tintOf(const View& v) {
    const auto& t = v.tintColor();
    return t ? t : tint();
}

ns::Ref<Color> SystemLook::separatorColor() {
    return isFlat() ? Color::colorWithRed(0.78, 0.78, 0.8, 1) : Color::colorWithWhite(0.67, 1);
}

ns::Ref<Color> SystemLook::groupedBackgroundColor() { return Color::groupTableViewBackgroundColor(); }

Float SystemLook::hairline(const GraphicsContext& ctx) {
    AffineTransform m = ctx.getCTM();
    Float s = std::hypot(m.a, m.b);
    return s > 0 ? 1 / s : 1;
}

void SystemLook::drawChevron(GraphicsContext& ctx, const Rect& r, const Color& color, Float lineWidth,
                             Direction d) {
    ctx.saveGState();
    ctx.setStrokeColor(color);
    ctx.setLineWidth(lineWidth);
    ctx.setLineCap(LineCap::Square);
    ctx.setLineJoin(LineJoin::Miter);
    Float in = lineWidth / 2 + 0.5;
    Rect b = r.insetBy(in, in);
    ctx.beginPath();
    switch (d) {
    case Direction::Right:
        ctx.moveToPoint(b.minX(), b.minY());
        ctx.addLineToPoint(b.maxX(), b.midY());
        ctx.addLineToPoint(b.minX(), b.maxY());
        break;
    case Direction::Left:
        ctx.moveToPoint(b.maxX(), b.minY());
        ctx.addLineToPoint(b.minX(), b.midY());
        ctx.addLineToPoint(b.maxX(), b.maxY());
        break;
    case Direction::Down:
        ctx.moveToPoint(b.minX(), b.minY());
        ctx.addLineToPoint(b.midX(), b.maxY());
        ctx.addLineToPoint(b.maxX(), b.minY());
        break;
    case Direction::Up:
        ctx.moveToPoint(b.minX(), b.maxY());
        ctx.addLineToPoint(b.midX(), b.minY());
        ctx.addLineToPoint(b.maxX(), b.maxY());
        break;
    }
    ctx.strokePath();
    ctx.restoreGState();
}

void SystemLook::drawCheckmark(GraphicsContext& ctx, const Rect& r, const Color& color, Float lineWidth) {
    ctx.saveGState();
    ctx.setStrokeColor(color);
    ctx.setLineWidth(lineWidth);
    ctx.setLineCap(LineCap::Round);
    ctx.setLineJoin(LineJoin::Round);
    Rect b = r.insetBy(lineWidth / 2, lineWidth / 2);
    ctx.beginPath();
    ctx.moveToPoint(b.minX(), b.minY() + b.size.height * 0.55);
    ctx.addLineToPoint(b.minX() + b.size.width * 0.36, b.maxY());
    ctx.addLineToPoint(b.maxX(), b.minY());
    ctx.strokePath();
    ctx.restoreGState();
}

ns::Ref<Color> SystemLook::shaded(const Color& c, Float f) {
    if (f <= 1) return Color::colorWithRed(c.r() * f, c.g() * f, c.b() * f, c.a());
    Float k = std::min<Float>(1, f - 1);
    return Color::colorWithRed(c.r() + (1 - c.r()) * k, c.g() + (1 - c.g()) * k, c.b() + (1 - c.b()) * k, c.a());
}

void SystemLook::fillGlossy(GraphicsContext& ctx, const Rect& r, Float radius, const Color& c) {
    if (r.isEmpty()) return;
    ctx.saveGState();
    ctx.beginPath();
    ctx.addRoundedRect(r, std::min(radius, std::min(r.size.width, r.size.height) / 2));
    ctx.clip();
    auto g = Gradient::gradientWithColors({shaded(c, 1.55), shaded(c, 1.25), shaded(c, 1), shaded(c, 1.12)}, {0, 0.5, 0.5, 1});
    ctx.drawLinearGradient(*g, {r.minX(), r.minY()}, {r.minX(), r.maxY()}, 0);
    ctx.restoreGState();
}

void SystemLook::drawFlatKnob(GraphicsContext& ctx, const Rect& r) {
    ctx.saveGState();
    ctx.setShadowWithColor({0, 2}, 4, Color::colorWithWhite(0, 0.25));
    ctx.setFillColor(Color::whiteColor());
    ctx.fillEllipseInRect(r);
    ctx.restoreGState();
    Float px = hairline(ctx);
    ctx.setStrokeColor(Color::colorWithWhite(0, 0.12));
    ctx.setLineWidth(px);
    ctx.strokeEllipseInRect(r.insetBy(px / 2, px / 2));
}

void SystemLook::drawBarBackground(GraphicsContext& ctx, const Rect& r, const ns::Ref<Color>& barTint, bool dark,
                                   bool hairlineAtBottom, bool translucent) {
    Float px = hairline(ctx);
    if (isFlat()) {
        if (barTint) ctx.setFillColor(translucent ? barTint->colorWithAlphaComponent(0.9) : barTint);
        else if (dark) ctx.setGrayFillColor(0.07, translucent ? 0.92 : 1);
        else ctx.setGrayFillColor(0.97, translucent ? 0.94 : 1);
        ctx.fillRect(r);
        ctx.setGrayFillColor(dark ? 0.2 : 0.7, 1);
        ctx.fillRect(Rect(r.minX(), hairlineAtBottom ? r.maxY() - px : r.minY(), r.size.width, px));
        return;
    }
    // The glossy bar: a lighter top half over the tint, a dark line along the edge;
    // a translucent black bar is the same glass over what lies beneath.
    ns::Ref<Color> base = barTint ? barTint : (dark ? Color::colorWithWhite(0.08, 1) : tint());
    Float alpha = dark && translucent && !barTint ? 0.6 : 1;
    auto c = base;
    auto lighter = Color::colorWithRed(std::min<Float>(1, c->r() + 0.22), std::min<Float>(1, c->g() + 0.22),
                                       std::min<Float>(1, c->b() + 0.22), alpha);
    auto mid = Color::colorWithRed(c->r(), c->g(), c->b(), alpha);
    auto darker = Color::colorWithRed(c->r() * 0.85, c->g() * 0.85, c->b() * 0.85, alpha);
    auto g = Gradient::gradientWithColors({lighter, mid, darker}, {0, 0.5, 1});
    ctx.saveGState();
    ctx.clipToRect(r);
    ctx.drawLinearGradient(*g, {r.minX(), r.minY()}, {r.minX(), r.maxY()}, 0);
    ctx.restoreGState();
    ctx.setFillColor(Color::colorWithRed(c->r() * 0.5, c->g() * 0.5, c->b() * 0.5, 1));
    ctx.fillRect(Rect(r.minX(), hairlineAtBottom ? r.maxY() - px : r.minY(), r.size.width, px));
}

Float SystemLook::popoverBorder() { return isFlat() ? 0 : 6; }

Float SystemLook::popoverArrowHeight() { return isFlat() ? 10 : 12; }

ns::Ref<Color> SystemLook::destructiveColor() {
    return isFlat() ? Color::colorWithRed(1, 0.23, 0.19, 1) : Color::colorWithRed(0.8, 0.1, 0.1, 1);
}

void SystemLook::drawPopoverFrame(GraphicsContext& ctx, const Rect& body, Direction arrow, Float tipX) {
    bool flat = isFlat();
    Float radius = flat ? 10 : 9, h = popoverArrowHeight(), half = h + 1;
    bool up = arrow == Direction::Up, down = arrow == Direction::Down;
    Float ax = std::clamp(tipX, body.minX() + radius + half, body.maxX() - radius - half);
    auto outline = [&] {
        Rect b = body;
        ctx.beginPath();
        ctx.moveToPoint(b.minX() + radius, b.minY());
        if (up) {
            ctx.addLineToPoint(ax - half, b.minY());
            ctx.addLineToPoint(ax, b.minY() - h);
            ctx.addLineToPoint(ax + half, b.minY());
        }
        ctx.addArcToPoint(b.maxX(), b.minY(), b.maxX(), b.maxY(), radius);
        ctx.addArcToPoint(b.maxX(), b.maxY(), b.minX(), b.maxY(), radius);
        if (down) {
            ctx.addLineToPoint(ax + half, b.maxY());
            ctx.addLineToPoint(ax, b.maxY() + h);
            ctx.addLineToPoint(ax - half, b.maxY());
        }
        ctx.addArcToPoint(b.minX(), b.maxY(), b.minX(), b.minY(), radius);
        ctx.addArcToPoint(b.minX(), b.minY(), b.maxX(), b.minY(), radius);
        ctx.closePath();
    };
    ctx.saveGState();
    ctx.setShadowWithColor({0, flat ? 0.0 : 3.0}, flat ? 12 : 8, Color::colorWithWhite(0, flat ? 0.22 : 0.55));
    ctx.setFillColor(flat ? Color::colorWithWhite(0.98, 1) : Color::colorWithRed(0.09, 0.12, 0.2, 1));
    outline();
    ctx.fillPath();
    ctx.restoreGState();
    if (flat) return;
    // The older rim: glass lighter at the top, with a bright line along its top edge.
    Rect full(body.minX(), body.minY() - (up ? h : 0), body.size.width, body.size.height + (up || down ? h : 0));
    ctx.saveGState();
    outline();
    ctx.clip();
    auto g = Gradient::gradientWithColors({Color::colorWithRed(0.42, 0.48, 0.6, 1), Color::colorWithRed(0.16, 0.2, 0.3, 1),
                                           Color::colorWithRed(0.09, 0.12, 0.2, 1)},
                                          {0, 22 / std::max<Float>(44, full.size.height), 1});
    ctx.drawLinearGradient(*g, {full.minX(), full.minY()}, {full.minX(), full.maxY()}, 0);
    ctx.restoreGState();
    ctx.setStrokeColor(Color::colorWithWhite(0, 0.8));
    ctx.setLineWidth(1);
    outline();
    ctx.strokePath();
}

void SystemLook::drawBorderedButton(GraphicsContext& ctx, const Rect& r, const Color& color, bool pointedLeft,
                                    bool highlighted) {
    Float radius = 5, point = pointedLeft ? std::min<Float>(11, r.size.height / 2) : 0;
    auto fill = [&](Float dim) {
        return Color::colorWithRed(color.r() * dim, color.g() * dim, color.b() * dim, 1);
    };
    Rect b = r.insetBy(0.5, 0.5);
    ctx.saveGState();
    // The button's outline, filled and then stroked.
    auto outline = [&] {
        ctx.beginPath();
        if (pointedLeft) {
            ctx.moveToPoint(b.minX(), b.midY());
            ctx.addLineToPoint(b.minX() + point, b.minY());
            ctx.addArcToPoint(b.maxX(), b.minY(), b.maxX(), b.maxY(), radius);
            ctx.addArcToPoint(b.maxX(), b.maxY(), b.minX() + point, b.maxY(), radius);
            ctx.addLineToPoint(b.minX() + point, b.maxY());
            ctx.closePath();
        } else {
            ctx.addRoundedRect(b, radius);
        }
    };
    outline();
    ctx.clip();
    auto g = Gradient::gradientWithColors({fill(highlighted ? 0.75 : 1.08), fill(highlighted ? 0.6 : 0.86)});
    ctx.drawLinearGradient(*g, {b.minX(), b.minY()}, {b.minX(), b.maxY()}, 0);
    ctx.restoreGState();
    ctx.setStrokeColor(*fill(0.55));
    ctx.setLineWidth(1);
    outline();
    ctx.strokePath();
}

void SystemLook::drawTemplateImage(GraphicsContext& ctx, const ns::Ref<Image>& image, const Rect& rect,
                                   const Color& color) {
    if (!image || !image->CGImage() || rect.isEmpty()) return;
    const ns::Ref<Bitmap>& bm = image->CGImage();
    if (bm->width() <= 0 || bm->height() <= 0) return;
    GraphicsContextPrivate::paintWithState(ctx, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_translate(cr, rect.minX(), rect.minY());
        cairo_scale(cr, rect.size.width / bm->width(), rect.size.height / bm->height());
        cairo_set_source_rgba(cr, color.r(), color.g(), color.b(), color.a());
        cairo_mask_surface(cr, BitmapPrivate::surface(*bm), 0, 0);
        cairo_restore(cr);
    });
}

ns::Ref<Image> SystemLook::templateImage(const ns::Ref<Image>& image, const Color& color) {
    if (!image || !image->CGImage()) return image;
    Size s = image->size();
    if (s.width <= 0 || s.height <= 0) return image;
    auto ctx = GraphicsContext::imageContext(s, false, image->scale() > 0 ? image->scale() : 1);
    drawTemplateImage(*ctx, image, Rect(0, 0, s.width, s.height), color);
    return ctx->makeUIImage();
}

} // namespace ui
