#pragma once
// A table of sections and rows, plain or grouped, that asks its data source and
// delegate as the platform does: counts and heights when it reloads, cells only
// for the rows it shows (with reuse), titles or views for headers and footers,
// the section index, editing (delete and insert controls, swipe to delete, moving
// rows) and selection.
//
// Batch updates (inside beginUpdates/endUpdates, or a single insert/delete/move
// call outside them) are checked against the data source's new counts as the
// platform checks them. A wrong count is refused by throwing
// ui::InconsistencyException (the platform raises
// NSInternalInconsistencyException) with the platform's message; the table then
// keeps its old contents.
//
// Protocol methods whose selector starts with "tableView:" are named after the
// next segment: tableView:cellForRowAtIndexPath: is cellForRowAtIndexPath(tv, ip).
// Height methods answer -1 (TableViewAutomaticDimension) for "use the table's".
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/IndexPath.h"
#include "uikit/ScrollView.h"
#include "uikit/TableViewCell.h"

namespace ui {

using ns::IndexPath;

class TableView;
class SwipeGestureRecognizer;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };

inline constexpr Float TableViewAutomaticDimension = -1;
// The index entry that stands for the search field (a magnifying glass).
inline constexpr const char* TableViewIndexSearch = "{search}";

// NSInternalInconsistencyException.
class InconsistencyException : public std::logic_error {
public:
    explicit InconsistencyException(const std::string& reason) : std::logic_error(reason) {}
    static constexpr const char* name = "NSInternalInconsistencyException";
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    virtual ns::Ref<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
    // No title (nullopt) gives no header or footer in a plain table.
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    virtual bool canMoveRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    // The section to scroll to for an index entry (the default: the entry's position).
    virtual int sectionForSectionIndexTitle(TableView&, const std::string&, int index) { return index; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
    virtual void moveRowAtIndexPath(TableView&, const IndexPath&, const IndexPath&) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual Float heightForRowAtIndexPath(TableView&, const IndexPath&) { return TableViewAutomaticDimension; }
    virtual Float heightForHeaderInSection(TableView&, int) { return TableViewAutomaticDimension; }
    virtual Float heightForFooterInSection(TableView&, int) { return TableViewAutomaticDimension; }
    virtual ns::Ref<View> viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual ns::Ref<View> viewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath&) {}
    virtual bool shouldHighlightRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    virtual void didHighlightRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didUnhighlightRowAtIndexPath(TableView&, const IndexPath&) {}
    // The row to select instead (nullopt: none).
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& ip) { return ip; }
    virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView&, const IndexPath& ip) { return ip; }
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, const IndexPath&) {
        return "Delete";
    }
    virtual bool shouldIndentWhileEditingRowAtIndexPath(TableView&, const IndexPath&) { return true; }
    virtual void willBeginEditingRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didEndEditingRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual IndexPath targetIndexPathForMoveFromRowAtIndexPath(TableView&, const IndexPath&,
                                                               const IndexPath& proposed) {
        return proposed;
    }
    virtual int indentationLevelForRowAtIndexPath(TableView&, const IndexPath&) { return 0; }
};

