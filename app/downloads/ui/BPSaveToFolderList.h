#pragma once
// The folder list of the save-to choosers: the library's tree flattened
// depth-first, one entry {"path", "name", "level", "selected"} per row, and the
// rows that show it.
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "uikit/TableView.h"

class ZeltoMediaFolder;

namespace BPSaveToFolderList {

// The root ("Files") and every visible folder below it, with the mark on the
// marked path (the root only on an exact match, folders ignoring diacritics).
std::vector<ns::Value> build(const std::string& markedPath);
void makePlainFolder(std::vector<ns::Value>& list, const ns::Ref<ZeltoMediaFolder>& folder, int level,
                     const std::string& markedPath);
ns::Ref<ui::TableViewCell> cell(ui::TableView& table, const ns::Value& entry);
// Index of the first marked row, -1 when none.
int markedRow(const std::vector<ns::Value>& list);
// Moves the mark to row; the row that lost it, or -1.
int moveMark(std::vector<ns::Value>& list, int row);

} // namespace BPSaveToFolderList
