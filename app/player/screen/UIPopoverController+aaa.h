#pragma once
// Every popover of the application is counted while it is open, so that the
// player's bars do not hide themselves under one; when the last one closes,
// "UIPopoverControllerCountIs0" is posted (no object).

inline constexpr const char* UIPopoverControllerCountIs0 = "UIPopoverControllerCountIs0";

class POPOPVERSWIZZLER {
public:
    // Puts the counting into every popover's presentation and dismissal (at start-up).
    static void install();
    // Popovers presented and not yet counted as dismissed; never below 0.
    static int count();
};
