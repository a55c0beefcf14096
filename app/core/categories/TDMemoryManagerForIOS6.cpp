#include "core/categories/TDMemoryManagerForIOS6.h"

#include <algorithm>

#include "foundation/Dispatch.h"
#include "foundation/Singletons.h"
#include "uikit/Application.h"
#include "uikit/MoreListController.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarController.h"
#include "uikit/View.h"
#include "uikit/ViewController.h"

TDMemoryManagerForIOS6::TDMemoryManagerForIOS6() = default;

TDMemoryManagerForIOS6::~TDMemoryManagerForIOS6() {
    if (observer_) ns::NotificationCenter::defaultCenter().removeObserver(observer_);
}

ns::Ref<TDMemoryManagerForIOS6> TDMemoryManagerForIOS6::sharedManager() {
    return ns::Singleton<TDMemoryManagerForIOS6>::get([] {
        auto m = ns::make<TDMemoryManagerForIOS6>();
        ns::Weak<TDMemoryManagerForIOS6> weak = m;
        m->observer_ = ns::NotificationCenter::defaultCenter().addObserver(
            ui::ApplicationDidReceiveMemoryWarningNotification, ns::Value(), [weak](const ns::Notification&) {
                if (auto self = weak.lock()) self->didReceiveMemoryWarning();
            });
        return m;
    });
}

void TDMemoryManagerForIOS6::addObject(ui::ViewController* vc) {
    std::lock_guard l(mutex_);
    if (vc && std::find(queue_.begin(), queue_.end(), vc) == queue_.end()) queue_.push_back(vc);
}

void TDMemoryManagerForIOS6::removeObject(ui::ViewController* vc) {
    std::lock_guard l(mutex_);
    queue_.erase(std::remove(queue_.begin(), queue_.end(), vc), queue_.end());
}

std::size_t TDMemoryManagerForIOS6::count() const {
    std::lock_guard l(mutex_);
    return queue_.size();
}

void TDMemoryManagerForIOS6::didReceiveMemoryWarning() {
    std::lock_guard l(mutex_);
    // Every listed controller is kept alive for the sweep.
    std::vector<ns::Ref<ui::ViewController>> kept;
    for (auto* vc : queue_)
        if (auto r = std::dynamic_pointer_cast<ui::ViewController>(vc->weak_from_this().lock())) kept.push_back(r);
    for (auto& vc : kept) {
        if (dynamic_cast<ui::MoreListController*>(vc.get()) || dynamic_cast<ui::NavigationController*>(vc.get()))
            continue;
        if (!vc->isViewLoaded() || vc->viewPtrOrNull()->windowPtr()) continue;
        if (auto* tabs = vc->tabBarController(); tabs && tabs->selectedViewController() == vc) continue;
        ns::dispatch::sync(ns::dispatch::mainQueue(), [&] {
            vc->viewWillUnload();
            if (auto* v = vc->viewPtrOrNull()) v->removeFromSuperview();
            vc->setView(nullptr);
            vc->viewDidUnload();
        });
    }
}
