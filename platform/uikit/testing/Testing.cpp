/*
 * Works the user interface from inside the process: it looks up views in the live window tree,
 * touches them with synthetic events, and writes what is shown as text or PNG. A view to be
 * touched goes through reach, which checks that it can be hit and gives a screen point. Gesture
 * then turns that point into events for Application::sendEvent, and settle runs the main run loop
 * until their effects are done. Lookups read the tree as it stands, so the actions settle before
 * they return. Points are in screen coordinates in reach, hitAt and Gesture, but in window
 * coordinates in tapAt and the drags.
 */
#include "uikit/testing/Testing.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <typeindex>
#include <unordered_map>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/Strings.h"
#include "uikit/ActionSheet.h"
#include "uikit/DatePicker.h"
#include "uikit/ActivityIndicatorView.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/Button.h"
#include "uikit/Device.h"
#include "uikit/Event.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/LongPressGestureRecognizer.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationController.h"
#include "uikit/PageControl.h"
#include "uikit/PickerView.h"
#include "uikit/Image.h"
#include "uikit/ProgressView.h"
#include "uikit/Screen.h"
#include "uikit/SearchBar.h"
#include "uikit/SegmentedControl.h"
#include "uikit/Slider.h"
#include "uikit/Switch.h"
#include "uikit/TabBar.h"
#include "uikit/TabBarController.h"
#include "uikit/TableView.h"
#include "uikit/TableViewCell.h"
#include "uikit/TapGestureRecognizer.h"
#include "uikit/TextField.h"
#include "uikit/WebView.h"
#include "uikit/TextView.h"
#include "uikit/Toolbar.h"
#include "uikit/Touch.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"

namespace ui::testing {

namespace {
// A timer due at the end of a span fires within it, whatever the rounding of its fire date.
constexpr double kDueSlack = 1e-6;

// Reads the steady clock rather than ns::Clock, so a timeout measured with it runs out even while
// a virtual clock stands still.
double realNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// --- geometry of what is seen ---

Point screenOrigin(const Window* w) { return w ? w->frame().origin : Point{}; }

// The part of v that can be seen, in screen coordinates (empty when none).
Rect visibleRect(const View& v) {
    // A view outside any window has no place on the screen and counts as unseen. The loop below
    // starts at v itself and tests each alpha by itself: two nested views at 0.05 each still count
    // as visible, one at 0.005 hides its whole subtree.
    Window* w = v.windowPtr();
    if (!w || w->isHidden()) return Rect();
    for (const View* a = &v; a; a = a->superviewPtr())
        if (a->isHidden() || a->alpha() < 0.01) return Rect();
    Rect r = v.convertRectToView(v.bounds(), nullptr);
    // Clipping starts at the superview, since a view's own clipping cuts its children and not
    // itself. A row spanning y 400 to 460 in a table that clips at 440 is left with 400 to 440, so
    // a touch aimed at its centre lands at 420 and not at 430.
    for (const View* a = v.superviewPtr(); a; a = a->superviewPtr()) {
        if (!a->clipsToBounds()) continue;
        Rect c = a->convertRectToView(a->bounds(), nullptr);
        r = r.intersection(c);
        if (r.isEmpty()) return Rect();
    }
    // Up to here the rectangles are in window coordinates. The window's origin has to be added
    // before the cut with the screen's bounds, or a window that does not start at 0,0 would be cut
    // in the wrong place.
    Point o = screenOrigin(w);
    r = r.offsetBy(o.x, o.y).intersection(Screen::mainScreen()->bounds());
    return r.isEmpty() ? Rect() : r;
}

Point centerOf(const Rect& r) { return {r.midX(), r.midY()}; }

// Front-most first: the reverse of the drawing order.
void collect(const ns::Ref<View>& v, std::vector<ns::Ref<View>>& out) {
    if (v->isHidden() || v->alpha() < 0.01) return;
    const auto& subs = v->subviews();
    // An empty visible rectangle ends the descent only when the view clips. A container of zero
    // size that does not clip can still have children in plain sight, so those are visited.
    bool clipsAway = v->clipsToBounds() && visibleRect(*v).isEmpty();
    if (!clipsAway)
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) collect(*it, out);
    // The view comes after its subviews because it is drawn beneath them; a search that takes the
    // first match therefore prefers the innermost, front-most view.
    if (!visibleRect(*v).isEmpty()) out.push_back(v);
}

std::vector<ns::Ref<Window>> windowsFrontFirst() {
    auto ws = Window::visibleWindows();
    std::reverse(ws.begin(), ws.end());
    return ws;
}

// The window and view a finger at a screen point lands on.
std::pair<ns::Ref<Window>, ns::Ref<View>> hitAt(Point screen, Window* only = nullptr) {
    // Asks each window in turn, front to back, and stops at the first that returns a view; a
    // window whose hit test finds nothing lets the point through to the one behind. With only set,
    // the other windows are passed over, even those in front.
    for (auto& w : windowsFrontFirst()) {
        if (only && w.get() != only) continue;
        if (!w->isUserInteractionEnabled()) continue;
        Point o = screenOrigin(w.get());
        Point p{screen.x - o.x, screen.y - o.y};
        if (auto hit = w->hitTest(p, nullptr)) return {w, hit};
    }
    return {nullptr, nullptr};
}

// --- synthetic fingers ---

struct Finger {
    ns::Ref<Touch> touch;
};

// One touch sequence in one window: down first, then any number of moves, then up. The same Touch
// objects serve all phases. Time is kept in time_, which starts at the clock's reading and grows
// by the dt given, without waiting: up(0.05) is stamped 50 ms after down though it is sent at
// once. A caller that needs timers to fire while the finger is down must run the loop itself.
class Gesture {
public:
    explicit Gesture(ns::Ref<Window> w) : window_(std::move(w)), time_(ns::Clock::monotonic()) {}

    // Screen points; one per finger.
    void down(const std::vector<Point>& points, int tapCount = 1) {
        touches_.clear();
        for (Point p : points) {
            auto t = ns::make<Touch>();
            t->setWindowLocation(toWindow(p));
            t->setTapCount(tapCount);
            t->setWindow(window_);
            touches_.push_back(t);
        }
        send(TouchPhase::Began);
    }
    void move(const std::vector<Point>& points, double dt) {
        time_ += dt;
        // Points belong to fingers by index. With fewer points than fingers the remaining fingers
        // stay where they are, and surplus points are ignored.
        for (std::size_t i = 0; i < touches_.size() && i < points.size(); ++i) touches_[i]->moveTo(toWindow(points[i]));
        send(TouchPhase::Moved);
    }
    void up(double dt = 0) {
        time_ += dt;
        send(TouchPhase::Ended);
    }

private:
    Point toWindow(Point s) const {
        Point o = screenOrigin(window_.get());
        return {s.x - o.x, s.y - o.y};
    }
    // Puts all fingers in the same phase at the same time and sends them as one event, so a
    // two-finger gesture arrives as one and not as two separate touches.
    void send(TouchPhase phase) {
        for (auto& t : touches_) {
            t->setPhase(phase);
            t->setTimestamp(time_);
        }
        auto e = ns::make<Event>(EventType::Touches, EventSubtype::None, time_);
        e->setTouches(touches_);
        Application::sharedApplication()->sendEvent(e.get());
    }

