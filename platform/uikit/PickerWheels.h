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
    // The column under x as draw lays them out; -1 between or beside them.
    static int columnAt(const Rect& bounds, const std::vector<Float>& widths, Float x);
};

// One finger on the wheels: a drag turns its column by the rows it travels, a
// tap turns it to the row tapped above or below the chosen one.
class PickerWheelTouch {
public:
    void begin(const Rect& bounds, const std::vector<Float>& widths, Point p);
    // The rows the column has turned so far (later rows are positive).
    int move(Point p);
    int end(Point p);
    int column() const { return column_; }

private:
    Rect bounds_;
    int column_ = -1;
    Point start_;
    bool dragged_ = false;
};

} // namespace ui
