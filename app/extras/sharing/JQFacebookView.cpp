#include "extras/sharing/JQFacebookView.h"

#include "core/categories/UIImage+Resize.h"
#include "extras/sharing/JQFacebook.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "uikit/Application.h"
#include "uikit/BezierPath.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/Screen.h"

namespace {

ui::Float screenScale() {
    auto s = ui::Screen::mainScreen();
    return s && s->scale() > 0 ? s->scale() : 1;
}

bool isIOS7() { return ui::Device::currentDevice()->systemVersionNumber() >= 7.0; }
bool isPad() { return ui::Device::currentDevice()->isPad(); }

// The ruled lines' spacing: the message has no fixed line height here.
constexpr ui::Float kLineHeight = 23;
constexpr ui::Float kPadWidth = 540;

std::string text(const char* english) { return ns::localized(english, "Trovane"); }

} // namespace

// --- images ---

ns::Ref<ui::Image> JQFacebookView::cutImageWithRect(const ui::Rect& rect, const ns::Ref<ui::Image>& image) {
    if (!image || rect.size.width <= 0 || rect.size.height <= 0) return nullptr;
    ui::beginImageContext(rect.size, false, screenScale());
    image->drawInRect(ui::Rect(-rect.origin.x, -rect.origin.y, image->size().width, image->size().height));
    auto out = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return out;
}

ns::Ref<ui::Image> JQFacebookView::tiledImageWithSize(ui::Size size, const ns::Ref<ui::Image>& image) {
    if (!image || size.width <= 0 || size.height <= 0) return nullptr;
    ui::beginImageContext(size, false, screenScale());
    image->drawAsPatternInRect(ui::Rect(0, 0, size.width, size.height));
    auto out = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return out;
}

ns::Ref<ui::Image> JQFacebookView::imageWithView(const ns::Ref<ui::View>& view) {
    return view ? view->snapshot(1) : nullptr;
}

ns::Ref<ui::Image> JQFacebookView::roundedImage(const ns::Ref<ui::Image>& image) {
    if (!image) return nullptr;
    ui::Size size = image->size();
    ui::beginImageContext(size, false, image->scale());
    ui::BezierPath::bezierPathWithRoundedRect(ui::Rect(0, 0, size.width, size.height), 20)->addClip();
    image->drawInRect(ui::Rect(0, 0, size.width, size.height));
    auto out = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return out;
}

ns::Ref<ui::Image> JQFacebookView::attachmentFor(const ns::Ref<ui::Image>& cover) {
    if (cover) {
        ui::Size s = cover->size();
        if (s.width <= kCoverSide && s.height <= kCoverSide) return cover;
        return UIImageResize::scaledImageToSize(*cover, {kCoverSide, kCoverSide}, UIImageResize::AspectFit,
                                                ui::InterpolationQuality::High, screenScale());
    }
    std::string path = ns::Bundle::mainBundle()->pathForResource("iTunesArtwork", "png");
    auto artwork = path.empty() ? nullptr : ui::Image::imageWithContentsOfFile(path);
    if (!artwork) return nullptr;
    ui::beginImageContext({kCoverSide, kCoverSide}, false, screenScale());
    artwork->drawInRect(ui::Rect(0, 0, kCoverSide, kCoverSide));
    auto drawn = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return roundedImage(drawn);
}

// --- the composer ---

ns::Ref<JQFacebookView> JQFacebookView::showWithMessage(const std::string& message, const ns::Ref<ui::Image>& cover,
                                                        const Text& picture, const Text& link, const Text& name,
                                                        const Text& caption, const Text& description,
                                                        const ns::Ref<ui::View>& view) {
    if (!view) return nullptr;
    ui::Rect frame = view->bounds();
    if (!isIOS7()) {
        frame.origin.y += 20;
        frame.size.height -= 20;
    }
    auto composer = initWithFrame(frame, message, cover);
    composer->setPicture(picture);
    composer->setLink(link);
    composer->setName(name);
    composer->setCaption(caption);
    composer->setFeedDescription(description);
    composer->showInView(view);
    return composer;
}

ns::Ref<JQFacebookView> JQFacebookView::initWithFrame(const ui::Rect& frame, const std::string& message,
                                                      const ns::Ref<ui::Image>& cover) {
    auto view = ns::make<JQFacebookView>(frame);
    view->build(message, cover);
    return view;
}

JQFacebookView::~JQFacebookView() {
    if (observing_) ns::NotificationCenter::defaultCenter().removeObserver(orientationToken_);
}