class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return style_; }

    TableViewDataSource* dataSource() const { return dataSource_.lock().get(); }
    const ns::Weak<TableViewDataSource>& dataSourceWeak() const { return dataSource_; }
    void setDataSource(const ns::Weak<TableViewDataSource>& d);
    TableViewDelegate* delegate() const { return tableDelegate_.lock().get(); }
    const ns::Weak<TableViewDelegate>& delegateWeak() const { return tableDelegate_; }
    // Also the scroll view's delegate.
    void setDelegate(const ns::Weak<TableViewDelegate>& d);

    // --- data ---
    virtual void reloadData();
    virtual void reloadSections(const std::vector<int>& sections,
                                TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows,
                                TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    void reloadSectionIndexTitles();
    int numberOfSections();
    int numberOfRowsInSection(int section);
    bool hasLoadedData() const { return loaded_; }

    // --- batch updates ---
    void beginUpdates();
    void endUpdates();
    void insertSections(const std::vector<int>& sections, TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    void deleteSections(const std::vector<int>& sections, TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    void moveSection(int section, int newSection);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& rows,
                                TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows,
                                TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    void moveRowAtIndexPath(const IndexPath& from, const IndexPath& to);

    // --- cells ---
    ns::Ref<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // With a registered factory, never null.
    ns::Ref<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier, const IndexPath& ip);
    void registerCellFactory(const std::string& identifier, std::function<ns::Ref<TableViewCell>()> factory);
    // The visible cell of a row (null when it is not shown).
    ns::Ref<TableViewCell> cellForRowAtIndexPath(const IndexPath& ip);
    std::vector<ns::Ref<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell);
    std::optional<IndexPath> indexPathForRowAtPoint(Point p);
    std::vector<IndexPath> indexPathsForRowsInRect(const Rect& r);
    // The visible header or footer view of a section (made from its title or asked of the delegate).
    ns::Ref<View> headerViewForSection(int section);
    ns::Ref<View> footerViewForSection(int section);

    // --- geometry (content coordinates) ---
    Rect rectForSection(int section);
    Rect rectForHeaderInSection(int section);
    Rect rectForFooterInSection(int section);
    Rect rectForRowAtIndexPath(const IndexPath& ip);
    virtual void scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated);
    virtual void scrollToNearestSelectedRowAtScrollPosition(TableViewScrollPosition position, bool animated);

    // --- selection ---
    void selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& ip, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const { return selected_; }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool allowsMultipleSelection() const { return allowsMultiple_; }
    void setAllowsMultipleSelection(bool on) { allowsMultiple_ = on; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionEditing_; }
    void setAllowsSelectionDuringEditing(bool on) { allowsSelectionEditing_ = on; }
    bool allowsMultipleSelectionDuringEditing() const { return allowsMultipleEditing_; }
    void setAllowsMultipleSelectionDuringEditing(bool on) { allowsMultipleEditing_ = on; }

    // --- editing ---
    bool isEditing() const { return editing_ || swipeRow_.has_value(); }
    virtual void setEditing(bool editing, bool animated = false);
    // The row showing its delete confirmation after a swipe, if any.
    const std::optional<IndexPath>& swipedRow() const { return swipeRow_; }

    // --- appearance ---
    Float rowHeight() const { return rowHeight_; }
    void setRowHeight(Float h) { rowHeight_ = h; }
    Float sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(Float h) { sectionHeaderHeight_ = h; }
    Float sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(Float h) { sectionFooterHeight_ = h; }
    Float estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(Float h) { estimatedRowHeight_ = h; }
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s) { separatorStyle_ = s; }
    const ns::Ref<Color>& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const ns::Ref<Color>& c) { separatorColor_ = c; }
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(EdgeInsets i) { separatorInset_ = i; }
    const ns::Ref<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(const ns::Ref<View>& v);
    const ns::Ref<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(const ns::Ref<View>& v);
    const ns::Ref<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(const ns::Ref<View>& v);
    int sectionIndexMinimumDisplayRowCount() const { return indexMinRows_; }
    void setSectionIndexMinimumDisplayRowCount(int n) { indexMinRows_ = n; }
    const ns::Ref<Color>& sectionIndexColor() const { return sectionIndexColor_; }
    void setSectionIndexColor(const ns::Ref<Color>& c) { sectionIndexColor_ = c; }
    const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
    // The index strip at the right edge (null when the table shows no index).
    const ns::Ref<View>& sectionIndexView() const { return indexView_; }

    // --- what a person does (ui::testing and the cells' touches call these) ---
    // A tap on a row: highlight, willSelect, deselection of the others, didSelect.
    void userTappedRow(const IndexPath& ip);
    // A tap on an index entry: asks the data source for the section and scrolls to it.
    void userTappedSectionIndex(int entry);
    // A horizontal swipe across a row: shows its delete confirmation when the row
    // may be deleted (or ends the confirmation shown). False when nothing happened.
    bool userSwipedRow(const IndexPath& ip);
    // The delete confirmation's button, the minus (shows the confirmation) and plus
    // (commits an insert) controls.
    void userConfirmedDeleteOfRow(const IndexPath& ip);
    void userTappedEditingControl(const IndexPath& ip);
    void userTappedAccessory(const IndexPath& ip);
    // Drags a row by its reorder control (editing only): the delegate may retarget,
    // the data source moves it. False when the row cannot move.
    bool userMovedRow(const IndexPath& from, const IndexPath& to);
    // The row a dragged row lands on at a point (content coordinates): the row
    // there, or the first or last row above or below them all.
    std::optional<IndexPath> indexPathForDropAtPoint(Point p);
    // Recognizes the horizontal strokes across rows (the table's pan waits for it to fail).
    const ns::Ref<SwipeGestureRecognizer>& rowSwipeGestureRecognizer() const { return rowSwipe_; }

    void layoutSubviews() override;
    // The grounds of grouped sections.
    void drawRect(const Rect& rect) override;
    void didMoveToWindow() override;
    Size sizeThatFits(Size size) const override;

