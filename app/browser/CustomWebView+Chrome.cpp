// The page view's own bar: how it is built and laid out, the load progress, the
// overlay shown while typing, the bar's shrinking while the page scrolls, the
// transitions in and out of the tab overview and the snapshots of the page.
#include <algorithm>
#include <cmath>

#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/FavoritesScrollView.h"
#include "browser/CustomWebView.h"
#include "core/BPUtils.h"
#include "core/ZQAppNotifications.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Keyboard.h"
#include "browser/HistorySearchViewController.h"
#include "uikit/Layer.h"
#include "uikit/TapGestureRecognizer.h"

namespace {

// The last vertical offset seen by any page view (main thread only).
ui::Float lastOffset = 0;

bool isPortrait() {
    auto o = ui::Application::sharedApplication()->statusBarOrientation();
    return o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
}

ns::Ref<ui::Button> imageButton(const std::string& image, const std::string& highlighted) {
    auto b = ns::make<ui::Button>();
    auto normal = ui::Image::imageNamed(image);
    b->setImage(normal);
    if (auto h = ui::Image::imageNamed(highlighted)) b->setImage(h, ui::ControlStateHighlighted);
    if (normal) b->setFrame(ui::Rect(0, 0, normal->size().width, normal->size().height));
    return b;
}

} // namespace

ui::Float CustomWebView::lastContentOffset() { return lastOffset; }

