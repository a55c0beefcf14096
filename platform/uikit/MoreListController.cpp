#include "uikit/MoreListController.h"

#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TabBarController.h"
#include "uikit/TabBarItem.h"

namespace ui {

MoreListController::MoreListController(TabBarController* owner) {
    if (owner) owner_ = std::static_pointer_cast<ViewController>(owner->shared_from_this());
    setTitle("More");
}

TabBarController* MoreListController::owner() const {
    return dynamic_cast<TabBarController*>(owner_.lock().get());
}

ns::Ref<TableView> MoreListController::tableView() { return std::dynamic_pointer_cast<TableView>(view()); }

void MoreListController::loadView() {
    auto t = ns::make<TableView>(Screen::mainScreen()->applicationFrame(), TableViewStyle::Plain);
    t->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    auto self = std::static_pointer_cast<MoreListController>(shared_from_this());
    t->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    t->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    setView(t);
    updateEditButton();
}

void MoreListController::updateEditButton() {
    TabBarController* tab = owner();
    bool edit = tab && !tab->customizableViewControllers().empty();
    auto item = navigationItem();
    if (edit && !item->rightBarButtonItem()) {
        ns::Weak<ViewController> weak = owner_;
        item->setRightBarButtonItem(BarButtonItem::systemItem(BarButtonSystemItem::Edit, nullptr, [weak](ns::Object*) {
            if (auto t = std::dynamic_pointer_cast<TabBarController>(weak.lock())) t->beginCustomizingTabBar();
        }));
    } else if (!edit && item->rightBarButtonItem()) {
        item->setRightBarButtonItem(nullptr);
    }
}

void MoreListController::reload() {
    if (!isViewLoaded()) return;
    updateEditButton();
    if (auto t = tableView()) t->reloadData();
}

void MoreListController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    reload();
}

int MoreListController::numberOfRowsInSection(TableView&, int) {
    TabBarController* tab = owner();
    return tab ? int(tab->moreViewControllers().size()) : 0;
}

ns::Ref<TableViewCell> MoreListController::cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) {
    auto cell = tv.dequeueReusableCellWithIdentifier("UIMoreListCell");
    if (!cell) cell = ns::make<TableViewCell>(TableViewCellStyle::Default, "UIMoreListCell");
    TabBarController* tab = owner();
    auto vcs = tab ? tab->moreViewControllers() : std::vector<ns::Ref<ViewController>>{};
    if (ip.row() < int(vcs.size())) {
        auto& vc = vcs[std::size_t(ip.row())];
        const auto& item = vc->tabBarItem();
        cell->textLabel()->setText(!item->title().empty() ? item->title() : vc->title());
        if (item->image()) cell->imageView()->setImage(item->image());
        else if (cell->hasImageView()) cell->imageView()->setImage(nullptr);
    }
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void MoreListController::didSelectRowAtIndexPath(TableView& tv, const IndexPath& ip) {
    tv.deselectRowAtIndexPath(ip, true);
    if (TabBarController* tab = owner()) tab->selectFromMoreList(ip.row(), true);
}

} // namespace ui
