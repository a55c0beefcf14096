#include "uikit/TabBarController.h"

#include <algorithm>
#include <cmath>

#include "uikit/ContainerView.h"
#include "uikit/Device.h"
#include "uikit/MoreListController.h"
#include "uikit/PanGestureRecognizer.h"
#include "uikit/Screen.h"

namespace ui {

// --- the More navigation controller ---

MoreNavigationController::MoreNavigationController() { setTabBarItem(ns::make<TabBarItem>(TabBarSystemItem::More, 0)); }

void MoreNavigationController::setOwner(TabBarController* owner) {
    owner_ = std::static_pointer_cast<ViewController>(owner->shared_from_this());
}

void MoreNavigationController::didRemoveChild(const ns::Ref<ViewController>& vc) {
    if (auto t = std::dynamic_pointer_cast<TabBarController>(owner_.lock())) t->moreChildRemoved(vc);
}

// --- the tab bar controller ---

TabBarController::TabBarController() {
    tabBar_ = ns::make<TabBar>(Rect(0, 0, Screen::mainScreen()->bounds().size.width, 49));
}

TabBarController::~TabBarController() = default;

int TabBarController::maximumBarItems() const { return Device::currentDevice()->isPad() ? 8 : 5; }

bool TabBarController::hasMoreItem() const { return int(controllers_.size()) > maximumBarItems(); }

std::vector<ns::Ref<ViewController>> TabBarController::moreViewControllers() const {
    if (!hasMoreItem()) return {};
    return {controllers_.begin() + (maximumBarItems() - 1), controllers_.end()};
}

const ns::Ref<MoreNavigationController>& TabBarController::moreNavigationController() {
    if (!moreNav_) {
        moreNav_ = ns::make<MoreNavigationController>();
        moreNav_->setOwner(this);
        moreList_ = ns::make<MoreListController>(this);
        moreNav_->setViewControllers({moreList_});
    }
    return moreNav_;
}

bool TabBarController::isShowing() const {
    return isViewLoaded() &&
           (appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing);
}

std::vector<ns::Ref<ViewController>> TabBarController::childViewControllersForAppearance() const {
    if (shown_ && isViewLoaded()) return {shown_};
    return {};
}

bool TabBarController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    if (controllers_.empty()) return ViewController::shouldAutorotateToInterfaceOrientation(o);
    for (auto& c : controllers_)
        if (!c->shouldAutorotateToInterfaceOrientation(o)) return false;
    return true;
}

void TabBarController::setCustomizableViewControllers(std::vector<ns::Ref<ViewController>> vcs) {
    customizable_ = std::move(vcs);
    customizableSet_ = true;
    if (moreList_) moreList_->reload();
}

void TabBarController::setViewControllers(std::vector<ns::Ref<ViewController>> vcs, bool) {
    finishPendingTransitions();
    returnBorrowed();
    ns::Ref<ViewController> oldSelected = selectedViewController();
    for (auto& c : children_)
        if (std::find(vcs.begin(), vcs.end(), c) == vcs.end()) c->setParent(nullptr);
    controllers_ = std::move(vcs);
    children_.clear();
    for (auto& c : controllers_) {
        if (c->parentViewController() && c->parentViewController() != this) c->removeFromParentViewController();
        children_.push_back(c);
        c->setParent(this);
    }
    if (hasMoreItem()) {
        moreNavigationController();
        children_.push_back(moreNav_);
        moreNav_->setParent(this);
    }
    customizable_ = controllers_;
    customizableSet_ = false;
    rebuildBar();
    ns::Ref<ViewController> next;
    if (oldSelected && (oldSelected == moreNav_ ? hasMoreItem()
                                                : std::find(controllers_.begin(), controllers_.end(), oldSelected) !=
                                                      controllers_.end()))
        next = oldSelected;
    else if (!controllers_.empty())
        next = controllers_.front();
    if (next) setSelectedViewController(next);
    else {
        selected_ = nullptr;
        show(nullptr);
    }
}

void TabBarController::rebuildBar() {
    std::vector<ns::Ref<TabBarItem>> items;
    int n = hasMoreItem() ? maximumBarItems() - 1 : int(controllers_.size());
    for (int i = 0; i < n; ++i) items.push_back(controllers_[std::size_t(i)]->tabBarItem());
    if (hasMoreItem()) items.push_back(moreNavigationController()->tabBarItem());
    tabBar_->setItems(std::move(items));
    syncBarSelection();
    if (moreList_) moreList_->reload();
}

void TabBarController::syncBarSelection() {
    if (shown_ && shown_ == moreNav_) tabBar_->setSelectedItem(moreNav_->tabBarItem());
    else if (selected_) tabBar_->setSelectedItem(selected_->tabBarItem());
    else tabBar_->setSelectedItem(nullptr);
}

