// The browser's movable toolbar: back, forward, the action menu, bookmarks, the
// tab count and the up/down switch; while the page is searched, the find bar.
#include "bookmarks/AddBookmarkNavigationController.h"
#include "bookmarks/Bookmark.h"
#include "bookmarks/Bookmarks.h"
#include "bookmarks/BookmarksNavigationController.h"
#include "bookmarks/BrowserCurrentUserID.h"
#include "browser/BPBrowserViewController.h"
#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Keyboard.h"
#include "uikit/Layer.h"
#include "uikit/SystemLook.h"
#include "uikit/TextField.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"
#include "uikit/SegmentedControl.h"
#include "uikit/TabBar.h"
#include "uikit/TabBarController.h"
#include "uikit/Window.h"

namespace {
// BPBrowserViewController.cpp has a constant of the same name for the first layout of the bar; the
// two have to stay equal.
constexpr ui::Float kToolbarHeight = 44;
// Tells the action menu's sheet from others that reach actionSheetClickedButtonAtIndex.
constexpr int kActionSheetTag = 1;

ns::Ref<ui::BarButtonItem> flexibleSpace() { return ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FlexibleSpace); }

// The action menu's sheet answers here, so that subclasses keep their own sheets' delegate.
class ActionMenuDelegate : public ns::Object, public ui::ActionSheetDelegate {
public:
    // The reference is weak to avoid a cycle, since the controller keeps this object in
    // actionSheetDelegate_.
    explicit ActionMenuDelegate(ns::Weak<BPBrowserViewController> browser) : browser_(std::move(browser)) {}
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override {
        if (auto b = browser_.lock()) b->actionSheetClickedButtonAtIndex(sheet, index);
    }

private:
    ns::Weak<BPBrowserViewController> browser_;
};
} // namespace

// viewDidLoad calls this before the page controller exists, so the closing updateMultiwindowButton
// has no effect that time and viewDidLoad calls it again later. The button actions hold the
// controller weakly, because the controller owns the buttons.
void BPBrowserViewController::buildMovableToolbar() {
    auto me = self<BPBrowserViewController>();
    ns::Weak<BPBrowserViewController> weak = me;
    auto item = [&](const char* image, const char* label, std::function<void(BPBrowserViewController&)> action) {
        auto i = ns::make<ui::BarButtonItem>(ui::Image::imageNamed(image), ui::BarButtonItemStyle::Plain, me,
                                             [weak, action](ns::Object*) {
                                                 if (auto b = weak.lock()) action(*b);
                                             });
        i->setAccessibilityLabel(ns::localized(label, "BPBrowser"));
        return i;
    };
    goBackButton_ = item("browser/toolbar/goLeft", "Back", [](BPBrowserViewController& b) { b.toolbarButtonBackPressed(); });
    goForwardButton_ = item("browser/toolbar/goRight", "Forward", [](BPBrowserViewController& b) { b.toolbarButtonForwardPressed(); });
    actionButton_ = item("browser/toolbar/action", "Actions", [](BPBrowserViewController& b) { b.toolbarButtonActionPressed(); });
    bookmarksButton_ = item("browser/toolbar/bookmarks", "Bookmarks", [](BPBrowserViewController& b) { b.toolbarButtonBookmarksPressed(); });
    upDownButton_ = item("browser/toolbar/down.png", "Move toolbar", [](BPBrowserViewController& b) { b.toolbarButtonUpDownPressed(); });
    multiWindowButton_ = ns::make<ui::Button>(ui::Rect(0, 0, 30, 30));
    multiWindowButton_->setAccessibilityLabel(ns::localized("Pages", "BPBrowser"));
    multiWindowButton_->addTarget(me, [weak](ns::Object*) { if (auto b = weak.lock()) b->multiWindowButtonPressed(); },
                                  ui::ControlEventTouchUpInside);
    // Both stay off until statePageHistoryUpdate has asked a web view whether it can move.
    goBackButton_->setEnabled(false);
    goForwardButton_->setEnabled(false);
    std::vector<ns::Ref<ui::BarButtonItem>> items{goBackButton_, flexibleSpace(), goForwardButton_, flexibleSpace(),
                                                  actionButton_, flexibleSpace(), bookmarksButton_, flexibleSpace()};
    if (multiwindowEnabled()) {
        items.push_back(ns::make<ui::BarButtonItem>(std::static_pointer_cast<ui::View>(multiWindowButton_)));
        items.push_back(flexibleSpace());
    }
    items.push_back(upDownButton_);
    movableToolBar_->setItems(items);
    updateMultiwindowButton();
}