void CustomWebView::build() {
    if (built_ || building_) return;
    building_ = true;
    auto me = self<CustomWebView>();
    ns::Weak<CustomWebView> weak = me;
    setDelegate(ns::Weak<ui::WebViewDelegate>(std::static_pointer_cast<ui::WebViewDelegate>(me)));
    const ui::Rect b = bounds();
    const ui::Float w = b.size.width, h = b.size.height;
    if (auto u = BrowserCurrentUserID(); u && ID_.empty()) ID_ = *u;
    nowPlayingButtonWidth_ = BPUtils::isIOS7AndLater() ? 59 : 64;

    navigation_ = ns::make<ui::NavigationBar>(ui::Rect(0, 0, w, kBarHeight));
    navigation_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    navigation_->setBackgroundColor(nullptr);

    if (!BPUtils::isIOS7AndLater()) {
        title_ = ns::make<ui::Label>(ui::Rect(5, 4, w - 10, 14));
        title_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        title_->setBackgroundColor(ui::Color::clearColor());
        title_->setTextAlignment(ui::TextAlignment::Center);
        title_->setText(ns::localized("Untitled", "BPBrowser"));
        title_->setFont(ui::Font::boldSystemFontOfSize(13));
        title_->setTextColor(ui::Color::colorWithRed(60 / 255.0, 70 / 255.0, 80 / 255.0));
        title_->setShadowColor(ui::Color::colorWithWhite(1, 0.45));
        title_->setShadowOffset(ui::Size{0, 1});
    }

    const ui::Float U = BPUtils::isIPad() ? 418 : 205, S = BPUtils::isIPad() ? 423 : 210;
    const int halfW = nowPlayingButtonWidth_ / 2;
    if (BPUtils::isIOS7AndLater()) {
        url_ = ns::make<ui::TextField>(ui::Rect(5, 22, 0, 30));
    } else {
        auto field = ns::make<BPTextFieldProgress>(ui::Rect(5, 22, U - halfW, 30));
        if (auto bg = ui::Image::imageNamed("browser/navigationbar/textField-background"))
            field->setBackground(bg->resizableImageWithCapInsets(ui::EdgeInsets{0, 8, 0, 8}, ui::ImageResizingMode::Stretch));
        else
            field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        url_ = field;
    }
    url_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    url_->setAutocorrectionType(ui::TextAutocorrectionType::No);
    url_->setReturnKeyType(ui::ReturnKeyType::Go);
    url_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    url_->setRightViewMode(ui::TextFieldViewMode::UnlessEditing);
    url_->setDelegate(ns::Weak<ui::TextFieldDelegate>(std::static_pointer_cast<ui::TextFieldDelegate>(me)));
    url_->setAccessibilityLabel(ns::localized("Address", "BPBrowser"));
    if (BPUtils::isIOS7AndLater()) {
        url_->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
        url_->setBorderStyle(ui::TextBorderStyle::None);
        url_->setLeftView(ns::make<ui::View>(ui::Rect(0, 0, 5, 0)));
        url_->setLeftViewMode(ui::TextFieldViewMode::Always);
        url_->setBackgroundColor(ui::Color::colorWithWhite(0, 18 / 255.0));
        url_->layer()->setCornerRadius(5);
        url_->setKeyboardType(ui::KeyboardType::WebSearch);
        url_->setFont(ui::Font::systemFontOfSize(17));
        urlPlaceholder_ = ns::make<ui::Label>(url_->frame());
        urlPlaceholder_->setFont(ui::Font::systemFontOfSize(17));
        urlPlaceholder_->setTextAlignment(ui::TextAlignment::Center);
        urlPlaceholder_->setUserInteractionEnabled(false);
        urlPlaceholderGradient_ = ns::make<ui::GradientLayer>();
        urlPlaceholderGradient_->setFrame(urlPlaceholder_->bounds());
        urlPlaceholderGradient_->setColors({ui::Color::blackColor(), ui::Color::blackColor(), ui::Color::clearColor()});
        urlPlaceholderGradient_->setStartPoint(ui::Point{0, 0.5});
        urlPlaceholderGradient_->setEndPoint(ui::Point{1, 0.5});
        urlPlaceholder_->layer()->setMask(urlPlaceholderGradient_);
        navigation_->addGestureRecognizer(ns::make<ui::TapGestureRecognizer>(me, [weak](ns::Object*) {
            if (auto v = weak.lock()) v->navigationTap();
        }));
    } else {
        url_->setKeyboardType(ui::KeyboardType::URL);
        url_->setFont(ui::Font::systemFontOfSize(15));
        url_->addTarget(me, [weak](ns::Object*) { if (auto v = weak.lock()) v->urlTouchDown(); }, ui::ControlEventTouchDown);
        urlOverground_ = ns::make<ui::View>(ui::Rect(0, 0, url_->frame().size.width, url_->frame().size.height));
        urlOverground_->setBackgroundColor(ui::Color::colorWithWhite(0, 0.2));
        urlOverground_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        urlOverground_->layer()->setCornerRadius(8);
        urlOverground_->setUserInteractionEnabled(false);
        urlOverground_->setHidden(true);
        url_->addSubview(urlOverground_);
    }
    setPlaceholderColor(BPUtils::isIOS7AndLater() ? ui::Color::blackColor() : ui::Color::darkGrayColor());

    stopButton_ = imageButton("browser/navigationbar/stop.png", "browser/navigationbar/stop-highlighted.png");
    stopButton_->setAccessibilityLabel(ns::localized("Stop", "BPBrowser"));
    stopButton_->addTarget(me, [weak](ns::Object*) { if (auto v = weak.lock()) v->stopLoading(); }, ui::ControlEventTouchUpInside);
    refreshButton_ = imageButton("browser/navigationbar/refresh.png", "browser/navigationbar/refresh-highlighted.png");
    refreshButton_->setAccessibilityLabel(ns::localized("Reload", "BPBrowser"));
    refreshButton_->addTarget(me, [weak](ns::Object*) { if (auto v = weak.lock()) v->reload(); }, ui::ControlEventTouchUpInside);
    url_->setRightView(refreshButton_);

    if (!BPUtils::isIPad() || BPUtils::isIOS7AndLater()) {
        cancelUrlButton_ = ns::make<ui::Button>(ui::Rect(w, 22, 80, 30));
        cancelUrlButton_->addTarget(me, [weak](ns::Object*) { if (auto v = weak.lock()) v->cancelUrlSearchButtonClick(); },
                                    ui::ControlEventTouchUpInside);
        cancelUrlButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        cancelUrlButton_->setTitle(ns::localized("Cancel", "BPBrowser"));
        cancelUrlButton_->setHidden(true);
        if (BPUtils::isIOS7AndLater()) {
            cancelUrlButton_->titleLabel()->setFont(ui::Font::systemFontOfSize(18));
            cancelUrlButton_->setTitleColor(ui::Color::colorWithRed(10 / 255.0, 118 / 255.0, 1));
            cancelUrlButton_->setTitleColor(ui::Color::colorWithRed(210 / 255.0, 230 / 255.0, 1), ui::ControlStateHighlighted);
        } else {
            cancelUrlButton_->setBackgroundImage(ui::Image::imageNamed("browser/navigationbar/cancel-background.png"));
            cancelUrlButton_->setBackgroundImage(ui::Image::imageNamed("browser/navigationbar/cancel-background-highlighted.png"),
                                                 ui::ControlStateHighlighted);
            cancelUrlButton_->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(12));
            cancelUrlButton_->setTitleColor(ui::Color::whiteColor());
            cancelUrlButton_->setTitleColor(ui::Color::whiteColor(), ui::ControlStateHighlighted);
        }
    }

    if (!BPUtils::isIOS7AndLater()) {
        search_ = ns::make<ui::SearchBar>(ui::Rect(S - halfW, 22, w - 5 - U - halfW, 30));
        search_->setDelegate(ns::Weak<ui::SearchBarDelegate>(std::static_pointer_cast<ui::SearchBarDelegate>(me)));
        search_->setAutocorrectionType(ui::TextAutocorrectionType::No);
        search_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
        search_->setBackgroundColor(ui::Color::clearColor());
        search_->setContentInset(ui::EdgeInsets{0, 0, 0, 0});
        auto field = search_->searchField();
        field->setPlaceholder(BPUtils::isIPad() ? ns::localized("Search", "BPBrowser")
                                                : " " + ns::localized("Search", "BPBrowser"));
        field->setLeftView(BPUtils::isIPad() ? ns::make<ui::View>(ui::Rect()) : nullptr);
        field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
        searchOverground_ = ns::make<ui::View>(ui::Rect(0, 1, field->frame().size.width, BPUtils::isIPad() ? 29 : 30));
        searchOverground_->setBackgroundColor(ui::Color::colorWithWhite(0, 0.2));
        searchOverground_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        searchOverground_->layer()->setCornerRadius(15);
        searchOverground_->setUserInteractionEnabled(false);
        searchOverground_->setHidden(true);
        field->addSubview(searchOverground_);
    }

    nowPlayingButton_ = ns::make<ui::Button>(ui::Rect(w - nowPlayingButtonWidth_, 22, nowPlayingButtonWidth_ - 5, 30));
    nowPlayingButton_->setTitle(ns::localized("Now playing", "BPBrowser"));
    nowPlayingButton_->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(11));
    nowPlayingButton_->titleLabel()->setNumberOfLines(0);
    if (!BPUtils::isIOS7AndLater()) {
        nowPlayingButton_->setBackgroundImage(ui::Image::imageNamed("address_now_playing_button.png"));
        nowPlayingButton_->titleLabel()->setLineBreakMode(ui::LineBreakMode::WordWrap);
        nowPlayingButton_->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
        nowPlayingButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
        nowPlayingButton_->setTitleEdgeInsets(ui::EdgeInsets{0, 0, 0, 8});
        nowPlayingButton_->setTitleColor(ui::Color::whiteColor());
        nowPlayingButton_->setTitleColor(ui::Color::whiteColor(), ui::ControlStateHighlighted);
    }
    nowPlayingButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    nowPlayingButton_->addTarget(me, [weak](ns::Object*) { if (auto v = weak.lock()) v->nowPlayingButtonClick(); },
                                 ui::ControlEventTouchUpInside);

    setScalesPageToFit(true);
    auto scroll = scrollView();
    scroll->setClipsToBounds(false);

    // The overlay: on the newer system it holds the favorites dial.
    auto favorites = ns::make<BPFavoritesViewController>();
    favoritesNavigationController_ = ns::make<BPFavoritesNavigationController>(favorites);
    favoritesNavigationController_->view()->setFrame(ui::Rect(0, 0, w, h));
    favoritesNavigationController_->setDelegate(
        ns::Weak<ui::NavigationControllerDelegate>(std::static_pointer_cast<ui::NavigationControllerDelegate>(me)));
    if (auto dial = favoritesNavigationController_->favoritesScrollView()) {
        dial->setFrame(ui::Rect(0, 0, w, h));
        dial->setFavoritesDelegate(this);
    }
    darkView_ = ns::make<ui::ImageView>(ui::Rect(0, 0, w, h + kBarHeight));
    darkView_->setUserInteractionEnabled(true);
    darkView_->setHidden(true);
    darkView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    if (BPUtils::isIOS7AndLater()) {
        darkView_->setBackgroundColor(ui::Color::colorWithWhite(242 / 255.0, 1));
        darkView_->addSubview(favoritesNavigationController_->view());
    } else {
        darkView_->setBackgroundColor(ui::Color::colorWithWhite(0, 0.7));
        darkView_->addGestureRecognizer(ns::make<ui::TapGestureRecognizer>(me, [weak](ns::Object*) {
            if (auto v = weak.lock()) v->actionDarkClicked();
        }));
    }
    scroll->addSubview(darkView_);

    addressHintTableView_ = ns::make<AddressHintTableView>(ui::Rect(0, kBarHeight, w, h - kBarHeight), ID_);
    addressHintTableView_->setHidden(true);
    addressHintTableView_->setAddressHintDelegate(this);
    if (BPUtils::isIOS7AndLater()) addSubview(addressHintTableView_);
    else buildOlderBar(me);

    if (auto field = std::dynamic_pointer_cast<BPTextFieldProgress>(url_)) {
        progress_ = field->progress();
    } else {
        progress_ = ns::make<ui::View>(ui::Rect(0, 58, 15, 2));
        progress_->setBackgroundColor(ui::Color::colorWithRed(22 / 255.0, 126 / 255.0, 251 / 255.0));
        progress_->setHidden(true);
        progress_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
        navigation_->addSubview(progress_);
    }

    if (barInScrollView()) {
        scroll->addSubview(navigation_);
        placeDocumentUnderBar();
    } else {
        addSubview(navigation_);
    }
    restoreBackground();
    for (auto& v : std::initializer_list<ns::Ref<ui::View>>{search_, title_, url_, nowPlayingButton_, cancelUrlButton_,
                                                            urlPlaceholder_})
        if (v) navigation_->addSubview(v);

    auto& center = ns::NotificationCenter::defaultCenter();
    // Only this view's own progress moves its bar: another tab reaching the end
    // does not end this page's load.
    observers_.push_back(center.addObserver(ui::WebProgressEstimateChangedNotification,
                                            ns::Value(std::static_pointer_cast<ns::Object>(me)),
                                            [weak](const ns::Notification& n) {
                                                auto v = weak.lock();
                                                if (!v || n.object.asObject().get() != v.get()) return;
                                                v->WebProgressEstimateChanged(
                                                    n.userInfo[ui::WebProgressEstimatedProgressKey].asDouble());
                                            }));
    observers_.push_back(center.addObserver(APP_LOGIN_NOTIFICATION, ns::Value(), [weak](const ns::Notification& n) {
        if (auto v = weak.lock()) v->appLoginNotification(n.object.asString());
    }));
    observers_.push_back(center.addObserver(CLEARBROWSERSEARCHHISTORY, ns::Value(), [weak](const ns::Notification&) {
        if (auto v = weak.lock()) v->clearBrowserSearchHistory();
    }));
    if (!BPUtils::isIOS7AndLater()) {
        observers_.push_back(center.addObserver(ui::KeyboardWillHideNotification, ns::Value(), [weak](const ns::Notification&) {
            if (auto v = weak.lock()) v->keyboardWillHide();
        }));
        observers_.push_back(center.addObserver(ui::KeyboardDidShowNotification, ns::Value(), [weak](const ns::Notification&) {
            if (auto v = weak.lock()) v->keyboardDidShow();
        }));
        if (BPUtils::isIPad())
            observers_.push_back(center.addObserver(BROWSERSEARCHTABLERELOADDATA, ns::Value(), [weak](const ns::Notification&) {
                if (auto v = weak.lock()) v->didUpdateSearchTable();
            }));
    }
    buildNotAnsweringView();
    built_ = true;
    building_ = false;
    pageAreaDidChange();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        if (auto v = weak.lock()) v->updateAddressHintFrame(false);
    });
}

