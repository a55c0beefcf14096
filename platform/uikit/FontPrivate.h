#pragma once
// The Cairo faces behind ui::Font, for platform/uikit's own sources.
#include <cairo.h>

#include "uikit/Font.h"

namespace ui {

class FontPrivate {
public:
    // The face shared by all sizes (owned by the font cache), for drawing.
    static cairo_font_face_t* fontFace(Font::Face face);
    // The matrix to draw a face at a size with (a slant for the oblique faces).
    static void fontMatrix(Font::Face face, Float size, cairo_matrix_t* m);
};

} // namespace ui
