#pragma once
// The base row of every library list: check marks for multiple selection, an
// image right after the title, an accessory that takes taps from a wider strip,
// two swipe recognizers, and the delete-confirmation notifications the list
// screens turn their right bar button into Cancel with.
#include <functional>
#include <optional>
#include <string>

#include "foundation/IndexPath.h"
#include "uikit/ImageView.h"
#include "uikit/SwipeGestureRecognizer.h"
#include "uikit/TableViewCell.h"

inline constexpr const char* ZeltoMediaCellTableViewCellDidEnterDeleteConfirmationNotification =
    "ZeltoMediaCellTableViewCellDidEnterDeleteConfirmationNotification";
inline constexpr const char* ZeltoMediaTableViewCellDidQuitDeleteConfirmationNotification =
    "ZeltoMediaTableViewCellDidQuitDeleteConfirmationNotification";

class ZeltoMediaTableViewCell : public ui::TableViewCell {
public:
    ZeltoMediaTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~ZeltoMediaTableViewCell() override;

    ns::Ref<ui::View> hitTest(ui::Point point, ui::Event* event) override;
    void didTransitionToState(unsigned state) override;
    void layoutSubviews() override;

    void reloadGestureRecognizers();
    void _swipeDetected();
    virtual void swipeDetected() {}
    bool enableSwipeGestureRecognizers() const { return enableSwipe_; }
    void setEnableSwipeGestureRecognizers(bool on);
    bool hasSwipeGestureRecognizers() const { return swipeRight_ != nullptr; }

    ns::Ref<ui::Image> imageAtTheRightOfText() const;
    void setImageAtTheRightOfText(const ns::Ref<ui::Image>& image);
    const ns::Ref<ui::ImageView>& imageViewAtTheRightOfText() const { return rightImageView_; }

    bool applyIOS7ImageViewFix() const { return applyIOS7ImageViewFix_; }
    void setApplyIOS7ImageViewFix(bool on);
    static bool isIOS8andLater();

    void updateCheckImage();
    bool doNotShowCheck() const { return doNotShowCheck_; }
    void setDoNotShowCheck(bool on);
    bool checkMode() const { return checkMode_; }
    void setCheckMode(bool on);
    bool isChecked() const { return isChecked_; }
    void setIsChecked(bool on);
    const ns::Ref<ui::ImageView>& checkImageView() const { return checkImageView_; }

    const std::function<void()>& swipeAction() const { return swipeAction_; }
    void setSwipeAction(std::function<void()> a) { swipeAction_ = std::move(a); }
    const std::optional<ns::IndexPath>& __indexPath() const { return indexPath_; }
    void set__indexPath(const std::optional<ns::IndexPath>& ip) { indexPath_ = ip; }
    ui::TableViewCellStyle cellStyle() const { return style_; }

    // The accessory reacts to taps at least this wide.
    static constexpr ui::Float kAccessoryTapWidth = 64;

protected:
    ui::View* editControlView() const;

private:
    bool oldState_ = false;
    ns::Ref<ui::SwipeGestureRecognizer> swipeRight_, swipeLeft_;
    ns::Ref<ui::ImageView> rightImageView_;
    ns::Ref<ui::ImageView> checkImageView_;
    ui::TableViewCellStyle style_;
    bool skipLayoutSubviews_ = false;
    bool doNotShowCheck_ = false, enableSwipe_ = false, isChecked_ = false, checkMode_ = false;
    bool applyIOS7ImageViewFix_ = true;
    std::function<void()> swipeAction_;
    std::optional<ns::IndexPath> indexPath_;
};
