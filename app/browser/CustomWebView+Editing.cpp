// Typing an address or a search into the page view's own bar: the overlay with
// the favorites dial, the hint table, Return, the web search, and what the hint
// table and the dial report.
#include <algorithm>
#include <utility>

#include "bookmarks/FavoritesScrollView.h"
#include "browser/CustomWebView.h"
#include "browser/GoogleSuggest.h"
#include "core/BPUtils.h"
#include "foundation/Dispatch.h"
#include "foundation/IDNA.h"
#include "foundation/Localized.h"
#include "uikit/Application.h"

void CustomWebView::textFieldDidBeginEditing(ui::TextField& field) {
    if (&field != url_.get()) return;
    clearSearchTextSelectionOnPage();
    if (browserDelegate_) browserDelegate_->cancelSearchOnPage();
    stopLoading();
    ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    progress_->setHidden(true);
    url_->setRightViewMode(ui::TextFieldViewMode::Never);
    if (addressHintTableView_->isHidden()) {
        std::string shown = currentUrl_;
        if (auto u = ns::URL::URLWithString(shown); u && !u->host().empty())
            if (auto decoded = ns::IDNA::toUnicode(u->host()); decoded && *decoded != u->host()) {
                auto at = shown.find(u->host());
                if (at != std::string::npos) shown = shown.substr(0, at) + *decoded + shown.substr(at + u->host().size());
            }
        url_->setText(shown == "about:blank" ? "" : shown);
    }
    replaceOnFirstKeystroke_ = BPUtils::isIOS7AndLater() && !url_->text().empty();
    if (BPUtils::isIOS7AndLater()) {
        url_->setPlaceholder(ns::localized("Search or enter an address", "BPBrowser"));
        url_->setSelectedLocation(0);
        ns::Weak<CustomWebView> weak = self<CustomWebView>();
        ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
            if (auto v = weak.lock()) v->url_->setSelectedLocation(v->url_->text().size());
        });
    }
    scrollView()->setScrollEnabled(false);
    zoomEnabled_ = false;
    setToolbarVisible(false);
    if (BPUtils::isIOS7AndLater() && darkView_->isHidden()) {
        auto navView = favoritesNavigationController_->view();
        if (navView->superview().get() != darkView_.get()) darkView_->addSubview(navView);
        const ui::Rect d = darkView_->frame();
        navView->setFrame(ui::Rect(0, 0, d.size.width, d.size.height - kBarHeight));
        if (auto dial = favoritesNavigationController_->favoritesScrollView()) {
            dial->setFavoritesDelegate(this);
            dial->setFrame(ui::Rect(0, 0, d.size.width, d.size.height - kBarHeight));
            dial->update();
        }
        darkView_->setAlpha(0);
        ui::View::animateWithDuration(0.25, [this] { darkView_->setAlpha(1); });
    }
    const ui::Float w = bounds().size.width;
    ui::View::animateWithDuration(0.25, [this, w] {
        nowPlayingButton_->setAlpha(0);
        if (urlPlaceholder_) urlPlaceholder_->setHidden(true);
        const ui::Float C = cancelUrlButton_ ? cancelUrlButton_->frame().size.width : 0;
        ui::Rect f = url_->frame();
        f.origin.x = 5;
        f.size.width = w - C - 15;
        url_->setFrame(f);
        if (cancelUrlButton_) {
            cancelUrlButton_->setHidden(false);
            ui::Rect c = cancelUrlButton_->frame();
            c.origin.x = w - C - 5;
            cancelUrlButton_->setFrame(c);
        }
    });
    renewDarkView();
    darkView_->setHidden(false);
    layoutNavigationBar();
}

bool CustomWebView::textFieldShouldClear(ui::TextField& field) {
    replaceOnFirstKeystroke_ = false;
    if (&field == url_.get()) addressHintTableView_->setHidden(true);
    return true;
}

bool CustomWebView::shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) {
    if (&field != url_.get()) return true;
    if (std::exchange(replaceOnFirstKeystroke_, false)) {
        field.setText(text);
        updateHistoryWithString(text);
        return false;
    }
    std::string now = field.text();
    const std::size_t at = std::min<std::size_t>(range.location, now.size());
    const std::size_t len = std::min<std::size_t>(range.length, now.size() - at);
    now.replace(at, len, text);
    updateHistoryWithString(now);
    return true;
}

