#pragma once
// On systems before 7.0: when memory runs low, unloads the views of the view
// controllers that are not on screen. It lists every live controller (not
// retained, each once); the More list, navigation controllers, controllers whose
// view is in a window and the selected tab keep their views.
#include <mutex>
#include <vector>

#include "foundation/Notification.h"
#include "foundation/Object.h"

namespace ui {
class ViewController;
}

class TDMemoryManagerForIOS6 : public ns::Object {
public:
    TDMemoryManagerForIOS6();
    ~TDMemoryManagerForIOS6() override;
    // Made on first use; it then observes the memory warnings.
    static ns::Ref<TDMemoryManagerForIOS6> sharedManager();

    void addObject(ui::ViewController* vc);
    void removeObject(ui::ViewController* vc);
    void didReceiveMemoryWarning();
    std::size_t count() const;

private:
    mutable std::recursive_mutex mutex_;
    std::vector<ui::ViewController*> queue_;
    ns::NotificationCenter::Token observer_ = 0;
};
