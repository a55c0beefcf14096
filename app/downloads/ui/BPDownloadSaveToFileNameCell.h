#pragma once
// The row with the name field of the "Save to..." dialog and of its new-folder screen.
#include "uikit/TableViewCell.h"
#include "uikit/TextField.h"

class BPDownloadSaveToFileNameCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "filenamecell";
    // The tag the character filter looks for.
    static constexpr int kFieldTag = 1;
    BPDownloadSaveToFileNameCell();
    const ns::Ref<ui::TextField>& textFieldFileName() const { return textFieldFileName_; }
    void layoutSubviews() override;

    // Whether an edit may insert text: none of \ / ? : ; in it.
    static bool acceptsInsertedText(const std::string& text);

private:
    ns::Ref<ui::TextField> textFieldFileName_;
};