// Moves the bar from this view into the tab bar controller's view, where it can cover the tab bar.
// From then on it no longer comes and goes with this view, which is why it is shown here and
// hidden in viewWillDisappear. updateMovableToolbar comes last because it places the bar only once
// it has that parent.
void BPBrowserViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (!movableToolBar_) return;
    auto items = movableToolBar_->items();
    movableToolBar_->setItems({});
    movableToolBar_->setItems(items);
    movableToolBar_->setHidden(false);
    if (auto tabs = tabBarController(); tabs && movableToolBar_->superview().get() != tabs->view().get())
        tabs->view()->addSubview(movableToolBar_);
    attachSwitcherToTabBar();
    updateMovableToolbar();
}

void BPBrowserViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The tab bar controller lays its bar out again on the way in.
    if (movableToolBar_ && tootbarIsDown_) updateMovableToolbar();
}

// Undoes what the lowered bar did to the tab bar, then hides the bar. Both sit in the shared tab
// bar controller's view, so without this another tab would show this toolbar and lack its tab bar.
void BPBrowserViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (!movableToolBar_) return;
    if (tootbarIsDown_ && view()->window()) {
        // The tab bar comes back for the other tabs; the flag stays for the return.
        tootbarIsDown_ = false;
        updateMovableToolbar();
        tootbarIsDown_ = true;
    }
    movableToolBar_->setHidden(true);
}

// Puts back the flexible mask that toolbarButtonUpDownPressed takes off while the bar moves.
void BPBrowserViewController::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    if (backgroundView_ && BPUtils::isIOS7AndLater())
        backgroundView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
}

// Lays the bar out from tootbarIsDown_. With a tab bar at y 431 and 49 high, the lowered bar takes
// exactly that frame and the tab bar is hidden; the raised one sits at 431 - 44 = 387 with the tab
// bar visible below it. Outside a tab bar controller the frame is left alone, while the button
// image, shadow and hint frame are still refreshed.
void BPBrowserViewController::updateMovableToolbar() {
    if (!movableToolBar_) return;
    auto tabs = tabBarController();
    auto tabBar = tabs ? tabs->tabBar() : nullptr;
    if (tabBar && movableToolBar_->superview().get() == tabs->view().get()) {
        tabs->view()->bringSubviewToFront(movableToolBar_);
        if (tootbarIsDown_) {
            tabBar->setHidden(true);
            tabBar->setAlpha(0);
            movableToolBar_->setFrame(tabBar->frame());
        } else {
            tabBar->setHidden(false);
            tabBar->setAlpha(1);
            const ui::Rect t = tabBar->frame();
            movableToolBar_->setFrame(ui::Rect(0, t.origin.y - kToolbarHeight, t.size.width, kToolbarHeight));
        }
    }
    if (upDownButton_)
        upDownButton_->setImage(ui::Image::imageNamed(tootbarIsDown_ ? "browser/toolbar/up.png" : "browser/toolbar/down.png"));
    renewShadow();
    if (webView_) webView_->updateAddressHintFrame(tootbarIsDown_);
}