bool CustomWebView::barInScrollView() const { return !BPUtils::isIOS7AndLater() && !BPUtils::isIPad(); }

void CustomWebView::buildOlderBar(const ns::Ref<CustomWebView>& me) {
    const ui::Rect b = bounds();
    const ui::Float w = b.size.width, h = b.size.height;
    if (!BPUtils::isIPad()) {
        searchView_ = ns::make<SearchTableView>(ui::Rect(0, kBarHeight, w, h - kBarHeight), ID_);
        historyView_ = ns::make<HistoryTableView>(ui::Rect(0, kBarHeight, w, h - kBarHeight), ID_);
        for (auto& t : std::initializer_list<ns::Ref<ui::TableView>>{searchView_, historyView_}) {
            t->setHidden(true);
            addSubview(t);
        }
    } else {
        const ui::Float W = nowPlayingButtonWidth_;
        const ui::Size searchSize{search_->frame().size.width - 30, 350};
        const ui::Size historySize{url_->frame().size.width - 20 + W, 350};
        searchView_ = ns::make<SearchTableView>(ui::Rect(ui::Point(), searchSize), ID_);
        historyView_ = ns::make<HistoryTableView>(ui::Rect(ui::Point(), historySize), ID_);
        auto popover = [&](const ns::Ref<ui::TableView>& table, ui::Size size) {
            auto content = ns::make<HistorySearchViewController>();
            content->setTableView(table);
            content->setContentSizeForViewInPopover(size);
            auto p = ns::make<ui::PopoverController>(content);
            p->setPopoverContentSize(size);
            p->setDelegate(ns::Weak<ui::PopoverControllerDelegate>(std::static_pointer_cast<ui::PopoverControllerDelegate>(me)));
            p->setPassthroughViews({url_, search_});
            return p;
        };
        searchPopoverController_ = popover(searchView_, searchSize);
        historyPopoverController_ = popover(historyView_, historySize);
    }
    searchView_->setSearchDelegate(this);
    historyView_->setHistoryDelegate(this);
}

