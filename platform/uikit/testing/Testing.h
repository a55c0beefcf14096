#pragma once
// Drives the headless interface as a person would: finds what is on the screen
// by text, accessibility label or class, taps, types, long-presses, swipes and
// rotates through real touch events (hit testing, gesture recognizers, controls),
// and runs the run loop until the screen settles.
//
// Finding looks at what can be seen: views in visible windows (the top window
// first), not hidden, not transparent and inside the screen and their clipping
// ancestors; the front-most match comes first.
#include <functional>
#include <string>
#include <vector>

#include "foundation/IndexPath.h"
#include "uikit/Orientation.h"
#include "uikit/SwipeGestureRecognizer.h"
#include "uikit/View.h"

namespace ui {
class Window;
class ViewController;
class TableView;
class TableViewCell;
class TextField;
} // namespace ui

namespace ui::testing {

// --- the run loop ---
// Runs the main run loop until nothing is ready to run (posted blocks, due
// timers, main-queue work) and every window is laid out.
void settle();
// Lets time pass: with the virtual clock, moves it through every timer due in
// the span (settling after each); with the real clock, runs the loop that long.
void wait(double seconds);
// Settles, then runs (and, with the virtual clock, moves time) until cond holds
// or timeout seconds passed. Returns cond(). With the virtual clock, ready real
// events (servers, threads) are handled before each jump to the next timer, and
// a condition still false when virtual time reached the span waits for real
// events up to the same span of real time.
bool runUntil(const std::function<bool()>& cond, double timeout = 5);

// A key window of the screen's size showing root.
ns::Ref<Window> showWindow(const ns::Ref<ViewController>& root);

// --- what is on the screen ---
// What a person reads on a view: a label's text, a button's title, a field's
// text (bullets for secure fields), a cell's text, a bar's title.
std::string textOf(const View& v);
bool isVisibleOnScreen(const View& v);
// Every visible view, front-most first.
std::vector<ns::Ref<View>> visibleViews();
std::vector<ns::Ref<View>> findViews(const std::function<bool(View&)>& pred);
// By its own text (textOf) or, failing that, its accessibility label.
ns::Ref<View> findViewWithText(const std::string& text);
ns::Ref<View> findViewWithLabel(const std::string& accessibilityLabel);
template <class T> ns::Ref<T> findView() {
    auto v = findViews([](View& x) { return dynamic_cast<T*>(&x) != nullptr; });
    return v.empty() ? nullptr : std::static_pointer_cast<T>(v.front());
}
template <class T> std::vector<ns::Ref<T>> findAll() {
    std::vector<ns::Ref<T>> out;
    for (auto& v : findViews([](View& x) { return dynamic_cast<T*>(&x) != nullptr; }))
        out.push_back(std::static_pointer_cast<T>(v));
    return out;
}
// The controller a person sees: the top of the presented chain, through tab bar
// and navigation controllers.
ns::Ref<ViewController> visibleViewController();

// --- touches (each settles afterwards) ---
// A tap at the view's centre, through hit testing. False when the view is not
// on the screen or something else is in front of it.
bool tap(const ns::Ref<View>& v, int tapCount = 1);
// A tap at a point of a window (window coordinates; the top visible window when null).
void tapAt(Point p, Window* window = nullptr, int tapCount = 1);
// The front-most tappable thing showing text (or with that accessibility label):
// alert and sheet buttons, bar buttons, tab items, rows, controls. False when none.
bool tap(const std::string& text);
bool tapRow(const ns::Ref<TableView>& table, const ns::IndexPath& ip);
// A visible row whose text (or detail text) is text.
bool tapRow(const std::string& text);
// A tab of the key window's tab bar by position on the bar (0 first) or title.
bool tapTab(int index);
bool tapTab(const std::string& title);
// The navigation bar's back button of the visible navigation controller.
bool back();
// A finger held on the view's centre for seconds (through wait), then lifted.
bool longPress(const ns::Ref<View>& v, double seconds = 1.0);
bool longPress(const std::string& text, double seconds = 1.0);
// A quick stroke across the view (from its centre, 120 points or the view's size).
bool swipe(const ns::Ref<View>& v, SwipeGestureRecognizerDirection direction);
// A slow drag from one window point to another in steps.
void drag(Point from, Point to, int steps = 10, Window* window = nullptr);
// A finger held at from for holdSeconds (a long press), then dragged to to and lifted.
void pressAndDrag(Point from, Point to, double holdSeconds = 1.0, int steps = 10, Window* window = nullptr);
// One touch along a path of window points: down at the first, straight moves from
// each point to the next, up at the last.
void dragAlong(const std::vector<Point>& path, int stepsPerLeg = 10, Window* window = nullptr);
// Two fingers on the view moving apart (scale > 1) or together.
bool pinch(const ns::Ref<View>& v, Float scale);
// Swipes across the row and taps its Delete confirmation.
bool swipeToDelete(const ns::Ref<TableView>& table, const ns::IndexPath& ip);
bool swipeToDelete(const std::string& rowText);

// --- the controls of a row, found by the row's title (or the control's label) ---
// The visible row whose text (or detail text) is text; null when none.
ns::Ref<TableViewCell> findRow(const std::string& text);
// The control of type T that the row titled text holds (accessory or content),
// or, failing that, the visible one so labelled.
template <class T> ns::Ref<T> controlOfRow(const std::string& text);
// Each acts through touches where a person would touch; false when there is no
// such control or it is disabled.
bool setSwitch(const std::string& text, bool on);
bool setSlider(const std::string& text, float value);
bool selectSegment(const std::string& text, const std::string& segmentTitle);
// A visible picker's row by its title: the wheel is turned to it (the delegate hears of it).
// A count-down date picker takes a duration: "1 h 5 min", "90 min".
bool pickRow(const std::string& title);

// --- typing ---
// Into the first responder (fields, text views): each character as a key press;
// "\n" is the return key. False when no text input has the focus.
bool type(const std::string& text);
// Taps the field (taking the focus) and types.
bool type(const ns::Ref<View>& field, const std::string& text);
// The delete key.
bool deleteBackward(int times = 1);
// The keyboard's return key.
bool pressReturn();

// --- rotation ---
// Turns the device, and the key window's interface when its controllers allow.
// Returns whether the interface turned.
bool rotate(InterfaceOrientation o);

// --- dumps ---
// The screen as the window shows it, as a PNG file; false when it cannot be written.
bool writeSnapshot(const std::string& path);
// The window's view tree as indented text: class, frame, texts and states.
std::string dumpTree(const Window* window = nullptr);
// What a person sees, compactly: the top alert or sheet, then the visible
// controller's navigation bar, its rows, toolbar and tab bar, and other controls.
std::string dumpScreen();
// The links and form fields of the pages shown, one a line under each page's address.
std::string dumpPages();

namespace detail {
ns::Ref<View> controlOfRow(const std::string& text, const std::function<bool(View&)>& isKind);
}
template <class T> ns::Ref<T> controlOfRow(const std::string& text) {
    return std::static_pointer_cast<T>(
        detail::controlOfRow(text, [](View& v) { return dynamic_cast<T*>(&v) != nullptr; }));
}

} // namespace ui::testing