void BPBrowserViewController::renewShadow() {
    if (!movableToolBar_) return;
    if (!shadowForMovableToolbar_) {
        shadowForMovableToolbar_ = ns::make<ui::View>();
        shadowForMovableToolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        shadowForMovableToolbar_->setUserInteractionEnabled(false);
    }
    if (shadowForMovableToolbar_->superview().get() != movableToolBar_.get()) movableToolBar_->addSubview(shadowForMovableToolbar_);
    // One device pixel: at scale 2 the line is 0.5 points high, and in a bar 44 high it starts at
    // 43.5.
    const ui::Float h = 1 / ui::Screen::mainScreen()->scale();
    const ui::Rect f = movableToolBar_->frame();
    shadowForMovableToolbar_->setFrame(ui::Rect(0, f.size.height - h, f.size.width, h));
    shadowForMovableToolbar_->setBackgroundColor(BPUtils::isIOS7AndLater() ? ui::Color::colorWithWhite(169 / 255.0, 1)
                                                                          : ui::Color::clearColor());
    shadowForMovableToolbar_->setHidden(tootbarIsDown_ && movableToolBar_->isHidden());
}

void BPBrowserViewController::toolbarButtonUpDownPressed() {
    if (!isViewLoaded() || !view()->window()) return;
    tootbarIsDown_ = !tootbarIsDown_;
    if (BPUtils::isIOS7AndLater() && backgroundView_) backgroundView_->setAutoresizingMask(ui::ViewAutoresizingNone);
    updateMovableToolbar();
}

// Shows the number of open pages. Three pages ask for browser/toolbar/3.png, or 3-iPad.png on an
// iPad before iOS 7; from ten on the image name is "more" and the drawn title is ∞. Returns early
// until both the button and the page controller exist.
void BPBrowserViewController::updateMultiwindowButton() {
    if (!multiWindowButton_ || !pageController_) return;
    const std::size_t n = pageController_->numberPages();
    const bool oldPad = BPUtils::isIPad() && !BPUtils::isIOS7AndLater();
    const std::string base = n >= 10 ? "browser/toolbar/more" : "browser/toolbar/" + std::to_string(n);
    const std::string pad = oldPad ? "-iPad" : "";
    auto normal = ui::Image::imageNamed(base + pad + ".png");
    multiWindowButton_->setImage(normal);
    multiWindowButton_->setImage(ui::Image::imageNamed(base + pad + "-highlighted.png"), ui::ControlStateHighlighted);
    // Without a count image the count is drawn as the bar's items are: tinted, in a rounded frame.
    multiWindowButton_->setTitle(normal ? "" : n >= 10 ? "∞" : std::to_string(n));
    if (!normal) {
        auto ink = BPUtils::isIOS7AndLater() ? ui::SystemLook::tint() : ui::Color::whiteColor();
        multiWindowButton_->setTitleColor(ink);
        multiWindowButton_->setTitleColor(ink->colorWithAlphaComponent(0.2), ui::ControlStateHighlighted);
        multiWindowButton_->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(n >= 10 ? 17 : 13));
        auto* layer = multiWindowButton_->layer();
        layer->setBorderColor(ink);
        layer->setBorderWidth(1.5);
        layer->setCornerRadius(4);
        ui::Rect f = multiWindowButton_->frame();
        // Shrinks about the centre: a 30 by 30 frame at 0, 0 becomes 24 by 24 at 3, 3. The next
        // call finds 24 and shifts it by 0, so repeated updates do not make it drift.
        multiWindowButton_->setFrame(ui::Rect(f.origin.x + (f.size.width - 24) / 2, f.origin.y + (f.size.height - 24) / 2, 24, 24));
    } else {
        // Takes away the border that an earlier count without an image may have left.
        multiWindowButton_->layer()->setBorderWidth(0);
    }
}

// Asks the web view again, since the button's enabled state can be older than the page's history.
void BPBrowserViewController::toolbarButtonBackPressed() {
    if (!isViewLoaded() || !view()->window() || !webView_) return;
    if (webView_->canGoBack()) webView_->goBack();
}

void BPBrowserViewController::toolbarButtonForwardPressed() {
    if (!isViewLoaded() || !view()->window() || !webView_) return;
    if (webView_->canGoForward()) webView_->goForward();
}

void BPBrowserViewController::toolbarButtonBookmarksPressed() {
    if (!isViewLoaded() || !view()->window()) return;
    auto me = self<BPBrowserViewController>();
    auto nav = BookmarksNavigationController::initWithRootViewController(me);
    nav->setHideOnBackground(hideModalViewsOnBackground());
    nav->setBookmarksDelegate(me);
}

