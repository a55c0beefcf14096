#pragma once
// How the standard controls look: the flat look of system 7 and later, or the
// older glossy one, chosen by the device's system version; the shared colours and
// the small shapes (chevrons, checkmarks, bar grounds, bordered bar buttons,
// template images) that the controls draw with.
#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {

class Bitmap;
class Color;
class GraphicsContext;
class Image;
class View;

class SystemLook {
public:
    // System 7 and later.
    static bool isFlat();
    // The default tint: blue on the flat look, the bars' blue-grey on the older one.
    static ns::Ref<Color> tint();
    // The tint a view shows: its own or an ancestor's, else the default.
    static ns::Ref<Color> tintOf(const View& v);
    static ns::Ref<Color> separatorColor();
    static ns::Ref<Color> groupedBackgroundColor();

    enum class Direction { Left, Right, Up, Down };
    // A chevron (an open arrow head) inside rect pointing the given way.
    static void drawChevron(GraphicsContext& ctx, const Rect& rect, const Color& color, Float lineWidth,
                            Direction direction = Direction::Right);
    static void drawCheckmark(GraphicsContext& ctx, const Rect& rect, const Color& color, Float lineWidth);
    // A bar's ground: flat (a light or black translucent fill and a hairline on the
    // edge towards the content) or glossy (a gradient from the tint).
    // An opaque bar keeps the light grey or black full; a translucent one lets the
    // content under it show (flat) or is a black glass (older, dark bars only).
    static void drawBarBackground(GraphicsContext& ctx, const Rect& rect, const ns::Ref<Color>& barTint, bool dark,
                                  bool hairlineAtBottom, bool translucent = true);
    // The older look's bordered bar button, with a pointed left end for back buttons.
    static void drawBorderedButton(GraphicsContext& ctx, const Rect& rect, const Color& color, bool pointedLeft,
                                   bool highlighted);
    // The image's alpha filled with color (tab bar and toolbar icons).
    static void drawTemplateImage(GraphicsContext& ctx, const ns::Ref<Image>& image, const Rect& rect,
                                  const Color& color);
    // The colour moved towards black (factor below 1) or towards white (above 1).
    static ns::Ref<Color> shaded(const Color& color, Float factor);
    // The older look's glass: a rounded rect filled from a lighter top half to the
    // colour, with a bright edge at the middle.
    static void fillGlossy(GraphicsContext& ctx, const Rect& rect, Float radius, const Color& color);
    // A soft shadow under a white disc with a hairline rim (the flat look's thumbs and knobs).
    static void drawFlatKnob(GraphicsContext& ctx, const Rect& rect);
    // A popover's frame: the rounded body (white on the flat look, a dark blue glass
    // rim on the older one) with its arrow on the edge it points from, its tip at tipX
    // (Up: above the body, Down: below it). The body's rim is popoverBorder() wide
    // around the content; the arrow stands popoverArrowHeight() out of it.
    static void drawPopoverFrame(GraphicsContext& ctx, const Rect& body, Direction arrow, Float tipX);
    static Float popoverBorder();
    static Float popoverArrowHeight();
    static ns::Ref<Color> destructiveColor();
    // A copy of the image with its alpha filled with color, at the image's scale (bar
    // items show their pictures so: in the tint, or white on the older bars).
    static ns::Ref<Image> templateImage(const ns::Ref<Image>& image, const Color& color);
    // One pixel at the context's scale, in points.
    static Float hairline(const GraphicsContext& ctx);
};

} // namespace ui
