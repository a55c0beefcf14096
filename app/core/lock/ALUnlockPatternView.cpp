/*
 * Lays out nine image buttons as a grid, turns touches into a growing list of chosen cells and
 * draws the lines between them. The touch overrides hand a point to touchBeganAt or touchMovedTo,
 * which select through chooseCell; touchEnded, or a finger that leaves the view, ends in
 * finishPattern. chooseCell moves the code, points, matrix, last cell and neighbours forward
 * together, and clearCurrentPattern starts a new pattern. The buttons only show the state of the
 * pattern.
 */
#include "core/lock/ALUnlockPatternView.h"

#include <cmath>

#include "foundation/Log.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Touch.h"

ALUnlockPatternView::ALUnlockPatternView(const ui::Rect& frame) : ui::View(frame) { setUp(); }

ALUnlockPatternView::~ALUnlockPatternView() = default;

void ALUnlockPatternView::awakeFromNib() { setUp(); }

void ALUnlockPatternView::setUp() {
    // The constructor has already run this when awakeFromNib calls it again; without the flag a
    // second run would add nine more buttons.
    if (setUpDone_) return;
    setUpDone_ = true;
    ui::Rect f = frame();
    // A smaller or empty frame grows to the minimum, so a view made with the default frame still
    // gets cells a third of 200 wide.
    f.size.width = std::max(f.size.width, kMinimumSide);
    f.size.height = std::max(f.size.height, kMinimumSide);
    setFrame(f);
    ui::Float w = f.size.width, h = f.size.height;
    auto normal = ui::Image::imageNamed("normal_pattern_cell.png");
    auto highlighted = ui::Image::imageNamed("highlighted_pattern_cell.png");
    auto selected = ui::Image::imageNamed("selected_pattern_cell.png");
    for (int i = 1; i <= 9; ++i) {
        auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
        b->setTag(i);
        // Tags run row by row from the top left: tag 6 gives column 2 and row 1, the right end of
        // the middle row.
        int column = (i - 1) % 3, row = (i - 1) / 3;
        b->setFrame(ui::Rect(column * w / 3, row * h / 3, w / 3, h / 3));
        // Touches must reach this view and not the buttons, since one drag runs across several
        // cells.
        b->setUserInteractionEnabled(false);
        b->setAdjustsImageWhenHighlighted(false);
        b->setImage(normal, ui::ControlStateNormal);
        b->setImage(highlighted, ui::ControlStateHighlighted);
        b->setImage(selected, ui::ControlStateSelected);
        b->setAccessibilityLabel("Pattern dot " + std::to_string(i));
        cells_.push_back(b);
        addSubview(b);
    }
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
    lineColor_ = ui::Color::blueColor();
}

void ALUnlockPatternView::setRadiusPercentage(ui::Float p) { radiusPercentage_ = std::clamp<ui::Float>(p, 5, 100); }

// Null for a number outside 1 to 9, so a lastCell_ of 0 means that there is no last button.
ns::Ref<ui::Button> ALUnlockPatternView::cellButton(int cell) const {
    if (cell < 1 || cell > 9 || cells_.size() < 9) return nullptr;
    return cells_[cell - 1];
}

bool ALUnlockPatternView::isCellSelected(int cell) const {
    return cell >= 1 && cell <= 9 && matrix_[cell - 1] == '1';
}

void ALUnlockPatternView::setCellsBackgroundImage(const ns::Ref<ui::Image>& image, unsigned state) {
    for (auto& c : cells_) c->setBackgroundImage(image, state);
}

void ALUnlockPatternView::setCellBackgroundImage(const ns::Ref<ui::Image>& image, unsigned state, int cell) {
    auto b = cellButton(cell);
    if (!b) {
        ns::log("Wrong index; the index value must be between 1 and 9!");
        return;
    }
    b->setBackgroundImage(image, state);
}

int ALUnlockPatternView::cellAtPoint(ui::Point p) const {
    ui::Float w = bounds().size.width / 3, h = bounds().size.height / 3;
    // In a 300 x 300 view, (150, 250) gives column 1 and row 2, so cell 8. A point on the right
    // edge gives column 3 and would pass for the first cell of the next row, so the touch methods
    // check the bounds before they use the result.
    int column = int(std::floor(p.x / w)), row = int(std::floor(p.y / h));
    return column + 3 * row + 1;
}

