#include "browser/TDObjectManager.h"

#include "browser/CustomWebView.h"

ns::Ref<ns::Object> TDObjectManager::objectAtIndex(std::size_t index) {
    if (!typeObject_ && !isObjectCustomWebView_) return nullptr;
    auto object = content_.objectAtIndex(index);
    if (object) {
        if (isObjectCustomWebView_)
            if (auto v = ns::cast<ui::View>(object)) v->setFrame(frameCustomWebView_);
    } else {
        if (isObjectCustomWebView_) object = ns::make<CustomWebView>(frameCustomWebView_);
        else object = typeObject_();
        if (!object) return nullptr;
        if (initializeNewObject_) initializeNewObject_(*object);
        content_.setObject(object, index);
    }
    usedObjectIndex_ = index;
    return object;
}

void TDObjectManager::removeAllObjects() {
    content_.removeAllObjects();
    usedObjectIndex_ = 0;
}

void TDObjectManager::removeAllObjectsExceptUsed() {
    auto used = content_.objectAtIndex(usedObjectIndex_);
    content_.removeAllObjects();
    if (used) content_.setObject(used, usedObjectIndex_);
}
