#pragma once
// Where the system's own screens (the "Open in" menu, the composers, the print
// panel) are presented from: the top-most controller of the key window.
#include "foundation/Object.h"
#include "uikit/ViewController.h"

namespace sys {

// Null without a window.
ns::Ref<ui::ViewController> topPresenter();
// Presents vc modally over the top-most controller; false without a window.
bool presentSystemScreen(const ns::Ref<ui::ViewController>& vc);
// Takes vc down when it is still up.
void dismissSystemScreen(const ns::Ref<ui::ViewController>& vc);

} // namespace sys
