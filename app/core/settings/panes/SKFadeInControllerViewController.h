#pragma once
// Chooses the player's fade-in length: off, or 1 to 10 seconds. A choice goes
// to the player at once, which stores it.
#include "core/settings/kit/SKNumberPickerViewController.h"

class SKFadeInControllerViewController : public SKNumberPickerViewController {
public:
    static constexpr int kRows = 11;

    SKFadeInControllerViewController();

    int numberOfRowsInComponent(ui::PickerView&, int) override { return kRows; }
    std::string titleForRow(ui::PickerView&, int row, int component) override;
    void didSelectRow(ui::PickerView&, int row, int component) override;

    // "Off", or the seconds followed by the localized "sec".
    static std::string textForSeconds(int seconds);
    // The whole seconds of the player's fade-in; 0 when it is off.
    static int currentSeconds();

protected:
    int initialRow() override { return currentSeconds(); }
};
