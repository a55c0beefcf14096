#pragma once
// A text field that can refuse every edit-menu action (number fields: no paste).
#include <string>

#include "uikit/TextField.h"

class YearTextEdit : public ui::TextField {
public:
    explicit YearTextEdit(const ui::Rect& frame = ui::Rect()) : ui::TextField(frame) {}
    // The edit menu's actions: "cut:", "copy:", "paste:", "select:", "selectAll:".
    virtual bool canPerformAction(const std::string& action) const;
    bool disableActions() const { return disableActions_; }
    void setDisableActions(bool on) { disableActions_ = on; }

private:
    bool disableActions_ = false;
};