bool CustomWebView::textFieldShouldReturn(ui::TextField& field) {
    if (&field != url_.get()) return true;
    const std::string text = url_->text();
    // The overlay goes first: loads are refused while it is shown.
    darkView_->setHidden(true);
    openPage(text);
    if (auto dial = favoritesNavigationController_->favoritesScrollView()) dial->clear();
    favoritesNavigationController_->popToRootViewControllerAnimated(false);
    url_->resignFirstResponder();
    hideUrlHints();
    return true;
}

void CustomWebView::updateHistoryWithString(const std::string& text) {
    addressHintTableView_->updateWithString(text, text.empty() ? 0u : unsigned(std::max(0, countTextOnPage(text))));
}

void CustomWebView::hideUrlHints() {
    if (!built_) return;
    addressHintTableView_->setHidden(true);
    scrollView()->setScrollEnabled(true);
    zoomEnabled_ = true;
    setToolbarVisible(true);
    url_->setText("");
    url_->setRightViewMode(ui::TextFieldViewMode::UnlessEditing);
    url_->setPlaceholder("");
    darkView_->setHidden(true);
    if (auto dial = favoritesNavigationController_->favoritesScrollView()) dial->clear();
    favoritesNavigationController_->popToRootViewControllerAnimated(false);
    const ui::Float w = bounds().size.width;
    ns::Weak<CustomWebView> weak = self<CustomWebView>();
    ui::View::animateWithDuration(0.25, [this, w] {
        if (cancelUrlButton_) {
            ui::Rect c = cancelUrlButton_->frame();
            c.origin.x = w;
            cancelUrlButton_->setFrame(c);
        }
        layoutNavigationBar();
        nowPlayingButton_->setAlpha(1);
        if (urlPlaceholder_) urlPlaceholder_->setHidden(false);
    }, [weak](bool) {
        auto v = weak.lock();
        if (v && v->cancelUrlButton_ && !v->isEditing()) v->cancelUrlButton_->setHidden(true);
    });
    renewNavigationViewPosition();
}

void CustomWebView::searchTextInGoogle(const std::string& text) {
    build();
    addressHintTableView_->searchData()->addString(text);
    openPage(GoogleSuggest::webSearchURLString(text));
}

ns::Ref<ui::TextField> CustomWebView::textFieldOnMovableToolBar() {
    if (!browserDelegate_) return nullptr;
    auto toolbar = browserDelegate_->movableToolBar();
    if (!toolbar) return nullptr;
    for (auto& item : toolbar->items())
        if (auto f = std::dynamic_pointer_cast<ui::TextField>(item->customView())) return f;
    return nullptr;
}

void CustomWebView::didSelectHistoryTableCellWithUrl(const std::string& address) {
    url_->resignFirstResponder();
    hideUrlHints();
    openPage(address);
}

void CustomWebView::didSelectSearchTableCellWithString(const std::string& text) {
    url_->resignFirstResponder();
    hideUrlHints();
    searchTextInGoogle(text);
}

void CustomWebView::didSelectOnPageSearch() {
    zoomEnabled_ = true;
    setToolbarVisible(true);
    const std::string text = url_->text();
    selectSearchTextOnPage(text);
    if (browserDelegate_) browserDelegate_->searchOnPage(text);
    url_->resignFirstResponder();
    hideUrlHints();
}

void CustomWebView::addressHintTableDidEmpty(bool empty) { addressHintTableView_->setHidden(empty); }

void CustomWebView::addressHintTableWillBeginDragging() { url_->resignFirstResponder(); }

void CustomWebView::favoritesScrollWillBeginDragging() { url_->resignFirstResponder(); }

void CustomWebView::didReturnFavorites() { actionDarkClicked(); }

void CustomWebView::didSelectFavoritesWithUrl(const std::string& address) {
    url_->resignFirstResponder();
    hideUrlHints();
    openPage(address);
}

ns::Ref<ui::GestureRecognizer> CustomWebView::favoritesEdgePanGestureRecognizer() {
    for (auto& g : favoritesNavigationController_->view()->gestureRecognizers())
        if (g->className().find("PanGestureRecognizer") != std::string::npos) return g;
    return nullptr;
}

void CustomWebView::pushViewController(const ns::Ref<ui::ViewController>& controller) {
    for (auto& g : favoritesNavigationController_->view()->gestureRecognizers()) g->setEnabled(false);
    favoritesNavigationController_->pushViewController(controller, true);
}

void CustomWebView::didShowViewController(ui::NavigationController& nav, ui::ViewController&, bool) {
    if (&nav != favoritesNavigationController_.get()) return;
    if (nav.viewControllers().size() == 1 && url_->isEditing()) {
        url_->resignFirstResponder();
        url_->becomeFirstResponder();
    }
}
