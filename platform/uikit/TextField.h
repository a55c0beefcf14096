#pragma once
// A one-line text input: text and placeholder, delegate calls around editing and
// for every change (ranges count UTF-16 units), a clear button, left and right
// views, border styles, keyboard settings and the text notifications. Typing
// goes through insertText/deleteBackward as the keyboard's keys do.
#include <optional>
#include <string>

#include "uikit/Control.h"
#include "uikit/TextInputContent.h"

namespace ui {

class TextField;
class Button;

inline constexpr const char* TextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* TextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* TextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool shouldChangeCharactersInRange(TextField&, ns::Range, const std::string&) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// The text, its look and the keyboard settings: TextInputContent.
class TextField : public Control, public TextInputContent {
public:
    explicit TextField(const Rect& frame = Rect());
    ~TextField() override;

    // Setting the text sends no delegate call or control event (as the platform).
    void setText(std::string t);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) {
        placeholder_ = std::move(p);
        setNeedsDisplay();
    }
    void setFont(const ns::Ref<Font>& f);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s) { borderStyle_ = s; }
    const ns::Ref<Image>& background() const { return background_; }
    void setBackground(const ns::Ref<Image>& i) { background_ = i; }
    bool clearsOnBeginEditing() const { return clearsOnBegin_; }
    void setClearsOnBeginEditing(bool on) { clearsOnBegin_ = on; }
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool on) { adjusts_ = on; }
    Float minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(Float s) { minimumFontSize_ = s; }

    TextFieldDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<TextFieldDelegate>& d) { delegate_ = d; }

    TextFieldViewMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(TextFieldViewMode m);
    const ns::Ref<View>& leftView() const { return leftView_; }
    void setLeftView(const ns::Ref<View>& v);
    TextFieldViewMode leftViewMode() const { return leftMode_; }
    void setLeftViewMode(TextFieldViewMode m) {
        leftMode_ = m;
        setNeedsLayout();
    }
    const ns::Ref<View>& rightView() const { return rightView_; }
    void setRightView(const ns::Ref<View>& v);
    TextFieldViewMode rightViewMode() const { return rightMode_; }
    void setRightViewMode(TextFieldViewMode m) {
        rightMode_ = m;
        setNeedsLayout();
    }
    // The clear button while it shows (null otherwise).
    const ns::Ref<Button>& clearButton() const { return clearButton_; }

    const ns::Ref<View>& customInputView() const { return inputView_; }
    void setInputView(const ns::Ref<View>& v) { inputView_ = v; }
    void setInputAccessoryView(const ns::Ref<View>& v) { accessoryView_ = v; }
    ns::Ref<View> inputView() const override { return inputView_; }
    ns::Ref<View> inputAccessoryView() const override { return accessoryView_; }

    // Keyboard settings (their setters shared with the text view: TextInputContent).
    bool isSecureTextEntry() const { return traits_.secureTextEntry; }
    void setSecureTextEntry(bool on) { traits_.secureTextEntry = on; }
    KeyboardType keyboardType() const { return traits_.keyboardType; }
    ReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
    TextAutocapitalizationType autocapitalizationType() const { return traits_.autocapitalizationType; }
    TextAutocorrectionType autocorrectionType() const { return traits_.autocorrectionType; }
    TextSpellCheckingType spellCheckingType() const { return traits_.spellCheckingType; }
    void setSpellCheckingType(TextSpellCheckingType t) { traits_.spellCheckingType = t; }
    KeyboardAppearance keyboardAppearance() const { return traits_.keyboardAppearance; }
    void setKeyboardAppearance(KeyboardAppearance a) { traits_.keyboardAppearance = a; }
    bool enablesReturnKeyAutomatically() const { return traits_.enablesReturnKeyAutomatically; }
    void setEnablesReturnKeyAutomatically(bool on) { traits_.enablesReturnKeyAutomatically = on; }

    bool isEditing() const { return editing_; }
    // The insertion point, in UTF-16 units (the end of the text unless moved).
    std::size_t selectedLocation() const { return cursor_; }
    void setSelectedLocation(std::size_t l);
    // The caret shows at the insertion point while editing, unless hidden.
    bool isCaretHidden() const { return caretHidden_; }
    void setCaretHidden(bool hidden) {
        caretHidden_ = hidden;
        setNeedsDisplay();
    }
    // The caret for text drawn in r.
    Rect caretRect(const Rect& r) const;

    // --- the keyboard's keys ---
    // Each character of text is offered to the delegate as a one-character change
    // at the insertion point; "\n" presses the return key.
    void insertText(const std::string& text);
    void deleteBackward();
    // The return key: asks the delegate, then sends EditingDidEndOnExit (which
    // ends editing when some target listens for it).
    void pressReturn();
    // The clear button: asks the delegate, then empties the text.
    void clear();
    // Replaces a range as the keyboard does (delegate first); false when refused.
    bool replaceCharactersInRange(ns::Range range, const std::string& replacement);

    // --- geometry hooks ---
    virtual Rect borderRectForBounds(const Rect& b) const { return b; }
    virtual Rect textRectForBounds(const Rect& b) const;
    virtual Rect placeholderRectForBounds(const Rect& b) const { return textRectForBounds(b); }
    virtual Rect editingRectForBounds(const Rect& b) const { return textRectForBounds(b); }
    virtual Rect clearButtonRectForBounds(const Rect& b) const;
    virtual Rect leftViewRectForBounds(const Rect& b) const;
    virtual Rect rightViewRectForBounds(const Rect& b) const;
    virtual void drawTextInRect(const Rect& r);
    virtual void drawPlaceholderInRect(const Rect& r);

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool canResignFirstResponder() const override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    std::string description() const override;

private:
    bool showing(TextFieldViewMode m) const;
    void postChange();
    void drawCaret(const Rect& r);

    std::string placeholder_;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    ns::Ref<Image> background_;
    bool clearsOnBegin_ = false, adjusts_ = false, editing_ = false, ending_ = false, caretHidden_ = false;
    Float minimumFontSize_ = 0;
    ns::Weak<TextFieldDelegate> delegate_;
    TextFieldViewMode clearMode_ = TextFieldViewMode::Never, leftMode_ = TextFieldViewMode::Never,
                      rightMode_ = TextFieldViewMode::Never;
    ns::Ref<View> leftView_, rightView_, inputView_, accessoryView_;
    ns::Ref<Button> clearButton_;
    std::size_t cursor_ = 0;
};

} // namespace ui
