#pragma once
// The application's shared block alert (see BlockAlertView).
#include "core/widgets/BlockAlertView.h"

class ZeltoMediaAlertView : public BlockAlertView<ZeltoMediaAlertView> {
public:
    static constexpr const char* kTextFormTable = "ZeltoMedia";
    using BlockAlertView::BlockAlertView;
};
