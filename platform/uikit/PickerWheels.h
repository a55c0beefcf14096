#pragma once
// The spinning wheels that the picker view and the date picker draw: columns of
// rows curving away from the chosen one in the middle, on the flat look between
// two hairlines, on the older one as white drums in a dark bezel under a glass bar.
#include <functional>
#include <string>
#include <vector>

#include "uikit/Font.h"
#include "uikit/Geometry.h"

namespace ui {

class GraphicsContext;

struct PickerWheelColumn {
    Float width = 0;
    // The row `offset` rows from the chosen one (0); empty where the wheel has no row.
    std::function<std::string(int offset)> title;
    TextAlignment alignment = TextAlignment::Center;
    // A fixed word beside the chosen row ("hours", "min").
    std::string unit;
};

class PickerWheels {
public:
    // The height of a row where the wheel faces the viewer.
    static Float rowHeight();
    static void draw(GraphicsContext& ctx, const Rect& bounds, const std::vector<PickerWheelColumn>& columns,
                     bool selectionIndicator);
};

} // namespace ui