    ns::Ref<Window> window_;
    double time_;
    std::vector<ns::Ref<Touch>> touches_;
};

// Both directions count. The hit may lie inside v, as a label within a button, or be an ancestor
// of v, as when v takes no touches itself. A view from another branch lying over v is neither,
// which is how a covered view is told apart.
bool related(const View* hit, const View* v) {
    return hit && v && (hit == v || hit->isDescendantOfView(v) || v->isDescendantOfView(hit));
}

// Where a finger goes to touch v, and the window it lands in; null when v cannot be touched.
ns::Ref<Window> reach(const ns::Ref<View>& v, Point& screen) {
    // The point is the centre of the visible part, so a half-clipped view is touched where it
    // shows. The hit test then runs over all windows: if one in front takes the point, its view is
    // unrelated to v and the result is null. The screen argument is meaningful only when a window
    // is returned.
    if (!v) return nullptr;
    Rect r = visibleRect(*v);
    if (r.isEmpty()) return nullptr;
    if (Application::sharedApplication()->isIgnoringInteractionEvents()) return nullptr;
    screen = centerOf(r);
    auto [w, hit] = hitAt(screen);
    if (!w || !related(hit.get(), v.get())) return nullptr;
    return w;
}

// A single tap waiting to learn whether a second one follows decides once its time is up.
void letUndecidedTapsDecide(const ns::Ref<View>& from) {
    // Looks at the recognizers of the view and all its ancestors, because any of them may take
    // part in the touch. Time passes only if one is really undecided; the extra 0.01 s puts the
    // wait just beyond the longest gap allowed between two taps.
    bool waiting = false;
    for (View* v = from.get(); v && !waiting; v = v->superviewPtr())
        for (auto& g : v->gestureRecognizers())
            if (g->isEnabled() && (g->isWaitingForTime() || g->isWaitingForFailure())) waiting = true;
    if (waiting) wait(TapGestureRecognizer::kMaximumTapInterval + 0.01);
}

std::string bullets(const std::string& s) {
    std::string out;
    // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
    // skipped. The two characters "é1" are the three bytes C3 A9 31 and give two bullets.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) out += "\u2022";
    return out;
}

bool isTappable(const View* v) {
    // Ancestors count as well, so the label inside a cell or button is tappable through its
    // container. A disabled control still counts, while a disabled recognizer does not.
    for (const View* a = v; a; a = a->superviewPtr()) {
        if (dynamic_cast<const Control*>(a) || dynamic_cast<const TableViewCell*>(a)) return true;
        for (auto& g : a->gestureRecognizers())
            if (g->isEnabled() && (dynamic_cast<TapGestureRecognizer*>(g.get()) ||
                                   dynamic_cast<LongPressGestureRecognizer*>(g.get())))
                return true;
    }
    return false;
}

// The screen is printed at every idle pass of the console: whether a class is
// of a kind is found once per class, and each class's name demangled once.
template <class T, class V>
T* as(V& v) {
    // One map exists for each pair of T and V, keyed by the object's dynamic class. A class found
    // not to be a T costs one lookup from then on and no cast. The map has no lock, so calls must
    // stay on one thread.
    static std::unordered_map<const std::type_info*, bool> kinds;
    const std::type_info* type = &typeid(v);
    auto it = kinds.find(type);
    if (it == kinds.end()) it = kinds.emplace(type, dynamic_cast<T*>(&v) != nullptr).first;
    return it->second ? dynamic_cast<T*>(&v) : nullptr;
}

std::string shortClass(const ns::Object& o) {
    static std::unordered_map<std::type_index, std::string> names;
    // try_emplace leaves an empty string for a class seen for the first time, and fresh tells that
    // it still has to be filled in. Later objects of that class get the stored name, with a
    // leading "ui::" removed.
    auto [it, fresh] = names.try_emplace(std::type_index(typeid(o)));
    if (fresh) {
        std::string n = o.className();
        if (n.rfind("ui::", 0) == 0) n = n.substr(4);
        it->second = std::move(n);
    }
    return it->second;
}

// As printf's %g writes it.
std::string num(Float f) {
    char b[32];
    // Whole numbers up to 999999 in size take the short integer path, which also writes a negative
    // zero as 0. Others get six significant digits: 12.3456789 becomes 12.3457 and 1234567 becomes
    // 1.23457e+06. Values nearer to zero than 1e-9 are written as 0, so rounding noise from
    // conversions does not show.
    if (f == std::trunc(f) && std::fabs(f) <= 999999) {
        auto r = std::to_chars(b, b + sizeof b, long(f));
        return std::string(b, r.ptr);
    }
    auto r = std::to_chars(b, b + sizeof b, std::fabs(f) < 1e-9 ? 0.0 : double(f), std::chars_format::general, 6);
    return std::string(b, r.ptr);
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    std::size_t n = 0;
    for (char c : s) {
        // The limit counts input bytes before escaping: a text of 200 is kept whole, one of 201
        // gives its first 200 followed by "...". Escaping the newline keeps each dumped view on a
        // line of its own.
        if (++n > 200) {
            out += "...";
            break;
        }
        if (c == '\n') out += "\\n";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out + "\"";
}

const char* accessoryName(TableViewCellAccessoryType t) {
    switch (t) {
    // Null means there is nothing to say, and statesOf then adds no entry.
    case TableViewCellAccessoryType::None: return nullptr;
    case TableViewCellAccessoryType::DisclosureIndicator: return "disclosure";
    case TableViewCellAccessoryType::DetailDisclosureButton: return "detail-disclosure";
    case TableViewCellAccessoryType::Checkmark: return "checkmark";
    case TableViewCellAccessoryType::DetailButton: return "detail";
    }
    return nullptr;
}

// The states worth reading of a view, in brackets.
std::vector<std::string> statesOf(View& v) {
    // The kinds are not exclusive: a switch is a control too, so it can give "disabled" and then
    // "on". The order of the tests is the order in the output.
    std::vector<std::string> s;
    if (auto c = as<Control>(v)) {
        if (!c->isEnabled()) s.push_back("disabled");
        if (c->isSelected()) s.push_back("selected");
        if (c->isHighlighted()) s.push_back("highlighted");
    }
    if (auto sw = as<Switch>(v)) s.push_back(sw->isOn() ? "on" : "off");
    if (auto sl = as<Slider>(v)) s.push_back("value=" + num(sl->value()));
    if (auto p = as<ProgressView>(v)) s.push_back("progress=" + num(p->progress()));
    if (auto a = as<ActivityIndicatorView>(v); a && a->isAnimating()) s.push_back("animating");
    if (auto pc = as<PageControl>(v))
        s.push_back("page=" + std::to_string(pc->currentPage() + 1) + "/" + std::to_string(pc->numberOfPages()));
    if (auto seg = as<SegmentedControl>(v)) {
        std::string t;
        // The titles are joined by bars, with a star before the chosen one, as in
        // "Day|*Week|Month". If the selected index matches no segment, no star appears.
        for (int i = 0; i < seg->numberOfSegments(); ++i) {
            if (i) t += "|";
            t += i == seg->selectedSegmentIndex() ? "*" + seg->titleForSegmentAtIndex(i) : seg->titleForSegmentAtIndex(i);
        }
        s.push_back("segments=" + t);
    }
    if (auto f = as<TextField>(v)) {
        if (f->isSecureTextEntry()) s.push_back("secure");
        if (f->isEditing()) s.push_back("editing");
    }
    if (v.isFirstResponder()) s.push_back("focused");
    if (auto cell = as<TableViewCell>(v)) {
        if (cell->isSelected()) s.push_back("selected");
        if (auto a = accessoryName(cell->currentAccessoryType())) s.push_back(a);
        if (cell->isEditing()) s.push_back("editing");
        if (cell->showingDeleteConfirmation()) s.push_back("confirming-delete");
    }
    if (auto iv = as<ImageView>(v); iv && iv->image()) s.push_back("image");
    return s;
}

// A web view's page: its address and title (as last told: the page is not asked).
std::string webLine(WebView& web) {
    // The result starts with a space, because callers put it straight after a class name or a word
    // such as "page". A view without a request or URL gives an empty url instead of being left
    // out.
    auto r = web.request();
    std::string url = r && r->URL() ? r->URL()->absoluteString() : "";
    return " url=" + quoted(url) + " title=" + quoted(web.engine()->pageTitle()) +
           (web.engine()->isResponding() ? "" : " not-answering");
}

// Visible web views, front-most first.
std::vector<ns::Ref<WebView>> visibleWebViews() {
    std::vector<ns::Ref<WebView>> out;
    for (auto& v : visibleViews())
        if (auto w = std::dynamic_pointer_cast<WebView>(v)) out.push_back(w);
    return out;
}

void dumpView(View& v, int depth, std::string& out) {
    // Hidden parts without a word on them (an empty badge) say nothing.
    if (v.isHidden() && depth > 0 && textOf(v).empty() && v.accessibilityLabel().empty()) return;
    // Parents come before their children, two spaces deeper per level. The frame is in the
    // superview's coordinates, as the view holds it, and not a place on the screen. The root is
    // exempt from the test above, so even a hidden window gives its line.
    out.append(std::size_t(depth) * 2, ' ');
    Rect f = v.frame();
    out += shortClass(v) + " (" + num(f.origin.x) + " " + num(f.origin.y) + "; " + num(f.size.width) + " " +
           num(f.size.height) + ")";
    bool isCell = as<TableViewCell>(v) != nullptr;
    // A cell's text is that of its textLabel, which is printed further down as a view of its own;
    // leaving it out here avoids writing it twice. With text empty, the cell's accessibility
    // label, if it has one, is always printed.
    std::string text = isCell ? "" : textOf(v);
    if (!text.empty()) out += " " + quoted(text);
    if (auto tf = as<TextField>(v); tf && tf->text().empty() && !tf->placeholder().empty())
        out += " placeholder=" + quoted(tf->placeholder());
    if (!v.accessibilityLabel().empty() && v.accessibilityLabel() != text)
        out += " label=" + quoted(v.accessibilityLabel());
    if (auto* web = as<WebView>(v)) out += webLine(*web);
    // Its subviews' frames are in content coordinates: where they show depends on this.
    if (auto* scroll = as<ScrollView>(v)) {
        Point o = scroll->contentOffset();
        if (std::fabs(o.x) >= 0.5 || std::fabs(o.y) >= 0.5) out += " scrolled=(" + num(o.x) + " " + num(o.y) + ")";
    }
    std::vector<std::string> st;
    if (v.isHidden()) st.push_back("hidden");
    else if (v.alpha() < 0.01) st.push_back("transparent");
    auto more = statesOf(v);
    st.insert(st.end(), more.begin(), more.end());
    if (!st.empty()) {
        out += " [";
        for (std::size_t i = 0; i < st.size(); ++i) out += (i ? ", " : "") + st[i];
        out += "]";
    }
    out += "\n";
    // An unseen view keeps its own line, marked hidden or transparent, but its subtree is left
    // out, as nothing in it can show.
    if (v.isHidden() || v.alpha() < 0.01) return;
    auto* button = as<Button>(v);
    // Siblings as a person reads them: top to bottom, then left to right.
    // Each one's place on the screen is found once, not at every comparison.
    std::vector<std::pair<Rect, ns::Ref<View>>> subs;
    // With fewer than two subviews there is no order to find, so the conversions are skipped and
    // an empty rectangle stands in for the place, which is used only by the sort.
    bool sorted = v.subviews().size() < 2;
    for (auto& s : v.subviews()) subs.emplace_back(sorted ? Rect{} : s->convertRectToView(s->bounds(), nullptr), s);
    if (!sorted)
        std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) {
            // Tops less than half a point apart count as one line: buttons at y 20.0 and 20.3 are
            // ordered by their left edges, not by the 0.3. Where the left edges are as close too,
            // the stable sort keeps the order of the subviews.
            const Rect &ra = a.first, &rb = b.first;
            if (std::fabs(ra.minY() - rb.minY()) >= 0.5) return ra.minY() < rb.minY();
            return ra.minX() < rb.minX() - 0.5;
        });
    for (auto& [place, s] : subs) {
        // A button's own label and image are its title and image.
        if (button && (s == button->titleLabel() || s == std::static_pointer_cast<View>(button->imageView())))
            continue;
        dumpView(*s, depth + 1, out);
    }
}