// Button positions in the sheet are positions in this list, and actionsMenuClicked fetches it
// again to look up the tag. It must therefore give the same entries in the same order while a
// sheet is open.
ns::Value::Array BPBrowserViewController::actionButtonItems() {
    return {ns::Value::dict({{"TAG", std::int64_t(1)}, {"TITLE", ns::localized("Add bookmark", "BPBrowser")}})};
}

void BPBrowserViewController::performAction(int tag) {
    if (tag == 1) actionAddBookmark();
}

// Builds the sheet from actionButtonItems and blocks the toolbar until
// actionSheetClickedButtonAtIndex releases it. The delegate is stored in actionSheetDelegate_
// because the sheet gets just a weak reference to it.
void BPBrowserViewController::toolbarButtonActionPressed() {
    if (!isViewLoaded() || !view()->window()) return;
    auto me = self<BPBrowserViewController>();
    auto delegate = ns::make<ActionMenuDelegate>(me);
    actionSheetDelegate_ = delegate;
    actionSheet_ = ns::make<ui::ActionSheet>("", ns::Weak<ui::ActionSheetDelegate>(std::static_pointer_cast<ui::ActionSheetDelegate>(delegate)));
    const auto items = actionButtonItems();
    int destructive = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        actionSheet_->addButtonWithTitle(items[i]["TITLE"].asString());
        // The entry with tag 4 is marked destructive. The list above has tag 1 alone, so with it
        // the index stays -1 and no button is marked.
        if (items[i]["TAG"].asInt() == 4) destructive = int(i);
    }
    // Cancel is added after the items, so item indexes match the list. With one item it gets index
    // 1, which actionsMenuClicked rejects as past the end.
    actionSheet_->setCancelButtonIndex(actionSheet_->addButtonWithTitle(ns::localized("Cancel", "BPBrowser")));
    if (destructive >= 0) actionSheet_->setDestructiveButtonIndex(destructive);
    actionSheet_->setTag(kActionSheetTag);
    if (BPUtils::isIPad()) movableToolBar_->setUserInteractionEnabled(false);
    for (auto& i : movableToolBar_->items()) i->setEnabled(false);
    actionSheet_->showFromBarButtonItem(actionButton_, true);
}

void BPBrowserViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    movableToolBar_->setUserInteractionEnabled(true);
    for (auto& i : movableToolBar_->items()) i->setEnabled(true);
    // The loop above switched on Back and Forward too; this sets them by the page's history again.
    statePageHistoryUpdate();
    if (sheet.tag() == kActionSheetTag) actionsMenuClicked(index);
    // Released last, since sheet may refer to the very object this drops, and only if the action
    // has not put another sheet in its place.
    if (&sheet == actionSheet_.get()) actionSheet_.reset();
}

void BPBrowserViewController::actionsMenuClicked(int index) {
    const auto items = actionButtonItems();
    if (index < 0 || std::size_t(index) >= items.size()) return;
    performAction(int(items[std::size_t(index)]["TAG"].asInt()));
}

void BPBrowserViewController::actionAddBookmark() {
    if (!webView_) return;
    std::string title = webView_->titleString();
    if (title.empty()) title = ns::localized("Untitled", "BPBrowser");
    auto nav = AddBookmarkNavigationController::initWithRootViewController(self<BPBrowserViewController>(), title,
                                                                           webView_->urlString());
    nav->setHideOnBackground(hideModalViewsOnBackground());
}

// --- find in page ---

