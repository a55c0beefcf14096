#pragma once
// A search field with an optional prompt, cancel and bookmark buttons and a scope
// bar; the delegate hears editing, each text change, the search key and the buttons.
//
// Delegate methods whose selector starts with "searchBar:" are named after the
// next segment: searchBar:textDidChange: is textDidChange(bar, text).
#include <string>
#include <vector>

#include "uikit/Button.h"
#include "uikit/SegmentedControl.h"
#include "uikit/TextField.h"
#include "uikit/View.h"

namespace ui {

class SearchBar;
enum class BarStyle;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual bool searchBarShouldEndEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    virtual void textDidChange(SearchBar&, const std::string&) {}
    virtual bool shouldChangeTextInRange(SearchBar&, ns::Range, const std::string&) { return true; }
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarBookmarkButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
    virtual void searchBarResultsListButtonClicked(SearchBar&) {}
    virtual void selectedScopeButtonIndexDidChange(SearchBar&, int) {}
};

class SearchBar : public View, public TextFieldDelegate {
public:
    explicit SearchBar(const Rect& frame = Rect(0, 0, 320, 44));
    ~SearchBar() override;

    const std::string& text() const;
    void setText(std::string t);
    const std::string& placeholder() const;
    void setPlaceholder(std::string p);
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string p) {
        prompt_ = std::move(p);
        setNeedsLayout();
    }
    SearchBarDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<SearchBarDelegate>& d) { delegate_ = d; }

    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool on, bool animated = false);
    bool showsBookmarkButton() const { return showsBookmark_; }
    void setShowsBookmarkButton(bool on) {
        showsBookmark_ = on;
        setNeedsLayout();
    }
    bool showsScopeBar() const { return showsScope_; }
    void setShowsScopeBar(bool on);
    const std::vector<std::string>& scopeButtonTitles() const { return scopeTitles_; }
    void setScopeButtonTitles(std::vector<std::string> t);
    int selectedScopeButtonIndex() const;
    void setSelectedScopeButtonIndex(int i);
    BarStyle barStyle() const;
    void setBarStyle(BarStyle s);
    const ns::Ref<Color>& tintColor() const { return tint_; }
    void setTintColor(const ns::Ref<Color>& c) { tint_ = c; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on) { translucent_ = on; }
    void setBackgroundImage(const ns::Ref<Image>& i) { background_ = i; }
    // The content inset of the field inside the bar (a private setter others use by name).
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets i) {
        contentInset_ = i;
        setNeedsLayout();
    }

    void setKeyboardType(KeyboardType k) { field_->setKeyboardType(k); }
    void setAutocapitalizationType(TextAutocapitalizationType t) { field_->setAutocapitalizationType(t); }
    void setAutocorrectionType(TextAutocorrectionType t) { field_->setAutocorrectionType(t); }
    TextInputTraits& traits() { return field_->traits(); }

    const ns::Ref<TextField>& searchField() const { return field_; }
    const ns::Ref<Button>& cancelButton() const { return cancel_; }
    const ns::Ref<SegmentedControl>& scopeBar() const { return scope_; }

    bool canBecomeFirstResponder() const override { return field_->canBecomeFirstResponder(); }
    bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
    bool resignFirstResponder() override { return field_->resignFirstResponder(); }
    bool isFirstResponder() const { return field_->isFirstResponder(); }

    // The field's delegate calls, turned into the search bar's.
    bool textFieldShouldBeginEditing(TextField&) override;
    void textFieldDidBeginEditing(TextField&) override;
    bool textFieldShouldEndEditing(TextField&) override;
    void textFieldDidEndEditing(TextField&) override;
    bool shouldChangeCharactersInRange(TextField&, ns::Range, const std::string&) override;
    bool textFieldShouldReturn(TextField&) override;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void didMoveToSuperview() override;

    void drawRect(const Rect& rect) override;

private:
    void wire();
    ns::Ref<TextField> field_;
    ns::Ref<Button> cancel_, bookmark_;
    ns::Ref<SegmentedControl> scope_;
    ns::Ref<Label> promptLabel_;
    std::string prompt_;
    std::vector<std::string> scopeTitles_;
    ns::Weak<SearchBarDelegate> delegate_;
    bool showsCancel_ = false, showsBookmark_ = false, showsScope_ = false, translucent_ = false, wired_ = false;
    int barStyle_ = 0;
    ns::Ref<Color> tint_;
    ns::Ref<Image> background_;
    EdgeInsets contentInset_{8, 8, 8, 8};
};

} // namespace ui
