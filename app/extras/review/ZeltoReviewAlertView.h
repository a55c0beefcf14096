#pragma once
// The rating prompt's alert with a like row, an optional dislike row and a
// cancel row. It is made with blank buttons and dresses them itself: texts,
// fonts, colours and the like and dislike icons (from system 7.0 on over the
// rows, before that on the buttons, flat with the style flag). The action
// block gets the button's kind once the alert has been dismissed.
#include <functional>
#include <optional>
#include <string>

#include "uikit/AlertView.h"
#include "uikit/Color.h"
#include "uikit/Image.h"

class ZeltoReviewAlertView : public ui::AlertView, public ui::AlertViewDelegate {
public:
    enum Kind { Like = 0, Dislike = 1, Cancel = 2 };
    using ActionBlock = std::function<void(Kind)>;

    // likeText and cancelText must not be empty.
    static ns::Ref<ZeltoReviewAlertView> alertViewWithTitle(const std::string& title, const std::string& message,
                                                            const std::string& likeText,
                                                            const std::optional<std::string>& dislikeText,
                                                            const std::string& cancelText, ActionBlock actionBlock,
                                                            bool useIOS6LikeIOS7Style = false,
                                                            ns::Ref<ui::Color> imagesColor = nullptr);

    ZeltoReviewAlertView(const std::string& title, const std::string& message, int buttons);

    Kind kindForButtonIndex(int index) const;
    void applyIOS6();
    void applyIOS7();
    void layoutSubviews() override;
    void willPresentAlertView(ui::AlertView& alert) override;
    void didDismissWithButtonIndex(ui::AlertView& alert, int index) override;

    const std::string& likeText() const { return likeText_; }
    const std::optional<std::string>& dislikeText() const { return dislikeText_; }
    const std::string& cancelText() const { return cancelText_; }
    bool useIOS6LikeIOS7Style() const { return useIOS6LikeIOS7Style_; }
    // The row covers of the 7.0 form (null before it is applied).
    const ns::Ref<ui::Button>& likeCover() const { return likeCover_; }
    const ns::Ref<ui::Button>& dislikeCover() const { return dislikeCover_; }

    // The icons (47 by 50 pixels), drawn in color.
    static ns::Ref<ui::Image> likeImage(const ns::Ref<ui::Color>& color);
    static ns::Ref<ui::Image> dislikeImage(const ns::Ref<ui::Color>& color);

private:
    ns::Ref<ui::Button> buttonOfKind(Kind kind) const;
    ns::Ref<ui::Button> cover(const ns::Ref<ui::Button>& row, const std::string& text, bool bold,
                              const ns::Ref<ui::Image>& icon);

    ns::Ref<ui::View> sep0_, sep1_, sep2_;
    bool useIOS6LikeIOS7Style_ = false;
    std::string likeText_;
    std::optional<std::string> dislikeText_;
    std::string cancelText_;
    ActionBlock actionBlock_;
    ns::Ref<ui::Color> imagesColor_;
    ns::Ref<ui::Button> likeCover_, dislikeCover_;
    bool applied7_ = false;
};
