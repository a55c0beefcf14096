/*
 * Lets the user pick the player's fade-in length from a list in which the row number is the number
 * of seconds and row 0 means off. A selection is written straight to the shared player Services as
 * an enable flag plus a value. currentSeconds() reads the same pair back, both for the picker's
 * first row and for the text the player pane shows.
 */
#include "core/settings/panes/SKFadeInControllerViewController.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/settings/panes/SKPlayerViewController.h"
#include "foundation/Localized.h"

namespace {
std::string text(const std::string& key) { return ns::localized(key, "Trovane"); }
} // namespace

SKFadeInControllerViewController::SKFadeInControllerViewController() { setTitle(text("Fade In")); }

std::string SKFadeInControllerViewController::titleForRow(ui::PickerView&, int row, int) { return textForSeconds(row); }

void SKFadeInControllerViewController::didSelectRow(ui::PickerView&, int row, int) {
    auto services = SKPlayerViewController::Services::shared();
    // Off clears the value as well as the flag, so no old length stays behind.
    if (row <= 0) {
        services->setEnableFadeIn(false);
        services->setFadeInValue(0);
        return;
    }
    services->setEnableFadeIn(true);
    // Caps the value at the last row: row 7 stores 7, and a row of 25 would store 10.
    services->setFadeInValue(std::min(row, kRows - 1));
}

std::string SKFadeInControllerViewController::textForSeconds(int seconds) {
    if (seconds == 0) return text("Off");
    return fmt::format("{} {}", seconds, text("sec"));
}

int SKFadeInControllerViewController::currentSeconds() {
    auto services = SKPlayerViewController::Services::shared();
    if (!services->enableFadeIn()) return 0;
    double v = services->fadeInValue();
    // A stored value that is no number or out of the int range counts as off.
    if (!std::isfinite(v) || v <= -2147483648.0 || v >= 2147483648.0) return 0;
    // The conversion drops the fraction, so a stored 7.9 gives 7. The test above has to come
    // first, because converting a double that doesn't fit an int is undefined behaviour.
    return int(v);
}