void BPBrowserViewController::searchOnPage(const std::string& text) {
    // Swaps the toolbar for the find bar. It does not search by itself: the label shows what the
    // web view reports now, and later searches go through updateSearchOnPage and
    // searchSegmentAction. The text fills the field on the iPad; the phone's bar has no field and
    // leaves it unused.
    if (!movableToolBar_ || !webView_) return;
    auto me = self<BPBrowserViewController>();
    ns::Weak<BPBrowserViewController> weak = me;
    auto done = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, me, [weak](ns::Object*) {
        if (auto b = weak.lock()) b->doneButtonAction();
    });
    searchLabel_ = ns::make<ui::Label>(ui::Rect(0, 0, 100, movableToolBar_->frame().size.height));
    searchLabel_->setTextAlignment(ui::TextAlignment::Center);
    searchLabel_->setBackgroundColor(ui::Color::clearColor());
    searchLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    searchLabel_->setText(webView_->stringForSearchLabel());
    if (BPUtils::isIOS7AndLater()) {
        searchLabel_->setTextColor(ui::Color::colorWithRed(10 / 255.0, 118 / 255.0, 1));
        searchLabel_->setFont(ui::Font::systemFontOfSize(14));
    } else {
        searchLabel_->setTextColor(BPUtils::isIPad() ? ui::Color::colorWithRed(108 / 255.0, 115 / 255.0, 122 / 255.0)
                                                     : ui::Color::whiteColor());
        searchLabel_->setFont(ui::Font::boldSystemFontOfSize(14));
    }
    auto segments = ns::make<ui::SegmentedControl>(std::vector<std::string>{"", ""});
    segments->setImage(ui::Image::imageNamed("browser/toolbar/goLeft"), 0);
    segments->setImage(ui::Image::imageNamed("browser/toolbar/goRight"), 1);
    segments->setTitle(ns::localized("Previous", "BPBrowser"), 0);
    segments->setTitle(ns::localized("Next", "BPBrowser"), 1);
    // A chosen segment stays selected until the action has run and then goes back to -1, so that
    // the same arrow can be chosen again. The action holds the control weakly, as the control owns
    // the action.
    segments->setMomentary(false);
    ns::Weak<ui::SegmentedControl> weakSegments = segments;
    segments->addTarget(me, [weak, weakSegments](ns::Object*) {
        auto b = weak.lock();
        auto s = weakSegments.lock();
        if (b && s) {
            b->searchSegmentAction(s->selectedSegmentIndex());
            s->setSelectedSegmentIndex(-1);
        }
    }, ui::ControlEventValueChanged);
    segments->setFrame(ui::Rect(0, 0, 90, 30));
    // Kept from the first call alone. A second search while the find bar is up would otherwise
    // store the find bar's own items, and cancelSearchOnPage could not bring back the normal ones.
    if (arrayWithPrevMovableToolBarItems_.empty()) arrayWithPrevMovableToolBarItems_ = movableToolBar_->items();
    auto labelItem = ns::make<ui::BarButtonItem>(std::static_pointer_cast<ui::View>(searchLabel_));
    auto segmentsItem = ns::make<ui::BarButtonItem>(std::static_pointer_cast<ui::View>(segments));
    if (!BPUtils::isIPad()) {
        movableToolBar_->setItems({done, flexibleSpace(), labelItem, flexibleSpace(), segmentsItem, upDownButton_}, true);
        return;
    }
    auto field = ns::make<ui::TextField>(ui::Rect(0, 0, 190, 31));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setText(text);
    field->setClearButtonMode(ui::TextFieldViewMode::Always);
    field->setDelegate(ns::Weak<ui::TextFieldDelegate>(std::static_pointer_cast<ui::TextFieldDelegate>(me)));
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setAccessibilityLabel(ns::localized("Find on page", "BPBrowser"));
    searchLabel_->setAutoresizingMask(ui::ViewAutoresizingNone);
    movableToolBar_->setItems({done, flexibleSpace(), labelItem,
                               ns::make<ui::BarButtonItem>(std::static_pointer_cast<ui::View>(field)), segmentsItem,
                               upDownButton_},
                              true);
    // Without text the bar goes to its raised place at once; with text it stays down until the
    // keyboard shows.
    fixFooterPosition(text.empty());
    // The loop below adds two observers, so those of an earlier search go first; otherwise one
    // keyboard notification would move the bar several times.
    removeKeyboardObservers();
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto entry : {std::pair{ui::KeyboardWillShowNotification, true}, std::pair{ui::KeyboardWillHideNotification, false}}) {
        bool raised = entry.second;
        keyboardObservers_.push_back(center.addObserver(entry.first, ns::Value(), [weak, raised](const ns::Notification& n) {
            auto b = weak.lock();
            if (!b) return;
            const double duration = n.userInfo[ui::KeyboardAnimationDurationUserInfoKey].asDouble();
            ui::View::animateWithDuration(duration, [b, raised] { b->fixFooterPosition(raised); });
        }));
    }
}