ui::Point ALUnlockPatternView::centerOfCell(int cell) const {
    if (auto b = cellButton(cell)) return b->center();
    return ui::Point();
}

ui::Float ALUnlockPatternView::distance(ui::Point a, ui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool ALUnlockPatternView::isPointInsideCell(ui::Point p, int cell) {
    // Worked out from the present bounds at each test: with the default 20 percent, a 300 x 300
    // view gives 300 / 3 * 20 / 100 = 20 points around the centre.
    radius_ = std::min(bounds().size.width, bounds().size.height) / 3 * radiusPercentage_ / 100;
    return distance(p, centerOfCell(cell)) <= radius_;
}

std::set<int> ALUnlockPatternView::nearbyCells(int cell) {
    std::set<int> out;
    if (cell < 1 || cell > 9) return out;
    int row = (cell - 1) / 3, column = (cell - 1) % 3;
    // The range test drops cells beyond the border: 5 has all eight others as neighbours, corner 1
    // only 2, 4 and 5.
    for (int r = row - 1; r <= row + 1; ++r)
        for (int c = column - 1; c <= column + 1; ++c)
            if (r >= 0 && r < 3 && c >= 0 && c < 3 && !(r == row && c == column)) out.insert(r * 3 + c + 1);
    return out;
}

const std::vector<std::pair<int, int>>& ALUnlockPatternView::gridPairs() {
    static const std::vector<std::pair<int, int>> pairs = {{1, 2}, {2, 3}, {4, 5}, {5, 6}, {7, 8}, {8, 9},
                                                           {1, 4}, {4, 7}, {3, 6}, {6, 9}, {1, 5}, {2, 4},
                                                           {2, 6}, {3, 5}, {4, 8}, {5, 7}, {5, 9}, {6, 8}};
    return pairs;
}

void ALUnlockPatternView::markCell(const ns::Ref<ui::Button>& cell) {
    if (cell->backgroundImageForState(ui::ControlStateHighlighted) ==
        cell->backgroundImageForState(ui::ControlStateNormal)) {
        cell->setSelected(true);
        return;
    }
    // Only the newest cell stays highlighted; the one before it turns to selected. This reads
    // lastCell_, so chooseCell must call here before it stores the new cell.
    if (auto previous = cellButton(lastCell_); previous && previous != cell && previous->isHighlighted()) {
        previous->setHighlighted(false);
        previous->setSelected(true);
    }
    cell->setHighlighted(true);
}

// The cell must be 1 to 9, which the callers have checked: the button is used without a null test.
void ALUnlockPatternView::chooseCell(int cell) {
    auto b = cellButton(cell);
    points_.push_back(ns::make<PointObject>(b->center()));
    markCell(b);
    lastCell_ = cell;
    nearby_ = nearbyCells(cell);
    matrix_[cell - 1] = '1';
    code_ += std::to_string(cell);
    // The delegate is told once the state is complete, so what it reads from the view includes
    // this cell. For the path 1, 5, 9 it gets "1", "15" and "159".
    if (auto d = delegate_.lock()) d->didSelectCellAtIndex(*this, cell, code_);
    setNeedsDisplay();
}

// nearby_ keeps its old cells; they have no effect, because touchMovedTo takes no cell while
// points_ is empty.
void ALUnlockPatternView::clearCurrentPattern() {
    touchStopped_ = false;
    matrix_ = "000000000";
    code_.clear();
    points_.clear();
    lastCell_ = 0;
    for (auto& c : cells_) {
        c->setSelected(false);
        c->setHighlighted(false);
    }
    setNeedsDisplay();
}

void ALUnlockPatternView::touchBeganAt(ui::Point p) {
    // Comes before the bounds test, so a touch outside the cells also wipes the previous pattern.
    clearCurrentPattern();
    int cell = cellAtPoint(p);
    if (cell < 1 || cell > 9 || p.x < 0 || p.y < 0 || p.x >= bounds().size.width || p.y >= bounds().size.height)
        return;
    startPoint_ = endPoint_ = centerOfCell(cell);
    chooseCell(cell);
}

void ALUnlockPatternView::touchMovedTo(ui::Point p) {
    if (touchStopped_) return;
    endPoint_ = p;
    ui::Float w = bounds().size.width, h = bounds().size.height;
    if (p.x < 0 || p.x > w || p.y < 0 || p.y > h) {
        finishPattern();
        // Set after finishPattern, which for a single dot calls clearCurrentPattern and so resets
        // the flag. From here the rest of this touch is ignored, and the delegate does not get the
        // code again at its end.
        touchStopped_ = true;
        return;
    }
    // The right and bottom edges do not end the touch but belong to no cell. Without a first point
    // a drag cannot start a pattern on its way.
    if (points_.empty() || p.x >= w || p.y >= h) return;
    int cell = cellAtPoint(p);
    // The hit circle leaves gaps between cells: at the default radius, a straight diagonal from 1
    // to 5 takes neither 2 nor 4.
    if (cell < 1 || cell > 9 || cell == lastCell_ || !nearby_.count(cell) || !isPointInsideCell(p, cell)) return;
    if (!repeatSelection_ && matrix_[cell - 1] == '1') return;
    chooseCell(cell);
}

void ALUnlockPatternView::touchEnded() {
    if (touchStopped_) return;
    finishPattern();
}

void ALUnlockPatternView::finishPattern() {
    auto last = cellButton(lastCell_);
    if (last) last->setHighlighted(false);
    if (points_.size() == 1) {
        // A single dot is no pattern: it leaves no mark.
        clearCurrentPattern();
        return;
    }
    if (points_.size() < 2) return;
    // Two or more points mean that chooseCell has run, so last is not null here. Moving the end
    // point back to the centre removes the loose line to the finger.
    last->setSelected(true);
    endPoint_ = last->center();
    // Keeps the view alive for the redraw below, in case the delegate drops its last reference.
    auto keep = std::static_pointer_cast<ALUnlockPatternView>(shared_from_this());
    if (auto d = delegate_.lock()) d->selectedCode(*this, code_);
    setNeedsDisplay();
}

void ALUnlockPatternView::touchesBegan(const ui::TouchSet& touches, ui::Event*) {
    if (!touches.empty()) touchBeganAt(touches.front()->locationInView(this));
}

void ALUnlockPatternView::touchesMoved(const ui::TouchSet& touches, ui::Event*) {
    if (!touches.empty()) touchMovedTo(touches.front()->locationInView(this));
}

void ALUnlockPatternView::touchesEnded(const ui::TouchSet&, ui::Event*) { touchEnded(); }

// A cancelled touch counts as a finished one: with two or more cells the delegate still gets the
// code.
void ALUnlockPatternView::touchesCancelled(const ui::TouchSet&, ui::Event*) { touchEnded(); }

void ALUnlockPatternView::drawRect(const ui::Rect& rect) {
    ui::View::drawRect(rect);
    auto ctx = ui::currentContext();
    if (!ctx) return;
    ctx->setLineWidth(lineWidth_);
    ctx->setLineCap(ui::LineCap::Round);
    ctx->setRGBStrokeColor(1, 1, 1, 0.2);
    for (auto [a, b] : gridPairs()) {
        auto pa = centerOfCell(a), pb = centerOfCell(b);
        ctx->beginPath();
        ctx->moveToPoint(pa.x, pa.y);
        ctx->addLineToPoint(pb.x, pb.y);
        ctx->strokePath();
    }
    if (points_.empty() || !showLine_) return;
    ctx->setStrokeColor(lineColor_);
    for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
        auto a = points_[i]->point(), b = points_[i + 1]->point();
        ctx->beginPath();
        ctx->moveToPoint(a.x, a.y);
        ctx->addLineToPoint(b.x, b.y);
        ctx->strokePath();
    }
    // The line to the finger waits for the second cell, so a single dot draws no line at all.
    if (points_.size() >= 2) {
        auto a = points_.back()->point();
        ctx->beginPath();
        ctx->moveToPoint(a.x, a.y);
        ctx->addLineToPoint(endPoint_.x, endPoint_.y);
        ctx->strokePath();
    }
}
