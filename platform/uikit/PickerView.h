#pragma once
// Spinning wheels of rows, one per component; the data source gives the counts,
// the delegate the titles (or views) and hears the choices.
//
// Protocol methods whose selector starts with "pickerView:" are named after the
// next segment: pickerView:titleForRow:forComponent: is titleForRow(picker, row, component).
#include <string>
#include <vector>

#include "uikit/PickerWheels.h"
#include "uikit/View.h"

namespace ui {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView&) = 0;
    virtual int numberOfRowsInComponent(PickerView&, int component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::string titleForRow(PickerView&, int, int) { return ""; }
    virtual ns::Ref<View> viewForRow(PickerView&, int, int, const ns::Ref<View>&) { return nullptr; }
    virtual void didSelectRow(PickerView&, int, int) {}
    virtual Float widthForComponent(PickerView&, int) { return -1; }
    virtual Float rowHeightForComponent(PickerView&, int) { return -1; }
};

class PickerView : public View {
public:
    explicit PickerView(const Rect& frame = Rect(0, 0, 320, 216));

    PickerViewDataSource* dataSource() const { return dataSource_.lock().get(); }
    void setDataSource(const ns::Weak<PickerViewDataSource>& d);
    PickerViewDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<PickerViewDelegate>& d);
    bool showsSelectionIndicator() const { return showsIndicator_; }
    void setShowsSelectionIndicator(bool on) {
        showsIndicator_ = on;
        setNeedsDisplay();
    }

    int numberOfComponents();
    int numberOfRowsInComponent(int component);
    void reloadAllComponents();
    void reloadComponent(int component);
    // Moves a wheel without telling the delegate (as the platform).
    void selectRow(int row, int component, bool animated);
    // -1 when the component has no rows.
    int selectedRowInComponent(int component);
    Size rowSizeForComponent(int component);
    std::string titleForRow(int row, int component);

    // A person turns a wheel to the row: the delegate hears didSelectRow.
    void spinToRow(int row, int component);

    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

private:
    void load();
    std::vector<Float> columnWidths();
    // Shows the turning wheel at the row the finger has reached.
    void turnTo(int rows);
    PickerWheelTouch touch_;
    int touchStartRow_ = -1;
    ns::Weak<PickerViewDataSource> dataSource_;
    ns::Weak<PickerViewDelegate> delegate_;
    std::vector<int> rows_, selected_;
    bool loaded_ = false, showsIndicator_ = false;
};

} // namespace ui
