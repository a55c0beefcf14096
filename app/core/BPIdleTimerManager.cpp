#include "core/BPIdleTimerManager.h"

#include "foundation/Singletons.h"
#include "uikit/Application.h"

ns::Ref<BPIdleTimerManager> BPIdleTimerManager::instance() { return ns::Singleton<BPIdleTimerManager>::get(); }

void BPIdleTimerManager::requestDisableSleepTimer() {
    if (++refCount_ == 1) ui::Application::sharedApplication()->setIdleTimerDisabled(true);
}

void BPIdleTimerManager::requestEnableSleepTimer() {
    if (refCount_ == 0) return;
    if (--refCount_ == 0) ui::Application::sharedApplication()->setIdleTimerDisabled(false);
}