protected:
    void contentOffsetChanged() override { setNeedsLayout(); }

private:
    struct Section {
        int rows = 0;
        Float y = 0, headerHeight = 0, footerHeight = 0, height = 0;
        std::vector<Float> rowY, rowHeights;
        std::optional<std::string> headerTitle, footerTitle;
        bool headerFromDelegate = false, footerFromDelegate = false;
    };
    struct Updates {
        std::vector<int> insertSections, deleteSections, reloadSections;
        std::vector<std::pair<int, int>> moveSections;
        std::vector<IndexPath> insertRows, deleteRows, reloadRows;
        std::vector<std::pair<IndexPath, IndexPath>> moveRows;
        bool empty() const {
            return insertSections.empty() && deleteSections.empty() && reloadSections.empty() &&
                   moveSections.empty() && insertRows.empty() && deleteRows.empty() && reloadRows.empty() &&
                   moveRows.empty();
        }
    };

    void ensureLoaded();
    void rebuildGeometry();
    void updateVisibleCells();
    // A cell coming into view also takes the table's selection; one already on
    // screen keeps its own mark (selecting and deselecting rows update it).
    void configureCell(TableViewCell& cell, const IndexPath& ip, bool entering = false);
    void recycle(const ns::Ref<TableViewCell>& cell, const IndexPath& ip);
    void layoutHeaders();
    void layoutIndex();
    ns::Ref<View> makeSectionView(int section, bool header);
    void applyUpdates(Updates u);
    // A single update call outside beginUpdates/endUpdates is its own batch.
    void flushIfOutsideUpdates();
    void validate(const Updates& u, const std::vector<int>& newRows, std::vector<int>& newToOldSection,
                  std::vector<std::vector<int>>& newToOldRow);
    // The pieces of validate: bounds and counts are checked, then each new section
    // and row is mapped to the old one it shows (-1: a new one).
    void checkSections(const Updates& u, int newCount) const;
    std::vector<int> mapSections(const Updates& u, int newCount) const;
    void checkRows(const Updates& u, const std::vector<int>& newRows) const;
    std::vector<std::vector<int>> mapRows(const Updates& u, const std::vector<int>& newRows,
                                          const std::vector<int>& newToOldSection) const;
    void finishSwipe();
    void rowSwiped();
    Float rowInset() const;
    Float indexWidth() const;
    ns::Ref<TableView> selfRef() { return std::static_pointer_cast<TableView>(shared_from_this()); }

    TableViewStyle style_;
    ns::Weak<TableViewDataSource> dataSource_;
    ns::Weak<TableViewDelegate> tableDelegate_;
    bool loaded_ = false;
    std::vector<Section> sections_;
    Float headerViewHeight_ = 0;
    std::map<IndexPath, ns::Ref<TableViewCell>> visible_;
    std::map<std::string, std::vector<ns::Ref<TableViewCell>>> reuse_;
    std::map<std::string, std::function<ns::Ref<TableViewCell>()>> factories_;
    std::map<int, ns::Ref<View>> headers_, footers_;
    std::vector<IndexPath> selected_;
    std::optional<IndexPath> swipeRow_;
    int updateDepth_ = 0;
    Updates pending_;
    bool editing_ = false;
    bool allowsSelection_ = true, allowsMultiple_ = false, allowsSelectionEditing_ = false,
         allowsMultipleEditing_ = false;
    Float rowHeight_ = 44, sectionHeaderHeight_, sectionFooterHeight_, estimatedRowHeight_ = 0;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    ns::Ref<Color> separatorColor_, sectionIndexColor_;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    ns::Ref<View> backgroundView_, tableHeaderView_, tableFooterView_;
    std::vector<std::string> indexTitles_;
    ns::Ref<View> indexView_;
    int indexMinRows_ = 0;
    ns::Ref<SwipeGestureRecognizer> rowSwipe_;
};

} // namespace ui
