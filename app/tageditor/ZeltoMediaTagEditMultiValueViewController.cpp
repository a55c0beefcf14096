/*
 * Lets the user pick one value for the tag named by key_: typed text in section 0, an existing
 * value in section 1, or blank in section 2. selection_ holds either an index into existingValues_
 * or a constant for custom or blank, and the table and text field callbacks keep it in step with
 * the checkmarks. The map behind values_ stays unchanged until actionDone(), which takes effect
 * once, when the controller leaves its parent or is destroyed, and then informs the delegate.
 */
#include "tageditor/ZeltoMediaTagEditMultiValueViewController.h"

#include <algorithm>

#include "foundation/Assert.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "tageditor/YearTextEdit.h"
#include "tageditor/ZeltoMediaAutocompletionTableView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/TableViewCell.h"

namespace {

// Lets a reused edit cell find its text field again.
constexpr int kCustomFieldTag = 111;

std::string text(const char* key) { return ns::localized(key, "ZeltoMedia"); }

struct Texts {
    const char* title;
    const char* customHeader;
    const char* placeholder;
    const char* foundHeader;
};

// The keys do not match the titles word for word: "singer" shows Artist, while "artist" shows
// Album Artist. An unknown key gives null, and callers then go without a title, placeholder or
// section header. The entries are static, so the returned pointer stays valid.
const Texts* textsFor(const std::string& key) {
    static const Texts singer{"Artist", "Custom artist", "Custom Artist Name", "Artists from tags"};
    static const Texts artist{"Album Artist", "Custom album artist", "Custom Album Artist Name", "Album artists from tags"};
    static const Texts album{"Album", "Custom album", "Custom Album Name", "Albums from tags"};
    static const Texts year{"Year", "Custom year", "Custom Year", "Years from tags"};
    if (key == "singer") return &singer;
    if (key == "artist") return &artist;
    if (key == "album") return &album;
    if (key == "year") return &year;
    return nullptr;
}

} // namespace

ZeltoMediaTagEditMultiValueViewController::ZeltoMediaTagEditMultiValueViewController()
    : ui::TableViewController(ui::TableViewStyle::Grouped) {}

// Covers a controller released without being taken from a parent; if the choice was already
// applied, applied_ turns this call into a no-op.
ZeltoMediaTagEditMultiValueViewController::~ZeltoMediaTagEditMultiValueViewController() { actionDone(); }

ns::Ref<ZeltoMediaAutocompletionTableView> ZeltoMediaTagEditMultiValueViewController::autocompletorForTextField(
    const ns::Ref<ui::TextField>& field, const std::vector<std::string>& suggestions) {
    auto list = ZeltoMediaAutocompletionTableView::initWithTextField(field, view(),
                                                                     ns::Value::dict({{ACOCaseSensitive, false}}));
    list->setSuggestionsDictionary(suggestions);
    return list;
}

// The old list is removed first, or it would stay on screen under the new one. Sorting works on a
// copy, so suggestions_ keeps its own order.
void ZeltoMediaTagEditMultiValueViewController::setupAutocompletion(const ns::Ref<ui::TextField>& field) {
    if (autocompletionTableView_) autocompletionTableView_->removeFromSuperview();
    auto sorted = suggestions_;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return ns::strings::localizedCaseInsensitiveCompare(a, b) < 0;
    });
    autocompletionTableView_ = autocompletorForTextField(field, sorted);
}

void ZeltoMediaTagEditMultiValueViewController::loadView() {
    auto table = ns::make<ui::TableView>(ui::Rect(0, 0, 320, 480), ui::TableViewStyle::Grouped);
    table->setDelegate(weakSelf<ui::TableViewDelegate>());
    table->setDataSource(weakSelf<ui::TableViewDataSource>());
    setTableView(table);
    setView(table);
}