void CustomWebView::placeDocumentUnderBar() {
    if (!barInScrollView() || navigationBarHidden_) return;
    auto doc = documentView();
    if (!doc || doc->frame().origin.y == kBarHeight) return;
    ui::Rect f = doc->frame();
    f.origin.y = kBarHeight;
    doc->setFrame(f);
    auto scroll = scrollView();
    ui::Size content = scroll->contentSize();
    content.height = f.origin.y + f.size.height;
    scroll->setContentSize(content);
}

void CustomWebView::layoutSubviews() {
    build();
    // The web view places the scroll view in pageArea().
    TDPageHistoryNavigatorWebView::layoutSubviews();
    if (barInScrollView()) {
        placeDocumentUnderBar();
        renewNavigationViewPosition();
    }
    placeNotAnsweringView();
    layoutNavigationBar();
}

// --- a page that does not answer ---

void CustomWebView::buildNotAnsweringView() {
    ns::Weak<CustomWebView> weak = self<CustomWebView>();
    notAnsweringView_ = ns::make<ui::View>(ui::Rect(ui::Point(), pageArea().size));
    notAnsweringView_->setBackgroundColor(ui::Color::colorWithWhite(242 / 255.0, 1));
    notAnsweringView_->setHidden(true);
    const ui::Float w = notAnsweringView_->bounds().size.width;
    notAnsweringLabel_ = ns::make<ui::Label>(ui::Rect(20, 40, std::max<ui::Float>(0, w - 40), 66));
    notAnsweringLabel_->setNumberOfLines(3);
    notAnsweringLabel_->setTextAlignment(ui::TextAlignment::Center);
    notAnsweringLabel_->setFont(ui::Font::systemFontOfSize(16));
    notAnsweringLabel_->setBackgroundColor(ui::Color::clearColor());
    notAnsweringLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    notAnsweringView_->addSubview(notAnsweringLabel_);
    auto button = [&](const char* title, ui::Float x, void (CustomWebView::*action)()) {
        auto b = ui::Button::buttonWithType(ui::ButtonType::System);
        b->setTitle(ns::localized(title, "BPBrowser"));
        b->setFrame(ui::Rect(x, 120, 100, 40));
        b->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin);
        b->addTarget(self<CustomWebView>(), [weak, action](ns::Object*) {
            if (auto v = weak.lock()) ((*v).*action)();
        }, ui::ControlEventTouchUpInside);
        notAnsweringView_->addSubview(b);
        return b;
    };
    notAnsweringStop_ = button("Stop", w / 2 - 110, &CustomWebView::notAnsweringStop);
    notAnsweringReload_ = button("Reload", w / 2 + 10, &CustomWebView::notAnsweringReload);
    // In the scroll view where the page's picture is, under the overlay of address editing and the bar.
    scrollView()->insertSubviewBelowSubview(notAnsweringView_, darkView_);
}

void CustomWebView::placeNotAnsweringView() {
    if (!notAnsweringView_ || notAnsweringView_->isHidden()) return;
    auto scroll = scrollView();
    ui::Rect f(scroll->contentOffset(), scroll->bounds().size);
    if (barInScrollView() && !navigationBarHidden_) {
        // Below the bar that lies in the scroll view too.
        const ui::Float below = std::max<ui::Float>(0, kBarHeight - scroll->contentOffset().y);
        f.origin.y += below;
        f.size.height = std::max<ui::Float>(0, f.size.height - below);
    }
    if (!(f == notAnsweringView_->frame())) notAnsweringView_->setFrame(f);
}

void CustomWebView::showNotAnswering(bool show, bool addressOnly) {
    build();
    addressOnly_ = show && addressOnly;
    if (show) {
        notAnsweringLabel_->setText(addressOnly ? ns::localized("This page was not answering when the program ended. "
                                                                "It is not loaded until you reload it.",
                                                                "BPBrowser")
                                                : ns::localized("This page is not answering.", "BPBrowser"));
        notAnsweringStop_->setHidden(addressOnly);
    }
    notAnsweringView_->setHidden(!show);
    placeNotAnsweringView();
}

void CustomWebView::webViewRespondingDidChange(ui::WebView&, bool responding) {
    auto keep = self<CustomWebView>();
    if (!addressOnly_) showNotAnswering(!responding, false);
    if (browserDelegate_) browserDelegate_->pageRespondingDidChange(*this, responding);
}

void CustomWebView::notAnsweringStop() {
    auto keep = self<CustomWebView>();
    stopLoading();
}

void CustomWebView::notAnsweringReload() {
    auto keep = self<CustomWebView>();
    const bool wasAddressOnly = addressOnly_;
    showNotAnswering(false, false);
    if (wasAddressOnly && !currentUrl_.empty()) openPage(currentUrl_);
    else reload();
}

void CustomWebView::showAddressOnly(const std::string& address) {
    build();
    currentUrl_ = address;
    if (urlPlaceholder_) {
        auto u = ns::URL::URLWithString(address);
        std::string host = u ? u->host() : address;
        if (host.rfind("www.", 0) == 0) host = host.substr(4);
        urlPlaceholder_->setText(host);
    }
    if (!BPUtils::isIOS7AndLater()) url_->setText(address);
    showNotAnswering(true, true);
}

ui::Rect CustomWebView::pageArea() const {
    const ui::Rect b = bounds();
    if (barInScrollView() || navigationBarHidden_) return b;
    // Before the bar is made the page is laid out for the place under the whole bar.
    const ui::Float top = navigation_ ? navigation_->frame().size.height : kBarHeight;
    return ui::Rect(0, top, b.size.width, std::max<ui::Float>(0, b.size.height - top));
}

void CustomWebView::pageDidCommit() {
    if (!built_ || barInScrollView() || BPUtils::isIPad()) return;
    isNavigationMinimized_ = false;
    lastOffset = scrollView()->contentOffset().y;
    renewNavigationViewHeight();
}

void CustomWebView::placePlaceholder(ui::Float scale) {
    if (!urlPlaceholder_) return;
    const ui::Rect a = url_->frame();
    urlPlaceholder_->setTransform(ui::AffineTransform());
    urlPlaceholder_->setFrame(ui::Rect(a.origin.x + 5, a.origin.y - 1, std::max<ui::Float>(0, a.size.width - 10), 30));
    urlPlaceholder_->setCenter(ui::Point{a.origin.x + a.size.width / 2, a.origin.y + a.size.height / 2 - 1});
    if (scale != 1) urlPlaceholder_->setTransform(ui::AffineTransform::scale(scale, scale));
}