ns::Ref<ViewController> descend(ns::Ref<ViewController> vc) {
    // Goes from container to shown child until nothing deeper is found. The presented controller
    // is asked for first, since it covers whatever the container shows; one already being
    // dismissed is passed over in favour of what lies beneath. The guard ends the walk after 64
    // steps should the controllers refer to each other in a circle.
    for (int guard = 0; vc && guard < 64; ++guard) {
        if (auto p = vc->presentedViewController(); p && p != vc && !p->isBeingDismissed()) {
            vc = p;
            continue;
        }
        if (auto tab = std::dynamic_pointer_cast<TabBarController>(vc)) {
            auto s = tab->selectedViewController();
            // A controller chosen through More shows inside the More navigation controller.
            if (tab->hasMoreItem()) {
                int i = tab->selectedIndex();
                // The last place in the bar belongs to More when there is such an item. With room
                // for 5 items, indexes 0 to 3 have their own tab, and 4 or above is shown by the
                // More navigation controller.
                if (i == NotFound || i >= tab->maximumBarItems() - 1) s = tab->moreNavigationController();
            }
            if (!s || s == vc) break;
            vc = s;
            continue;
        }
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) {
            auto t = nav->topViewController();
            if (!t || t == vc) break;
            vc = t;
            continue;
        }
        break;
    }
    return vc;
}

} // namespace

// --- the run loop ---

void settle() {
    // Runs the loop without waiting until two passes in a row handle no source. One is not enough:
    // the layout done after an idle pass can itself post new work, which the second pass picks up.
    // It does not move a virtual clock, so later timers stay pending. The limit on passes stops a
    // source that keeps firing from holding the caller for good.
    ns::RunLoop& loop = ns::RunLoop::main();
    int idle = 0;
    for (int i = 0; i < 100000 && idle < 2; ++i) {
        if (loop.runInMode(ns::DefaultRunLoopMode, 0, true) == ns::RunLoop::HandledSource) {
            idle = 0;
        } else {
            View::layoutPendingViews();
            ++idle;
        }
    }
}

