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
#include "uikit/Orientation.h"

void CustomWebView::textFieldDidBeginEditing(ui::TextField& field) {
    if (&field != url_.get()) return;
    clearSearchTextSelectionOnPage();
    if (browserDelegate_) browserDelegate_->cancelSearchOnPage();
    stopLoading();
    ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    if (!BPUtils::isIOS7AndLater()) setPlaceholderHidden(true);
    progress_->setHidden(true);
    url_->setRightViewMode(ui::TextFieldViewMode::Never);
    const bool hintsHidden = BPUtils::isIOS7AndLater() ? addressHintTableView_->isHidden() : historyView_->isHidden();
    if ((BPUtils::isIPad() && !BPUtils::isIOS7AndLater()) || hintsHidden) {
        std::string shown = currentUrl_;
        if (auto u = ns::URL::URLWithString(shown); u && !u->host().empty())
            if (auto decoded = ns::IDNA::toUnicode(u->host()); decoded && *decoded != u->host()) {
                auto at = shown.find(u->host());
                if (at != std::string::npos) shown = shown.substr(0, at) + *decoded + shown.substr(at + u->host().size());
            }
        url_->setText(shown == "about:blank" ? "" : shown);
    }
    replaceOnFirstKeystroke_ = BPUtils::isIOS7AndLater() && !url_->text().empty();
    // The older field hides its caret over an address: the first key replaces it.
    if (!BPUtils::isIOS7AndLater() && !url_->text().empty()) setCursorHidden(true);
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
    if (search_) {
        searchOverground_->setHidden(false);
        urlOverground_->setHidden(true);
        search_->setShowsCancelButton(true, true);
        search_->setShowsCancelButton(false, false);
    }
    const ui::Float w = bounds().size.width;
    if (!BPUtils::isIOS7AndLater()) {
        if (searchView_ && !BPUtils::isIPad()) searchView_->setHidden(true);
        renewDarkView();
        darkView_->setHidden(false);
        ui::View::animateWithDuration(0.25, [this, w] {
            nowPlayingButton_->setAlpha(0);
            layoutNavigationBar();
            if (cancelUrlButton_) {
                cancelUrlButton_->setHidden(false);
                ui::Rect c = cancelUrlButton_->frame();
                c.origin.x = w - c.size.width - 5;
                cancelUrlButton_->setFrame(c);
            }
            if (!BPUtils::isIPad()) {
                auto s = scrollView();
                s->setContentOffset(ui::Point{s->contentOffset().x, 0});
            }
        });
        return;
    }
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
    if (&field != url_.get()) return true;
    if (!BPUtils::isIOS7AndLater()) {
        setCursorHidden(false);
        if (historyPopoverController_) historyPopoverController_->dismissPopoverAnimated(true);
        if (historyView_ && !BPUtils::isIPad()) historyView_->setHidden(true);
    }
    addressHintTableView_->setHidden(true);
    return true;
}

bool CustomWebView::shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) {
    if (&field != url_.get()) return true;
    if (!BPUtils::isIOS7AndLater() && cursorHidden_) {
        setCursorHidden(false);
        field.setText(text);
        updateHistoryWithString(text);
        return false;
    }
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
    if (!BPUtils::isIOS7AndLater()) {
        url_->resignFirstResponder();
        return true;
    }
    if (auto dial = favoritesNavigationController_->favoritesScrollView()) dial->clear();
    favoritesNavigationController_->popToRootViewControllerAnimated(false);
    url_->resignFirstResponder();
    hideUrlHints();
    return true;
}

