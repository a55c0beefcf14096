#pragma once
// The pool of objects by index (the page views of the tabs, one per tab index),
// made on demand; removing one moves the later ones down, as the tab list does.
#include <functional>

#include "browser/TDReplaceMutableArray.h"
#include "uikit/Geometry.h"

class TDObjectManager : public ns::Object {
public:
    using Maker = std::function<ns::Ref<ns::Object>()>;
    TDObjectManager() = default;
    explicit TDObjectManager(Maker typeObject) : typeObject_(std::move(typeObject)) {}

    // Set only once, and never to nothing.
    void setTypeObject(Maker typeObject) {
        if (!typeObject_ && typeObject) typeObject_ = std::move(typeObject);
    }
    bool hasTypeObject() const { return bool(typeObject_); }
    // The set-up each new object gets (the browser's page-view set-up).
    void setInitializeNewObject(std::function<void(ns::Object&)> setUp) { initializeNewObject_ = std::move(setUp); }

    ns::Ref<ns::Object> objectAtIndex(std::size_t index);
    template <class T> ns::Ref<T> objectAtIndexAs(std::size_t index) { return ns::cast<T>(objectAtIndex(index)); }
    // The object there now, without making one.
    ns::Ref<ns::Object> existingObjectAtIndex(std::size_t index) const { return content_.objectAtIndex(index); }
    void removeObjectAtIndex(std::size_t index) { content_.removeObjectAtIndex(index); }
    void removeAllObjects();
    void removeAllObjectsExceptUsed();
    std::size_t usedObjectIndex() const { return usedObjectIndex_; }
    // Slots up to the last object (holes included).
    std::size_t count() const { return content_.count(); }

    bool isObjectCustomWebView() const { return isObjectCustomWebView_; }
    void setIsObjectCustomWebView(bool on) { isObjectCustomWebView_ = on; }
    ui::Rect frameCustomWebView() const { return frameCustomWebView_; }
    void setFrameCustomWebView(const ui::Rect& r) { frameCustomWebView_ = r; }

private:
    Maker typeObject_;
    std::function<void(ns::Object&)> initializeNewObject_;
    TDReplaceMutableArray content_;
    std::size_t usedObjectIndex_ = 0;
    bool isObjectCustomWebView_ = false;
    ui::Rect frameCustomWebView_;
};