void ZeltoMediaTagEditMultiValueViewController::actionDone() {
    if (applied_) return;
    // Set before any other work, so a call made from the delegate callback or the destructor
    // cannot apply the choice twice.
    applied_ = true;
    // customEdit_ is set only while the field is being edited, so this picks up text that
    // textFieldDidEndEditing() has not stored yet. Such text wins over a ticked row: with row 1
    // ticked and " 1999 " in the field, the result is the custom value "1999".
    if (customEdit_) {
        customValue_ = ns::strings::trimmingWhitespace(customEdit_->text());
        if (!customValue_.empty()) selection_ = ZeltoMediaTagEditMultiValueSelectionCustom;
    }
    if (values_) {
        auto& values = *values_;
        if (selection_ == ZeltoMediaTagEditMultiValueSelectionBlank) {
            // Blanking counts as a change only if the tag held a non-empty string when the view
            // loaded; otherwise the map stays as it was.
            if (originalValue_.isString() && !originalValue_.asString().empty()) {
                values[key_] = std::string();
                somethingWasModified_ = true;
            }
        } else if (selection_ == ZeltoMediaTagEditMultiValueSelectionCustom) {
            // Custom with no text means that nothing was chosen, so the tag keeps its value.
            if (!customValue_.empty()) {
                values[key_] = customValue_;
                somethingWasModified_ = true;
            }
        } else if (selection_ < existingValues_.size()) {
            // Choosing the value the map already holds leaves somethingWasModified_ untouched. A
            // missing key or a value that is not a string is overwritten.
            auto it = values.find(key_);
            const std::string& chosen = existingValues_[selection_];
            if (it == values.end() || !it->second.isString() || it->second.asString() != chosen) {
                values[key_] = chosen;
                somethingWasModified_ = true;
            }
        }
    }
    // The delegate hears about the close even when nothing changed.
    if (auto d = delegate_.lock()) d->multipleValueControllerDidClose(*this);
}

// Disables the bar's right button while the view is visible and the custom choice has no text.
// customValue_ is stored when editing ends, so the button does not follow each keystroke.
void ZeltoMediaTagEditMultiValueViewController::updateDoneButtonState() {
    if (!navigationBar_) return;
    auto top = navigationBar_->topItem();
    auto right = top ? top->rightBarButtonItem() : nullptr;
    if (!right) return;
    bool disable = weAreVisible_ && selection_ == ZeltoMediaTagEditMultiValueSelectionCustom && customValue_.empty();
    right->setEnabled(!disable);
}

void ZeltoMediaTagEditMultiValueViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // Changing this flag does not refresh the button; the next row tap or end of editing does.
    weAreVisible_ = true;
}

void ZeltoMediaTagEditMultiValueViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    weAreVisible_ = false;
}

void ZeltoMediaTagEditMultiValueViewController::didMoveToParentViewController(ui::ViewController* parent) {
    ui::TableViewController::didMoveToParentViewController(parent);
    // Back took the chooser off the stack: the choice applies now.
    if (!parent) actionDone();
}

void ZeltoMediaTagEditMultiValueViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    if (auto nav = navigationControllerRef()) navigationBar_ = nav->navigationBar();
    // The delegate has to be set before the view loads.
    NS_ASSERT(delegate_.lock() != nullptr);
    navigationItem()->setHidesBackButton(false);
    navigationItem()->setBackBarButtonItem(ui::BarButtonItem::withTitle(text("Back")));
    if (auto t = textsFor(key_)) setTitle(text(t->title));
    // Starting on custom shows no tick while the text is empty, and leaving without a choice then
    // writes nothing.
    selection_ = ZeltoMediaTagEditMultiValueSelectionCustom;
    if (values_) {
        auto it = values_->find(key_);
        // Keeps the value from before any choice, for the blank case in actionDone(); a missing
        // key gives a null value.
        originalValue_ = it == values_->end() ? ns::Value() : it->second;
    }
    updateDoneButtonState();
    tableView()->reloadData();
}

