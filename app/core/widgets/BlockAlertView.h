#pragma once
// An alert with one block callback for the tapped index, or the typed text for
// the text-input form; an alert can be limited to one at a time per identifier
// (kept in memory while such an alert exists); without a callback the class
// forms wait for the answer, running the main run loop, and return the index.
// Each alert class that derives from it keeps its own identifiers, and names the
// table its text form takes "Cancel" and "OK" from (kTextFormTable). Main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Assert.h"
#include "foundation/Localized.h"
#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "uikit/AlertView.h"

template <class Derived> class BlockAlertView : public ui::AlertView, public ui::AlertViewDelegate {
public:
    using Callback = std::function<void(Derived&, std::uint32_t buttonIndex)>;
    // The first field's text, or none for the cancel button and a cancel.
    using TextCallback = std::function<void(Derived&, std::optional<std::string> text)>;
    static constexpr std::uint32_t kNotShown = 0xFFFFFFFFu;

    BlockAlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle)
        : ui::AlertView(std::move(title), std::move(message), {}, std::move(cancelButtonTitle)) {}
    ~BlockAlertView() override {
        if (!id_.empty()) {
            if (auto set = ns::Singleton<Identifiers>::peek()) set->ids.erase(id_);
        }
    }

    // The alert is its own delegate; result index -1 until answered.
    static ns::Ref<Derived> initWithTitle(const std::string& title, const std::string& message, Callback callback,
                                          std::optional<std::string> cancelButtonTitle,
                                          const std::vector<std::string>& otherButtonTitles) {
        auto alert = make(title, message, std::move(callback), std::move(cancelButtonTitle), otherButtonTitles, true);
        alert->resultIndex_ = kNotShown;
        return alert;
    }

    // "OK" as the cancel button; nothing to answer.
    static void showAlertWithTitle(const std::string& title) { showAlertWithTitle(title, std::string()); }
    static void showAlertWithTitle(const std::string& title, const std::string& message) {
        make(title, message, nullptr, ns::localized("OK", "ZeltoMedia"), {}, false)->show();
    }
    static void showAlertWithTitle(const std::string& title, const std::string& message,
                                   std::optional<std::string> cancelButtonTitle,
                                   const std::vector<std::string>& otherButtonTitles) {
        make(title, message, nullptr, std::move(cancelButtonTitle), otherButtonTitles, true)->show();
    }
    // Waits for the answer when callback is empty; returns the tapped index then
    // (0 when not waiting).
    static std::uint32_t showAlertWithTitle(const std::string& title, const std::string& message, Callback callback,
                                            std::optional<std::string> cancelButtonTitle,
                                            const std::vector<std::string>& otherButtonTitles) {
        bool wait = !callback;
        auto alert = make(title, message, std::move(callback), std::move(cancelButtonTitle), otherButtonTitles, true);
        alert->show();
        if (wait) alert->waitUntilDone();
        return alert->resultIndex_;
    }
    // Shows nothing and returns kNotShown while an alert with the identifier exists.
    static std::uint32_t showSingleAlertWithIdentifier(const std::string& identifier, const std::string& title,
                                                       const std::string& message, Callback callback,
                                                       std::optional<std::string> cancelButtonTitle,
                                                       const std::vector<std::string>& otherButtonTitles) {
        ns::assertMainThread();
        auto& ids = ns::Singleton<Identifiers>::get()->ids;
        if (ids.count(identifier)) return kNotShown;
        bool wait = !callback;
        auto alert = make(title, message, std::move(callback), std::move(cancelButtonTitle), otherButtonTitles, true);
        alert->id_ = identifier;
        ids.insert(identifier);
        alert->show();
        if (wait) alert->waitUntilDone();
        return alert->resultIndex_;
    }
    // "Cancel" and "OK" with a text field; always waits. The callback is required.
    static void showAlertWithTitle(const std::string& title, TextCallback textCallback) {
        NS_ASSERT(textCallback);
        auto alert = make(title, "", nullptr, ns::localized("Cancel", Derived::kTextFormTable),
                          {ns::localized("OK", Derived::kTextFormTable)}, true);
        alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
        if (auto field = alert->textFieldAtIndex(0)) {
            field->setText("");
            field->setKeyboardType(ui::KeyboardType::Default);
            field->setKeyboardAppearance(ui::KeyboardAppearance::Alert);
            field->setAutocorrectionType(ui::TextAutocorrectionType::No);
        }
        alert->textCallback_ = std::move(textCallback);
        alert->show();
        alert->waitUntilDone();
    }

    // Identifiers of the once-per-identifier alerts that exist.
    static bool isIdentifierInUse(const std::string& identifier) {
        auto set = ns::Singleton<Identifiers>::peek();
        return set && set->ids.count(identifier);
    }

    bool done() const { return done_; }
    std::uint32_t resultIndex() const { return resultIndex_; }
    const Callback& callback() const { return callback_; }
    void setCallback(Callback c) { callback_ = std::move(c); }
    const TextCallback& textCallback() const { return textCallback_; }
    void setTextCallback(TextCallback c) { textCallback_ = std::move(c); }
    const std::string& identifier() const { return id_; }

    void clickedButtonAtIndex(ui::AlertView&, int index) override {
        auto keep = self<Derived>();
        resultIndex_ = static_cast<std::uint32_t>(index);
        if (callback_) {
            callback_(*keep, resultIndex_);
        } else if (textCallback_) {
            std::optional<std::string> text;
            if (index != cancelButtonIndex())
                if (auto field = textFieldAtIndex(0)) text = field->text();
            textCallback_(*keep, text);
        }
        done_ = true;
    }
    void alertViewCancel(ui::AlertView&) override {
        auto keep = self<Derived>();
        resultIndex_ = static_cast<std::uint32_t>(cancelButtonIndex());
        if (callback_) callback_(*keep, resultIndex_);
        else if (textCallback_) textCallback_(*keep, std::nullopt);
        done_ = true;
    }

private:
    struct Identifiers {
        std::set<std::string> ids;
    };

    static ns::Ref<Derived> make(const std::string& title, const std::string& message, Callback callback,
                                 std::optional<std::string> cancelButtonTitle,
                                 const std::vector<std::string>& otherButtonTitles, bool ownDelegate) {
        auto alert = ns::make<Derived>(title, message, std::move(cancelButtonTitle));
        if (ownDelegate) {
            alert->setDelegate(ns::Weak<ui::AlertViewDelegate>(alert));
            alert->callback_ = std::move(callback);
            for (auto& t : otherButtonTitles) alert->addButtonWithTitle(t);
        }
        return alert;
    }
    void waitUntilDone() {
        // The rest of the application goes on meanwhile: timers, transfers, notifications.
        auto keep = self<Derived>();
        while (!done_) ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0.01, true);
    }

    bool done_ = false;
    std::uint32_t resultIndex_ = 0;
    Callback callback_;
    TextCallback textCallback_;
    std::string id_;
};