void CustomWebView::layoutNavigationBar() {
    if (!built_) return;
    if (!BPUtils::isIOS7AndLater()) {
        layoutOlderBar();
        return;
    }
    layoutBar();
    fadePlaceholderEnd();
}

void CustomWebView::fadePlaceholderEnd() {
    if (!urlPlaceholderGradient_) return;
    const ui::Rect b = urlPlaceholder_->bounds();
    urlPlaceholderGradient_->setFrame(b);
    // Opaque up to 40 points before the end, fading over 20, clear in the last 20.
    const ui::Float w = b.size.width;
    if (w > 0) urlPlaceholderGradient_->setLocations({0, 1 - 40 / w, 1 - 20 / w});
}

void CustomWebView::layoutBar() {
    const ui::Float B = bounds().size.width;
    const ui::Float W = nowPlayingButtonWidth_;
    const ui::Float C = cancelUrlButton_ ? cancelUrlButton_->frame().size.width : 0;
    if (BPUtils::isIPad()) {
        setFrameX(url_, 5, isUrlEditing() ? B - 15 - C : B - 15 - W);
        if (urlPlaceholder_) {
            const ui::Rect a = url_->frame();
            urlPlaceholder_->setTransform(ui::AffineTransform());
            urlPlaceholder_->setFrame(ui::Rect(a.origin.x + 5, a.origin.y - 1, std::max<ui::Float>(0, a.size.width - 10), a.size.height));
        }
        return;
    }
    if (isUrlEditing()) {
        ui::Rect f = navigation_->frame();
        f.size.height = kBarHeight;
        navigation_->setFrame(f);
        setFrameX(url_, 5, B - 15 - C);
        placePlaceholder(1);
        return;
    }
    const ui::Float H = navigation_->frame().size.height;
    const ui::Float t = std::clamp<ui::Float>((H - kMinimizedBarHeight) / 20, 0, 1);
    const ui::Float a = std::max<ui::Float>(0, 2 * t - 1);
    const ui::Float s = 12 / (17 - 5 * t);
    setFrameX(url_, 5, B - 10 - t * W);
    url_->setAlpha(a);
    placePlaceholder(s);
    nowPlayingButton_->setAlpha(a);
    ui::Rect np = nowPlayingButton_->frame();
    np.origin.x = navigation_->frame().size.width - t * W;
    nowPlayingButton_->setFrame(np);
    if (cancelUrlButton_ && t < 1) cancelUrlButton_->setHidden(true);
}

void CustomWebView::setFrameX(const ns::Ref<ui::View>& v, ui::Float x, ui::Float width) {
    if (!v) return;
    ui::Rect f = v->frame();
    f.origin.x = x;
    f.size.width = std::max<ui::Float>(0, width);
    v->setFrame(f);
}

void CustomWebView::layoutOlderBar() {
    const ui::Float B = bounds().size.width;
    const ui::Float W = nowPlayingButtonWidth_;
    const ui::Float halfW = ui::Float(nowPlayingButtonWidth_ / 2);
    const ui::Float C = cancelUrlButton_ ? cancelUrlButton_->frame().size.width : 0;
    const bool portrait = isPortrait();
    if (BPUtils::isIPad()) {
        // Editing, the two fields share the whole width; else they end where the button begins.
        const ui::Float sign = isEditing() ? 1 : -1;
        const ui::Float U = portrait ? 418 : 627, S = portrait ? 423 : 632, SW = portrait ? 345 : 392;
        setFrameX(url_, url_->frame().origin.x, U + sign * halfW);
        setFrameX(search_, S + sign * halfW, SW - halfW);
        if (!isEditing()) nowPlayingButton_->setAlpha(1);
        return;
    }
    const ui::Float U = 205, S = 210;
    if (isUrlEditing()) {
        if (portrait) {
            search_->setAlpha(0);
            setFrameX(url_, 5, B - 15 - C);
            setFrameX(search_, S, B - 5 - U);
        } else {
            search_->setAlpha(1);
            setFrameX(url_, 5, B - 160 - 15 - C);
            setFrameX(search_, B - 160 - 10 - C, 165);
        }
    } else if (isSearchEditing()) {
        search_->setAlpha(1);
        if (portrait) {
            setFrameX(url_, 0, 0);
            setFrameX(search_, 0, B - 5 - C);
        } else {
            setFrameX(url_, 5, 155);
            setFrameX(search_, 160, B - 160 - 5 - C);
        }
    } else {
        if (portrait) {
            setFrameX(url_, 5, U - halfW);
            setFrameX(search_, S - halfW, B - 5 - U - halfW);
        } else {
            setFrameX(url_, 5, B - 160 - 10 - W);
            setFrameX(search_, B - 160 - 5 - W, 165);
        }
        if (cancelUrlButton_) cancelUrlButton_->setHidden(true);
    }
}

void CustomWebView::setNowPlayingButtonHidden(bool hidden) {
    build();
    nowPlayingButton_->setHidden(hidden);
    nowPlayingButtonWidth_ = hidden ? 0 : (BPUtils::isIOS7AndLater() ? 59 : 64);
    layoutNavigationBar();
}

bool CustomWebView::nowPlayingButtonHidden() {
    build();
    return nowPlayingButton_->isHidden();
}

void CustomWebView::setNavigationBarHidden(bool hidden) {
    build();
    if (hidden == navigationBarHidden_) return;
    auto scroll = scrollView();
    if (barInScrollView()) {
        // The bar lies in the scroll view: the page moves up into its place and back.
        auto doc = documentView();
        navigation_->setHidden(hidden);
        ui::Rect f = doc->frame();
        f.origin.y = hidden ? 0 : kBarHeight;
        doc->setFrame(f);
        ui::Size content = scroll->contentSize();
        content.height = f.origin.y + f.size.height;
        scroll->setContentSize(content);
        navigationBarHidden_ = hidden;
        return;
    }
    // The page takes the bar's place, and gives it back.
    navigationBarHidden_ = hidden;
    navigation_->setHidden(hidden);
    pageAreaDidChange();
}