void ZeltoMediaTagEditMultiValueViewController::viewDidUnload() {
    // From here updateDoneButtonState() returns early.
    navigationBar_ = nullptr;
    ui::TableViewController::viewDidUnload();
}

int ZeltoMediaTagEditMultiValueViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section == 1) return static_cast<int>(existingValues_.size());
    return 1;
}

std::optional<std::string> ZeltoMediaTagEditMultiValueViewController::titleForHeaderInSection(ui::TableView&,
                                                                                              int section) {
    // Tested before the key lookup, since this header is the same for every key.
    if (section == 2) return text("Set blank");
    auto t = textsFor(key_);
    if (!t) return std::nullopt;
    return text(section == 0 ? t->customHeader : t->foundHeader);
}

ns::Ref<ui::TableViewCell> ZeltoMediaTagEditMultiValueViewController::cellForRowAtIndexPath(ui::TableView& tv,
                                                                                            const ns::IndexPath& ip) {
    auto check = [](ui::TableViewCell& c, bool on) {
        c.setAccessoryType(on ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
    };
    if (ip.section() == 0) {
        // The field is created together with its cell and configured again on each pass, because
        // the text and the key's settings may differ.
        auto cell = tv.dequeueReusableCellWithIdentifier("EditCell");
        ns::Ref<YearTextEdit> field;
        if (!cell) {
            cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "EditCell");
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            auto b = cell->contentView()->bounds();
            // In a content view 300 wide and 44 high the field becomes 260 by 24.
            field = ns::make<YearTextEdit>(ui::Rect(20, 10, b.width() - 40, b.height() - 20));
            field->setReturnKeyType(ui::ReturnKeyType::Done);
            field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
            field->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
            field->setTag(kCustomFieldTag);
            field->setDelegate(weakSelf<ui::TextFieldDelegate>());
            cell->contentView()->addSubview(field);
        } else {
            field = std::dynamic_pointer_cast<YearTextEdit>(cell->contentView()->viewWithTag(kCustomFieldTag));
        }
        if (field) {
            // While the user types, customValue_ is still the older text, and setting it would
            // wipe out the input.
            if (!field->isEditing()) field->setText(customValue_);
            bool year = key_ == "year";
            // The number pad does more than pick a keyboard: shouldChangeCharactersInRange() uses
            // it to recognise the year field and apply the length limit.
            field->setKeyboardType(year ? ui::KeyboardType::NumberPad : ui::KeyboardType::Default);
            field->setDisableActions(year);
            auto t = textsFor(key_);
            field->setPlaceholder(t ? text(t->placeholder) : std::string());
        }
        // Custom is also the state with no choice made, so the tick needs text as well.
        check(*cell, selection_ == ZeltoMediaTagEditMultiValueSelectionCustom &&
                         !ns::strings::trimmingWhitespace(customValue_).empty());
        return cell;
    }
    if (ip.section() == 1) {
        auto cell = tv.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setText(ip.row() < int(existingValues_.size()) ? existingValues_[ip.row()] : "");
        // selection_ is compared as a row number here, so the blank and custom constants must stay
        // outside the range of row indexes.
        check(*cell, selection_ == std::uint32_t(ip.row()));
        return cell;
    }
    auto cell = tv.dequeueReusableCellWithIdentifier("BlankCell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "BlankCell");
    cell->textLabel()->setText(text("Set blank"));
    check(*cell, selection_ == ZeltoMediaTagEditMultiValueSelectionBlank);
    return cell;
}

// Brings the ticks in line with selection_ for the rows on screen; other rows get theirs when
// cellForRowAtIndexPath() builds them.
void ZeltoMediaTagEditMultiValueViewController::reloadVisibleRows() {
    auto tv = tableView();
    std::vector<ns::IndexPath> rows = tv->indexPathsForVisibleRows();
    // The custom field keeps its editing state: its row is left alone.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const ns::IndexPath& ip) { return ip.section() == 0; }),
               rows.end());
    if (!rows.empty()) tv->reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Fade);
    // Updates just the accessory of the custom row, and skips it when the row has no cell at the
    // moment.
    if (auto cell = tv->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0)))
        cell->setAccessoryType(selection_ == ZeltoMediaTagEditMultiValueSelectionCustom &&
                                       !ns::strings::trimmingWhitespace(customValue_).empty()
                                   ? ui::TableViewCellAccessoryType::Checkmark
                                   : ui::TableViewCellAccessoryType::None);
}

