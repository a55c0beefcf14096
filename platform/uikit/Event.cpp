#include "uikit/Event.h"

#include "uikit/Window.h"

namespace ui {

std::vector<ns::Ref<Touch>> Event::touchesForView(const View* view) const {
    std::vector<ns::Ref<Touch>> out;
    for (const auto& t : touches_)
        if (t->view().get() == view) out.push_back(t);
    return out;
}

std::vector<ns::Ref<Touch>> Event::touchesForWindow(const Window* window) const {
    std::vector<ns::Ref<Touch>> out;
    for (const auto& t : touches_)
        if (t->window().get() == window) out.push_back(t);
    return out;
}

std::vector<ns::Ref<Touch>> Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const {
    std::vector<ns::Ref<Touch>> out;
    for (const auto& t : touches_)
        for (const auto& g : t->gestureRecognizers())
            if (g.lock().get() == recognizer) {
                out.push_back(t);
                break;
            }
    return out;
}

} // namespace ui
