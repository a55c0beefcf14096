/*
 * Gives the platform's action sheet a single callback and keeps class-wide bookkeeping in one
 * SheetState. make counts the sheet, makes it its own delegate, adds the buttons and runs init;
 * the one-call forms then present it. When the sheet ends, the delegate methods run callback_
 * first, drop the orientation callback and then pass the message to the forwarded delegate. On a
 * rotation, orientationChanged takes each listed sheet off the list, dismisses it and runs its
 * orientation callback later.
 */
#include "core/widgets/ZeltoMediaActionSheet.h"

#include <algorithm>
#include <mutex>

#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "uikit/Application.h"

namespace {

// Class-wide state: the count, the sheets with an orientation callback (not kept
// alive by the list) and the orientation observation.
struct SheetState {
    int count = 0;
    // Runs parallel to orientedRaw: the same index means the same sheet, so both lists must be
    // changed together.
    std::vector<ns::Weak<ZeltoMediaActionSheet>> oriented;
    // Used only to compare addresses. In a sheet's destructor its weak references have already
    // expired, so they could not find its entry.
    std::vector<const ZeltoMediaActionSheet*> orientedRaw;
    // Zero means not yet observing.
    ns::NotificationCenter::Token observer = 0;
    ~SheetState() {
        if (observer) ns::NotificationCenter::defaultCenter().removeObserver(observer);
    }
};
ns::Ref<SheetState> state() { return ns::Singleton<SheetState>::get(); }

void postCount() {
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaActionSheetDidChangeInstanceCountNotification);
}

} // namespace

ZeltoMediaActionSheet::ZeltoMediaActionSheet(std::string title, std::optional<std::string> cancelButtonTitle,
                                             std::optional<std::string> destructiveButtonTitle)
    : ui::ActionSheet(std::move(title), {}, std::move(cancelButtonTitle), std::move(destructiveButtonTitle)) {
    // Observed from the first sheet on: the class's view of rotations.
    auto s = state();
    if (!s->observer) {
        s->observer = ns::NotificationCenter::defaultCenter().addObserver(
            ui::ApplicationDidChangeStatusBarOrientationNotification, ns::Value(),
            [](const ns::Notification&) { orientationChanged(); });
    }
}

// The sheet leaves the orientation lists first. The count then drops before the notification, so
// observers read the new number, and a sheet that was never counted changes nothing. The
// destruction callback comes last, moved to a local so that it no longer depends on the member.
ZeltoMediaActionSheet::~ZeltoMediaActionSheet() {
    releaseOrientationCallback();
    callback_ = nullptr;
    if (counted_) {
        // peek may give null, in which case there is no count left to lower.
        if (auto s = ns::Singleton<SheetState>::peek()) s->count--;
        postCount();
    }
    if (destructionCallback_) {
        auto c = std::move(destructionCallback_);
        c();
    }
}

// Counts a sheet once however often it is called: make calls it, and the presentation that follows
// calls it again without effect. A sheet constructed directly enters at its first presentation.
void ZeltoMediaActionSheet::enterCount() {
    if (counted_) return;
    counted_ = true;
    state()->count++;
    postCount();
}

int ZeltoMediaActionSheet::instanceCount() {
    auto s = ns::Singleton<SheetState>::peek();
    return s ? s->count : 0;
}

ns::Ref<ZeltoMediaActionSheet> ZeltoMediaActionSheet::initWithTitle(const std::string& title, Callback callback,
                                                                     std::optional<std::string> cancelButtonTitle,
                                                                     std::optional<std::string> destructiveButtonTitle,
                                                                     const std::vector<std::string>& otherButtonTitles) {
    // No init step and no presentation: the caller shows the returned sheet itself.
    return make(title, nullptr, std::move(callback), std::move(cancelButtonTitle), std::move(destructiveButtonTitle),
                otherButtonTitles);
}

