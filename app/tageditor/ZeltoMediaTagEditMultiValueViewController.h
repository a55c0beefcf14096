/*
 * Declares a table of three fixed sections that settles one tag key for several objects at once.
 * The caller hands in the dictionary, the key, the existing values and the suggestions through
 * setters, and the class answers both the table's callbacks and those of its text field. The
 * choice lives in selection_ and customValue_ until actionDone() applies it. The dictionary is
 * held through a shared pointer, so the delegate call passes only the chooser and no value.
 */
#pragma once
// The chooser for a field whose objects disagree: the values found in their
// tags, a custom value (with suggestions from the library) and Set blank. No
// Done or Cancel: leaving it through Back writes the choice into the editor's
// tag dictionary under the key and tells the delegate.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "tageditor/ZeltoMediaTagEditMultiValueViewControllerDelegate.h"
#include "uikit/NavigationBar.h"
#include "uikit/TableViewController.h"
#include "uikit/TextField.h"

class ZeltoMediaAutocompletionTableView;

// The two markers take the top of the 32-bit range, 4294967295 and 4294967294, which leaves 0 to
// 4294967293 free for other selections.
inline constexpr std::uint32_t ZeltoMediaTagEditMultiValueSelectionCustom = 0xFFFFFFFFu;
inline constexpr std::uint32_t ZeltoMediaTagEditMultiValueSelectionBlank = 0xFFFFFFFEu;

class ZeltoMediaTagEditMultiValueViewController : public ui::TableViewController, public ui::TextFieldDelegate {
public:
    ZeltoMediaTagEditMultiValueViewController();
    ~ZeltoMediaTagEditMultiValueViewController() override;

    // The pointer is null once the weak reference has expired. It carries no ownership, because
    // the strong reference taken by lock() ends with this expression.
    ZeltoMediaTagEditMultiValueViewControllerDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<ZeltoMediaTagEditMultiValueViewControllerDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<ns::Value::Dictionary>& values() const { return values_; }
    // Only the pointer is moved in, so the chooser and the caller work on the same dictionary and
    // not on a copy.
    void setValues(std::shared_ptr<ns::Value::Dictionary> v) { values_ = std::move(v); }
    const std::string& key() const { return key_; }
    void setKey(const std::string& k) { key_ = k; }
    const std::vector<std::string>& existingValues() const { return existingValues_; }
    void setExistingValues(std::vector<std::string> v) { existingValues_ = std::move(v); }
    bool somethingWasModified() const { return somethingWasModified_; }
    const std::vector<std::string>& suggestions() const { return suggestions_; }
    void setSuggestions(std::vector<std::string> s) { suggestions_ = std::move(s); }
    std::uint32_t selection() const { return selection_; }
    const std::string& customValue() const { return customValue_; }
    const ns::Ref<ZeltoMediaAutocompletionTableView>& autocompletionTableView() const { return autocompletionTableView_; }

    ns::Ref<ZeltoMediaAutocompletionTableView> autocompletorForTextField(const ns::Ref<ui::TextField>& field,
                                                                        const std::vector<std::string>& suggestions);
    void setupAutocompletion(const ns::Ref<ui::TextField>& field);
    // Applies the choice once (leaving the navigation stack, or at the latest on destruction).
    void actionDone();
    void updateDoneButtonState();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void didMoveToParentViewController(ui::ViewController* parent) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    // The count is constant, so a section stays in place even when it has no rows to show.
    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;

    bool shouldChangeCharactersInRange(ui::TextField&, ns::Range, const std::string&) override;
    bool textFieldShouldReturn(ui::TextField&) override;
    void textFieldDidBeginEditing(ui::TextField&) override;
    void textFieldDidEndEditing(ui::TextField&) override;

private:
    void reloadVisibleRows();
    // Held weakly, so the chooser doesn't keep its delegate alive.
    ns::Weak<ZeltoMediaTagEditMultiValueViewControllerDelegate> delegate_;
    std::shared_ptr<ns::Value::Dictionary> values_;
    std::string key_;
    std::vector<std::string> existingValues_;
    bool somethingWasModified_ = false;
    std::vector<std::string> suggestions_;
    // Until something else is chosen the selection is the custom one, with customValue_ still
    // empty.
    std::uint32_t selection_ = ZeltoMediaTagEditMultiValueSelectionCustom;
    std::string customValue_;
    ns::Value originalValue_;
    ns::Ref<ui::TextField> customEdit_;
    ns::Ref<ZeltoMediaAutocompletionTableView> autocompletionTableView_;
    ns::Ref<ui::NavigationBar> navigationBar_;
    bool weAreVisible_ = false;
    // Leaving the screen and destruction can both ask for the choice to be applied; this flag can
    // tell the second request from the first.
    bool applied_ = false;
};