void ZeltoMediaTagEditMultiValueViewController::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    if (ip.section() == 0) {
        if (auto cell = tv.cellForRowAtIndexPath(ip))
            if (auto field = cell->contentView()->viewWithTag(kCustomFieldTag)) field->becomeFirstResponder();
        // Tapping the custom row drops an existing or blank choice at once, even before text is
        // typed.
        if (selection_ != ZeltoMediaTagEditMultiValueSelectionCustom) {
            selection_ = ZeltoMediaTagEditMultiValueSelectionCustom;
            reloadVisibleRows();
        }
    } else if (ip.section() == 1) {
        // A second tap on the ticked row takes the choice back. With row 2 selected, tapping row 2
        // returns to custom, while tapping row 3 selects 3. Any stored custom text then counts
        // again and regains its tick.
        selection_ = selection_ == std::uint32_t(ip.row()) ? ZeltoMediaTagEditMultiValueSelectionCustom
                                                           : std::uint32_t(ip.row());
        reloadVisibleRows();
    } else {
        // Toggles in the same way as the existing values.
        selection_ = selection_ == ZeltoMediaTagEditMultiValueSelectionBlank ? ZeltoMediaTagEditMultiValueSelectionCustom
                                                                             : ZeltoMediaTagEditMultiValueSelectionBlank;
        reloadVisibleRows();
    }
    // Clears the tap highlight, leaving the checkmark to show the choice.
    tv.deselectRowAtIndexPath(ip, true);
    updateDoneButtonState();
}

bool ZeltoMediaTagEditMultiValueViewController::shouldChangeCharactersInRange(ui::TextField& field, ns::Range range,
                                                                              const std::string& s) {
    if (field.keyboardType() != ui::KeyboardType::NumberPad) return true;
    // Measures the text as it would be after the edit, so pasting and replacing count correctly:
    // adding "9" to "199" gives 4 and is allowed, adding "5" to "1999" gives 5 and is refused, and
    // swapping one digit of "1999" stays at 4.
    std::string result = ns::strings::replacingCharactersInRange(field.text(), range, s);
    return ns::strings::length(result) <= 4;
}

bool ZeltoMediaTagEditMultiValueViewController::textFieldShouldReturn(ui::TextField& field) {
    // Giving up focus ends the edit, and textFieldDidEndEditing() then stores the text.
    field.resignFirstResponder();
    return true;
}

void ZeltoMediaTagEditMultiValueViewController::textFieldDidBeginEditing(ui::TextField& field) {
    // Marks the edit as in progress, so that actionDone() can read the field directly if the
    // screen closes now.
    customEdit_ = field.self<ui::TextField>();
    if (!suggestions_.empty()) setupAutocompletion(customEdit_);
}

// Stores the trimmed text before the ticks and the button are refreshed, since both depend on it.
// Non-empty text makes custom the choice, even over a row ticked during the edit; text of spaces
// alone becomes empty and leaves selection_ as it was.
void ZeltoMediaTagEditMultiValueViewController::textFieldDidEndEditing(ui::TextField& field) {
    customEdit_ = nullptr;
    customValue_ = ns::strings::trimmingWhitespace(field.text());
    if (!customValue_.empty()) selection_ = ZeltoMediaTagEditMultiValueSelectionCustom;
    if (autocompletionTableView_) autocompletionTableView_->removeFromSuperview();
    autocompletionTableView_ = nullptr;
    reloadVisibleRows();
    updateDoneButtonState();
}
