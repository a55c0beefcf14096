#pragma once
// Gesture recognizers: a state machine fed with the touches of the view they are
// attached to (and of its subviews), target-action pairs sent on each state
// change, a delegate, failure requirements and the exclusivity of recognizers
// that share touches.
#include <vector>

#include "foundation/Object.h"
#include "uikit/Geometry.h"
#include "uikit/Responder.h"
#include "uikit/TargetAction.h"

namespace ui {

class View;
class GestureRecognizer;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized = Ended };

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&, GestureRecognizer&) {
        return false;
    }
    virtual bool shouldReceiveTouch(GestureRecognizer&, Touch&) { return true; }
};

class GestureRecognizer : public ns::Object {
public:
    GestureRecognizer() = default;
    GestureRecognizer(const ns::Ref<ns::Object>& target, Action action, std::string selector = "");
    GestureRecognizer(const ns::Ref<ns::Object>& target, const std::string& selector);
    ~GestureRecognizer() override;

    void addTarget(const ns::Ref<ns::Object>& target, Action action, std::string selector = "");
    void addTarget(const ns::Ref<ns::Object>& target, const std::string& selector);
    void removeTarget(const ns::Object* target, const std::string& selector = "");
    const std::vector<TargetAction>& targets() const { return targets_; }

    GestureRecognizerState state() const { return state_; }
    // Subclasses (and drivers) move the state; the platform's rules apply: a
    // beginning is checked with the delegate and the failure requirements, the
    // targets hear every state but Possible and Failed.
    void setState(GestureRecognizerState s);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    ns::Ref<View> view() const;
    View* viewPtr() const { return view_; }
    GestureRecognizerDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<GestureRecognizerDelegate>& d) { delegate_ = d; }
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool on) { cancelsTouches_ = on; }
    bool delaysTouchesBegan() const { return delaysBegan_; }
    void setDelaysTouchesBegan(bool on) { delaysBegan_ = on; }
    bool delaysTouchesEnded() const { return delaysEnded_; }
    void setDelaysTouchesEnded(bool on) { delaysEnded_ = on; }

    // This recognizer waits until other has failed, and fails when other succeeds.
    void requireGestureRecognizerToFail(const ns::Ref<GestureRecognizer>& other);

    // The centroid of the tracked touches (or of the last ones) in view's coordinates.
    Point locationInView(const View* view) const;
    Point locationInView(const ns::Ref<View>& view) const { return locationInView(view.get()); }
    int numberOfTouches() const { return int(touches_.size()); }
    Point locationOfTouch(int index, const View* view) const;

    virtual void touchesBegan(const TouchSet& touches, Event* event);
    virtual void touchesMoved(const TouchSet& touches, Event* event);
    virtual void touchesEnded(const TouchSet& touches, Event* event);
    virtual void touchesCancelled(const TouchSet& touches, Event* event);
    virtual void reset() {}
    // True while the recognizer waits on a timer of its own with no touch down
    // (a tap waiting for its next tap): it is still undecided.
    virtual bool isWaitingForTime() const { return false; }
    virtual bool canPreventGestureRecognizer(const GestureRecognizer*) const { return true; }
    virtual bool canBePreventedByGestureRecognizer(const GestureRecognizer*) const { return true; }
    void ignoreTouch(const ns::Ref<Touch>& touch, Event* event);

    // --- for the touch dispatcher ---
    void setView(View* v) { view_ = v; }
    bool hasRecognized() const;
    bool isTerminal() const;
    bool isWaitingForFailure() const { return pending_; }
    // Back to Possible (with reset()) once no touch is tracked.
    void finishIfDone();
    void beginTracking(const ns::Ref<Touch>& t);
    void stopTracking(const Touch* t);

protected:
    const std::vector<ns::Ref<Touch>>& trackedTouches() const { return touches_; }

private:
    bool mayRecognizeWith(GestureRecognizer& other);
    void applyState(GestureRecognizerState s);
    void otherRecognized(GestureRecognizer& other);
    void otherFailed(GestureRecognizer& other);

    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    std::vector<TargetAction> targets_;
    View* view_ = nullptr;
    ns::Weak<GestureRecognizerDelegate> delegate_;
    std::vector<ns::Weak<GestureRecognizer>> requiredToFail_;
    std::vector<ns::Ref<Touch>> touches_;
    Point lastLocation_;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
    bool delaysBegan_ = false;
    bool delaysEnded_ = true;
    bool pending_ = false;
    GestureRecognizerState pendingState_ = GestureRecognizerState::Possible;
};

} // namespace ui
