#include "extras/releasenotes/ZeltoReleaseNotesView.h"

#include <cmath>
#include <cstdlib>

#include "extras/releasenotes/UIImage+ImageEffects.h"
#include "extras/releasenotes/ZeltoReleaseNotesDownloadOperation.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "uikit/Application.h"
#include "uikit/Layer.h"
#include "uikit/Window.h"

namespace {

// The view that exists and the lookup queue, dropped with the other singletons.
struct ViewGlobals : ns::Object {
    ns::Weak<ZeltoReleaseNotesView> current;
    ns::Ref<ns::OperationQueue> queue;
    ns::Ref<ZeltoReleaseNotesDownloadOperation> running;
    ~ViewGlobals() override {
        if (running) running->cancelLookup();
    }
};

ViewGlobals& viewGlobals() { return *ns::Singleton<ViewGlobals>::get(); }

constexpr double kPi = 3.14159265358979323846;

std::string bundleVersion() { return ns::Bundle::mainBundle()->buildVersion(); }
std::string shortVersion() { return ns::Bundle::mainBundle()->shortVersion(); }

} // namespace

ZeltoReleaseNotesView::ZeltoReleaseNotesView(const std::string& title, const std::string& text,
                                             const std::string& closeButtonTitle)
    : releaseNotesTitle_(title), releaseNotesText_(text), closeButtonTitle_(closeButtonTitle) {}

ZeltoReleaseNotesView::~ZeltoReleaseNotesView() {
    if (built_) ns::NotificationCenter::defaultCenter().removeObserver(orientationToken_);
}

ns::Ref<ZeltoReleaseNotesView> ZeltoReleaseNotesView::weakSelf() {
    auto g = ns::Singleton<ViewGlobals>::peek();
    return g ? g->current.lock() : nullptr;
}

ns::Ref<ZeltoReleaseNotesView> ZeltoReleaseNotesView::viewWithReleaseNotesTitle(const std::string& title,
                                                                                const std::string& text,
                                                                                const std::string& closeButtonTitle) {
    auto v = ns::make<ZeltoReleaseNotesView>(title, text, closeButtonTitle);
    v->build();
    return v;
}

void ZeltoReleaseNotesView::build() {
    built_ = true;
    auto self = std::static_pointer_cast<ZeltoReleaseNotesView>(shared_from_this());
    viewGlobals().current = self;
    ns::Weak<ZeltoReleaseNotesView> weak = self;
    orientationToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationDidChangeStatusBarOrientationNotification, ns::Value(), [weak](const ns::Notification&) {
            ns::dispatch::after(0.01, ns::dispatch::mainQueue(), [weak] {
                if (auto v = weak.lock()) v->orientationChanged();
            });
        });
    setupSubviews();
}

void ZeltoReleaseNotesView::setupSubviews() {
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    popupView_ = ns::make<ui::View>();
    popupView_->setBackgroundColor(ui::Color::clearColor());
    popupView_->setClipsToBounds(false);
    popupView_->layer()->setCornerRadius(3);
    addSubview(popupView_);

    backgroundBlurredImageView_ = ns::make<ui::ImageView>();
    backgroundBlurredImageView_->setContentMode(ui::ViewContentMode::Center);
    backgroundBlurredImageView_->setClipsToBounds(true);
    backgroundBlurredImageView_->layer()->setCornerRadius(5);
    popupView_->addSubview(backgroundBlurredImageView_);

    backgroundOverlayView_ = ns::make<ui::View>();
    backgroundOverlayView_->setClipsToBounds(true);
    backgroundOverlayView_->layer()->setCornerRadius(3);
    backgroundBlurredImageView_->addSubview(backgroundOverlayView_);

    textContainerView_ = ns::make<ui::View>();
    textContainerView_->layer()->setBorderWidth(1);
    textContainerView_->layer()->setShadowOffset({0, 1});
    textContainerView_->layer()->setShadowRadius(0);
    textContainerView_->layer()->setShadowOpacity(1);
    popupView_->addSubview(textContainerView_);

    titleLabel_ = ns::make<ui::Label>();
    titleLabel_->setBackgroundColor(ui::Color::clearColor());
    titleLabel_->setNumberOfLines(2);
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->layer()->setShadowRadius(0);
    titleLabel_->layer()->setShadowOpacity(1);
    titleLabel_->setText(releaseNotesTitle_);
    textContainerView_->addSubview(titleLabel_);

    textView_ = ns::make<ZeltoReleaseNotesUnselectableTextView>();
    textView_->setBackgroundColor(ui::Color::clearColor());
    textView_->setEditable(false);
    textView_->layer()->setShadowRadius(0);
    textView_->layer()->setShadowOpacity(1);
    textView_->setText(releaseNotesText_);
    textContainerView_->addSubview(textView_);

    closeButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    closeButton_->setTitle(closeButtonTitle_);
    ns::Weak<ZeltoReleaseNotesView> weak = std::static_pointer_cast<ZeltoReleaseNotesView>(shared_from_this());
    auto on = [weak](void (ZeltoReleaseNotesView::*step)()) {
        return [weak, step](ns::Object*) {
            if (auto v = weak.lock()) (v.get()->*step)();
        };
    };
    closeButton_->addTarget(nullptr, on(&ZeltoReleaseNotesView::closeButtonTouchedUp), ui::ControlEventTouchUpInside);
    closeButton_->addTarget(nullptr, on(&ZeltoReleaseNotesView::closeButtonTouchedDown), ui::ControlEventTouchDown);
    closeButton_->addTarget(nullptr, on(&ZeltoReleaseNotesView::closeButtonDragEnter), ui::ControlEventTouchDragEnter);
    closeButton_->addTarget(nullptr, on(&ZeltoReleaseNotesView::closeButtonDragExit), ui::ControlEventTouchDragExit);
    textContainerView_->addSubview(closeButton_);
}

