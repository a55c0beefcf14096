#include "uikit/GestureRecognizer.h"

#include <algorithm>

#include "foundation/Singletons.h"
#include "uikit/View.h"

namespace ui {
namespace {
// Recognizers that track touches or wait for others: they compete with each other.
struct ActiveRecognizers {
    std::vector<ns::Weak<GestureRecognizer>> list;
    static std::vector<ns::Ref<GestureRecognizer>> snapshot() {
        std::vector<ns::Ref<GestureRecognizer>> out;
        auto& l = ns::Singleton<ActiveRecognizers>::get()->list;
        std::erase_if(l, [](const auto& w) { return w.expired(); });
        for (auto& w : l)
            if (auto g = w.lock()) out.push_back(g);
        return out;
    }
    static void add(GestureRecognizer* g) {
        auto& l = ns::Singleton<ActiveRecognizers>::get()->list;
        for (auto& w : l)
            if (w.lock().get() == g) return;
        l.push_back(std::static_pointer_cast<GestureRecognizer>(g->shared_from_this()));
    }
    static void remove(GestureRecognizer* g) {
        auto s = ns::Singleton<ActiveRecognizers>::peek();
        if (!s) return;
        std::erase_if(s->list, [&](const auto& w) {
            auto p = w.lock();
            return !p || p.get() == g;
        });
    }
};
} // namespace

GestureRecognizer::GestureRecognizer(const ns::Ref<ns::Object>& target, Action action, std::string selector) {
    if (action || !selector.empty()) addTarget(target, std::move(action), std::move(selector));
}

GestureRecognizer::GestureRecognizer(const ns::Ref<ns::Object>& target, const std::string& selector) {
    addTarget(target, selector);
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(const ns::Ref<ns::Object>& target, Action action, std::string selector) {
    targets_.emplace_back(target, std::move(action), std::move(selector));
}

void GestureRecognizer::addTarget(const ns::Ref<ns::Object>& target, const std::string& selector) {
    targets_.emplace_back(target, selector);
}

void GestureRecognizer::removeTarget(const ns::Object* target, const std::string& selector) {
    std::erase_if(targets_, [&](const TargetAction& t) { return t.matches(target, selector); });
}

ns::Ref<View> GestureRecognizer::view() const {
    return view_ ? std::static_pointer_cast<View>(view_->shared_from_this()) : nullptr;
}

void GestureRecognizer::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (!on) {
        if (state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed)
            applyState(GestureRecognizerState::Cancelled);
        touches_.clear();
        pending_ = false;
        state_ = GestureRecognizerState::Possible;
        ActiveRecognizers::remove(this);
        reset();
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(const ns::Ref<GestureRecognizer>& other) {
    if (other && other.get() != this) requiredToFail_.push_back(other);
}

bool GestureRecognizer::hasRecognized() const {
    return state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed ||
           state_ == GestureRecognizerState::Ended;
}

bool GestureRecognizer::isTerminal() const {
    return state_ == GestureRecognizerState::Ended || state_ == GestureRecognizerState::Failed ||
           state_ == GestureRecognizerState::Cancelled;
}

bool GestureRecognizer::mayRecognizeWith(GestureRecognizer& other) {
    if (auto d = delegate_.lock(); d && d->shouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other))
        return true;
    if (auto d = other.delegate_.lock(); d && d->shouldRecognizeSimultaneouslyWithGestureRecognizer(other, *this))
        return true;
    return false;
}

void GestureRecognizer::setState(GestureRecognizerState s) {
    using S = GestureRecognizerState;
    if (s == state_ && s != S::Changed) return;
    if (state_ == S::Possible && (s == S::Began || s == S::Ended)) {
        if (auto d = delegate_.lock(); d && !d->gestureRecognizerShouldBegin(*this)) {
            applyState(S::Failed);
            return;
        }
        for (auto& w : requiredToFail_) {
            auto other = w.lock();
            if (!other) continue;
            if (other->hasRecognized()) {
                applyState(S::Failed);
                return;
            }
            bool undecided = other->state_ == S::Possible &&
                             (!other->touches_.empty() || other->pending_ || other->isWaitingForTime());
            if (undecided) {
                pending_ = true;
                pendingState_ = s;
                ActiveRecognizers::add(this);
                return;
            }
        }
    }
    applyState(s);
}

void GestureRecognizer::applyState(GestureRecognizerState s) {
    using S = GestureRecognizerState;
    ns::Ref<GestureRecognizer> keep = std::static_pointer_cast<GestureRecognizer>(shared_from_this());
    pending_ = false;
    state_ = s;
    if (s == S::Began || s == S::Ended) {
        for (auto& o : ActiveRecognizers::snapshot())
            if (o.get() != this) o->otherRecognized(*this);
    }
    if (s != S::Possible && s != S::Failed) sendActions(targets_, this);
    if (s == S::Failed) {
        for (auto& o : ActiveRecognizers::snapshot())
            if (o.get() != this) o->otherFailed(*this);
    }
    if (isTerminal()) finishIfDone();
}

void GestureRecognizer::otherRecognized(GestureRecognizer& other) {
    using S = GestureRecognizerState;
    for (auto& w : requiredToFail_)
        if (w.lock().get() == &other) {
            pending_ = false;
            if (state_ == S::Possible) applyState(S::Failed);
            return;
        }
    if (state_ != S::Possible) return;
    // Only competitors for the same touches exclude each other.
    bool shares = false;
    for (auto& t : touches_)
        for (auto& u : other.touches_)
            if (t == u) shares = true;
    if (!shares && !pending_) return;
    if (mayRecognizeWith(other)) return;
    if (!other.canPreventGestureRecognizer(this) || !canBePreventedByGestureRecognizer(&other)) return;
    pending_ = false;
    applyState(S::Failed);
}

void GestureRecognizer::otherFailed(GestureRecognizer& other) {
    if (!pending_) return;
    bool required = false;
    for (auto& w : requiredToFail_)
        if (w.lock().get() == &other) required = true;
    if (!required) return;
    for (auto& w : requiredToFail_) {
        auto o = w.lock();
        if (o && o.get() != &other && o->state_ == GestureRecognizerState::Possible &&
            (!o->touches_.empty() || o->pending_ || o->isWaitingForTime()))
            return; // still waiting for another
    }
    GestureRecognizerState s = pendingState_;
    pending_ = false;
    applyState(s);
}

void GestureRecognizer::finishIfDone() {
    if (!touches_.empty() || pending_) return;
    if (state_ == GestureRecognizerState::Possible) {
        if (!isWaitingForTime()) ActiveRecognizers::remove(this);
        return;
    }
    if (!isTerminal()) return;
    state_ = GestureRecognizerState::Possible;
    ActiveRecognizers::remove(this);
    reset();
}

void GestureRecognizer::beginTracking(const ns::Ref<Touch>& t) {
    if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
    ActiveRecognizers::add(this);
}

void GestureRecognizer::stopTracking(const Touch* t) {
    auto it = std::find_if(touches_.begin(), touches_.end(), [&](const auto& x) { return x.get() == t; });
    if (it == touches_.end()) return;
    lastLocation_ = (*it)->windowLocation();
    touches_.erase(it);
}

void GestureRecognizer::ignoreTouch(const ns::Ref<Touch>& touch, Event*) { stopTracking(touch.get()); }

Point GestureRecognizer::locationInView(const View* view) const {
    Point p = lastLocation_;
    if (!touches_.empty()) {
        Float x = 0, y = 0;
        for (auto& t : touches_) {
            x += t->windowLocation().x;
            y += t->windowLocation().y;
        }
        p = {x / Float(touches_.size()), y / Float(touches_.size())};
    }
    if (!view) return p;
    return view->convertPointFromView(p, nullptr);
}

Point GestureRecognizer::locationOfTouch(int index, const View* view) const {
    if (index < 0 || std::size_t(index) >= touches_.size()) return locationInView(view);
    return touches_[std::size_t(index)]->locationInView(view);
}

void GestureRecognizer::touchesBegan(const TouchSet&, Event*) {}
void GestureRecognizer::touchesMoved(const TouchSet&, Event*) {}
void GestureRecognizer::touchesEnded(const TouchSet&, Event*) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, Event*) {
    if (hasRecognized()) setState(GestureRecognizerState::Cancelled);
    else if (state_ == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

} // namespace ui