ns::Ref<ui::Button> JQFacebookView::barButton(const std::string& title, const char* image, ui::Rect frame,
                                              unsigned margin) {
    auto b = ns::make<ui::Button>(frame);
    b->setAutoresizingMask(margin);
    b->setTitle(title);
    b->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(12));
    b->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    b->titleLabel()->setShadowColor(ui::Color::colorWithWhite(0.3, 1));
    b->titleLabel()->setShadowOffset({0, -1});
    b->setBackgroundImage(ui::Image::imageNamed(image));
    return b;
}

void JQFacebookView::build(const std::string& message, const ns::Ref<ui::Image>& cover) {
    const bool pad = isPad();
    const ui::Float W = bounds().size.width;
    const unsigned flexible = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    setAutoresizingMask(flexible);
    setBackgroundColor(ui::Color::clearColor());

    backgroundImage_ = ns::make<ui::ImageView>(bounds());
    backgroundImage_->setImage(ui::Image::imageNamed(pad ? "facebookView/background_ipad" : "facebookView/background"));
    backgroundImage_->setAutoresizingMask(flexible);
    addSubview(backgroundImage_);

    animationView_ = ns::make<ui::View>(bounds());
    animationView_->setBackgroundColor(ui::Color::clearColor());
    animationView_->setAutoresizingMask(flexible);
    addSubview(animationView_);

    const ui::Float sheetWidth = pad ? kPadWidth : W - 8;
    const ui::Rect sheet(4, 15, sheetWidth, 200);
    shadowView_ = ns::make<ui::View>(sheet);
    if (!pad) shadowView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    shadowView_->setBackgroundColor(ui::Color::blackColor());
    auto* sl = shadowView_->layer();
    sl->setCornerRadius(10);
    sl->setShadowOffset({0, 3});
    sl->setShadowOpacity(1);
    sl->setShadowRadius(6);
    sl->setShouldRasterize(true);
    auto border = ns::make<ui::View>(ui::Rect(-1, -1, sheet.size.width + 2, sheet.size.height + 2));
    border->setAutoresizingMask(flexible);
    border->setBackgroundColor(ui::Color::clearColor());
    border->layer()->setBorderWidth(1);
    border->layer()->setBorderColor(ui::Color::colorWithWhite(0, 0.5));
    border->layer()->setCornerRadius(12);
    shadowView_->addSubview(border);
    animationView_->addSubview(shadowView_);

    mainView_ = ns::make<ui::View>(sheet);
    if (!pad) mainView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    mainView_->setBackgroundColor(ui::Color::clearColor());
    mainView_->layer()->setCornerRadius(10);
    mainView_->setClipsToBounds(true);
    animationView_->addSubview(mainView_);

    const ui::Float barHeight = 45;
    barView_ = ns::make<ui::View>(ui::Rect(0, 0, sheetWidth, barHeight));
    barView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    if (auto pattern = ui::Image::imageNamed("facebookView/bar"))
        barView_->setBackgroundColor(ui::Color::colorWithPatternImage(pattern));
    mainView_->addSubview(barView_);
    hotspotView_ = ns::make<ui::ImageView>(barView_->bounds());
    hotspotView_->setAutoresizingMask(flexible);
    if (auto blik = ui::Image::imageNamed("facebookView/blik")) hotspotView_->setImage(blik->stretchableImageWithLeftCapWidth(20, 0));
    barView_->addSubview(hotspotView_);
    titleLabel_ = ns::make<ui::Label>(barView_->bounds());
    titleLabel_->setAutoresizingMask(flexible);
    titleLabel_->setText("Facebook");
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setTextColor(ui::Color::whiteColor());
    titleLabel_->setBackgroundColor(ui::Color::clearColor());
    titleLabel_->setFont(ui::Font::boldSystemFontOfSize(20));
    titleLabel_->setShadowColor(ui::Color::colorWithWhite(0.3, 1));
    barView_->addSubview(titleLabel_);
    ns::Weak<JQFacebookView> weak = self<JQFacebookView>();
    cancelButton_ = barButton(text("Cancel"), "facebookView/cancelButton", ui::Rect(7, 7, 77, 30),
                              ui::ViewAutoresizingFlexibleRightMargin);
    cancelButton_->addTarget(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->cancelButtonAction();
    }, ui::ControlEventTouchUpInside);
    barView_->addSubview(cancelButton_);
    sendButton_ = barButton(text("Post"), "facebookView/doneButton",
                            ui::Rect(pad ? 456 : sheetWidth - 84, 7, 77, 30), ui::ViewAutoresizingFlexibleLeftMargin);
    sendButton_->addTarget(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->sendButtonAction();
    }, ui::ControlEventTouchUpInside);
    barView_->addSubview(sendButton_);

    const ui::Float below = sheet.size.height - barHeight;
    clipMessageBackgroundView_ = ns::make<ui::ImageView>(ui::Rect(0, barHeight, sheetWidth, below));
    clipMessageBackgroundView_->setAutoresizingMask(flexible);
    if (auto back = ui::Image::imageNamed("facebookView/back"))
        clipMessageBackgroundView_->setImage(back->resizableImageWithCapInsets({20, 20, 20, 20}));
    mainView_->addSubview(clipMessageBackgroundView_);

    clipMessageView_ = ns::make<ui::View>(ui::Rect(0, barHeight + 2, sheetWidth, below - 10));
    clipMessageView_->setAutoresizingMask(flexible);
    clipMessageView_->setClipsToBounds(true);
    clipMessageView_->setBackgroundColor(ui::Color::clearColor());
    mainView_->addSubview(clipMessageView_);
    auto line = ui::Image::imageNamed("facebookView/line");
    // Without a fixed line height the pattern starts 7 points lower.
    if (line) line = cutImageWithRect(ui::Rect(0, 7, line->size().width, line->size().height), line);
    backgroundTextView_ = ns::make<ui::ImageView>(ui::Rect(0, 0, sheetWidth, sheet.size.height + 60));
    backgroundTextView_->setImage(tiledImageWithSize({sheetWidth, sheet.size.height + 60}, line));
    clipMessageView_->addSubview(backgroundTextView_);
    const ui::Float messageWidth = pad ? 435 : sheetWidth - kCoverSide - 5 - 8;
    textView_ = ns::make<ui::TextView>(ui::Rect(0, 0, messageWidth, clipMessageView_->bounds().size.height));
    textView_->setBackgroundColor(ui::Color::clearColor());
    textView_->setAutoresizingMask(flexible);
    textView_->setClipsToBounds(false);
    textView_->setDelegate(ns::Weak<ui::TextViewDelegate>(self<JQFacebookView>()));
    textView_->setScrollIndicatorInsets({0, 0, 0, -(kCoverSide + 5 + 8)});
    textView_->setFont(ui::Font::systemFontOfSize(18));
    textView_->setContentInset({-10, 0, 0, 0});
    textView_->setText(message);
    clipMessageView_->addSubview(textView_);

    attachmentImage_ = ns::make<ui::ImageView>(ui::Rect(pad ? 435 : sheetWidth - 105, barHeight + 5, kCoverSide, kCoverSide));
    attachmentImage_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    attachmentImage_->setContentMode(ui::ViewContentMode::Center);
    auto* al = attachmentImage_->layer();
    al->setShadowOffset({1, 2});
    al->setShadowOpacity(0.5);
    al->setShadowRadius(1);
    al->setShouldRasterize(true);
    if (auto picture = attachmentFor(cover)) {
        attachmentImage_->setImage(picture);
        ui::Size s = picture->size();
        attachmentImage_->setFrame(ui::Rect(attachmentImage_->frame().origin.x, attachmentImage_->frame().origin.y,
                                            std::min(s.width, kCoverSide), std::min(s.height, kCoverSide)));
    }
    mainView_->addSubview(attachmentImage_);

    clipImage_ = ns::make<ui::ImageView>(ui::Rect(sheetWidth - 70, sheet.origin.y + barHeight + 15, 81, 36));
    clipImage_->setImage(ui::Image::imageNamed("facebookView/clip"));
    if (!pad) clipImage_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    animationView_->addSubview(clipImage_);

    resizeForOrientation(ui::Application::sharedApplication()->statusBarOrientation());
    orientationToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationWillChangeStatusBarOrientationNotification, ns::Value(), [weak](const ns::Notification& n) {
            if (auto s = weak.lock()) s->willChangeStatusBarOrientation(n);
        });
    observing_ = true;
}