bool CustomWebView::isEditing() { return built_ && !darkView_->isHidden(); }

bool CustomWebView::isUrlEditing() {
    if (!built_) return false;
    if (BPUtils::isIOS7AndLater()) return !darkView_->isHidden() && url_->isUserInteractionEnabled();
    if (BPUtils::isIPad()) return url_->isEditing();
    return url_->isEditing() || !historyView_->isHidden();
}

bool CustomWebView::isSearchEditing() { return isEditing() && !isUrlEditing(); }

void CustomWebView::WebProgressEstimateChanged(double p) {
    if (!built_) return;
    if (!isEditing()) {
        const ui::Float A = BPUtils::isIOS7AndLater() ? navigation_->frame().size.width : url_->frame().size.width - 8;
        ui::Rect f = progress_->frame();
        f.size.width = 15 + ui::Float(p) * (A - 15);
        progress_->setFrame(f);
    }
    updateTitle();
    if (p >= 1.0) decrementLoadCount();
}

void CustomWebView::updateTitle() {
    if (title_) title_->setText(titleString());
}

void CustomWebView::nowPlayingButtonClick() {
    if (browserDelegate_) browserDelegate_->nowPlayingClicked();
}

void CustomWebView::renewDarkView() {
    if (!built_) return;
    ui::Rect f = darkView_->frame();
    f.origin = scrollView()->contentOffset();
    darkView_->setFrame(f);
}

void CustomWebView::animateDarkViewFade() {
    if (!built_) return;
    darkView_->setHidden(false);
    url_->setUserInteractionEnabled(false);
    ns::Weak<CustomWebView> weak = self<CustomWebView>();
    ui::View::animateWithDuration(0.25, [this] { darkView_->setAlpha(0); }, [weak](bool) {
        auto v = weak.lock();
        if (!v) return;
        v->url_->setUserInteractionEnabled(true);
        v->darkView_->setAlpha(1);
        v->darkView_->setHidden(true);
        if (auto dial = v->favoritesNavigationController_->favoritesScrollView()) dial->clear();
        v->favoritesNavigationController_->popToRootViewControllerAnimated(false);
    });
}

void CustomWebView::actionDarkClicked() {
    if (!built_) return;
    if (BPUtils::isIOS7AndLater()) {
        url_->resignFirstResponder();
        hideUrlHints();
        animateDarkViewFade();
        return;
    }
    darkView_->setHidden(true);
    url_->resignFirstResponder();
    if (search_) search_->resignFirstResponder();
}

void CustomWebView::cancelUrlSearchButtonClick() {
    if (!built_) return;
    if (BPUtils::isIOS7AndLater()) {
        actionDarkClicked();
        return;
    }
    ns::Ref<ui::View> field;
    if (isUrlEditing()) field = url_;
    else if (isSearchEditing()) field = search_;
    if (!field) return;
    field->becomeFirstResponder();
    darkView_->setHidden(true);
    field->resignFirstResponder();
}

void CustomWebView::setToolbarVisible(bool visible) {
    if (!BPUtils::isIOS7AndLater() || !browserDelegate_) return;
    auto toolbar = browserDelegate_->movableToolBar();
    if (!toolbar) return;
    auto parent = toolbar->superview();
    if (!parent) return;
    if (visible) {
        parent->bringSubviewToFront(toolbar);
        return;
    }
    parent->sendSubviewToBack(toolbar);
    // The one that was at the back goes back again: the toolbar ends just above it.
    const auto& subs = parent->subviews();
    if (subs.size() > 1) parent->sendSubviewToBack(subs[1]);
}

void CustomWebView::updateAddressHintFrame(bool toolbarIsDown) {
    if (!built_) return;
    const ui::Rect f = frame();
    ui::Float toolbarHeight = 0;
    if (browserDelegate_)
        if (auto t = browserDelegate_->movableToolBar()) toolbarHeight = t->frame().size.height;
    const ui::Float h = toolbarIsDown ? f.size.height - (kBarHeight - toolbarHeight) : f.size.height - kBarHeight;
    addressHintTableView_->setFrame(ui::Rect(f.origin.x, kBarHeight, f.size.width, h));
    favoritesNavigationController_->view()->setFrame(ui::Rect(f.origin.x, 0, f.size.width, h));
    if (auto dial = favoritesNavigationController_->favoritesScrollView()) dial->setFrame(ui::Rect(f.origin.x, 0, f.size.width, h));
}

void CustomWebView::setPlaceholderColor(const ns::Ref<ui::Color>& color) {
    if (urlPlaceholder_) urlPlaceholder_->setTextColor(color);
}

void CustomWebView::setID(const std::string& id) {
    ID_ = id;
    if (addressHintTableView_ && addressHintTableView_->ID() != id) addressHintTableView_->setID(id);
    if (historyView_ && historyView_->ID() != id) historyView_->setID(id);
    if (searchView_ && searchView_->ID() != id) searchView_->setID(id);
}

void CustomWebView::appLoginNotification(const std::string& user) {
    ID_ = user;
    if (addressHintTableView_) addressHintTableView_->setID(user);
    if (historyView_) historyView_->setID(user);
    if (searchView_) searchView_->setID(user);
    searchInputText_.reset();
    setToolbarVisible(true);
}

// --- scrolling ---

void CustomWebView::setBarHeight(ui::Float h) {
    ui::Rect f = navigation_->frame();
    f.size.height = std::clamp<ui::Float>(h, kMinimizedBarHeight, kBarHeight);
    if (f == navigation_->frame()) return;
    navigation_->setFrame(f);
    layoutNavigationBar();
    // The page starts where the bar ends: no gap under a small bar, nothing of it under a whole one.
    pageAreaDidChange();
}

