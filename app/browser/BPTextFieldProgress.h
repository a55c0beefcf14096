#pragma once
// The older bar's address field: the page's load progress is drawn inside it.
#include "uikit/ImageView.h"
#include "uikit/TextField.h"

class BPTextFieldProgress : public ui::TextField {
public:
    explicit BPTextFieldProgress(const ui::Rect& frame);

    const ns::Ref<ui::ImageView>& progress() const { return progress_; }
    void setProgress(const ns::Ref<ui::ImageView>& p) { progress_ = p; }

    ui::Rect textRectForBounds(const ui::Rect& b) const override;
    ui::Rect editingRectForBounds(const ui::Rect& b) const override;
    ui::Rect rightViewRectForBounds(const ui::Rect& b) const override;

private:
    ns::Ref<ui::ImageView> progress_;
};