void CustomWebView::updateHistoryWithString(const std::string& text) {
    if (!BPUtils::isIOS7AndLater()) {
        historyView_->updateWithString(text);
        return;
    }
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
    (BPUtils::isIOS7AndLater() ? addressHintTableView_->searchData() : searchView_->searchData())->addString(text);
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

// Ends the older bar's editing through the field's own end handler.
static void endEditingOf(ui::View& field, ui::View& darkView) {
    field.becomeFirstResponder();
    darkView.setHidden(true);
    field.resignFirstResponder();
}

void CustomWebView::didSelectHistoryTableCellWithUrl(const std::string& address) {
    if (BPUtils::isIOS7AndLater()) {
        url_->resignFirstResponder();
        hideUrlHints();
    } else {
        endEditingOf(*url_, *darkView_);
    }
    openPage(address);
}

void CustomWebView::didSelectSearchTableCellWithString(const std::string& text) {
    if (BPUtils::isIOS7AndLater()) {
        url_->resignFirstResponder();
        hideUrlHints();
    } else {
        endEditingOf(*search_, *darkView_);
    }
    searchTextInGoogle(text);
    if (BPUtils::isIPad()) {
        if (BPUtils::isIOS7AndLater()) {
            if (historyPopoverController_) historyPopoverController_->dismissPopoverAnimated(true);
        } else {
            searchPopoverController_->dismissPopoverAnimated(true);
        }
    }
}

void CustomWebView::didSelectOnPageSearch() {
    zoomEnabled_ = true;
    setToolbarVisible(true);
    if (!BPUtils::isIOS7AndLater()) {
        const std::string text = search_->text();
        auto find = [this, text] {
            selectSearchTextOnPage(text);
            if (browserDelegate_) browserDelegate_->searchOnPage(text);
        };
        if (!BPUtils::isIPad()) find();
        endEditingOf(*search_, *darkView_);
        if (BPUtils::isIPad()) {
            find();
            searchPopoverController_->dismissPopoverAnimated(true);
        }
        return;
    }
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

// --- the older bar: a separate address field and search bar ---

void CustomWebView::textFieldDidEndEditing(ui::TextField& field) {
    if (&field != url_.get() || BPUtils::isIOS7AndLater() || isNoNeedAnimation_) return;
    if (BPUtils::isIPad()) {
        historyPopoverController_->dismissPopoverAnimated(true);
    } else {
        historyView_->setHidden(true);
        searchView_->setHidden(true);
    }
    scrollView()->setScrollEnabled(true);
    zoomEnabled_ = true;
    setToolbarVisible(true);
    searchOverground_->setHidden(true);
    urlOverground_->setHidden(true);
    search_->setText("");
    setPlaceholderHidden(false);
    url_->setText("");
    url_->setRightViewMode(ui::TextFieldViewMode::UnlessEditing);
    setCursorHidden(false);
    darkView_->setHidden(true);
}

void CustomWebView::urlTouchDown() { setCursorHidden(false); }

void CustomWebView::setPlaceholderHidden(bool hidden) {
    if (!built_ || hidden == placeholderHidden_) return;
    // The field draws its placeholder while empty: hiding keeps the text aside.
    if (hidden) {
        hiddenPlaceholder_ = url_->placeholder();
        url_->setPlaceholder("");
    } else {
        url_->setPlaceholder(hiddenPlaceholder_);
    }
    placeholderHidden_ = hidden;
}

void CustomWebView::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    if (&bar != search_.get()) return;
    const bool iPad = BPUtils::isIPad();
    const bool wasEditing = isEditing();
    if (!wasEditing) {
        clearSearchTextSelectionOnPage();
        if (browserDelegate_) browserDelegate_->cancelSearchOnPage();
        if (iPad) {
            if (browserDelegate_) browserDelegate_->searchOnPage("");
            if (auto find = textFieldOnMovableToolBar()) searchPopoverController_->setPassthroughViews({url_, search_, find});
        }
        const std::string text = searchInputText_.value_or("");
        search_->setText(text);
        searchView_->updateWithString(text, text.empty() ? 0u : unsigned(std::max(0, countTextOnPage(text))));
    }
    stopLoading();
    ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    progress_->setHidden(true);
    scrollView()->setScrollEnabled(false);
    zoomEnabled_ = false;
    setToolbarVisible(false);
    urlOverground_->setHidden(false);
    url_->setRightViewMode(ui::TextFieldViewMode::Never);
    searchOverground_->setHidden(true);
    // The overlay marks the search as being edited for the layout.
    renewDarkView();
    darkView_->setHidden(false);
    if (iPad) {
        ui::View::animateWithDuration(0.25, [this] {
            layoutNavigationBar();
            nowPlayingButton_->setAlpha(0);
        });
        searchPopoverController_->presentPopoverFromRect(search_->frame(), navigation_, ui::PopoverArrowDirectionUp, true);
        return;
    }
    searchView_->setHidden(false);
    historyView_->setHidden(true);
    search_->setShowsCancelButton(true, true);
    search_->setShowsCancelButton(false, false);
    const ui::Float w = bounds().size.width;
    ui::View::animateWithDuration(0.25, [this, w, wasEditing] {
        cancelUrlButton_->setHidden(false);
        ui::Rect c = cancelUrlButton_->frame();
        c.origin.x = w - c.size.width - 5;
        cancelUrlButton_->setFrame(c);
        layoutNavigationBar();
        if (ui::isPortrait(ui::Application::sharedApplication()->statusBarOrientation())) {
            // Slid out to the left.
            ui::Rect f = url_->frame();
            f.origin.x = -f.size.width;
            url_->setFrame(f);
        }
        if (!wasEditing) nowPlayingButton_->setAlpha(0);
    });
    auto s = scrollView();
    s->setContentOffset(ui::Point{s->contentOffset().x, 0});
    search_->searchField()->setLeftView(ns::make<ui::View>(ui::Rect()));
}

void CustomWebView::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    if (&bar != search_.get() || isNoNeedAnimation_) return;
    if (BPUtils::isIPad()) {
        auto find = textFieldOnMovableToolBar();
        if (!(find && find->tag() == 1) && browserDelegate_) browserDelegate_->cancelSearchOnPage();
    }
    scrollView()->setScrollEnabled(true);
    zoomEnabled_ = true;
    setToolbarVisible(true);
    renewNavigationViewPosition();
    urlOverground_->setHidden(true);
    searchOverground_->setHidden(true);
    if (BPUtils::isIPad()) {
        searchPopoverController_->dismissPopoverAnimated(true);
    } else {
        searchView_->setHidden(true);
        search_->searchField()->setLeftView(nullptr);
    }
    searchInputText_ = search_->text();
    search_->setText("");
    setPlaceholderHidden(false);
    url_->setText("");
    url_->setRightViewMode(ui::TextFieldViewMode::UnlessEditing);
    darkView_->setHidden(true);
}

