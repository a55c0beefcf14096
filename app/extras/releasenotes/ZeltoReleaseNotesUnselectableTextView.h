#pragma once
// The notes text: never takes the focus, so it cannot be selected.
#include "uikit/TextView.h"

class ZeltoReleaseNotesUnselectableTextView : public ui::TextView {
public:
    using ui::TextView::TextView;
    bool canBecomeFirstResponder() const override { return false; }
};