void CustomWebView::renewNavigationViewPosition() {
    if (!built_ || renewingPosition_) return;
    // The bar's change moves the page's area, which may scroll it in turn: that scroll is this one's.
    renewingPosition_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{renewingPosition_};
    auto scroll = scrollView();
    if (!BPUtils::isIPad() && BPUtils::isIOS7AndLater() && !isEditing() && !navigationBarHidden_) {
        const ui::Float y = scroll->contentOffset().y;
        const ui::Float delta = y - lastOffset;
        const ui::Float H = navigation_->frame().size.height;
        const ui::Float CH = scroll->contentSize().height, FH = scroll->frame().size.height;
        if (delta > 0) {
            if (y <= 0) {
            } else if (CH - FH <= y) {
                isNavigationMinimized_ = false;
            } else if (!scroll->isDecelerating()) {
                const ui::Float d = std::min(H - kMinimizedBarHeight, delta);
                if (d > 0) {
                    ui::View::animateWithDuration(d * 0.25 / 20, 0, ui::ViewAnimationOptionBeginFromCurrentState, [this, H, d, y] {
                        isNavigationMinimized_ = y > 20;
                        setBarHeight(H - d);
                        if (isNavigationMinimized_) {
                            url_->setAlpha(0);
                            nowPlayingButton_->setAlpha(0);
                            placePlaceholder(12.0 / 17);
                        }
                    });
                }
            }
        } else if (delta < 0) {
            if (scroll->isDecelerating()) {
                if (isNavigationMinimized_) {
                    isNavigationMinimized_ = false;
                    renewNavigationViewHeight();
                }
            } else {
                if (y <= kBarHeight - H || CH - FH <= y) isNavigationMinimized_ = false;
                if (H > kMinimizedBarHeight || y <= 20) {
                    const ui::Float e = std::max(delta, H - kBarHeight);
                    ui::Float newH = H;
                    if (e < 0) {
                        newH = std::min(kBarHeight, H - e);
                        setBarHeight(newH);
                    }
                    isNavigationMinimized_ = newH < kBarHeight && y <= 0;
                }
            }
        }
        lastOffset = scroll->contentOffset().y;
    } else if (barInScrollView()) {
        placeDocumentUnderBar();
        const ui::Point o = scroll->contentOffset();
        const ui::Float y = (!progress_->isHidden() || !scroll->isScrollEnabled()) ? std::max<ui::Float>(o.y, 0) : 0;
        const ui::Float cw = scroll->contentSize().width, fw = scroll->frame().size.width;
        const ui::Float x = cw < fw ? o.x : std::clamp<ui::Float>(o.x, 0, cw - fw);
        ui::Rect f = navigation_->frame();
        if (f.origin.x != x || f.origin.y != y) {
            f.origin = ui::Point{x, y};
            navigation_->setFrame(f);
        }
        scroll->setScrollIndicatorInsets(ui::EdgeInsets{kBarHeight - (o.y < 0 ? o.y : 0), 0, 0, 0});
    }
    if (isEditing()) scroll->setContentOffset(ui::Point{scroll->contentOffset().x, 0});
    if (isEditing()) renewDarkView();
    placeNotAnsweringView();
}

void CustomWebView::renewNavigationViewHeight() {
    if (!built_) return;
    const ui::Float H = navigation_->frame().size.height;
    // Only a real change animates; nothing here stops touches.
    if (isNavigationMinimized_ && H > kMinimizedBarHeight) {
        ui::View::animateWithDuration((H - kMinimizedBarHeight) / 20 * 0.25, 0,
                                      ui::ViewAnimationOptionBeginFromCurrentState | ui::ViewAnimationOptionCurveEaseOut,
                                      [this] {
                                          setBarHeight(kMinimizedBarHeight);
                                          url_->setAlpha(0);
                                          nowPlayingButton_->setAlpha(0);
                                          placePlaceholder(12.0 / 17);
                                      });
    } else if (!isNavigationMinimized_ && H < kBarHeight) {
        ui::View::animateWithDuration((kBarHeight - H) / 20 * 0.25, 0,
                                      ui::ViewAnimationOptionBeginFromCurrentState | ui::ViewAnimationOptionCurveEaseOut,
                                      [this] {
                                          setBarHeight(kBarHeight);
                                          url_->setAlpha(1);
                                          nowPlayingButton_->setAlpha(1);
                                          placePlaceholder(1);
                                      });
    }
}

void CustomWebView::navigationTap() {
    if (!isNavigationMinimized_ && navigation_->frame().size.height >= kBarHeight) return;
    isNavigationMinimized_ = false;
    renewNavigationViewHeight();
}

void CustomWebView::scrollViewWillBeginDragging(ui::ScrollView& s) {
    if (&s == scrollView().get()) renewNavigationViewPosition();
    TDPageHistoryNavigatorWebView::scrollViewWillBeginDragging(s);
}

void CustomWebView::scrollViewDidEndDragging(ui::ScrollView& s, bool decelerate) {
    if (&s == scrollView().get()) {
        renewNavigationViewPosition();
        if (!BPUtils::isIPad() && BPUtils::isIOS7AndLater()) renewNavigationViewHeight();
    }
    TDPageHistoryNavigatorWebView::scrollViewDidEndDragging(s, decelerate);
}

void CustomWebView::scrollViewWillBeginDecelerating(ui::ScrollView& s) {
    if (&s == scrollView().get()) renewNavigationViewPosition();
}

void CustomWebView::scrollViewDidEndDecelerating(ui::ScrollView& s) {
    if (&s == scrollView().get()) renewNavigationViewPosition();
    if (BPUtils::isIOS7AndLater()) TDPageHistoryNavigatorWebView::scrollViewDidEndDecelerating(s);
}

void CustomWebView::scrollViewDidScroll(ui::ScrollView& s) {
    if (&s == scrollView().get()) renewNavigationViewPosition();
    // The page must hear where it is scrolled to in any case.
    TDPageHistoryNavigatorWebView::scrollViewDidScroll(s);
}

void CustomWebView::scrollViewDidEndScrollingAnimation(ui::ScrollView& s) {
    if (&s == scrollView().get()) renewNavigationViewPosition();
}

bool CustomWebView::scrollViewShouldScrollToTop(ui::ScrollView&) {
    if (!BPUtils::isIPad() && BPUtils::isIOS7AndLater() && isNavigationMinimized_) {
        isNavigationMinimized_ = false;
        renewNavigationViewHeight();
        return false;
    }
    return true;
}

void CustomWebView::scrollViewDidScrollToTop(ui::ScrollView& s) {
    if (&s == scrollView().get()) renewNavigationViewPosition();
}

