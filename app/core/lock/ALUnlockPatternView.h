#pragma once
// A 3 x 3 grid of dots that tracks one finger and turns its path into a code of
// cell numbers (1 2 3 / 4 5 6 / 7 8 9, in the order chosen: top-left, centre,
// bottom-right is "159"). A cell is taken only next to the last one and inside
// its hit circle; a finger leaving the view ends the pattern at once.
#include <set>
#include <string>
#include <vector>

#include "uikit/Button.h"
#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/View.h"

class ALUnlockPatternView;

class ALUnlockPatternViewDelegate {
public:
    virtual ~ALUnlockPatternViewDelegate() = default;
    // A pattern of two or more cells is finished.
    virtual void selectedCode(ALUnlockPatternView& view, const std::string& code) = 0;
    // After every chosen cell.
    virtual void didSelectCellAtIndex(ALUnlockPatternView&, int cell, const std::string& partialCode) {
        (void)cell;
        (void)partialCode;
    }
};

// One chosen centre.
class PointObject : public ns::Object {
public:
    explicit PointObject(ui::Point p = ui::Point()) : point_(p) {}
    ui::Point point() const { return point_; }
    void setPoint(ui::Point p) { point_ = p; }

private:
    ui::Point point_;
};

class ALUnlockPatternView : public ui::View {
public:
    static constexpr ui::Float kMinimumSide = 200;

    explicit ALUnlockPatternView(const ui::Rect& frame = ui::Rect());
    ~ALUnlockPatternView() override;
    // The set-up a view from an interface file gets (the constructor runs it too).
    void awakeFromNib();

    const std::vector<ns::Ref<ui::Button>>& cells() const { return cells_; }
    bool showLine() const { return showLine_; }
    void setShowLine(bool on) { showLine_ = on; }
    ui::Float lineWidth() const { return lineWidth_; }
    void setLineWidth(ui::Float w) { lineWidth_ = w; }
    const ns::Ref<ui::Color>& lineColor() const { return lineColor_; }
    void setLineColor(const ns::Ref<ui::Color>& c) { lineColor_ = c; }
    bool repeatSelection() const { return repeatSelection_; }
    void setRepeatSelection(bool on) { repeatSelection_ = on; }
    ui::Float radiusPercentage() const { return radiusPercentage_; }
    // Clamped to 5 ... 100.
    void setRadiusPercentage(ui::Float p);
    ALUnlockPatternViewDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<ALUnlockPatternViewDelegate>& d) { delegate_ = d; }

    // The pattern so far.
    const std::string& code() const { return code_; }
    const std::string& matrixValues() const { return matrix_; }
    const std::vector<ns::Ref<PointObject>>& pointsList() const { return points_; }
    const std::set<int>& nearbyIndexes() const { return nearby_; }
    ui::Float radius() const { return radius_; }
    ui::Point startPoint() const { return startPoint_; }
    ui::Point endPoint() const { return endPoint_; }
    int lastCellSelected() const { return lastCell_; }
    bool touchStopped() const { return touchStopped_; }

    void clearCurrentPattern();
    bool isCellSelected(int cell) const;
    void setCellsBackgroundImage(const ns::Ref<ui::Image>& image, unsigned state);
    void setCellBackgroundImage(const ns::Ref<ui::Image>& image, unsigned state, int cell);

    // --- geometry (view coordinates) ---
    // The cell under a point (may fall outside 1 ... 9 on the right or bottom edge).
    int cellAtPoint(ui::Point p) const;
    ui::Point centerOfCell(int cell) const;
    bool isPointInsideCell(ui::Point p, int cell);
    static ui::Float distance(ui::Point a, ui::Point b);
    // The cells next to cell (its 8-neighbourhood).
    static std::set<int> nearbyCells(int cell);

    // --- the finger ---
    void touchBeganAt(ui::Point p);
    void touchMovedTo(ui::Point p);
    void touchEnded();
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, ui::Event* event) override;

    void drawRect(const ui::Rect& rect) override;

    // The 18 pairs of cells the faint grid joins.
    static const std::vector<std::pair<int, int>>& gridPairs();

private:
    void setUp();
    void markCell(const ns::Ref<ui::Button>& cell);
    void chooseCell(int cell);
    void finishPattern();
    ns::Ref<ui::Button> cellButton(int cell) const;

    std::vector<ns::Ref<ui::Button>> cells_;
    bool showLine_ = true;
    ui::Float lineWidth_ = 5;
    ns::Ref<ui::Color> lineColor_;
    bool repeatSelection_ = false;
    ui::Float radiusPercentage_ = 20;
    ns::Weak<ALUnlockPatternViewDelegate> delegate_;
    ui::Float radius_ = 0;
    std::set<int> nearby_;
    std::string matrix_ = "000000000";
    std::vector<ns::Ref<PointObject>> points_;
    std::string code_;
    ui::Point startPoint_, endPoint_;
    int lastCell_ = 0;
    bool touchStopped_ = false;
    bool setUpDone_ = false;
};
