#pragma once
// The Info screen. No tab holds it: when one does, the tab bar opens the
// browser's help page instead of showing it.
#include "uikit/ViewController.h"

class ZQInfoViewController : public ui::ViewController {
public:
    // Titles its tab "Info".
    void awakeFromNib();
};
