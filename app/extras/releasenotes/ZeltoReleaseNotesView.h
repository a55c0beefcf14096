#pragma once
// The what's-new card: a dark, blurred popup over the current screen with a
// title, the notes and a close button. Closing it records the version so the
// notes of this short version do not come again.
#include <functional>
#include <optional>
#include <string>

#include "extras/releasenotes/ZeltoReleaseNotesUnselectableTextView.h"
#include "foundation/Error.h"
#include "foundation/Notification.h"
#include "uikit/Button.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/View.h"

class ZeltoReleaseNotesView : public ui::View {
public:
    // User defaults.
    static constexpr const char* kShownVersionsKey = "releasenotes.shown";
    static constexpr const char* kVersionKey = "kZeltoReleaseNotesViewControllerVersionKey";

    static constexpr ui::Float kPopupWidth = 280;
    static constexpr ui::Float kTextWidth = 268;
    static constexpr ui::Float kRowHeight = 44;
    static constexpr ui::Float kMinVerticalInset = 60;

    using Completion = std::function<void(const ns::Ref<ZeltoReleaseNotesView>& view,
                                          const std::optional<std::string>& releaseNotesText,
                                          const std::optional<ns::Error>& error)>;

    ZeltoReleaseNotesView(const std::string& title, const std::string& text, const std::string& closeButtonTitle);
    ~ZeltoReleaseNotesView() override;

    static ns::Ref<ZeltoReleaseNotesView> weakSelf();
    static ns::Ref<ZeltoReleaseNotesView> viewWithReleaseNotesTitle(const std::string& title, const std::string& text,
                                                                    const std::string& closeButtonTitle);
    // Looks the notes up on the store; completion on the main thread.
    static void setupViewWithAppIdentifier(const std::string& appIdentifier, const std::string& title,
                                           const std::string& closeButtonTitle, Completion completion);
    static void resetAppVersion();
    static bool isAppVersionUpdated();
    static void storeCurrentAppVersionString();
    // Versions as decimal numbers ("1.10" < "1.9"); nullopt when not a number.
    static std::optional<double> decimalVersion(const std::string& version);
    // Stops a lookup still running (tests and shutdown).
    static void cancelLookups();

    void setupSubviews();
    void updateSubviewsLayoutInContainerView(ui::View* container);
    void prepareToShowInView(const ns::Ref<ui::View>& container);
    void applyRotation(ui::View* container);
    void applyBlurredImageBackgroundFromView(const ns::Ref<ui::View>& container);
    ns::Ref<ui::View> separatorInView(const ns::Ref<ui::View>& view, const ns::Ref<ui::View>& belowView);
    ui::Float expectedReleaseNotesTextHeightWithWidth(ui::Float width) const;
    void closeButtonTouchedUp();
    void closeButtonTouchedDown();
    void closeButtonDragExit();
    void closeButtonDragEnter();
    void dismiss();
    void showInView(const ns::Ref<ui::View>& container);

    // Appearance.
    ui::Float overlayAlpha = 0.5;
    ui::Float textViewAlpha = 0.8;
    ns::Ref<ui::Color> textViewBackgroundColor = ui::Color::blackColor();
    ns::Ref<ui::Color> darkSeparatorColor = ui::Color::colorWithRed(16 / 255.0, 16 / 255.0, 16 / 255.0, 1);
    ns::Ref<ui::Color> lightSeparatorColor = ui::Color::colorWithRed(58 / 255.0, 58 / 255.0, 65 / 255.0, 1);
    ns::Ref<ui::Color> viewShadowColor = ui::Color::blackColor();
    ui::Float viewShadowRadius = 3;
    float viewShadowOpacity = 1;
    ns::Ref<ui::Font> titleFont = ui::Font::systemFontOfSize(16);
    ns::Ref<ui::Color> titleColor = ui::Color::whiteColor();
    ns::Ref<ui::Color> titleShadowColor = ui::Color::blackColor();
    ns::Ref<ui::Font> releaseNotesFont = ui::Font::systemFontOfSize(14);
    ns::Ref<ui::Color> releaseNotesColor = ui::Color::whiteColor();
    ns::Ref<ui::Color> releaseNotesShadowColor = ui::Color::blackColor();
    ns::Ref<ui::Font> closeButtonFont = ui::Font::systemFontOfSize(16);
    ns::Ref<ui::Color> closeButtonColor = ui::Color::whiteColor();
    ns::Ref<ui::Color> closeButtonShadowColor = ui::Color::blackColor();
    ui::Size viewShadowOffset{0, 3};
    ui::Size titleShadowOffset{0, -1};
    ui::Size releaseNotesShadowOffset{0, -1};
    ui::Size closeButtonShadowOffset{0, -1};

    const std::string& releaseNotesTitle() const { return releaseNotesTitle_; }
    const std::string& releaseNotesText() const { return releaseNotesText_; }
    const std::string& closeButtonTitle() const { return closeButtonTitle_; }
    const ns::Ref<ui::View>& popupView() const { return popupView_; }
    const ns::Ref<ui::ImageView>& backgroundBlurredImageView() const { return backgroundBlurredImageView_; }
    const ns::Ref<ui::View>& backgroundOverlayView() const { return backgroundOverlayView_; }
    const ns::Ref<ui::View>& textContainerView() const { return textContainerView_; }
    const ns::Ref<ui::Label>& titleLabel() const { return titleLabel_; }
    const ns::Ref<ZeltoReleaseNotesUnselectableTextView>& textView() const { return textView_; }
    const ns::Ref<ui::Button>& closeButton() const { return closeButton_; }

private:
    void build();
    void orientationChanged();

    std::string releaseNotesTitle_, releaseNotesText_, closeButtonTitle_;
    ns::Ref<ui::View> popupView_;
    ns::Ref<ui::ImageView> backgroundBlurredImageView_;
    ns::Ref<ui::View> backgroundOverlayView_;
    ns::Ref<ui::View> textContainerView_;
    ns::Ref<ui::Label> titleLabel_;
    ns::Ref<ZeltoReleaseNotesUnselectableTextView> textView_;
    ns::Ref<ui::Button> closeButton_;
    ns::Ref<ui::View> titleSeparator_, textSeparator_;
    ns::NotificationCenter::Token orientationToken_;
    bool built_ = false;
    bool dismissing_ = false;
};