void wait(double seconds) {
    ns::RunLoop& loop = ns::RunLoop::main();
    if (seconds < 0) seconds = 0;
    if (ns::Clock::isVirtual()) {
        // The target is fixed before settling, so whatever the handlers do counts within the span.
        // The clock then jumps from timer to timer with a settle after each, as a handler may set
        // further timers that also fall due. With timers at 0.3 and 0.9, wait(1) jumps to 0.3,
        // then to 0.9, and the remaining 0.1 is added below.
        const double target = ns::Clock::monotonic() + seconds;
        settle();
        for (int steps = 0; steps < 1000000; ++steps) {
            double next = loop.timeUntilNextTimer(ns::DefaultRunLoopMode);
            // The slack admits a timer whose fire date was rounded to a hair beyond the target;
            // without it a wait of exactly the timer's length could end before it fired.
            if (ns::Clock::monotonic() + next > target + kDueSlack) break;
            loop.jumpToNextTimer(ns::DefaultRunLoopMode);
            settle();
        }
        double left = target - ns::Clock::monotonic();
        if (left > 0) ns::Clock::advance(left);
        settle();
        return;
    }
    const double end = realNow() + seconds;
    // What is left is measured anew after each run, because runInMode may come back before its
    // time is up.
    for (double left = seconds; left > 0; left = end - realNow()) loop.runInMode(ns::DefaultRunLoopMode, left, false);
    settle();
}

bool runUntil(const std::function<bool()>& cond, double timeout) {
    ns::RunLoop& loop = ns::RunLoop::main();
    settle();
    if (cond()) return true;
    // Both ends are needed under a virtual clock: timers are held to virtualEnd, while servers and
    // threads work in real time and are given until realEnd. A timeout of zero or less still
    // settles and checks the condition.
    const double realEnd = realNow() + std::max(0.0, timeout);
    const bool virt = ns::Clock::isVirtual();
    const double virtualEnd = ns::Clock::monotonic() + std::max(0.0, timeout);
    for (;;) {
        if (cond()) return true;
        if (virt) {
            // Real events first (servers, threads), then the next timer within the span.
            if (loop.runInMode(ns::DefaultRunLoopMode, 0.005, true) == ns::RunLoop::HandledSource) {
                settle();
                continue;
            }
            double next = loop.timeUntilNextTimer(ns::DefaultRunLoopMode);
            // Nothing real arrived in the last 5 ms, so virtual time may move on. Jumping earlier
            // could let a timeout in the application overtake an answer already on its way.
            if (ns::Clock::monotonic() + next <= virtualEnd) {
                loop.jumpToNextTimer(ns::DefaultRunLoopMode);
                settle();
                continue;
            }
            // No event and no timer is left within the span, but a thread may still deliver, so
            // the loop goes on polling until the real time is used up as well. Only then is the
            // virtual clock brought to its end and the condition asked a last time.
            if (realNow() >= realEnd) {
                double left = virtualEnd - ns::Clock::monotonic();
                if (left > 0) ns::Clock::advance(left);
                settle();
                return cond();
            }
        } else {
            double left = realEnd - realNow();
            if (left <= 0) return cond();
            // The slice of at most 0.05 s bounds how long a condition changed by another thread,
            // without waking the loop, goes unnoticed. Layout is done after each slice, so that
            // conditions on frames see current values.
            loop.runInMode(ns::DefaultRunLoopMode, std::min(left, 0.05), true);
            View::layoutPendingViews();
        }
    }
}

ns::Ref<Window> showWindow(const ns::Ref<ViewController>& root) {
    auto w = ns::make<Window>(Screen::mainScreen()->bounds());
    // The root controller is set before the window is shown, and the settle lets the first layout
    // finish, so the caller can look for views at once.
    w->setRootViewController(root);
    w->makeKeyAndVisible();
    settle();
    return w;
}

// --- what is on the screen ---

std::string textOf(const View& v) {
    // The first kind that matches decides. A secure field gives bullets, so its content does not
    // reach the dumps, and a search by text compares with the bullets too. Views of other kinds
    // give an empty string, which callers read as having no text.
    if (auto l = as<const Label>(v)) return l->text();
    if (auto b = as<const Button>(v)) return b->currentTitle();
    if (auto f = as<const TextField>(v)) return f->isSecureTextEntry() ? bullets(f->text()) : f->text();
    if (auto t = as<const TextView>(v)) return t->text();
    if (auto c = as<const TableViewCell>(v)) return c->textLabel()->text();
    if (auto n = as<const NavigationBar>(v)) {
        auto top = n->topItem();
        return top ? top->title() : "";
    }
    if (auto s = as<const SearchBar>(v)) return s->text();
    return "";
}

// Being covered makes no difference here: a view beneath an alert's window still counts as
// visible. Whether it can be touched is settled by reach.
bool isVisibleOnScreen(const View& v) { return !visibleRect(v).isEmpty(); }

std::vector<ns::Ref<View>> visibleViews() {
    // The list holds references, so its views stay alive while a caller acts on one of them and
    // the tree changes.
    std::vector<ns::Ref<View>> out;
    for (auto& w : windowsFrontFirst()) collect(w, out);
    return out;
}

std::vector<ns::Ref<View>> findViews(const std::function<bool(View&)>& pred) {
    std::vector<ns::Ref<View>> out;
    for (auto& v : visibleViews())
        if (pred(*v)) out.push_back(v);
    return out;
}

ns::Ref<View> findViewWithText(const std::string& text) {
    // Two passes over the same list: a view showing the text wins over one merely labelled so,
    // even if the labelled one is further in front.
    auto all = visibleViews();
    for (auto& v : all)
        if (textOf(*v) == text) return v;
    for (auto& v : all)
        if (v->accessibilityLabel() == text) return v;
    return nullptr;
}

ns::Ref<View> findViewWithLabel(const std::string& label) {
    for (auto& v : visibleViews())
        if (v->accessibilityLabel() == label) return v;
    return nullptr;
}

ns::Ref<ViewController> visibleViewController() {
    auto w = Window::keyWindow();
    if (!w) return nullptr;
    return descend(w->rootViewController());
}

// --- touches ---

bool tap(const ns::Ref<View>& v, int tapCount) {
    // True means that the touch was delivered, not that anything reacted to it. False means that
    // the view is unseen, covered, or that the application is ignoring touches.
    Point p;
    auto w = reach(v, p);
    if (!w) return false;
    // Handling the touch may remove the view from the tree or drop the caller's reference to it;
    // this copy keeps it alive until the call ends.
    ns::Ref<View> keep = v;
    // Each tap is a complete down and up carrying its own number: a tapCount of 2 sends one pair
    // marked 1 and another marked 2. Zero or less still taps once.
    for (int i = 1; i <= std::max(1, tapCount); ++i) {
        Gesture g(w);
        g.down({p}, i);
        g.up(0.05);
    }
    settle();
    // Recognizers anywhere from the touched view up may still be deciding.
    auto [hw, hit] = hitAt(p, w.get());
    // The point is hit tested again, as the tap may have changed what lies there. If nothing does
    // any more, the recognizers are looked for from the original view upwards.
    letUndecidedTapsDecide(hit ? hit : v);
    return true;
}