ui::Float ZeltoReleaseNotesView::expectedReleaseNotesTextHeightWithWidth(ui::Float width) const {
    if (releaseNotesText_.empty()) return 18;
    return ui::sizeWithFont(releaseNotesText_, releaseNotesFont, ui::Size{width, 1e7}).height + 18;
}

void ZeltoReleaseNotesView::applyRotation(ui::View* container) {
    auto window = dynamic_cast<ui::Window*>(container);
    if (!window) return;
    ui::Rect b = window->bounds();
    auto o = ui::Application::sharedApplication()->statusBarOrientation();
    setTransform(ui::AffineTransform::identity());
    if (o == ui::InterfaceOrientation::Portrait) {
        setFrame(b);
        return;
    }
    bool landscape = o == ui::InterfaceOrientation::LandscapeLeft || o == ui::InterfaceOrientation::LandscapeRight;
    ui::Rect r = landscape ? ui::Rect(0, 0, b.size.height, b.size.width) : b;
    setFrame(r);
    setCenter({b.midX(), b.midY()});
    double angle = o == ui::InterfaceOrientation::PortraitUpsideDown ? kPi
                   : o == ui::InterfaceOrientation::LandscapeRight ? kPi / 2
                                                                   : 3 * kPi / 2;
    setTransform(ui::AffineTransform::rotation(ui::Float(angle)));
}

void ZeltoReleaseNotesView::updateSubviewsLayoutInContainerView(ui::View* container) {
    if (!container) return;
    if (dynamic_cast<ui::Window*>(container)) applyRotation(container);
    else setFrame(container->bounds());
    const ui::Rect b = bounds();
    const ui::Float textHeight = expectedReleaseNotesTextHeightWithWidth(kTextWidth);
    ui::Float dx = std::floor((b.size.width - kPopupWidth) / 2);
    ui::Float dy = std::max(kMinVerticalInset, std::floor((b.size.height - (textHeight + 44 + 44 + 2 + 12)) / 2));
    popupView_->setFrame(ui::Rect(dx, dy, kPopupWidth, b.size.height - 2 * dy));
    ui::Rect pb = popupView_->bounds();
    backgroundBlurredImageView_->setFrame(pb);
    backgroundOverlayView_->setFrame(pb);
    textContainerView_->setFrame(pb.insetBy(6, 6));
    ui::Rect cb = textContainerView_->bounds();
    titleLabel_->setFrame(ui::Rect(6, 0, cb.size.width - 12, kRowHeight));
    textView_->setFrame(ui::Rect(0, kRowHeight + 2, cb.size.width, cb.size.height - kRowHeight - 3 - kRowHeight));
    closeButton_->setFrame(ui::Rect(0, cb.size.height - kRowHeight, cb.size.width, kRowHeight));
    if (titleSeparator_) titleSeparator_->removeFromSuperview();
    if (textSeparator_) textSeparator_->removeFromSuperview();
    titleSeparator_ = separatorInView(textContainerView_, titleLabel_);
    textSeparator_ = separatorInView(textContainerView_, textView_);
}