void CustomWebView::scrollViewDidZoom(ui::ScrollView& s) {
    if (&s == scrollView().get()) renewNavigationViewPosition();
    TDPageHistoryNavigatorWebView::scrollViewDidZoom(s);
}

void CustomWebView::scrollViewWillBeginZooming(ui::ScrollView& s, ui::View* v) {
    if (&s == scrollView().get()) renewNavigationViewPosition();
    TDPageHistoryNavigatorWebView::scrollViewWillBeginZooming(s, v);
}

void CustomWebView::scrollViewDidEndZooming(ui::ScrollView& s, ui::View* v, ui::Float scale) {
    if (&s == scrollView().get()) {
        renewNavigationViewPosition();
        if (BPUtils::isIOS7AndLater()) {
            if (!BPUtils::isIPad()) renewNavigationViewHeight();
        } else {
            webBrowserFrameFix();
        }
    }
    TDPageHistoryNavigatorWebView::scrollViewDidEndZooming(s, v, scale);
}

ns::Ref<ui::View> CustomWebView::viewForZoomingInScrollView(ui::ScrollView& s) {
    if (!zoomEnabled_) return nullptr;
    return TDPageHistoryNavigatorWebView::viewForZoomingInScrollView(s);
}

void CustomWebView::webBrowserFrameFix() {
    const ui::Rect f = frame();
    setFrame(ui::Rect(f.origin.x, f.origin.y, f.size.width, f.size.height + 1));
    setFrame(f);
}

// --- transitions and snapshots ---

ui::Rect CustomWebView::transitionFrame() {
    auto scroll = scrollView();
    const ui::Float H = navigation_->frame().size.height;
    ui::Rect T = scroll->frame();
    if (BPUtils::isIOS7AndLater()) {
        T.origin.y = H;
        T.size.height = bounds().size.height;
    } else if (!BPUtils::isIPad()) {
        T.origin.y += H - std::min<ui::Float>(scroll->contentOffset().y, kBarHeight);
    }
    return T;
}

void CustomWebView::restoreBackground() {
    setBackgroundColor(BPUtils::isIOS7AndLater() ? ui::Color::colorWithRed(189 / 255.0, 189 / 255.0, 194 / 255.0)
                                                 : ui::Color::scrollViewTexturedBackgroundColor());
}

void CustomWebView::showAnimatedFromFrame(const ui::Rect& start, double duration) {
    build();
    const ui::Rect T = transitionFrame();
    setBackgroundColor(ui::Color::clearColor());
    auto image = ns::make<ui::ImageView>(start);
    image->setImage(visibleImage());
    addSubview(image);
    documentView()->setHidden(true);
    navigation_->setAlpha(0);
    ns::Weak<CustomWebView> weak = self<CustomWebView>();
    ui::View::animateWithDuration(duration, [this, image, T] {
        image->setFrame(T);
        navigation_->setAlpha(1);
    }, [weak, image](bool) {
        auto v = weak.lock();
        if (!v) return;
        v->restoreBackground();
        v->scrollView()->setScrollEnabled(true);
        v->zoomEnabled_ = true;
        v->setToolbarVisible(true);
        image->removeFromSuperview();
        v->documentView()->setHidden(false);
    });
}

void CustomWebView::hideAnimatedToFrame(const ui::Rect& end, std::function<void()> target, double duration) {
    build();
    const ui::Rect T = transitionFrame();
    setBackgroundColor(ui::Color::clearColor());
    auto image = ns::make<ui::ImageView>(T);
    image->setImage(visibleImage());
    addSubview(image);
    documentView()->setHidden(true);
    scrollView()->setScrollEnabled(false);
    ns::Weak<CustomWebView> weak = self<CustomWebView>();
    ui::View::animateWithDuration(duration, [this, image, end] {
        image->setFrame(end);
        navigation_->setAlpha(0);
    }, [weak, image, target](bool) {
        auto v = weak.lock();
        if (v) {
            v->restoreBackground();
            v->scrollView()->setScrollEnabled(true);
            v->zoomEnabled_ = true;
            v->setToolbarVisible(true);
            image->removeFromSuperview();
            v->documentView()->setHidden(false);
            v->navigation_->setAlpha(1);
        }
        if (target) target();
    });
}

ns::Ref<ui::Image> CustomWebView::visibleImage() {
    if (BPUtils::isIOS7AndLater()) return visibleImageForIOS7();
    return BPUtils::isIPad() ? visibleImageForIPad() : visibleImageForIPhone();
}

ns::Ref<ui::Image> CustomWebView::visibleImageForIOS7() {
    build();
    // The page as it lies under the bar, without the bar.
    navigation_->setHidden(true);
    auto ctx = ui::GraphicsContext::imageContext(frame().size, false, 1);
    if (ctx) renderInContext(*ctx);
    navigation_->setHidden(navigationBarHidden_);
    return ctx ? ctx->makeUIImage() : nullptr;
}

ns::Ref<ui::Image> CustomWebView::visibleImageForIPad() {
    build();
    navigation_->setHidden(true);
    const ui::Rect b = bounds();
    auto ctx = ui::GraphicsContext::imageContext(ui::Size{b.size.width, b.size.height - kBarHeight}, false, 1);
    if (ctx) {
        ctx->translateCTM(0, -kBarHeight);
        renderInContext(*ctx);
    }
    navigation_->setHidden(navigationBarHidden_);
    return ctx ? ctx->makeUIImage() : nullptr;
}

ns::Ref<ui::Image> CustomWebView::visibleImageForIPhone() {
    build();
    const bool wasHidden = navigationBarHidden_;
    setNavigationBarHidden(true);
    // The page from where it is seen, less the bar that moved away.
    auto scroll = scrollView();
    const ui::Point o = scroll->contentOffset();
    const ui::Float d = std::min<ui::Float>(o.y, kBarHeight);
    scroll->setContentOffset(ui::Point{o.x, o.y - d});
    auto ctx = ui::GraphicsContext::imageContext(bounds().size, false, 1);
    if (ctx) renderInContext(*ctx);
    scroll->setContentOffset(ui::Point{o.x, scroll->contentOffset().y + d});
    setNavigationBarHidden(wasHidden);
    return ctx ? ctx->makeUIImage() : nullptr;
}