// Called before new observers are added, when the search ends and from the destructor; with the
// list emptied, a repeated call does nothing.
void BPBrowserViewController::removeKeyboardObservers() {
    for (auto t : keyboardObservers_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    keyboardObservers_.clear();
}

// Places the bar for the find field. With a tab bar at y 975 and 49 high, its bottom is 1024:
// raised in portrait, a bar 44 high goes to 1024 - 44 - 264 = 716; not raised, it goes to 975 when
// lowered, else to 931. Without a tab bar, an empty rectangle at the bottom of the bar's parent
// takes its part.
void BPBrowserViewController::fixFooterPosition(bool raised) {
    if (!movableToolBar_) return;
    auto tabs = tabBarController();
    const ui::Rect tab = tabs && tabs->tabBar() ? tabs->tabBar()->frame()
                                                : ui::Rect(0, movableToolBar_->superview() ? movableToolBar_->superview()->bounds().size.height : 0, 0, 0);
    ui::Rect f = movableToolBar_->frame();
    if (raised) {
        auto o = ui::Application::sharedApplication()->statusBarOrientation();
        const bool portrait = o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
        f.origin.y = tab.origin.y + tab.size.height - f.size.height - (portrait ? 264 : 352);
    } else {
        f.origin.y = tootbarIsDown_ ? tab.origin.y : tab.origin.y - kToolbarHeight;
    }
    movableToolBar_->setFrame(f);
    // Switching the bar while raised would run updateMovableToolbar, which would pull it back down
    // to the tab bar.
    if (upDownButton_) upDownButton_->setEnabled(!raised);
}

// The label is read after the selection is made, so that it describes the new search.
void BPBrowserViewController::updateSearchOnPage(const std::string& text) {
    if (!webView_) return;
    webView_->selectSearchTextOnPage(text);
    if (searchLabel_) searchLabel_->setText(webView_->stringForSearchLabel());
}

bool BPBrowserViewController::textFieldShouldBeginEditing(ui::TextField& field) {
    field.setTag(1);
    return true;
}

// The field still holds the old text here, so the new one is worked out first: "cat" with range 3,
// 0 and "s" gives "cats". Position and length are cut to the text, so a range past the end appends
// instead of throwing.
bool BPBrowserViewController::shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) {
    std::string now = field.text();
    const std::size_t at = std::min<std::size_t>(range.location, now.size());
    now.replace(at, std::min<std::size_t>(range.length, now.size() - at), text);
    updateSearchOnPage(now);
    return true;
}

bool BPBrowserViewController::textFieldShouldClear(ui::TextField&) {
    updateSearchOnPage("");
    return true;
}

// Segment 0 goes to the previous match and 1 to the next; other values, among them the -1 set
// after each tap, leave label and selection alone.
void BPBrowserViewController::searchSegmentAction(int segment) {
    if (!webView_) return;
    if (segment == 0) webView_->selectPrevTextOnPage();
    else if (segment == 1) webView_->selectNextTextOnPage();
    else return;
    if (searchLabel_) searchLabel_->setText(webView_->stringForSearchLabel());
}

// Observers go first, so the keyboard hiding afterwards no longer moves the bar. The match marks
// are cleared even if no find bar is up; an empty saved list then ends the call. Emptying that
// list once the items are back is what lets the next searchOnPage save them again.
void BPBrowserViewController::cancelSearchOnPage() {
    if (BPUtils::isIPad()) removeKeyboardObservers();
    if (webView_) webView_->clearSearchTextSelectionOnPage();
    if (arrayWithPrevMovableToolBarItems_.empty() || !movableToolBar_) return;
    if (BPUtils::isIPad()) fixFooterPosition(false);
    movableToolBar_->setItems(arrayWithPrevMovableToolBarItems_, true);
    arrayWithPrevMovableToolBarItems_.clear();
    searchLabel_.reset();
}
