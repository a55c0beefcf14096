#pragma once
// The Cairo context behind ui::GraphicsContext, for platform/uikit's own sources:
// drawing that the context's own operations do not cover.
#include <functional>

#include <cairo.h>

#include "uikit/GraphicsContext.h"

namespace ui {

class GraphicsContextPrivate {
public:
    // The Cairo context, in the context's current user space, path and clip.
    static cairo_t* cairo(const GraphicsContext& ctx);
    // Runs paint with the alpha, shadow, blend mode and mask of the state applied;
    // paint draws into the Cairo context it is given, not necessarily cairo(ctx).
    static void paintWithState(GraphicsContext& ctx, const std::function<void(cairo_t*)>& paint);
};

} // namespace ui
