#pragma once
// Segments with titles or images; a tap selects the segment under the finger and
// sends ValueChanged (a momentary control forgets the selection at once).
#include <string>
#include <vector>

#include "uikit/Control.h"

namespace ui {

enum class SegmentedControlStyle { Plain, Bordered, Bar, Bezeled };
inline constexpr int SegmentedControlNoSegment = -1;

class SegmentedControl : public Control {
public:
    explicit SegmentedControl(std::vector<std::string> titles = {});

    int numberOfSegments() const { return int(segments_.size()); }
    void insertSegmentWithTitle(const std::string& title, int index, bool animated = false);
    void insertSegmentWithImage(const ns::Ref<Image>& image, int index, bool animated = false);
    void removeSegmentAtIndex(int index, bool animated = false);
    void removeAllSegments();
    void setTitle(const std::string& title, int segment);
    std::string titleForSegmentAtIndex(int segment) const;
    void setImage(const ns::Ref<Image>& image, int segment);
    ns::Ref<Image> imageForSegmentAtIndex(int segment) const;
    void setWidth(Float width, int segment);
    Float widthForSegmentAtIndex(int segment) const;
    void setEnabled(bool enabled, int segment);
    bool isEnabledForSegmentAtIndex(int segment) const;
    using Control::setEnabled;

    int selectedSegmentIndex() const { return selected_; }
    // Sends no event (as the platform).
    void setSelectedSegmentIndex(int i);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool on) { momentary_ = on; }
    SegmentedControlStyle segmentedControlStyle() const { return style_; }
    void setSegmentedControlStyle(SegmentedControlStyle s) { style_ = s; }

    // The rectangle of a segment in the control's coordinates.
    Rect rectForSegment(int segment) const;
    // A person's tap on a segment.
    void tapSegment(int segment);

    void touchesEnded(const TouchSet& touches, Event* event) override;
    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;

private:
    struct Segment {
        std::string title;
        ns::Ref<Image> image;
        Float width = 0;
        bool enabled = true;
    };
    std::vector<Segment> segments_;
    int selected_ = SegmentedControlNoSegment;
    bool momentary_ = false;
    SegmentedControlStyle style_ = SegmentedControlStyle::Plain;
};

} // namespace ui
