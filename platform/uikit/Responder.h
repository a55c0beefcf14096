#pragma once
// The responder chain: views, view controllers, windows and the application pass
// touches, motion and remote-control events up through nextResponder(). One
// responder of the process holds the keyboard focus (the first responder).
#include <vector>

#include "foundation/Object.h"
#include "uikit/Event.h"
#include "uikit/Touch.h"

namespace ui {

class View;
using TouchSet = std::vector<ns::Ref<Touch>>;

class Responder : public ns::Object {
public:
    ~Responder() override;

    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Takes the focus from the current first responder (which must let it go).
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The responder holding the focus, if any.
    static ns::Ref<Responder> currentFirstResponder();

    // Each passes the event to the next responder unless overridden.
    virtual void touchesBegan(const TouchSet& touches, Event* event);
    virtual void touchesMoved(const TouchSet& touches, Event* event);
    virtual void touchesEnded(const TouchSet& touches, Event* event);
    virtual void touchesCancelled(const TouchSet& touches, Event* event);
    virtual void motionBegan(EventSubtype motion, Event* event);
    virtual void motionEnded(EventSubtype motion, Event* event);
    virtual void motionCancelled(EventSubtype motion, Event* event);
    virtual void remoteControlReceivedWithEvent(Event* event);

    // Views shown above the keyboard or in place of it while this responder has the focus.
    virtual ns::Ref<View> inputAccessoryView() const { return nullptr; }
    virtual ns::Ref<View> inputView() const { return nullptr; }

protected:
    // Called after the focus arrived or left (not when a request was refused).
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
};

} // namespace ui
