/*
 * Declares the two views of the drop-down and the keys of its options. The wrapper owns the table
 * and forwards lists and options to it, while the table points back to the wrapper without owning
 * it. The table is its own data source and delegate, so the rows come straight from its
 * suggestionOptions_. Both are made through initWithTextField, which does the wiring their
 * constructors leave out.
 */
#pragma once
// A suggestion drop-down attached to a text field: while the field is edited
// the suggestions containing the typed text are listed on a balloon above the
// field when there is room, below it otherwise; a tap puts one into the field.
// The wrapper (what callers create and keep) draws the balloon; the table
// inside does the work. Main thread only.
#include <string>
#include <vector>

#include "foundation/KeyValueObserving.h"
#include "foundation/Value.h"
#include "uikit/ImageView.h"
#include "uikit/TableView.h"
#include "uikit/TableViewCell.h"
#include "uikit/TextField.h"

class ZeltoMediaAutocompletionTableView;

// Option keys: matching is case-sensitive only when "ACOCaseSensitive" is YES;
// "ACOUseSourceFont" (a font) replaces the field's font in the rows.
inline constexpr const char* ACOCaseSensitive = "ACOCaseSensitive";
inline constexpr const char* ACOUseSourceFont = "ACOUseSourceFont";

// A row with an image behind the label that stretches with the cell.
class __ZeltoMediaAutocompletionTableViewCell : public ui::TableViewCell {
public:
    __ZeltoMediaAutocompletionTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
};

class __ZeltoMediaAutocompletionTableView : public ui::TableView,
                                            public ui::TableViewDataSource,
                                            public ui::TableViewDelegate {
public:
    // Also the step by which the table's height grows with the matches, so rows and frame agree.
    static constexpr ui::Float kRowHeight = 40;
    static ns::Ref<__ZeltoMediaAutocompletionTableView> initWithTextField(const ns::Ref<ui::TextField>& field,
                                                                         const ns::Ref<ui::View>& view,
                                                                         const ns::Value& options);
    __ZeltoMediaAutocompletionTableView();
    ~__ZeltoMediaAutocompletionTableView() override;

    // To be called after the field has moved inside the holding view; scrolling of an enclosing
    // table triggers it by itself.
    void reposition();
    // Replaces suggestionOptions() when it returns true.
    bool substringIsInDictionary(const std::string& text);
    void textFieldValueChanged();
    void showOptionsView();
    void hideOptionsView();

    void setSuggestionsDictionary(const std::vector<std::string>& s);
    const std::vector<std::string>& suggestionsDictionary() const { return suggestionsDictionary_; }
    const std::vector<std::string>& suggestionOptions() const { return suggestionOptions_; }
    const ns::Ref<ui::TextField>& textField() const { return textField_; }
    const ns::Value& options() const { return options_; }
    // Does not match or redraw by itself; the change shows with the next text change or new list.
    void setOptions(const ns::Value& o) { options_ = o; }
    ZeltoMediaAutocompletionTableView* sub__() const { return sub_; }
    // Not owned; the wrapper clears it in its destructor.
    void setSub__(ZeltoMediaAutocompletionTableView* s) { sub_ = s; }
    bool isUp() const { return up_; }
    const ns::Ref<ui::ImageView>& arrowView() const { return arrowView_; }

    void setFrame(const ui::Rect& frame) override;
    void layoutSubviews() override;
    void didMoveToSuperview() override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;

    int numberOfRowsInSection(ui::TableView&, int) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell&, const ns::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;
    ui::Float heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return kRowHeight; }

private:
    void placeArrow();
    // The list's edges at full height, in the holding view; one of them stays fixed while the
    // height follows the matches.
    ui::Float bottom_ = 0, top_ = 0;
    ns::Ref<ui::ImageView> arrowView_;
    bool up_ = false;
    // Weak, because the holding view owns the table as a subview and a strong reference would make
    // a ring.
    ns::Weak<ui::View> holding_;
    ui::View* observed_ = nullptr;
    // 0 means that no enclosing table is observed.
    ns::KVO::Token observedToken_ = 0;
    ZeltoMediaAutocompletionTableView* sub_ = nullptr;
    // The full list and the part of it that matched last, which is what the rows show.
    std::vector<std::string> suggestionsDictionary_, suggestionOptions_;
    ns::Ref<ui::TextField> textField_;
    // The field's font at creation time, used when the options name none; later font changes on
    // the field do not reach it.
    ns::Ref<ui::Font> cellLabelFont_;
    ns::Value options_;
};

class ZeltoMediaAutocompletionTableView : public ui::View {
public:
    static ns::Ref<ZeltoMediaAutocompletionTableView> initWithTextField(const ns::Ref<ui::TextField>& field,
                                                                       const ns::Ref<ui::View>& view,
                                                                       const ns::Value& options);
    ~ZeltoMediaAutocompletionTableView() override;

    // This and the next accessors go straight through internal_, so the object has to come from
    // initWithTextField.
    void setSuggestionsDictionary(const std::vector<std::string>& s) { internal_->setSuggestionsDictionary(s); }
    const std::vector<std::string>& suggestionsDictionary() const { return internal_->suggestionsDictionary(); }
    void setOptions(const ns::Value& o) { internal_->setOptions(o); }
    const ns::Value& options() const { return internal_->options(); }
    const ns::Ref<__ZeltoMediaAutocompletionTableView>& internal() const { return internal_; }
    // The table's frame changed.
    void reposition();
    void drawRect(const ui::Rect& rect) override;

private:
    ns::Ref<__ZeltoMediaAutocompletionTableView> internal_;
};