void JQFacebookView::resizeForOrientation(ui::InterfaceOrientation orientation) {
    auto move = [](const ns::Ref<ui::View>& v, ui::Float x, ui::Float y, ui::Float w, ui::Float h) {
        v->setFrame(ui::Rect(x, y, w, h));
    };
    if (isPad()) {
        ui::Point at = ui::isPortrait(orientation) ? ui::Point{114, 276} : ui::Point{242, 108};
        ui::Point clip = ui::isPortrait(orientation) ? ui::Point{580, 336} : ui::Point{708, 168};
        for (auto* v : {&mainView_, &shadowView_}) {
            ui::Rect f = (*v)->frame();
            move(*v, at.x, at.y, f.size.width, f.size.height);
        }
        ui::Rect c = clipImage_->frame();
        move(clipImage_, clip.x, clip.y, c.size.width, c.size.height);
        return;
    }
    const bool portrait = ui::isPortrait(orientation);
    const ui::Float sheetY = portrait ? 15 : 0, sheetH = portrait ? 200 : 140;
    const ui::Float bar = portrait ? 45 : 32;
    for (auto* v : {&mainView_, &shadowView_}) {
        ui::Rect f = (*v)->frame();
        move(*v, f.origin.x, sheetY, f.size.width, sheetH);
    }
    ui::Rect b = barView_->frame();
    move(barView_, b.origin.x, 0, b.size.width, bar);
    titleLabel_->setFont(ui::Font::boldSystemFontOfSize(portrait ? 20 : 16));
    ui::Float bw = barView_->frame().size.width;
    ui::Rect cb = cancelButton_->frame();
    if (portrait) {
        move(cancelButton_, cb.origin.x, 7, 77, 30);
        move(sendButton_, bw - 84, 7, 77, 30);
    } else {
        move(cancelButton_, cb.origin.x, 4, 59, 23);
        move(sendButton_, bw - 66, 4, 59, 23);
    }
    for (auto* button : {&cancelButton_, &sendButton_})
        (*button)->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(portrait ? 12 : 10));
    ui::Rect paper = clipMessageBackgroundView_->frame();
    move(clipMessageBackgroundView_, paper.origin.x, portrait ? 45 : 32, paper.size.width, portrait ? 155 : 108);
    ui::Rect area = clipMessageView_->frame();
    move(clipMessageView_, area.origin.x, portrait ? 47 : 34, area.size.width, portrait ? 145 : 98);
    ui::Rect cover = attachmentImage_->frame();
    move(attachmentImage_, cover.origin.x, portrait ? 50 : 37, cover.size.width, cover.size.height);
    ui::Rect clip = clipImage_->frame();
    move(clipImage_, clip.origin.x, sheetY + (portrait ? 60 : 47), clip.size.width, clip.size.height);
}