ns::Ref<ui::View> ZeltoReleaseNotesView::separatorInView(const ns::Ref<ui::View>& view,
                                                         const ns::Ref<ui::View>& belowView) {
    ui::Rect f = belowView->frame();
    auto sep = ns::make<ui::View>(ui::Rect(0, f.origin.y + f.size.height, view->bounds().size.width, 1));
    sep->setBackgroundColor(darkSeparatorColor);
    view->addSubview(sep);
    return sep;
}

void ZeltoReleaseNotesView::applyBlurredImageBackgroundFromView(const ns::Ref<ui::View>& container) {
    if (!container) return;
    auto snap = container->snapshot();
    backgroundBlurredImageView_->setImage(UIImageImageEffects::applySubtleEffect(snap));
}

void ZeltoReleaseNotesView::prepareToShowInView(const ns::Ref<ui::View>& container) {
    updateSubviewsLayoutInContainerView(container.get());
    setBackgroundColor(ui::Color::clearColor());
    popupView_->setAlpha(0);
    popupView_->setTransform(ui::AffineTransform::scale(0.001, 0.001));
    auto* pl = popupView_->layer();
    pl->setShadowColor(viewShadowColor);
    pl->setShadowOffset(viewShadowOffset);
    pl->setShadowRadius(viewShadowRadius);
    pl->setShadowOpacity(viewShadowOpacity);
    backgroundOverlayView_->setBackgroundColor(textViewBackgroundColor->colorWithAlphaComponent(textViewAlpha));
    textContainerView_->layer()->setBorderColor(darkSeparatorColor);
    textContainerView_->layer()->setShadowColor(lightSeparatorColor);
    titleLabel_->setFont(titleFont);
    titleLabel_->setTextColor(titleColor);
    titleLabel_->setShadowColor(titleShadowColor);
    titleLabel_->setShadowOffset(titleShadowOffset);
    textView_->setFont(releaseNotesFont);
    textView_->setTextColor(releaseNotesColor);
    textView_->layer()->setShadowColor(releaseNotesShadowColor);
    textView_->layer()->setShadowOffset(releaseNotesShadowOffset);
    closeButton_->titleLabel()->setFont(closeButtonFont);
    closeButton_->setTitleColor(closeButtonColor);
    closeButton_->setTitleShadowColor(closeButtonShadowColor);
    closeButton_->titleLabel()->setShadowOffset(closeButtonShadowOffset);
    applyBlurredImageBackgroundFromView(container);
    container->addSubview(std::static_pointer_cast<ui::View>(shared_from_this()));
}

void ZeltoReleaseNotesView::showInView(const ns::Ref<ui::View>& container) {
    if (!container) return;
    prepareToShowInView(container);
    auto self = std::static_pointer_cast<ZeltoReleaseNotesView>(shared_from_this());
    ui::View::animateWithDuration(
        0.2,
        [self] {
            self->setBackgroundColor(ui::Color::blackColor()->colorWithAlphaComponent(self->overlayAlpha));
            self->popupView_->setAlpha(1);
            self->popupView_->setTransform(ui::AffineTransform::scale(1.05, 1.05));
        },
        [self](bool) {
            ui::View::animateWithDuration(
                0.1, [self] { self->popupView_->setTransform(ui::AffineTransform::scale(0.95, 0.95)); },
                [self](bool) {
                    ui::View::animateWithDuration(
                        0.1, [self] { self->popupView_->setTransform(ui::AffineTransform::identity()); });
                });
        });
}

void ZeltoReleaseNotesView::dismiss() {
    if (dismissing_) return;
    dismissing_ = true;
    auto self = std::static_pointer_cast<ZeltoReleaseNotesView>(shared_from_this());
    ui::View::animateWithDuration(
        0.1, [self] { self->popupView_->setTransform(ui::AffineTransform::scale(1.05, 1.05)); },
        [self](bool) {
            ui::View::animateWithDuration(
                0.2,
                [self] {
                    self->setBackgroundColor(ui::Color::clearColor());
                    self->popupView_->setAlpha(0);
                    self->popupView_->setTransform(ui::AffineTransform::scale(0.001, 0.001));
                },
                [self](bool) {
                    storeCurrentAppVersionString();
                    self->removeFromSuperview();
                    auto g = ns::Singleton<ViewGlobals>::peek();
                    if (g && g->current.lock() == self) g->current.reset();
                });
        });
}