void CustomWebView::textDidChange(ui::SearchBar& bar, const std::string& text) {
    if (&bar != search_.get()) return;
    searchView_->updateWithString(text, text.empty() ? 0u : unsigned(std::max(0, countTextOnPage(text))));
}

void CustomWebView::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    if (&bar != search_.get()) return;
    const std::string text = search_->text();
    // The overlay goes first: loads are refused while it is shown.
    darkView_->setHidden(true);
    searchTextInGoogle(text);
    search_->resignFirstResponder();
}

void CustomWebView::keyboardWillHide() {
    if (!built_ || BPUtils::isIOS7AndLater() || isEditing() || isNoNeedAnimation_) return;
    const bool iPhone = !BPUtils::isIPad();
    if (iPhone) {
        search_->setShowsCancelButton(true, true);
        search_->setShowsCancelButton(false, false);
    }
    const ui::Float w = bounds().size.width;
    ns::Weak<CustomWebView> weak = self<CustomWebView>();
    ui::View::animateWithDuration(0.25, [this, w, iPhone] {
        layoutNavigationBar();
        nowPlayingButton_->setAlpha(1);
        if (iPhone) {
            ui::Rect c = cancelUrlButton_->frame();
            c.origin.x = w;
            cancelUrlButton_->setFrame(c);
            search_->setAlpha(1);
        }
    }, [weak, iPhone](bool) {
        if (auto v = weak.lock(); v && iPhone) v->keyboardHideDidStop();
    });
}

void CustomWebView::keyboardHideDidStop() {
    if (cancelUrlButton_ && !isEditing()) cancelUrlButton_->setHidden(true);
}

void CustomWebView::keyboardDidShow() {
    if (!built_ || !searchPopoverController_) return;
    ui::Size s = searchPopoverController_->popoverContentSize();
    s.width = search_->frame().size.width - 30;
    searchPopoverController_->setPopoverContentSize(s, false);
    ui::Size h = historyPopoverController_->popoverContentSize();
    h.width = url_->frame().size.width - 20 + (isEditing() ? 0 : nowPlayingButtonWidth_);
    historyPopoverController_->setPopoverContentSize(h, false);
    if (historyPopoverController_->isPopoverVisible())
        historyPopoverController_->presentPopoverFromRect(url_->frame(), navigation_, ui::PopoverArrowDirectionUp, true);
    if (searchPopoverController_->isPopoverVisible())
        searchPopoverController_->presentPopoverFromRect(search_->frame(), navigation_, ui::PopoverArrowDirectionUp, true);
}

void CustomWebView::didUpdateSearchTable() {
    if (!built_ || !searchPopoverController_) return;
    ui::Size s = searchPopoverController_->popoverContentSize();
    s.height = std::max<ui::Float>(searchView_->contentSize().height, 350);
    searchPopoverController_->setPopoverContentSize(s, true);
}

void CustomWebView::popoverControllerDidDismissPopover(ui::PopoverController& popover) {
    if (&popover == searchPopoverController_.get()) {
        darkView_->setHidden(true);
        search_->resignFirstResponder();
    } else if (&popover == historyPopoverController_.get()) {
        darkView_->setHidden(true);
        if (auto dial = favoritesNavigationController_->favoritesScrollView()) dial->clear();
        favoritesNavigationController_->popToRootViewControllerAnimated(false);
        url_->resignFirstResponder();
    }
}

void CustomWebView::historyTableDidEmpty(bool empty) {
    if (!BPUtils::isIPad()) {
        historyView_->setHidden(empty);
        return;
    }
    if (empty) historyPopoverController_->dismissPopoverAnimated(true);
    else historyPopoverController_->presentPopoverFromRect(url_->frame(), navigation_, ui::PopoverArrowDirectionUp, true);
}

void CustomWebView::historyTableWillBeginDragging() {
    if (BPUtils::isIPad()) return;
    // The table stays on screen after the field gives up the keyboard.
    isNoNeedAnimation_ = true;
    url_->resignFirstResponder();
    isNoNeedAnimation_ = false;
}

void CustomWebView::searchTableWillBeginDragging() {
    if (BPUtils::isIPad()) return;
    isNoNeedAnimation_ = true;
    search_->resignFirstResponder();
    isNoNeedAnimation_ = false;
}