void tapAt(Point p, Window* window, int tapCount) {
    ns::Ref<Window> w;
    if (window) {
        w = std::static_pointer_cast<Window>(window->shared_from_this());
        // The point comes in window coordinates and Gesture expects the screen's, so the origin is
        // added here and taken off again there: y 20 in a window starting at 100 becomes 120 and
        // arrives as 20. Unlike tap, this asks nothing about what covers the point.
        Point o = screenOrigin(window);
        p = {p.x + o.x, p.y + o.y};
    } else {
        auto ws = windowsFrontFirst();
        if (ws.empty()) return;
        w = ws.front();
        Point o = screenOrigin(w.get());
        p = {p.x + o.x, p.y + o.y};
    }
    for (int i = 1; i <= std::max(1, tapCount); ++i) {
        Gesture g(w);
        g.down({p}, i);
        g.up(0.05);
    }
    settle();
    auto [hw, hit] = hitAt(p, w.get());
    if (hit) letUndecidedTapsDecide(hit);
}

namespace {
// A segment of a segmented control titled text: tapped at its centre.
bool tapSegmentTitled(const std::string& text) {
    // A segment's title belongs to the control and is not reported by textOf, so the segments are
    // searched by themselves. The hit test takes c in screen coordinates while tapAt wants it in
    // the window's. If the first match is covered, the search ends with false and goes no further.
    for (auto& seg : findAll<SegmentedControl>())
        for (int i = 0; i < seg->numberOfSegments(); ++i)
            if (seg->titleForSegmentAtIndex(i) == text) {
                Rect r = seg->rectForSegment(i);
                Window* w = seg->windowPtr();
                Point c = seg->convertPointToView({r.midX(), r.midY()}, nullptr);
                auto [hw, hit] = hitAt({c.x + screenOrigin(w).x, c.y + screenOrigin(w).y});
                if (!hw || !related(hit.get(), seg.get())) return false;
                tapAt(c, w);
                return true;
            }
    return false;
}
} // namespace

namespace {
// A row that does nothing when touched but holds a switch: the switch is what is meant.
ns::Ref<View> switchOfInertRow(const ns::Ref<View>& v) {
    // Climbs to the nearest enclosing cell. A selection style other than None means the row itself
    // responds, and null leaves the tap to it. Otherwise the first visible switch found inside the
    // cell is returned.
    for (View* a = v.get(); a; a = a->superviewPtr()) {
        auto* cell = dynamic_cast<TableViewCell*>(a);
        if (!cell) continue;
        if (cell->selectionStyle() != TableViewCellSelectionStyle::None) return nullptr;
        std::vector<ns::Ref<View>> stack{std::static_pointer_cast<View>(cell->shared_from_this())};
        while (!stack.empty()) {
            auto x = stack.back();
            stack.pop_back();
            if (dynamic_cast<Switch*>(x.get()) && isVisibleOnScreen(*x)) return x;
            for (auto& s : x->subviews()) stack.push_back(s);
        }
        return nullptr;
    }
    return nullptr;
}
} // namespace

namespace {
// An empty field shows its placeholder, which is what a person reads as its title.
bool showsPlaceholder(const View& v, const std::string& text) {
    auto f = dynamic_cast<const TextField*>(&v);
    // Only the placeholder is trimmed, not the text asked for: a placeholder " Name " answers to
    // "Name". Empty text is refused, or it would match a field without a placeholder.
    return f && f->text().empty() && !text.empty() && ns::strings::trimmingWhitespaceAndNewlines(f->placeholder()) == text;
}

bool shows(const View& v, const std::string& text, int pass) {
    // The passes go from the strongest match to the weakest: shown text, accessibility label,
    // placeholder. Callers finish one pass before they start the next.
    switch (pass) {
    case 0: return textOf(v) == text;
    case 1: return v.accessibilityLabel() == text;
    default: return showsPlaceholder(v, text);
    }
}

// A thing scrolled out of sight in a visible list (a table's search bar above the first
// row): the list is pulled until it shows, as a person would before touching it.
ns::Ref<View> scrollIntoSight(const std::string& text) {
    // Walks the whole tree, since visibleViews leaves out just what is sought here. Hidden and
    // transparent subtrees are skipped, because scrolling would not bring them out.
    std::vector<ns::Ref<View>> stack;
    for (auto& w : windowsFrontFirst()) stack.push_back(w);
    while (!stack.empty()) {
        auto v = stack.back();
        stack.pop_back();
        if (v->isHidden() || v->alpha() < 0.01) continue;
        for (auto& s : v->subviews()) stack.push_back(s);
        bool match = false;
        for (int pass = 0; pass < 3 && !match; ++pass) match = shows(*v, text, pass);
        if (!match || isVisibleOnScreen(*v)) continue;
        for (View* a = v->superviewPtr(); a; a = a->superviewPtr()) {
            auto* scroll = dynamic_cast<ScrollView*>(a);
            if (!scroll || !scroll->isScrollEnabled() || !isVisibleOnScreen(*scroll)) continue;
            // The whole of what holds it in the list (the search bar, not just its field).
            View* whole = v.get();
            while (whole->superviewPtr() && whole->superviewPtr() != scroll) whole = whole->superviewPtr();
            // The rectangle is converted to the list's own coordinates, and the scroll is not
            // animated, so that the check below sees the final position. If the view is still out
            // of sight, the walk goes on with the next match instead of trying outer lists.
            scroll->scrollRectToVisible(whole->convertRectToView(whole->bounds(), scroll), false);
            settle();
            if (isVisibleOnScreen(*v)) return v;
            break;
        }
    }
    return nullptr;
}
} // namespace

bool tap(const std::string& text) {
    // A heading and a row may share a title; the first match that can be tapped is taken, and one
    // that cannot is only remembered in first. Any match ends the weaker passes. Then a segment of
    // that title is tried, then the remembered view, then things scrolled out of sight, and last
    // the pages.
    auto all = visibleViews();
    ns::Ref<View> first;
    for (int pass = 0; pass < 3; ++pass) {
        for (auto& v : all) {
            if (!shows(*v, text, pass)) continue;
            if (!first) first = v;
            if (auto sw = switchOfInertRow(v)) return tap(sw);
            if (isTappable(v.get())) return tap(v);
        }
        if (first) break;
    }
    if (tapSegmentTitled(text)) return true;
    if (first) return tap(first);
    if (auto hidden = scrollIntoSight(text)) return tap(hidden);
    // A link or button on a page, clicked through the page's own input events.
    for (auto& web : visibleWebViews())
        if (web->engine()->tapText(text)) {
            settle();
            return true;
        }
    return false;
}

bool tapRow(const ns::Ref<TableView>& table, const ns::IndexPath& ip) {
    if (!table || !isVisibleOnScreen(*table)) return false;
    // Paths out of range are refused here, before the table is asked for a cell or a rectangle.
    if (ip.section() < 0 || ip.section() >= table->numberOfSections() || ip.row() < 0 ||
        ip.row() >= table->numberOfRowsInSection(ip.section()))
        return false;
    auto cell = table->cellForRowAtIndexPath(ip);
    Rect r = table->rectForRowAtIndexPath(ip);
    // Rows under the bars (the insets) are not there to be tapped.
    Rect shown = ui::insetRect(table->bounds(), table->contentInset());
    // With bounds from y 100 to 580 and a top inset of 64, rows count as shown from 164 on, so one
    // at 150 to 194 is scrolled first. The cell is fetched again afterwards, because scrolling can
    // create or replace it.
    if (!cell || r.minY() < shown.minY() || r.maxY() > shown.maxY()) {
        table->scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
        settle();
        cell = table->cellForRowAtIndexPath(ip);
    }
    return cell && tap(std::static_pointer_cast<View>(cell));
}

