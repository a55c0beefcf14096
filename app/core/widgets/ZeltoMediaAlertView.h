#pragma once
// An alert with one block callback for the tapped index, or the typed text for
// the text-input form; an alert can be limited to one at a time per identifier
// (kept in memory while such an alert exists); without a callback the class
// forms wait for the answer, running the main run loop, and return the index.
// Main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uikit/AlertView.h"

class ZeltoMediaAlertView : public ui::AlertView, public ui::AlertViewDelegate {
public:
    using Callback = std::function<void(ZeltoMediaAlertView&, std::uint32_t buttonIndex)>;
    // The first field's text, or none for the cancel button and a cancel.
    using TextCallback = std::function<void(ZeltoMediaAlertView&, std::optional<std::string> text)>;
    static constexpr std::uint32_t kNotShown = 0xFFFFFFFFu;

    ZeltoMediaAlertView(std::string title, std::string message, std::optional<std::string> cancelButtonTitle);
    ~ZeltoMediaAlertView() override;

    // The alert is its own delegate; result index -1 until answered.
    static ns::Ref<ZeltoMediaAlertView> initWithTitle(const std::string& title, const std::string& message,
                                                      Callback callback, std::optional<std::string> cancelButtonTitle,
                                                      const std::vector<std::string>& otherButtonTitles);

    // "OK" as the cancel button; nothing to answer.
    static void showAlertWithTitle(const std::string& title);
    static void showAlertWithTitle(const std::string& title, const std::string& message);
    static void showAlertWithTitle(const std::string& title, const std::string& message,
                                   std::optional<std::string> cancelButtonTitle,
                                   const std::vector<std::string>& otherButtonTitles);
    // Waits for the answer when callback is empty; returns the tapped index then
    // (0 when not waiting).
    static std::uint32_t showAlertWithTitle(const std::string& title, const std::string& message, Callback callback,
                                            std::optional<std::string> cancelButtonTitle,
                                            const std::vector<std::string>& otherButtonTitles);
    // Shows nothing and returns kNotShown while an alert with the identifier exists.
    static std::uint32_t showSingleAlertWithIdentifier(const std::string& identifier, const std::string& title,
                                                       const std::string& message, Callback callback,
                                                       std::optional<std::string> cancelButtonTitle,
                                                       const std::vector<std::string>& otherButtonTitles);
    // "Cancel" and "OK" with a text field; always waits. The callback is required.
    static void showAlertWithTitle(const std::string& title, TextCallback textCallback);

    // Identifiers of the once-per-identifier alerts that exist.
    static bool isIdentifierInUse(const std::string& identifier);

    bool done() const { return done_; }
    std::uint32_t resultIndex() const { return resultIndex_; }
    const Callback& callback() const { return callback_; }
    void setCallback(Callback c) { callback_ = std::move(c); }
    const TextCallback& textCallback() const { return textCallback_; }
    void setTextCallback(TextCallback c) { textCallback_ = std::move(c); }
    const std::string& identifier() const { return id_; }

    void clickedButtonAtIndex(ui::AlertView&, int index) override;
    void alertViewCancel(ui::AlertView&) override;

private:
    static ns::Ref<ZeltoMediaAlertView> make(const std::string& title, const std::string& message, Callback callback,
                                             std::optional<std::string> cancelButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles, bool ownDelegate);
    void waitUntilDone();

    bool done_ = false;
    std::uint32_t resultIndex_ = 0;
    Callback callback_;
    TextCallback textCallback_;
    std::string id_;
};
