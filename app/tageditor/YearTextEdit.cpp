/*
 * Answers which edit-menu actions the field allows; cut and copy need non-empty, non-secure text.
 */
#include "tageditor/YearTextEdit.h"

bool YearTextEdit::canPerformAction(const std::string& action) const {
    if (disableActions_) return false;
    if (action == "cut:" || action == "copy:") return !text().empty() && !isSecureTextEntry();
    return action == "paste:" || action == "select:" || action == "selectAll:";
}
