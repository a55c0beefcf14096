#pragma once
// The toolbar's "New folder" button: as wide as its title plus 10, 30 points high
// (24 on an owner toolbar of 32 points or less); it follows its owner's frame.
#include "uikit/Button.h"
#include "uikit/Toolbar.h"

class BPAutoResizeButton : public ui::Button {
public:
    using ui::Button::Button;
    ~BPAutoResizeButton() override;
    ui::Toolbar* owner() const { return owner_.lock().get(); }
    void setOwner(const ns::Ref<ui::Toolbar>& owner);
    ui::Size sizeThatFits(ui::Size size) const override;
    void layoutSubviews() override;

private:
    ns::Weak<ui::Toolbar> owner_;
    std::uint64_t frameObserver_ = 0;
};
