#pragma once
// The full-screen Facebook post composer: a dimmed backdrop and a sheet with a
// title bar, Cancel and Post, the editable message on ruled lines and the cover
// clipped to the sheet. Post hands the message's text and the feed fields given
// at creation to JQFacebook and closes the sheet without waiting. The sheet
// follows the status bar's orientation. Its host view keeps it while shown.
#include <optional>
#include <string>

#include "foundation/Notification.h"
#include "uikit/Button.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/Orientation.h"
#include "uikit/TextView.h"
#include "uikit/View.h"

class JQFacebookView : public ui::View, public ui::TextViewDelegate {
public:
    using Text = std::optional<std::string>;
    static constexpr ui::Float kCoverSide = 96;

    static ns::Ref<JQFacebookView> showWithMessage(const std::string& message, const ns::Ref<ui::Image>& cover,
                                                   const Text& picture, const Text& link, const Text& name,
                                                   const Text& caption, const Text& description,
                                                   const ns::Ref<ui::View>& view);
    static ns::Ref<ui::Image> cutImageWithRect(const ui::Rect& rect, const ns::Ref<ui::Image>& image);
    static ns::Ref<ui::Image> tiledImageWithSize(ui::Size size, const ns::Ref<ui::Image>& image);
    static ns::Ref<ui::Image> imageWithView(const ns::Ref<ui::View>& view);
    static ns::Ref<ui::Image> roundedImage(const ns::Ref<ui::Image>& image);
    // The cover as the sheet shows it: fitted into 96 by 96 points when larger,
    // the application's artwork rounded when there is none.
    static ns::Ref<ui::Image> attachmentFor(const ns::Ref<ui::Image>& cover);

    // The composer with its views, laid out for the status bar's orientation.
    static ns::Ref<JQFacebookView> initWithFrame(const ui::Rect& frame, const std::string& message,
                                                 const ns::Ref<ui::Image>& cover);
    explicit JQFacebookView(const ui::Rect& frame) : ui::View(frame) {}
    ~JQFacebookView() override;

    void resizeForOrientation(ui::InterfaceOrientation orientation);
    void willChangeStatusBarOrientation(const ns::Notification& n);
    void showInView(const ns::Ref<ui::View>& view);
    void hide();
    void cancelButtonAction();
    void sendButtonAction();

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    bool shouldChangeTextInRange(ui::TextView& textView, ns::Range range, const std::string& text) override;

    // --- the feed fields and the parts ---
    const Text& picture() const { return picture_; }
    void setPicture(const Text& v) { picture_ = v; }
    const Text& link() const { return link_; }
    void setLink(const Text& v) { link_ = v; }
    const Text& name() const { return name_; }
    void setName(const Text& v) { name_ = v; }
    const Text& caption() const { return caption_; }
    void setCaption(const Text& v) { caption_ = v; }
    const Text& feedDescription() const { return description_; }
    void setFeedDescription(const Text& v) { description_ = v; }
    const ns::Ref<ui::ImageView>& backgroundImage() const { return backgroundImage_; }
    const ns::Ref<ui::View>& shadowView() const { return shadowView_; }
    const ns::Ref<ui::View>& mainView() const { return mainView_; }
    const ns::Ref<ui::View>& animationView() const { return animationView_; }
    const ns::Ref<ui::View>& barView() const { return barView_; }
    const ns::Ref<ui::Button>& cancelButton() const { return cancelButton_; }
    const ns::Ref<ui::Button>& sendButton() const { return sendButton_; }
    const ns::Ref<ui::Label>& titleLabel() const { return titleLabel_; }
    const ns::Ref<ui::ImageView>& attachmentImage() const { return attachmentImage_; }
    const ns::Ref<ui::ImageView>& clipImage() const { return clipImage_; }
    const ns::Ref<ui::TextView>& textView() const { return textView_; }
    const ns::Ref<ui::View>& clipMessageView() const { return clipMessageView_; }
    const ns::Ref<ui::ImageView>& backgroundTextView() const { return backgroundTextView_; }
    const ns::Ref<ui::ImageView>& clipMessageBackgroundView() const { return clipMessageBackgroundView_; }
    const ns::Ref<ui::ImageView>& hotspotView() const { return hotspotView_; }

private:
    void build(const std::string& message, const ns::Ref<ui::Image>& cover);
    ns::Ref<ui::Button> barButton(const std::string& title, const char* image, ui::Rect frame, unsigned margin);

    Text picture_, link_, name_, caption_, description_;
    ns::Ref<ui::ImageView> backgroundImage_;
    ns::Ref<ui::View> shadowView_, mainView_, animationView_, barView_;
    ns::Ref<ui::Button> cancelButton_, sendButton_;
    ns::Ref<ui::Label> titleLabel_;
    ns::Ref<ui::ImageView> attachmentImage_, clipImage_;
    ns::Ref<ui::TextView> textView_;
    ns::Ref<ui::View> clipMessageView_;
    ns::Ref<ui::ImageView> backgroundTextView_, clipMessageBackgroundView_, hotspotView_;
    ns::NotificationCenter::Token orientationToken_ = 0;
    bool observing_ = false;
};
