#pragma once
// ui::Path as Cairo path operations, for platform/uikit's own sources.
#include <cstddef>

#include <cairo.h>

#include "uikit/Path.h"

namespace ui {

class PathPrivate {
public:
    // Appends the path (from element `from` on) to cr's current path.
    static void append(cairo_t* cr, const Path& path, std::size_t from = 0);
};

} // namespace ui
