#pragma once
// Pictures of whole screens compared with their references in
// tests/fixtures/gallery/, as the controls' gallery does: every run leaves its
// picture in gallery-snapshots/ beside the test, and TROVANE_UPDATE_GALLERY=1
// writes the reference anew (on purpose).
#include <gtest/gtest.h>

#include <string>

#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {
class Image;
class View;
}

namespace support {

// The screen as the window shows it (status bar hidden by the caller), cropped to
// crop (points) when it is not empty.
ns::Ref<ui::Image> screenPicture(ui::Rect crop = ui::Rect());

// The picture against the reference file (name without directory): pixels whose
// channels differ by more than a few levels may make up at most tolerance of all.
::testing::AssertionResult matchesGallery(const ns::Ref<ui::Image>& picture, const std::string& file,
                                          double tolerance = 0.003);

} // namespace support
