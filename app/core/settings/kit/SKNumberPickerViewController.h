#pragma once
// What the two number pickers of the settings panes share: a grouped table that
// does not scroll with one 320 x 216 wheel centred in it. Each picker is its
// wheel's data source and delegate.
#include <string>

#include "uikit/PickerView.h"
#include "uikit/TableViewController.h"

class SKNumberPickerViewController : public ui::TableViewController,
                                     public ui::PickerViewDataSource,
                                     public ui::PickerViewDelegate {
public:
    static constexpr ui::Float kPickerWidth = 320;
    static constexpr ui::Float kPickerHeight = 216;

    SKNumberPickerViewController();

    // Null until the view is loaded.
    const ns::Ref<ui::PickerView>& picker() const { return picker_; }

    void viewDidLoad() override;
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }

protected:
    // The row selected when the view loads.
    virtual int initialRow() = 0;

private:
    ns::Ref<ui::PickerView> picker_;
};
