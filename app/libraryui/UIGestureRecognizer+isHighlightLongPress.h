#pragma once
// Tells the system's own highlight long press of a table cell from a recognizer
// of ours: its target's action is "_highlightLongPressRecognized:".
#include "uikit/GestureRecognizer.h"

bool isHighlightLongPressRecognized(const ui::GestureRecognizer& recognizer);
