/*
 * Compares action names only; one matching target is enough, and no targets gives false.
 */
#include "libraryui/UIGestureRecognizer+isHighlightLongPress.h"

bool isHighlightLongPressRecognized(const ui::GestureRecognizer& recognizer) {
    for (const auto& t : recognizer.targets())
        if (t.selector == "_highlightLongPressRecognized:") return true;
    return false;
}