ns::Ref<ZeltoMediaActionSheet> ZeltoMediaActionSheet::make(const std::string& title, Init init, Callback callback,
                                                           std::optional<std::string> cancelButtonTitle,
                                                           std::optional<std::string> destructiveButtonTitle,
                                                           const std::vector<std::string>& otherButtonTitles) {
    ns::assertMainThread();
    auto sheet = ns::make<ZeltoMediaActionSheet>(title, std::move(cancelButtonTitle), std::move(destructiveButtonTitle));
    // Counted before init runs, so observers of the count hear of the sheet while it has no
    // callback or added buttons yet.
    sheet->enterCount();
    // The delegate reference is weak, so the sheet does not keep itself alive.
    sheet->setDelegate(ns::Weak<ui::ActionSheetDelegate>(sheet));
    sheet->callback_ = std::move(callback);
    for (auto& t : otherButtonTitles) sheet->addButtonWithTitle(t);
    // init comes last and so finds the callback and the added buttons in place, and can still
    // replace or extend them.
    if (init) init(*sheet);
    return sheet;
}

// Relies on every form naming its parameters alike. It moves from them, so a form can use it only
// once.
#define ZM_SHEET_FORM(...) make(title, std::move(init), std::move(callback), std::move(cancelButtonTitle), \
                                std::move(destructiveButtonTitle), otherButtonTitles)

ns::Ref<ZeltoMediaActionSheet> ZeltoMediaActionSheet::showInView(
    const ns::Ref<ui::View>& view, const std::string& title, Init init, Callback callback,
    std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
    const std::vector<std::string>& otherButtonTitles) {
    auto sheet = ZM_SHEET_FORM();
    sheet->showInView(view);
    return sheet;
}

ns::Ref<ZeltoMediaActionSheet> ZeltoMediaActionSheet::showFromToolbar(
    const ns::Ref<ui::Toolbar>& toolbar, const std::string& title, Init init, Callback callback,
    std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
    const std::vector<std::string>& otherButtonTitles) {
    auto sheet = ZM_SHEET_FORM();
    sheet->showFromToolbar(toolbar);
    return sheet;
}

ns::Ref<ZeltoMediaActionSheet> ZeltoMediaActionSheet::showFromTabBar(
    const ns::Ref<ui::TabBar>& tabBar, const std::string& title, Init init, Callback callback,
    std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
    const std::vector<std::string>& otherButtonTitles) {
    auto sheet = ZM_SHEET_FORM();
    sheet->showFromTabBar(tabBar);
    return sheet;
}

ns::Ref<ZeltoMediaActionSheet> ZeltoMediaActionSheet::showFromBarButtonItem(
    const ns::Ref<ui::BarButtonItem>& item, bool animated, const std::string& title, Init init, Callback callback,
    std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
    const std::vector<std::string>& otherButtonTitles) {
    auto sheet = ZM_SHEET_FORM();
    sheet->showFromBarButtonItem(item, animated);
    return sheet;
}

ns::Ref<ZeltoMediaActionSheet> ZeltoMediaActionSheet::showFromRect(
    const ui::Rect& rect, const ns::Ref<ui::View>& view, bool animated, const std::string& title, Init init,
    Callback callback, std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
    const std::vector<std::string>& otherButtonTitles) {
    auto sheet = ZM_SHEET_FORM();
    sheet->showFromRect(rect, view, animated);
    return sheet;
}
#undef ZM_SHEET_FORM

void ZeltoMediaActionSheet::showInView(const ns::Ref<ui::View>& view) {
    ui::ActionSheet::showInView(view);
    enterCount();
}
void ZeltoMediaActionSheet::showFromToolbar(const ns::Ref<ui::Toolbar>& toolbar) {
    ui::ActionSheet::showFromToolbar(toolbar);
    enterCount();
}
void ZeltoMediaActionSheet::showFromTabBar(const ns::Ref<ui::TabBar>& tabBar) {
    ui::ActionSheet::showFromTabBar(tabBar);
    enterCount();
}
void ZeltoMediaActionSheet::showFromBarButtonItem(const ns::Ref<ui::BarButtonItem>& item, bool animated) {
    ui::ActionSheet::showFromBarButtonItem(item, animated);
    enterCount();
}
void ZeltoMediaActionSheet::showFromRect(const ui::Rect& rect, const ns::Ref<ui::View>& view, bool animated) {
    ui::ActionSheet::showFromRect(rect, view, animated);
    enterCount();
}

