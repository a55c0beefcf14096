#include "uikit/Responder.h"

namespace ui {
namespace {
ns::Weak<Responder>& focus() {
    static ns::Weak<Responder> f;
    return f;
}
const Responder*& focusRaw() {
    static const Responder* r = nullptr;
    return r;
}
} // namespace

Responder::~Responder() {
    if (focusRaw() == this) {
        focusRaw() = nullptr;
        focus().reset();
    }
}

ns::Ref<Responder> Responder::currentFirstResponder() {
    auto r = focus().lock();
    if (!r) focusRaw() = nullptr;
    return r;
}

bool Responder::isFirstResponder() const { return focusRaw() == this && !focus().expired(); }

bool Responder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto current = currentFirstResponder()) {
        if (!current->canResignFirstResponder()) return false;
        if (!current->resignFirstResponder()) return false;
    }
    focus() = std::static_pointer_cast<Responder>(shared_from_this());
    focusRaw() = this;
    didBecomeFirstResponder();
    return true;
}

bool Responder::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    focus().reset();
    focusRaw() = nullptr;
    didResignFirstResponder();
    return true;
}

void Responder::touchesBegan(const TouchSet& t, Event* e) {
    if (auto n = nextResponder()) n->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, Event* e) {
    if (auto n = nextResponder()) n->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, Event* e) {
    if (auto n = nextResponder()) n->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, Event* e) {
    if (auto n = nextResponder()) n->touchesCancelled(t, e);
}
void Responder::motionBegan(EventSubtype m, Event* e) {
    if (auto n = nextResponder()) n->motionBegan(m, e);
}
void Responder::motionEnded(EventSubtype m, Event* e) {
    if (auto n = nextResponder()) n->motionEnded(m, e);
}
void Responder::motionCancelled(EventSubtype m, Event* e) {
    if (auto n = nextResponder()) n->motionCancelled(m, e);
}
void Responder::remoteControlReceivedWithEvent(Event* e) {
    if (auto n = nextResponder()) n->remoteControlReceivedWithEvent(e);
}

} // namespace ui
