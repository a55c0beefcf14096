#pragma once
// A scrolling, multi-line text input (or read-only text): delegate calls around
// editing and for every change (ranges count UTF-16 units), keyboard settings and
// the text view notifications. The return key inserts a newline.
#include <string>

#include "foundation/Range.h"
#include "uikit/Font.h"
#include "uikit/ScrollView.h"
#include "uikit/TextInputTraits.h"

namespace ui {

class TextView;

inline constexpr const char* TextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* TextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* TextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

enum DataDetectorTypes : unsigned {
    DataDetectorTypeNone = 0,
    DataDetectorTypePhoneNumber = 1 << 0,
    DataDetectorTypeLink = 1 << 1,
    DataDetectorTypeAddress = 1 << 2,
    DataDetectorTypeCalendarEvent = 1 << 3,
    DataDetectorTypeAll = 0xFFFFFFFF,
};

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeTextInRange(TextView&, ns::Range, const std::string&) { return true; }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public ScrollView {
public:
    explicit TextView(const Rect& frame = Rect());

    const std::string& text() const { return text_; }
    void setText(std::string t);
    const ns::Ref<Font>& font() const { return font_; }
    void setFont(const ns::Ref<Font>& f);
    const ns::Ref<Color>& textColor() const { return textColor_; }
    void setTextColor(const ns::Ref<Color>& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool on) { editable_ = on; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool on) { selectable_ = on; }
    unsigned dataDetectorTypes() const { return detectors_; }
    void setDataDetectorTypes(unsigned t) { detectors_ = t; }
    ns::Range selectedRange() const { return selected_; }
    void setSelectedRange(ns::Range r);
    bool isEditing() const { return editing_; }

    TextViewDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<TextViewDelegate>& d);

    TextInputTraits& traits() { return traits_; }
    const TextInputTraits& traits() const { return traits_; }
    void setReturnKeyType(ReturnKeyType r) { traits_.returnKeyType = r; }
    void setKeyboardType(KeyboardType k) { traits_.keyboardType = k; }
    void setAutocorrectionType(TextAutocorrectionType t) { traits_.autocorrectionType = t; }
    void setAutocapitalizationType(TextAutocapitalizationType t) { traits_.autocapitalizationType = t; }
    void setInputAccessoryView(const ns::Ref<View>& v) { accessoryView_ = v; }
    ns::Ref<View> inputAccessoryView() const override { return accessoryView_; }
    void setInputView(const ns::Ref<View>& v) { inputView_ = v; }
    ns::Ref<View> inputView() const override { return inputView_; }

    // The keyboard's keys: text replaces the selection, character by character.
    void insertText(const std::string& text);
    void deleteBackward();
    bool hasText() const { return !text_.empty(); }
    bool replaceCharactersInRange(ns::Range range, const std::string& replacement);
    void scrollRangeToVisible(ns::Range range);

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override;

private:
    void updateContentSize();
    std::string text_;
    ns::Ref<Font> font_;
    ns::Ref<Color> textColor_;
    TextAlignment alignment_ = TextAlignment::Left;
    bool editable_ = true, selectable_ = true, editing_ = false;
    unsigned detectors_ = DataDetectorTypeNone;
    ns::Range selected_;
    ns::Weak<TextViewDelegate> delegate_;
    TextInputTraits traits_;
    ns::Ref<View> accessoryView_, inputView_;
};

} // namespace ui
