#pragma once
// Chooses how many downloads run at once: 1 to 10. A choice goes to the
// download manager at once, which starts waiting downloads up to the new limit.
#include "core/settings/kit/SKNumberPickerViewController.h"

class SKSimultaneousCountViewController : public SKNumberPickerViewController {
public:
    static constexpr int kRows = 10;

    SKSimultaneousCountViewController();

    int numberOfRowsInComponent(ui::PickerView&, int) override { return kRows; }
    std::string titleForRow(ui::PickerView&, int row, int component) override;
    void didSelectRow(ui::PickerView&, int row, int component) override;

protected:
    int initialRow() override;
};