ns::Ref<ViewController> TabBarController::selectedViewController() const {
    if (moreNav_ && (selected_ == moreNav_ || shown_ == moreNav_)) {
        const auto& stack = moreNav_->viewControllers();
        if (stack.size() > 1) return borrowed_ ? ns::Ref<ViewController>(borrowed_) : stack[1];
        return moreNav_;
    }
    return selected_;
}

int TabBarController::selectedIndex() const {
    ns::Ref<ViewController> s = selectedViewController();
    if (!s || s == moreNav_) return NotFound;
    auto it = std::find(controllers_.begin(), controllers_.end(), s);
    return it == controllers_.end() ? NotFound : int(it - controllers_.begin());
}

void TabBarController::setSelectedIndex(int index) {
    if (index == NotFound) {
        if (hasMoreItem()) setSelectedViewController(moreNavigationController());
        return;
    }
    if (index < 0 || index >= int(controllers_.size())) return;
    setSelectedViewController(controllers_[std::size_t(index)]);
}

void TabBarController::setSelectedViewController(const ns::Ref<ViewController>& vc) {
    if (!vc) return;
    if (vc == moreNav_) {
        if (!hasMoreItem()) return;
        selected_ = moreNav_;
        show(moreNav_);
        syncBarSelection();
        return;
    }
    auto it = std::find(controllers_.begin(), controllers_.end(), vc);
    if (it == controllers_.end()) return;
    int index = int(it - controllers_.begin());
    if (hasMoreItem() && index >= maximumBarItems() - 1) {
        showInMore(vc, false);
        return;
    }
    selected_ = vc;
    show(vc);
    syncBarSelection();
}

void TabBarController::show(const ns::Ref<ViewController>& vc) {
    if (vc == shown_) {
        layoutContainer();
        return;
    }
    finishPendingTransitions();
    ns::Ref<ViewController> from = shown_;
    bool visible = isShowing();
    shown_ = vc;
    if (visible) {
        if (from) from->beginAppearanceTransition(false, false);
        if (vc) vc->beginAppearanceTransition(true, false);
    }
    if (isViewLoaded()) {
        if (vc) {
            vc->setInterfaceOrientationRecursive(interfaceOrientation());
            const ns::Ref<View>& v = vc->view();
            // Just under the tab bar, as in the platform's fixed content view: views the
            // application sent to the back stay behind the shown tab.
            if (v->superviewPtr() != viewPtrOrNull()) {
                if (tabBar_->superviewPtr() == viewPtrOrNull()) view()->insertSubviewBelowSubview(v, tabBar_);
                else view()->insertSubviewAtIndex(v, 0);
            }
        }
        if (from && from->isViewLoaded() && from->viewPtrOrNull()->superviewPtr() == viewPtrOrNull())
            from->view()->removeFromSuperview();
        layoutContainer();
    }
    if (visible) {
        if (from) from->endAppearanceTransition();
        if (vc) vc->endAppearanceTransition();
    }
}

void TabBarController::showInMore(const ns::Ref<ViewController>& vc, bool animated) {
    auto& more = moreNavigationController();
    const auto& stack = more->viewControllers();
    bool already = stack.size() > 1 && (stack[1] == vc || (borrowed_ && borrowed_ == vc));
    if (!already) {
        returnBorrowed();
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) {
            // The More controller shows the tab's own stack while it is chosen.
            std::vector<ns::Ref<ViewController>> lent = nav->viewControllers();
            nav->setViewControllers({});
            borrowed_ = nav;
            std::vector<ns::Ref<ViewController>> all{moreList_};
            all.insert(all.end(), lent.begin(), lent.end());
            more->setViewControllers(all, animated);
        } else {
            more->pushViewController(vc, animated);
        }
    }
    selected_ = vc;
    show(more);
    syncBarSelection();
}

void TabBarController::selectFromMoreList(int index, bool animated) {
    auto vcs = moreViewControllers();
    if (index < 0 || index >= int(vcs.size())) return;
    showInMore(vcs[std::size_t(index)], animated);
}

void TabBarController::returnBorrowed() {
    if (!moreNav_ || moreNav_->viewControllers().size() < 2) {
        borrowed_ = nullptr;
        return;
    }
    std::vector<ns::Ref<ViewController>> taken(moreNav_->viewControllers().begin() + 1,
                                               moreNav_->viewControllers().end());
    returning_ = true;
    moreNav_->popToViewController(moreList_, false);
    returning_ = false;
    if (borrowed_) {
        borrowed_->setViewControllers(taken);
        borrowed_ = nullptr;
    } else {
        for (auto& vc : taken) moreChildRemoved(vc);
    }
}

