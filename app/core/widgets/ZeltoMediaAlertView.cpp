/*
 * Builds alerts that report the tapped button through a callback, a text callback, or a return
 * value when the caller gives no callback and waits instead. The show functions build on make(),
 * which can set the alert as its own delegate, and some then spin the main run loop until a
 * delegate method sets done_. Those delegate methods store resultIndex_ first, run the callback
 * next and set done_ last, so a waiter resumes when the callback has finished. A shared set of
 * identifiers keeps a second alert from opening while one with the same identifier is alive.
 */
#include "core/widgets/ZeltoMediaAlertView.h"

#include <mutex>
#include <set>

#include "foundation/Assert.h"
#include "foundation/Localized.h"
#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"

namespace {

// Identifiers of the single alerts that are still alive. An entry goes in before its alert is
// shown and comes out in the alert's destructor, not at the tap.
struct Identifiers {
    std::set<std::string> ids;
};
std::set<std::string>& identifiers() { return ns::Singleton<Identifiers>::get()->ids; }

} // namespace

ZeltoMediaAlertView::ZeltoMediaAlertView(std::string title, std::string message,
                                         std::optional<std::string> cancelButtonTitle)
    : ui::AlertView(std::move(title), std::move(message), {}, std::move(cancelButtonTitle)) {}

ZeltoMediaAlertView::~ZeltoMediaAlertView() {
    // Alerts made by the other show functions leave id_ empty and have nothing to take out of the
    // set.
    if (!id_.empty()) {
        // peek() is tested for null here, so an alert that outlives the set is simply destroyed.
        if (auto set = ns::Singleton<Identifiers>::peek()) set->ids.erase(id_);
    }
}

ns::Ref<ZeltoMediaAlertView> ZeltoMediaAlertView::make(const std::string& title, const std::string& message,
                                                       Callback callback, std::optional<std::string> cancelButtonTitle,
                                                       const std::vector<std::string>& otherButtonTitles,
                                                       bool ownDelegate) {
    auto alert = ns::make<ZeltoMediaAlertView>(title, message, std::move(cancelButtonTitle));
    // With ownDelegate false the callback and the other button titles are dropped, and a tap does
    // not reach clickedButtonAtIndex() through this delegate.
    if (ownDelegate) {
        // The alert is its own delegate, so the reference has to be weak: a strong one would be a
        // cycle that keeps the alert alive.
        alert->setDelegate(ns::Weak<ui::AlertViewDelegate>(alert));
        alert->callback_ = std::move(callback);
        for (auto& t : otherButtonTitles) alert->addButtonWithTitle(t);
    }
    return alert;
}

ns::Ref<ZeltoMediaAlertView> ZeltoMediaAlertView::initWithTitle(const std::string& title, const std::string& message,
                                                                Callback callback,
                                                                std::optional<std::string> cancelButtonTitle,
                                                                const std::vector<std::string>& otherButtonTitles) {
    auto alert = make(title, message, std::move(callback), std::move(cancelButtonTitle), otherButtonTitles, true);
    // Lets a caller tell an alert that has not been answered yet from one with a tapped button.
    alert->resultIndex_ = kNotShown;
    return alert;
}

void ZeltoMediaAlertView::showAlertWithTitle(const std::string& title) { showAlertWithTitle(title, std::string()); }

void ZeltoMediaAlertView::showAlertWithTitle(const std::string& title, const std::string& message) {
    // No delegate is set and nothing waits, so the call returns as soon as the alert is shown.
    make(title, message, nullptr, ns::localized("OK", "ZeltoMedia"), {}, false)->show();
}

void ZeltoMediaAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                             std::optional<std::string> cancelButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles) {
    // The callback is null, yet this overload does not wait: a tap just records the index and sets
    // done_.
    make(title, message, nullptr, std::move(cancelButtonTitle), otherButtonTitles, true)->show();
}

