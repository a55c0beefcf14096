#pragma once
// A scrolling, multi-line text input (or read-only text): delegate calls around
// editing and for every change (ranges count UTF-16 units), keyboard settings and
// the text view notifications. The return key inserts a newline.
#include <string>

#include "uikit/DataDetectorTypes.h"
#include "uikit/ScrollView.h"
#include "uikit/TextInputContent.h"

namespace ui {

class TextView;

inline constexpr const char* TextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* TextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* TextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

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

// The text, its look and the keyboard settings: TextInputContent.
class TextView : public ScrollView, public TextInputContent {
public:
    explicit TextView(const Rect& frame = Rect());

    void setText(std::string t);
    void setFont(const ns::Ref<Font>& f);
    bool isEditable() const { return editable_; }
    void setEditable(bool on) { editable_ = on; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool on) { selectable_ = on; }
    unsigned dataDetectorTypes() const { return detectors_; }
    void setDataDetectorTypes(unsigned t) { detectors_ = t; }
    ns::Range selectedRange() const { return selected_; }
    void setSelectedRange(ns::Range r);
    bool isEditing() const { return editing_; }
    // Where the caret shows while editing with nothing selected (content coordinates).
    Rect caretRect() const;

    TextViewDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<TextViewDelegate>& d);

    void setInputAccessoryView(const ns::Ref<View>& v) { accessoryView_ = v; }
    ns::Ref<View> inputAccessoryView() const override { return accessoryView_; }
    void setInputView(const ns::Ref<View>& v) { inputView_ = v; }
    ns::Ref<View> inputView() const override { return inputView_; }

    // The keyboard's keys: text replaces the selection, character by character.
    void insertText(const std::string& text);
    void deleteBackward();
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
    bool editable_ = true, selectable_ = true, editing_ = false;
    unsigned detectors_ = DataDetectorTypeNone;
    ns::Range selected_;
    ns::Weak<TextViewDelegate> delegate_;
    ns::Ref<View> accessoryView_, inputView_;
};

} // namespace ui