bool tapRow(const std::string& text) {
    // The title or the detail text must match exactly. The row itself is tapped, even one that
    // only holds a switch, and the first match decides the result.
    for (auto& cell : findAll<TableViewCell>()) {
        bool match = cell->textLabel()->text() == text ||
                     (cell->detailTextLabel() && cell->detailTextLabel()->text() == text);
        if (match) return tap(std::static_pointer_cast<View>(cell));
    }
    return false;
}

namespace {
ns::Ref<TabBar> keyTabBar() {
    // Tab bars of other windows are passed over, so the tabs named by number or title are those of
    // the key window.
    auto key = Window::keyWindow();
    for (auto& bar : findAll<TabBar>())
        if (key && bar->windowPtr() == key.get()) return bar;
    return nullptr;
}
} // namespace

bool tapTab(int index) {
    auto bar = keyTabBar();
    // The index counts from 0 here.
    if (!bar || index < 0 || index >= int(bar->items().size())) return false;
    auto button = bar->buttonForItem(bar->items()[std::size_t(index)].get());
    return button && tap(std::static_pointer_cast<View>(button));
}

bool tapTab(const std::string& title) {
    auto bar = keyTabBar();
    if (!bar) return false;
    // An item for which the bar has no button is passed over, and the search goes on to the next
    // of that name.
    for (auto& item : bar->items())
        if (item->title() == title || item->accessibilityLabel() == title)
            if (auto button = bar->buttonForItem(item.get())) return tap(std::static_pointer_cast<View>(button));
    return false;
}

bool back() {
    // Bars whose back button is missing or out of sight are skipped; without any usable one the
    // result is false.
    for (auto& bar : findAll<NavigationBar>())
        if (auto b = bar->backButton(); b && isVisibleOnScreen(*b)) return tap(std::static_pointer_cast<View>(b));
    return false;
}

bool longPress(const ns::Ref<View>& v, double seconds) {
    Point p;
    auto w = reach(v, p);
    if (!w) return false;
    ns::Ref<View> keep = v;
    Gesture g(w);
    g.down({p});
    settle();
    // Time has to pass while the finger is down, or the recognizer's timer would not fire. The
    // release is then stamped with the same number of seconds, since the gesture's own time does
    // not follow the clock.
    wait(seconds);
    g.up(seconds);
    settle();
    return true;
}

bool longPress(const std::string& text, double seconds) {
    auto v = findViewWithText(text);
    return v && longPress(v, seconds);
}

bool swipe(const ns::Ref<View>& v, SwipeGestureRecognizerDirection direction) {
    Point p;
    auto w = reach(v, p);
    if (!w) return false;
    ns::Ref<View> keep = v;
    // The finger covers 120 points in six moves of 20 points, each stamped 0.02 s after the last.
    // That is 1000 points per second by the stamps, though nothing waits. A value that is not one
    // of the four directions leaves the finger in place.
    Float dx = 0, dy = 0;
    switch (direction) {
    case SwipeGestureRecognizerDirectionRight: dx = 120; break;
    case SwipeGestureRecognizerDirectionLeft: dx = -120; break;
    case SwipeGestureRecognizerDirectionUp: dy = -120; break;
    case SwipeGestureRecognizerDirectionDown: dy = 120; break;
    }
    Gesture g(w);
    g.down({p});
    constexpr int steps = 6;
    for (int i = 1; i <= steps; ++i) g.move({{p.x + dx * i / steps, p.y + dy * i / steps}}, 0.02);
    g.up(0.02);
    settle();
    return true;
}

namespace {
// One touch along the path, held at its first point for holdSeconds.
void touchAlong(const std::vector<Point>& path, double holdSeconds, int steps, Window* window) {
    // The path is in the coordinates of the window, or of the front-most one if none is given. An
    // empty path does nothing, and a single point is a press and release.
    if (path.empty()) return;
    ns::Ref<Window> w;
    Point o;
    if (window) {
        w = std::static_pointer_cast<Window>(window->shared_from_this());
    } else {
        auto ws = windowsFrontFirst();
        if (ws.empty()) return;
        w = ws.front();
    }
    o = screenOrigin(w.get());
    steps = std::max(1, steps);
    Gesture g(w);
    Point from = {path[0].x + o.x, path[0].y + o.y};
    g.down({from});
    if (holdSeconds > 0) {
        settle();
        wait(holdSeconds);
    }
    // Each leg gets its own number of steps: three points with steps 5 make ten moves of 0.1 s
    // each. Every leg starts where the last one ended, so the finger passes through all corners
    // without being lifted.
    for (std::size_t leg = 1; leg < path.size(); ++leg) {
        Point to = {path[leg].x + o.x, path[leg].y + o.y};
        for (int i = 1; i <= steps; ++i)
            g.move({{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}}, 0.1);
        from = to;
    }
    g.up(0.1);
    settle();
}
} // namespace

void drag(Point from, Point to, int steps, Window* window) { touchAlong({from, to}, 0, steps, window); }

void pressAndDrag(Point from, Point to, double holdSeconds, int steps, Window* window) {
    touchAlong({from, to}, holdSeconds, steps, window);
}

void dragAlong(const std::vector<Point>& path, int steps, Window* window) { touchAlong(path, 0, steps, window); }

bool pinch(const ns::Ref<View>& v, Float scale) {
    Point c;
    auto w = reach(v, c);
    // A scale of zero or less would bring the fingers together or make them change sides, so it is
    // refused.
    if (!w || scale <= 0) return false;
    ns::Ref<View> keep = v;
    const Float d0 = 40;
    Gesture g(w);
    g.down({{c.x - d0, c.y}, {c.x + d0, c.y}});
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        // The distance from the centre grows evenly from 40 to 40 times the scale. For a scale of
        // 2 it is 60 at the fourth of the eight steps and 80 at the end, so the fingers go from 80
        // to 160 points apart.
        Float d = d0 * (1 + (scale - 1) * i / steps);
        g.move({{c.x - d, c.y}, {c.x + d, c.y}}, 0.05);
    }
    g.up(0.05);
    settle();
    return true;
}

bool swipeToDelete(const ns::Ref<TableView>& table, const ns::IndexPath& ip) {
    if (!table || !isVisibleOnScreen(*table)) return false;
    if (ip.section() < 0 || ip.section() >= table->numberOfSections() || ip.row() < 0 ||
        ip.row() >= table->numberOfRowsInSection(ip.section()))
        return false;
    auto cell = table->cellForRowAtIndexPath(ip);
    if (!cell) {
        table->scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
        settle();
        cell = table->cellForRowAtIndexPath(ip);
    }
    if (!cell || !swipe(cell, SwipeGestureRecognizerDirectionLeft)) return false;
    // The swipe may have made the table replace its cell, so it is fetched afresh before its
    // button is read. A row that offers no confirmation gives false.
    cell = table->cellForRowAtIndexPath(ip);
    if (!cell || !cell->deleteConfirmationButton()) return false;
    return tap(std::static_pointer_cast<View>(cell->deleteConfirmationButton()));
}

