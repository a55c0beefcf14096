#pragma once
// A field whose placeholder can be limited to the time of editing: in temporary
// mode the kept placeholder shows only while the field is edited.
#include "foundation/Notification.h"
#include "tageditor/YearTextEdit.h"

class UITextFieldTempPlaceholder : public YearTextEdit {
public:
    explicit UITextFieldTempPlaceholder(const ui::Rect& frame = ui::Rect());
    ~UITextFieldTempPlaceholder() override;

    bool tempPlaceHolderMode() const { return tempPlaceHolderMode_; }
    void setTempPlaceHolderMode(bool on);
    void showPlaceholder();
    void hidePlaceholder();
    // The kept placeholder; displayed at once only outside temporary mode.
    void setPlaceholder(const std::string& p);
    const std::string& placeholder() const { return tPlaceHolder_; }
    // What the field displays now.
    const std::string& displayedPlaceholder() const { return ui::TextField::placeholder(); }

private:
    std::string tPlaceHolder_;
    bool tempPlaceHolderMode_ = false;
    ns::NotificationCenter::Token beginToken_ = 0, endToken_ = 0;
};
