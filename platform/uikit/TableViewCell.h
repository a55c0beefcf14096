#pragma once
// A row of a table: a content view with the labels and image of its style
// (default, value 1, value 2, subtitle), an accessory, the selected and
// highlighted states, and the editing controls (delete or insert control, delete
// confirmation, reorder control).
#include <string>

#include "uikit/Button.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/View.h"

namespace ui {

class TableView;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

enum TableViewCellStateMask : unsigned {
    TableViewCellStateDefaultMask = 0,
    TableViewCellStateShowingEditControlMask = 1 << 0,
    TableViewCellStateShowingDeleteConfirmationMask = 1 << 1,
};

class TableViewCell : public View {
public:
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    explicit TableViewCell(const Rect& frame = Rect(0, 0, 320, 44), std::string reuseIdentifier = "");
    ~TableViewCell() override;

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    virtual void prepareForReuse();

    const ns::Ref<View>& contentView() const { return contentView_; }
    const ns::Ref<Label>& textLabel() const { return textLabel_; }
    // Null for the default style.
    const ns::Ref<Label>& detailTextLabel() const { return detailTextLabel_; }
    // Made on first use; shown when it has an image.
    const ns::Ref<ImageView>& imageView();
    bool hasImageView() const { return imageView_ != nullptr; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType t);
    const ns::Ref<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(const ns::Ref<View>& v);
    TableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(TableViewCellAccessoryType t);
    const ns::Ref<View>& editingAccessoryView() const { return editingAccessoryView_; }
    void setEditingAccessoryView(const ns::Ref<View>& v);
    // The accessory shown now (the editing one while editing), made for the type if no view was set.
    ns::Ref<View> currentAccessoryView() const { return shownAccessory_; }
    TableViewCellAccessoryType currentAccessoryType() const;

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    // Set by the table from its delegate.
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    void setEditingStyle(TableViewCellEditingStyle s);
    bool showingDeleteConfirmation() const { return showingDelete_; }
    void setShowingDeleteConfirmation(bool on, const std::string& buttonTitle = "Delete");
    bool showsReorderControl() const { return showsReorder_; }
    void setShowsReorderControl(bool on) {
        showsReorder_ = on;
        setNeedsLayout();
    }
    bool shouldIndentWhileEditing() const { return indentWhileEditing_; }
    void setShouldIndentWhileEditing(bool on) { indentWhileEditing_ = on; }
    int indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int l) {
        indentationLevel_ = l;
        setNeedsLayout();
    }
    Float indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(Float w) { indentationWidth_ = w; }
    EdgeInsets separatorInset() const { return separatorInset_; }
    // On the flat look the texts start no further left than the inset.
    void setSeparatorInset(EdgeInsets i);

    const ns::Ref<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(const ns::Ref<View>& v);
    const ns::Ref<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(const ns::Ref<View>& v);
    const ns::Ref<View>& multipleSelectionBackgroundView() const { return multipleBackgroundView_; }
    void setMultipleSelectionBackgroundView(const ns::Ref<View>& v) { multipleBackgroundView_ = v; }

    virtual void willTransitionToState(unsigned state) { (void)state; }
    virtual void didTransitionToState(unsigned state) { (void)state; }

    // The controls while editing (null when not shown).
    const ns::Ref<Button>& editingControl() const { return editControl_; }
    const ns::Ref<Button>& deleteConfirmationButton() const { return deleteButton_; }
    const ns::Ref<View>& reorderControl() const { return reorderControl_; }

    // The table showing the cell.
    TableView* tableView() const;
    void setTableView(TableView* t);

    void layoutSubviews() override;
    // The selection ground, the separator below and the editing controls' shapes.
    void drawRect(const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    std::string description() const override;

private:
    void updateAccessory();
    void updateEditingControls();
    unsigned stateMask() const;

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    ns::Ref<View> contentView_;
    ns::Ref<Label> textLabel_, detailTextLabel_;
    ns::Ref<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    TableViewCellAccessoryType editingAccessoryType_ = TableViewCellAccessoryType::None;
    ns::Ref<View> accessoryView_, editingAccessoryView_, shownAccessory_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    bool selected_ = false, highlighted_ = false, editing_ = false, showingDelete_ = false;
    bool showsReorder_ = false, indentWhileEditing_ = true, touchMoved_ = false;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
    int indentationLevel_ = 0;
    Float indentationWidth_ = 10;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    ns::Ref<View> backgroundView_, selectedBackgroundView_, multipleBackgroundView_;
    ns::Ref<Button> editControl_, deleteButton_;
    ns::Ref<View> reorderControl_;
    ns::Weak<View> table_;
    TableView* tableRaw_ = nullptr;
};

} // namespace ui