void TabBarController::moreChildRemoved(const ns::Ref<ViewController>& vc) {
    if (returning_) return;
    if (borrowed_) {
        // Back from the lent stack's root to the list: the stack goes home.
        if (moreNav_->viewControllers().size() == 1) {
            auto nav = borrowed_;
            borrowed_ = nullptr;
            nav->setViewControllers({vc});
        }
        return;
    }
    if (std::find(controllers_.begin(), controllers_.end(), vc) != controllers_.end() && !vc->parentViewController()) {
        vc->setParent(this);
        if (std::find(children_.begin(), children_.end(), vc) == children_.end()) children_.push_back(vc);
    }
    if (moreNav_->viewControllers().size() == 1 && selected_ != moreNav_) selected_ = moreNav_;
}

void TabBarController::loadView() {
    auto v = ns::make<ContainerView>(Screen::mainScreen()->applicationFrame());
    v->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    ns::Weak<TabBarController> weak = std::static_pointer_cast<TabBarController>(shared_from_this());
    v->setLayoutHandler([weak] {
        if (auto s = weak.lock()) s->layoutContainer();
    });
    tabBar_->setDelegate(std::static_pointer_cast<TabBarController>(shared_from_this()));
    v->addSubview(tabBar_);
    setView(v);
    if (shown_) {
        shown_->setInterfaceOrientationRecursive(interfaceOrientation());
        // Loading the tab's view may already put views at the back of this one.
        const ns::Ref<View>& tab = shown_->view();
        v->insertSubviewBelowSubview(tab, tabBar_);
    }
    layoutContainer();
}

void TabBarController::layoutContainer() {
    if (!isViewLoaded()) return;
    View* v = viewPtrOrNull();
    Rect b = v->bounds();
    auto nav = std::dynamic_pointer_cast<NavigationController>(shown_);
    bool hide = hiddenByApplication_ || (nav && nav->hidesBottomBar());
    constexpr Float barH = 49;
    tabBar_->setFrame(Rect(0, b.size.height - barH, b.size.width, barH));
    tabBar_->setHidden(hide);
    if (customizingView_) customizingView_->setFrame(Rect(0, 0, b.size.width, b.size.height - barH));
    if (shown_ && shown_->isViewLoaded() && shown_->viewPtrOrNull()->superviewPtr() == v)
        shown_->view()->setFrame(Rect(0, 0, b.size.width, hide ? b.size.height : b.size.height - barH));
}

// --- taps ---

void TabBarController::didSelectItem(TabBar&, TabBarItem& item) {
    ns::Ref<TabBarController> keep = std::static_pointer_cast<TabBarController>(shared_from_this());
    ns::Ref<ViewController> target;
    if (moreNav_ && &item == moreNav_->tabBarItem().get()) {
        target = moreNav_;
    } else {
        int n = hasMoreItem() ? maximumBarItems() - 1 : int(controllers_.size());
        for (int i = 0; i < n; ++i)
            if (controllers_[std::size_t(i)]->tabBarItem().get() == &item) target = controllers_[std::size_t(i)];
    }
    if (!target) return;
    if (auto d = delegate_.lock(); d && !d->shouldSelectViewController(*this, *target)) {
        syncBarSelection();
        return;
    }
    bool again = target == moreNav_ ? shown_ == moreNav_ : (shown_ == target);
    if (again) {
        // Tapping the shown tab again takes its navigation back to the root.
        if (target == moreNav_) {
            returnBorrowed();
            moreNav_->popToRootViewControllerAnimated(true);
            selected_ = moreNav_;
        } else if (auto nav = std::dynamic_pointer_cast<NavigationController>(target)) {
            nav->popToRootViewControllerAnimated(true);
        }
    } else if (target == moreNav_) {
        const auto& stack = moreNav_->viewControllers();
        selected_ = stack.size() > 1 ? (borrowed_ ? ns::Ref<ViewController>(borrowed_) : stack[1])
                                     : ns::Ref<ViewController>(moreNav_);
        show(moreNav_);
    } else {
        setSelectedViewController(target);
    }
    syncBarSelection();
    if (auto d = delegate_.lock()) d->didSelectViewController(*this, *target);
}

// --- customizing ---