void JQFacebookView::willChangeStatusBarOrientation(const ns::Notification& n) {
    auto o = ui::InterfaceOrientation(n.userInfo[ui::ApplicationStatusBarOrientationUserInfoKey].asInt(
        std::int64_t(ui::Application::sharedApplication()->statusBarOrientation())));
    resizeForOrientation(o);
    if (auto s = superview()) s->bringSubviewToFront(self<JQFacebookView>());
}

void JQFacebookView::showInView(const ns::Ref<ui::View>& view) {
    view->addSubview(self<JQFacebookView>());
    backgroundImage_->setAlpha(0);
    ui::Rect f = animationView_->frame();
    f.origin.y = f.size.height;
    animationView_->setFrame(f);
    ns::Weak<JQFacebookView> weak = self<JQFacebookView>();
    ui::View::animateWithDuration(0.5, [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->backgroundImage_->setAlpha(1);
        ui::Rect r = s->animationView_->frame();
        r.origin.y = isIOS7() ? 15 : 0;
        s->animationView_->setFrame(r);
    });
    ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weak] {
        if (auto s = weak.lock(); s && s->superview()) s->textView_->becomeFirstResponder();
    });
}

void JQFacebookView::hide() {
    textView_->resignFirstResponder();
    ns::Ref<JQFacebookView> keep = self<JQFacebookView>();
    ui::View::animateWithDuration(
        0.5,
        [keep] {
            keep->backgroundImage_->setAlpha(0);
            ui::Rect r = keep->animationView_->frame();
            r.origin.y = r.size.height;
            keep->animationView_->setFrame(r);
        },
        [keep](bool) { keep->removeFromSuperview(); });
}

void JQFacebookView::cancelButtonAction() { hide(); }

void JQFacebookView::sendButtonAction() {
    JQFacebook::postWithMessage(textView_->text(), picture_, link_, name_, caption_, description_);
    hide();
}

void JQFacebookView::scrollViewDidScroll(ui::ScrollView& scrollView) {
    ui::Float o = scrollView.contentOffset().y;
    long n = long(o);
    long L = long(kLineHeight);
    ui::Rect f = backgroundTextView_->frame();
    f.origin.y = ui::Float(n - n % L) - o - kLineHeight + 8;
    backgroundTextView_->setFrame(f);
}

bool JQFacebookView::shouldChangeTextInRange(ui::TextView&, ns::Range range, const std::string& text) {
    return !(text.empty() && range.location == 0 && range.length == 0);
}