bool swipeToDelete(const std::string& rowText) {
    for (auto& cell : findAll<TableViewCell>()) {
        if (cell->textLabel()->text() != rowText) continue;
        TableView* tv = cell->tableView();
        if (!tv) continue;
        // The path is looked up from the cell and may be missing if the table no longer knows it;
        // such a cell is skipped.
        auto ip = tv->indexPathForCell(cell.get());
        if (!ip) continue;
        return swipeToDelete(std::static_pointer_cast<TableView>(tv->shared_from_this()), *ip);
    }
    return false;
}

// --- the controls of a row ---

ns::Ref<TableViewCell> findRow(const std::string& text) {
    // Title and detail text are equally good here: the first cell with either is returned.
    for (auto& cell : findAll<TableViewCell>())
        if (cell->textLabel()->text() == text || (cell->detailTextLabel() && cell->detailTextLabel()->text() == text))
            return cell;
    return nullptr;
}

namespace detail {
ns::Ref<View> controlOfRow(const std::string& text, const std::function<bool(View&)>& isKind) {
    // The row's own subtree is searched first, down to the first visible view of the kind. If
    // there is no such row, or it holds no such control, a visible control with that accessibility
    // label is taken instead, which covers controls outside tables.
    if (auto cell = findRow(text)) {
        std::vector<ns::Ref<View>> stack{std::static_pointer_cast<View>(cell)};
        while (!stack.empty()) {
            auto x = stack.back();
            stack.pop_back();
            if (isKind(*x) && isVisibleOnScreen(*x)) return x;
            for (auto& s : x->subviews()) stack.push_back(s);
        }
    }
    for (auto& v : visibleViews())
        if (isKind(*v) && v->accessibilityLabel() == text) return v;
    return nullptr;
}
} // namespace detail

bool setSwitch(const std::string& text, bool on) {
    auto sw = controlOfRow<Switch>(text);
    if (!sw || !sw->isEnabled()) return false;
    // A switch already in the wanted state is left alone, so no action reaches the application.
    // After a tap the state is read back, since a handler may have turned it again.
    if (sw->isOn() == on) return true;
    return tap(std::static_pointer_cast<View>(sw)) && sw->isOn() == on;
}

bool setSlider(const std::string& text, float value) {
    auto sl = controlOfRow<Slider>(text);
    if (!sl || !sl->isEnabled()) return false;
    // A value out of range goes to the nearest end: 5 on a slider from 0 to 1 becomes 1.
    value = std::clamp(value, sl->minimumValue(), sl->maximumValue());
    // A drag of the thumb from where it is to where the value lies on the track.
    Rect b = sl->bounds();
    Rect track = sl->trackRectForBounds(b);
    Rect from = sl->thumbRectForBounds(b, track, sl->value());
    Rect to = sl->thumbRectForBounds(b, track, value);
    Point p0 = sl->convertPointToView({from.midX(), from.midY()}, nullptr);
    Point p1 = sl->convertPointToView({to.midX(), to.midY()}, nullptr);
    drag(p0, p1, 10, sl->windowPtr());
    // A drag that ends within a hundredth of the range is accepted as it is. On a slider from 0 to
    // 100 asked for 50, ending at 49.2 stays there, while 48.5 is set to 50. Setting the value in
    // code sends no action, so that is sent by hand for the application to hear of the change.
    if (std::fabs(sl->value() - value) > (sl->maximumValue() - sl->minimumValue()) / 100) {
        // The thumb's span rounds: the last step lands on the value itself.
        sl->setValue(value, false);
        sl->sendActionsForControlEvents(ControlEventValueChanged);
        settle();
    }
    return true;
}

bool selectSegment(const std::string& text, const std::string& segmentTitle) {
    auto seg = controlOfRow<SegmentedControl>(text);
    if (!seg || !seg->isEnabled()) return false;
    for (int i = 0; i < seg->numberOfSegments(); ++i) {
        if (seg->titleForSegmentAtIndex(i) != segmentTitle) continue;
        Rect r = seg->rectForSegment(i);
        Point c = seg->convertPointToView({r.midX(), r.midY()}, nullptr);
        tapAt(c, seg->windowPtr());
        // The answer comes from the control after the tap, so a touch that went elsewhere or was
        // undone gives false.
        return seg->selectedSegmentIndex() == i;
    }
    return false;
}

namespace {
// "1 h 5 min", "90 min", "2 h": the duration a count-down picker shows.
std::optional<double> countDownOf(const std::string& title) {
    std::istringstream in(title);
    double total = 0;
    double n;
    std::string unit;
    bool any = false;
    // Reads pairs of number and unit and adds them up: "1 h 5 min" is 3600 + 300 = 3900 seconds.
    // Another unit, as in "5 pm", means the title is not a duration.
    while (in >> n >> unit) {
        if (unit == "h" || unit == "hours" || unit == "hour") total += n * 3600;
        else if (unit == "min" || unit == "mins") total += n * 60;
        else return std::nullopt;
        any = true;
    }
    // The end of the text has to be reached: "2 h ago" stops at a word that is no number and is
    // refused, so that ordinary row titles are not taken for durations.
    if (!any || !in.eof()) return std::nullopt;
    return total;
}
} // namespace

bool pickRow(const std::string& title) {
    // A title that reads as a duration goes to a count-down picker if one is found. If not, "5
    // min" is still looked for below as a plain row title, component by component.
    if (auto seconds = countDownOf(title))
        for (auto& picker : findAll<DatePicker>())
            if (picker->datePickerMode() == DatePickerMode::CountDownTimer) {
                picker->chooseCountDownDuration(*seconds);
                settle();
                return true;
            }
    for (auto& picker : findAll<PickerView>())
        for (int c = 0; c < picker->numberOfComponents(); ++c)
            for (int r = 0; r < picker->numberOfRowsInComponent(c); ++r)
                if (picker->titleForRow(r, c) == title) {
                    picker->spinToRow(r, c);
                    settle();
                    return true;
                }
    return false;
}

// --- typing ---

bool type(const std::string& text) {
    // A native field or text view with the focus takes the text. Only without one are the pages
    // asked, in order, until one accepts it.
    auto r = Responder::currentFirstResponder();
    if (auto f = std::dynamic_pointer_cast<TextField>(r)) {
        f->insertText(text);
    } else if (auto t = std::dynamic_pointer_cast<TextView>(r)) {
        t->insertText(text);
    } else {
        // The focused field of a page.
        bool typed = false;
        for (auto& web : visibleWebViews())
            if ((typed = web->engine()->typeText(text))) break;
        if (!typed) return false;
    }
    settle();
    return true;
}

bool type(const ns::Ref<View>& field, const std::string& text) {
    ns::Ref<View> target = field;
    // A search bar is not what takes the focus; the field inside it is.
    if (auto s = std::dynamic_pointer_cast<SearchBar>(field)) target = s->searchField();
    if (!target) return false;
    if (!target->isFirstResponder() && !tap(target)) return false;
    // The tap may not have brought the focus, as with a field that refuses editing. Going on would
    // type into whatever else has it.
    if (!target->isFirstResponder()) return false;
    return type(text);
}