void TabBarController::beginCustomizingTabBar() {
    if (customizing_ || !isViewLoaded()) return;
    ns::Ref<TabBarController> keep = std::static_pointer_cast<TabBarController>(shared_from_this());
    if (auto d = delegate_.lock()) d->willBeginCustomizingViewControllers(*this, customizable_);
    customizing_ = true;
    orderAtCustomizing_ = controllers_;
    Rect b = view()->bounds();
    auto sheet = ns::make<View>(Rect(0, 0, b.size.width, b.size.height - 49));
    sheet->setAccessibilityLabel("Configure");
    auto bar = ns::make<NavigationBar>(Rect(0, 0, b.size.width, 44));
    auto item = ns::make<NavigationItem>("Configure");
    ns::Weak<TabBarController> weak = keep;
    item->setRightBarButtonItem(BarButtonItem::systemItem(BarButtonSystemItem::Done, nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->endCustomizing();
    }));
    bar->setItems({item});
    sheet->addSubview(bar);
    // The items that may be dragged onto the bar, four to a row.
    Float w = b.size.width / 4;
    int i = 0;
    for (auto& vc : customizable_) {
        auto button = ns::make<TabBarButton>(vc->tabBarItem());
        button->setFrame(Rect(std::floor(w * (i % 4)), 60 + 90 * (i / 4), std::floor(w), 80));
        // Dragged onto a slot of the bar, the item trades places with the one there.
        auto pan = ns::make<PanGestureRecognizer>();
        ns::Weak<PanGestureRecognizer> weakPan = pan;
        ns::Weak<ViewController> weakVC = vc;
        pan->addTarget(nullptr, [weak, weakPan, weakVC](ns::Object*) {
            auto self = weak.lock();
            auto g = weakPan.lock();
            auto dragged = weakVC.lock();
            if (!self || !g || !dragged || g->state() != GestureRecognizerState::Ended) return;
            int slot = self->barSlotAtPoint(g->locationInView(self->tabBar_.get()));
            if (slot >= 0) self->moveViewControllerToBarSlot(dragged, slot);
        });
        button->addGestureRecognizer(pan);
        sheet->addSubview(button);
        ++i;
    }
    customizingView_ = sheet;
    view()->addSubview(sheet);
    std::vector<ns::Ref<TabBarItem>> items;
    for (auto& vc : customizable_) items.push_back(vc->tabBarItem());
    tabBar_->beginCustomizingItems(items);
    layoutContainer();
}

int TabBarController::barSlotAtPoint(Point p) const {
    if (!tabBar_->bounds().insetBy(0, -20).contains(p)) return -1;
    int barSlots = hasMoreItem() ? maximumBarItems() - 1 : int(controllers_.size());
    const auto& items = tabBar_->items();
    for (int i = 0; i < barSlots && i < int(items.size()); ++i) {
        auto b = tabBar_->buttonForItem(items[std::size_t(i)].get());
        if (b && p.x >= b->frame().minX() && p.x < b->frame().maxX()) return i;
    }
    return -1;
}

bool TabBarController::moveViewControllerToBarSlot(const ns::Ref<ViewController>& vc, int slot) {
    if (!customizing_ || !vc) return false;
    int barSlots = hasMoreItem() ? maximumBarItems() - 1 : int(controllers_.size());
    if (slot < 0 || slot >= barSlots) return false;
    auto isCustomizable = [&](const ns::Ref<ViewController>& c) {
        return std::find(customizable_.begin(), customizable_.end(), c) != customizable_.end();
    };
    if (!isCustomizable(vc)) return false;
    auto from = std::find(controllers_.begin(), controllers_.end(), vc);
    if (from == controllers_.end()) return false;
    auto& there = controllers_[std::size_t(slot)];
    if (there == vc) return true;
    if (!isCustomizable(there)) return false;
    std::iter_swap(from, controllers_.begin() + slot);
    rebuildBar();
    return true;
}

void TabBarController::endCustomizing() {
    if (!customizing_) return;
    ns::Ref<TabBarController> keep = std::static_pointer_cast<TabBarController>(shared_from_this());
    bool changed = controllers_ != orderAtCustomizing_;
    if (auto d = delegate_.lock()) d->willEndCustomizingViewControllers(*this, controllers_, changed);
    if (customizingView_) customizingView_->removeFromSuperview();
    customizingView_ = nullptr;
    tabBar_->endCustomizingAnimated(true);
    customizing_ = false;
    // The chosen controller may have moved between the bar and the More list.
    ns::Ref<ViewController> chosen = selectedViewController();
    if (chosen && chosen != moreNav_) {
        auto it = std::find(controllers_.begin(), controllers_.end(), chosen);
        bool inMore = hasMoreItem() && it != controllers_.end() && int(it - controllers_.begin()) >= maximumBarItems() - 1;
        bool shownInMore = shown_ == moreNav_;
        if (inMore != shownInMore) {
            returnBorrowed();
            setSelectedViewController(chosen);
        }
    }
    rebuildBar();
    if (auto d = delegate_.lock()) d->didEndCustomizingViewControllers(*this, controllers_, changed);
}

} // namespace ui
