#pragma once
// Process-wide additions to every view controller: before system 7 each one is
// listed with the memory manager from creation to destruction; from system 7 on,
// the bars around a controller are fixed up before it appears (touches enabled,
// navigation bar not translucent).
namespace ui {
class ViewController;
}

class UIViewControllerSwizzling {
public:
    // Installs the additions for the current system version (once at start-up).
    static void load();
    // The system 7 fix-up, as run before a controller's viewDidAppear.
    static void fixBars(ui::ViewController& vc);
};