// --- orientation ---

void ZeltoMediaActionSheet::setOrientationDidChangeCallback(std::function<void()> c) {
    // Releasing first keeps the sheet in the lists at most once; an empty callback therefore only
    // removes it.
    releaseOrientationCallback();
    if (!c) return;
    orientationCallback_ = std::move(c);
    auto s = state();
    s->oriented.push_back(self<ZeltoMediaActionSheet>());
    s->orientedRaw.push_back(this);
}

// Clears the callback and erases the sheet's entry at the same index in both lists: with A, B and
// C listed, releasing B leaves A and C in each. A second call finds nothing, so dismissal and
// destructor may both make it.
void ZeltoMediaActionSheet::releaseOrientationCallback() {
    orientationCallback_ = nullptr;
    auto s = ns::Singleton<SheetState>::peek();
    if (!s) return;
    for (std::size_t i = 0; i < s->orientedRaw.size(); ++i) {
        if (s->orientedRaw[i] == this) {
            s->orientedRaw.erase(s->orientedRaw.begin() + i);
            s->oriented.erase(s->oriented.begin() + i);
            return;
        }
    }
}

void ZeltoMediaActionSheet::orientationChanged() {
    // Works on a copy because each release below erases from the live list, which would upset the
    // loop.
    auto snapshot = state()->oriented;
    for (auto& weak : snapshot) {
        // A sheet destroyed earlier in this loop no longer locks and is passed over.
        auto sheet = weak.lock();
        if (!sheet) continue;
        // Copied before the release clears the member. Releasing before the dismissal makes the
        // callback run once per registration, and the release in didDismissWithButtonIndex then
        // finds nothing to do.
        auto block = sheet->orientationCallback_;
        sheet->releaseOrientationCallback();
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        // Captures the callback alone, so it still runs if the sheet is destroyed within the
        // delay.
        if (block) ns::dispatch::after(0.1, ns::dispatch::mainQueue(), [block] { block(); });
    }
}

// --- delegate ---

void ZeltoMediaActionSheet::clickedButtonAtIndex(ui::ActionSheet& s, int index) {
    // Only passes the tap on; callback_ waits until the sheet has been dismissed.
    if (auto d = forwarded_.lock()) d->clickedButtonAtIndex(s, index);
}
void ZeltoMediaActionSheet::willPresentActionSheet(ui::ActionSheet& s) {
    if (auto d = forwarded_.lock()) d->willPresentActionSheet(s);
}
void ZeltoMediaActionSheet::didPresentActionSheet(ui::ActionSheet& s) {
    if (auto d = forwarded_.lock()) d->didPresentActionSheet(s);
}
void ZeltoMediaActionSheet::willDismissWithButtonIndex(ui::ActionSheet& s, int index) {
    if (auto d = forwarded_.lock()) d->willDismissWithButtonIndex(s, index);
}

void ZeltoMediaActionSheet::didDismissWithButtonIndex(ui::ActionSheet& s, int index) {
    // callback_ may drop the last outside reference to the sheet, yet the lines after it still use
    // members; this reference keeps the sheet alive until the end.
    auto keep = self<ZeltoMediaActionSheet>();
    if (callback_) callback_(*this, index);
    releaseOrientationCallback();
    if (auto d = forwarded_.lock()) d->didDismissWithButtonIndex(s, index);
}

void ZeltoMediaActionSheet::actionSheetCancel(ui::ActionSheet& s) {
    auto keep = self<ZeltoMediaActionSheet>();
    // This message carries no index, so the callback gets the cancel button's, as if that button
    // had been tapped.
    if (callback_) callback_(*this, cancelButtonIndex());
    releaseOrientationCallback();
    if (auto d = forwarded_.lock()) d->actionSheetCancel(s);
}