std::uint32_t ZeltoMediaAlertView::showAlertWithTitle(const std::string& title, const std::string& message,
                                                      Callback callback, std::optional<std::string> cancelButtonTitle,
                                                      const std::vector<std::string>& otherButtonTitles) {
    // Has to be read before the callback is moved into make(), since a moved-from std::function
    // may or may not test as empty.
    bool wait = !callback;
    auto alert = make(title, message, std::move(callback), std::move(cancelButtonTitle), otherButtonTitles, true);
    alert->show();
    if (wait) alert->waitUntilDone();
    // After a wait this is the tapped index. With a callback the function gets here right after
    // show(), so the callback's argument is the one to rely on.
    return alert->resultIndex_;
}

std::uint32_t ZeltoMediaAlertView::showSingleAlertWithIdentifier(const std::string& identifier,
                                                                 const std::string& title, const std::string& message,
                                                                 Callback callback,
                                                                 std::optional<std::string> cancelButtonTitle,
                                                                 const std::vector<std::string>& otherButtonTitles) {
    // The set of identifiers has no lock; keeping to the main thread is what protects it.
    ns::assertMainThread();
    // A repeated identifier builds no alert and does not run the callback; kNotShown is the sole
    // sign of it.
    if (identifiers().count(identifier)) return kNotShown;
    bool wait = !callback;
    auto alert = make(title, message, std::move(callback), std::move(cancelButtonTitle), otherButtonTitles, true);
    alert->id_ = identifier;
    // Must come before show() and the wait: the nested run loop can run code that asks for the
    // same identifier, and that call has to find it taken.
    identifiers().insert(identifier);
    alert->show();
    if (wait) alert->waitUntilDone();
    return alert->resultIndex_;
}

void ZeltoMediaAlertView::showAlertWithTitle(const std::string& title, TextCallback textCallback) {
    NS_ASSERT(textCallback);
    // The index callback stays null because clickedButtonAtIndex() tries it first and would then
    // skip the text callback.
    auto alert = make(title, "", nullptr, ns::localized("Cancel", "ZeltoMedia"), {ns::localized("OK", "ZeltoMedia")},
                      true);
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    if (auto field = alert->textFieldAtIndex(0)) {
        field->setText("");
        field->setKeyboardType(ui::KeyboardType::Default);
        field->setKeyboardAppearance(ui::KeyboardAppearance::Alert);
        field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    }
    alert->textCallback_ = std::move(textCallback);
    alert->show();
    // Waits although the answer arrives by callback, so textCallback has already run when this
    // function returns.
    alert->waitUntilDone();
}

bool ZeltoMediaAlertView::isIdentifierInUse(const std::string& identifier) {
    auto set = ns::Singleton<Identifiers>::peek();
    return set && set->ids.count(identifier);
}

// Runs the main run loop in short slices until done_ is set. The local reference keeps the alert
// alive while events handled inside the loop release theirs.
void ZeltoMediaAlertView::waitUntilDone() {
    // The rest of the application goes on meanwhile: timers, transfers, notifications.
    auto keep = self<ZeltoMediaAlertView>();
    while (!done_) ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0.01, true);
}

void ZeltoMediaAlertView::clickedButtonAtIndex(ui::AlertView&, int index) {
    // The callback may release the last outside reference, and done_ is still written afterwards.
    auto keep = self<ZeltoMediaAlertView>();
    resultIndex_ = static_cast<std::uint32_t>(index);
    if (callback_) {
        callback_(*this, resultIndex_);
    } else if (textCallback_) {
        std::optional<std::string> text;
        // Cancel leaves the optional empty, so the callback can tell it from OK on an empty field,
        // which gives an empty string.
        if (index != cancelButtonIndex())
            if (auto field = textFieldAtIndex(0)) text = field->text();
        textCallback_(*this, text);
    }
    done_ = true;
}

void ZeltoMediaAlertView::alertViewCancel(ui::AlertView&) {
    auto keep = self<ZeltoMediaAlertView>();
    // A cancelled alert reports the same index as a tap on its cancel button. The cast is to
    // unsigned, so an index of -1 would arrive as 4294967295.
    resultIndex_ = static_cast<std::uint32_t>(cancelButtonIndex());
    if (callback_) callback_(*this, resultIndex_);
    else if (textCallback_) textCallback_(*this, std::nullopt);
    done_ = true;
}