void ZeltoReleaseNotesView::closeButtonTouchedUp() {
    closeButton_->setBackgroundColor(ui::Color::clearColor());
    dismiss();
}
void ZeltoReleaseNotesView::closeButtonTouchedDown() {
    closeButton_->setBackgroundColor(ui::Color::blackColor()->colorWithAlphaComponent(0.5));
}
void ZeltoReleaseNotesView::closeButtonDragEnter() { closeButtonTouchedDown(); }
void ZeltoReleaseNotesView::closeButtonDragExit() { closeButton_->setBackgroundColor(ui::Color::clearColor()); }

void ZeltoReleaseNotesView::orientationChanged() {
    auto container = superview();
    if (!container || dismissing_) return;
    auto self = std::static_pointer_cast<ui::View>(shared_from_this());
    removeFromSuperview();
    applyBlurredImageBackgroundFromView(container);
    updateSubviewsLayoutInContainerView(container.get());
    container->addSubview(self);
}

// --- versions ---

void ZeltoReleaseNotesView::resetAppVersion() {
    auto d = ns::UserDefaults::standardUserDefaults();
    d->setObject(ns::Value("1.0"), kVersionKey);
    d->synchronize();
}

bool ZeltoReleaseNotesView::isAppVersionUpdated() {
    ns::Value stored = ns::UserDefaults::standardUserDefaults()->objectForKey(kVersionKey);
    return stored.isString() && stored.asString() != bundleVersion();
}

void ZeltoReleaseNotesView::storeCurrentAppVersionString() {
    auto d = ns::UserDefaults::standardUserDefaults();
    d->setObject(ns::Value(bundleVersion()), kVersionKey);
    d->synchronize();
    std::string version = shortVersion();
    ns::Value shown = d->objectForKey(kShownVersionsKey);
    if (shown.isString() && !shown.asString().empty()) {
        auto parts = ns::strings::componentsSeparatedByString(shown.asString(), "|");
        if (std::find(parts.begin(), parts.end(), version) == parts.end())
            d->setObject(ns::Value(shown.asString() + "|" + version), kShownVersionsKey);
    } else {
        d->setObject(ns::Value(version), kShownVersionsKey);
    }
    d->synchronize();
}

std::optional<double> ZeltoReleaseNotesView::decimalVersion(const std::string& version) {
    const char* s = version.c_str();
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s) return std::nullopt;
    return v;
}

void ZeltoReleaseNotesView::cancelLookups() {
    auto g = ns::Singleton<ViewGlobals>::peek();
    if (g && g->running) g->running->cancelLookup();
}

void ZeltoReleaseNotesView::setupViewWithAppIdentifier(const std::string& appIdentifier, const std::string& title,
                                                       const std::string& closeButtonTitle, Completion completion) {
    auto& g = viewGlobals();
    if (!g.queue) {
        g.queue = ns::make<ns::OperationQueue>();
        g.queue->setMaxConcurrentOperationCount(1);
    }
    auto op = ns::make<ZeltoReleaseNotesDownloadOperation>(appIdentifier);
    g.running = op;
    ns::Weak<ZeltoReleaseNotesDownloadOperation> weakOp = op;
    op->setCompletionBlock([weakOp, title, closeButtonTitle, completion] {
        auto o = weakOp.lock();
        if (!o || o->isCancelled()) return;
        ns::dispatch::async(ns::dispatch::mainQueue(), [o, title, closeButtonTitle, completion] {
            if (auto gl = ns::Singleton<ViewGlobals>::peek(); gl && gl->running == o) gl->running = nullptr;
            if (o->isCancelled()) return;
            if (auto e = o->error()) {
                completion(nullptr, std::nullopt, e);
                return;
            }
            auto text = o->releaseNotesText();
            auto store = o->releaseVersion();
            std::string installed = shortVersion();
            if (store && !installed.empty()) {
                auto sv = decimalVersion(*store), iv = decimalVersion(installed);
                if (sv && iv && *sv > *iv) {
                    ns::log("Release notes: the store offers {} while {} is installed; not shown", *store, installed);
                    completion(nullptr, text, std::nullopt);
                    return;
                }
            }
            if (!text) {
                completion(nullptr, std::nullopt,
                           ns::Error(ZeltoReleaseNotesDownloadOperationErrorDomain, 0, "No release notes"));
                return;
            }
            completion(viewWithReleaseNotesTitle(title, *text, closeButtonTitle), text, std::nullopt);
        });
    });
    g.queue->addOperation(op);
}
