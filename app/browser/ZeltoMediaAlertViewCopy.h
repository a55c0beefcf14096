#pragma once
// The page view's own block alert: the shared one's forms, with its own set of
// on-screen identifiers and the browser's "Cancel" and "OK" in the text form.
#include "core/widgets/BlockAlertView.h"

class ZeltoMediaAlertViewCopy : public BlockAlertView<ZeltoMediaAlertViewCopy> {
public:
    static constexpr const char* kTextFormTable = "BPBrowser";
    using BlockAlertView::BlockAlertView;
};