bool deleteBackward(int times) {
    auto r = Responder::currentFirstResponder();
    auto f = std::dynamic_pointer_cast<TextField>(r);
    auto t = std::dynamic_pointer_cast<TextView>(r);
    // Only native text inputs are handled; with the focus in a page the result is false. The input
    // is looked up once, so all deletions go to the same one.
    if (!f && !t) return false;
    for (int i = 0; i < times; ++i) {
        if (f) f->deleteBackward();
        else t->deleteBackward();
    }
    settle();
    return true;
}

bool pressReturn() {
    auto r = Responder::currentFirstResponder();
    // A field gets its return key, while in a text view the key means a new line.
    if (auto f = std::dynamic_pointer_cast<TextField>(r)) f->pressReturn();
    else if (auto t = std::dynamic_pointer_cast<TextView>(r)) t->insertText("\n");
    else return false;
    settle();
    return true;
}

// --- rotation ---

bool rotate(InterfaceOrientation o) {
    bool turned = Window::rotateWindowsToInterfaceOrientation(o);
    // Settles whether or not the windows turned, so the layout is current either way.
    settle();
    return turned;
}

// --- dumps ---

std::string dumpTree(const Window* window) {
    ns::Ref<Window> w;
    // Without a window given, the key window is dumped; if there is none either, the result is
    // empty. The const_cast serves only to get an owning reference, and the dump changes nothing
    // in the tree.
    if (window) w = std::static_pointer_cast<Window>(const_cast<Window*>(window)->shared_from_this());
    else w = Window::keyWindow();
    if (!w) return "";
    std::string out;
    dumpView(*w, 0, out);
    return out;
}

bool writeSnapshot(const std::string& path) {
    auto image = Screen::mainScreen()->snapshot();
    if (!image) return false;
    ns::Bytes png = PNGRepresentation(image);
    if (png.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, because buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

std::string dumpPages() {
    std::string out;
    for (auto& web : visibleWebViews()) {
        out += "page" + webLine(*web) + "\n";
        // A page that does not answer keeps its heading line, which needs nothing from it, but is
        // not asked for its elements.
        if (!web->engine()->isResponding()) continue;
        std::string elements = web->engine()->pageElements();
        for (auto& line : ns::strings::componentsSeparatedByString(elements, "\n"))
            if (!line.empty()) out += "  " + line + "\n";
    }
    return out;
}

std::string dumpScreen() {
    std::string out;
    if (auto a = AlertView::topAlert()) {
        out += "alert " + quoted(a->title());
        if (!a->message().empty()) out += " " + quoted(a->message());
        out += "\n";
        // The fields are read by index until the first null, which marks the end.
        for (int i = 0;; ++i) {
            auto f = a->textFieldAtIndex(i);
            if (!f) break;
            out += "  field " + quoted(textOf(*f));
            if (!f->placeholder().empty()) out += " placeholder=" + quoted(f->placeholder());
            out += "\n";
        }
        for (int i = 0; i < a->numberOfButtons(); ++i)
            out += "  button " + quoted(a->buttonTitleAtIndex(i)) + (i == a->cancelButtonIndex() ? " [cancel]" : "") +
                   "\n";
    }
    if (auto s = ActionSheet::topSheet()) {
        out += "sheet " + quoted(s->title()) + "\n";
        for (int i = 0; i < s->numberOfButtons(); ++i) {
            out += "  button " + quoted(s->buttonTitleAtIndex(i));
            if (i == s->cancelButtonIndex()) out += " [cancel]";
            if (i == s->destructiveButtonIndex()) out += " [destructive]";
            out += "\n";
        }
    }
    auto vc = visibleViewController();
    // The root is null when no controller is visible or its view is not loaded; loading it just
    // for a dump would change the application. The controls and web views below are then listed
    // without regard to the controller.
    View* root = vc && vc->isViewLoaded() ? vc->viewPtrOrNull() : nullptr;
    // Tells whether a view belongs to a bar, row, alert or sheet. Those have lines of their own,
    // so their controls are not repeated in the list of controls.
    auto inBar = [](View* v) {
        for (View* a = v; a; a = a->superviewPtr())
            if (dynamic_cast<NavigationBar*>(a) || dynamic_cast<Toolbar*>(a) || dynamic_cast<TabBar*>(a) ||
                dynamic_cast<TableViewCell*>(a) || dynamic_cast<AlertView*>(a) || dynamic_cast<ActionSheet*>(a))
                return true;
        return false;
    };
    for (auto& bar : findAll<NavigationBar>()) {
        out += "nav " + quoted(textOf(*bar));
        if (auto b = bar->backButton(); b && isVisibleOnScreen(*b)) out += " back=" + quoted(b->currentTitle());
        for (auto& iv : bar->itemViews()) {
            if (!isVisibleOnScreen(*iv)) continue;
            std::string t = textOf(*iv);
            out += " [" + (t.empty() ? iv->accessibilityLabel() : t) + "]";
        }
        out += "\n";
        // Only the first navigation bar is reported.
        break;
    }
    // Rows of visible tables, top to bottom.
    auto cells = findAll<TableViewCell>();
    // Cells are ordered by the top of their visible part, so the rows read downwards whatever
    // order the search returned.
    std::sort(cells.begin(), cells.end(), [](const ns::Ref<TableViewCell>& a, const ns::Ref<TableViewCell>& b) {
        return visibleRect(*a).minY() < visibleRect(*b).minY();
    });
    for (auto& c : cells) {
        out += "row " + quoted(c->textLabel()->text());
        if (c->detailTextLabel() && !c->detailTextLabel()->text().empty())
            out += " " + quoted(c->detailTextLabel()->text());
        auto st = statesOf(*c);
        if (!st.empty()) {
            out += " [";
            for (std::size_t i = 0; i < st.size(); ++i) out += (i ? ", " : "") + st[i];
            out += "]";
        }
        out += "\n";
    }
    for (auto& v : visibleViews()) {
        if (inBar(v.get())) continue;
        // Leaves out controls that belong to another controller's view, such as one still showing
        // behind a presented controller.
        if (root && !v->isDescendantOfView(root)) continue;
        auto* c = dynamic_cast<Control*>(v.get());
        if (!c) continue;
        out += "control " + shortClass(*c);
        std::string t = textOf(*c);
        if (!t.empty()) out += " " + quoted(t);
        else if (!c->accessibilityLabel().empty()) out += " label=" + quoted(c->accessibilityLabel());
        auto st = statesOf(*c);
        if (!st.empty()) {
            out += " [";
            for (std::size_t i = 0; i < st.size(); ++i) out += (i ? ", " : "") + st[i];
            out += "]";
        }
        out += "\n";
    }
    for (auto& web : visibleWebViews()) {
        if (root && !web->isDescendantOfView(root)) continue;
        out += "web" + webLine(*web) + "\n";
    }
    for (auto& tb : findAll<Toolbar>()) {
        out += "toolbar";
        for (auto& item : tb->items()) {
            // Spaces only push the other items apart and would show up as empty brackets.
            if (item->isSpace()) continue;
            out += " [" + item->displayTitle() + "]";
        }
        out += "\n";
    }
    if (auto bar = keyTabBar()) {
        out += "tabs";
        for (auto& item : bar->items()) {
            out += " [" + item->title() + "]";
            // The star follows the bracket of the selected tab, as in "[Home]* [Search]".
            if (item == bar->selectedItem()) out += "*";
        }
        out += "\n";
    }
    return out;
}

} // namespace ui::testing
