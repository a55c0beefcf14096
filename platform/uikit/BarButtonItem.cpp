#include "uikit/BarButtonItem.h"

#include "uikit/View.h"

namespace ui {

BarButtonItem::BarButtonItem(BarButtonSystemItem item, const ns::Ref<ns::Object>& target, Action action)
    : isSystem_(true), system_(item), action_(target, std::move(action)) {
    if (item == BarButtonSystemItem::Done) style_ = BarButtonItemStyle::Done;
    else if (item != BarButtonSystemItem::FlexibleSpace && item != BarButtonSystemItem::FixedSpace)
        style_ = BarButtonItemStyle::Bordered;
}

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, const ns::Ref<ns::Object>& target,
                             Action action)
    : style_(style), action_(target, std::move(action)) {
    BarItem::setTitle(std::move(title));
}

BarButtonItem::BarButtonItem(const ns::Ref<Image>& image, BarButtonItemStyle style, const ns::Ref<ns::Object>& target,
                             Action action)
    : style_(style), action_(target, std::move(action)) {
    BarItem::setImage(image);
}

BarButtonItem::BarButtonItem(const ns::Ref<View>& customView) : customView_(customView) {}

std::string BarButtonItem::displayTitle() const {
    if (!title().empty()) return title();
    if (!accessibilityLabel().empty()) return accessibilityLabel();
    if (!isSystem_) return "";
    switch (system_) {
    case BarButtonSystemItem::Done: return "Done";
    case BarButtonSystemItem::Cancel: return "Cancel";
    case BarButtonSystemItem::Edit: return "Edit";
    case BarButtonSystemItem::Save: return "Save";
    case BarButtonSystemItem::Add: return "Add";
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace: return "";
    case BarButtonSystemItem::Compose: return "Compose";
    case BarButtonSystemItem::Reply: return "Reply";
    case BarButtonSystemItem::Action: return "Action";
    case BarButtonSystemItem::Organize: return "Organize";
    case BarButtonSystemItem::Bookmarks: return "Bookmarks";
    case BarButtonSystemItem::Search: return "Search";
    case BarButtonSystemItem::Refresh: return "Refresh";
    case BarButtonSystemItem::Stop: return "Stop";
    case BarButtonSystemItem::Camera: return "Camera";
    case BarButtonSystemItem::Trash: return "Trash";
    case BarButtonSystemItem::Play: return "Play";
    case BarButtonSystemItem::Pause: return "Pause";
    case BarButtonSystemItem::Rewind: return "Rewind";
    case BarButtonSystemItem::FastForward: return "Fast Forward";
    case BarButtonSystemItem::Undo: return "Undo";
    case BarButtonSystemItem::Redo: return "Redo";
    case BarButtonSystemItem::PageCurl: return "Page Curl";
    }
    return "";
}

void BarButtonItem::setTarget(const ns::Ref<ns::Object>& target) {
    action_.target = target;
    action_.hasTarget = target != nullptr;
}

void BarButtonItem::setAction(Action action, std::string selector) {
    action_.block = std::move(action);
    action_.selector = std::move(selector);
}

void BarButtonItem::setAction(const std::string& selector) {
    action_.block = nullptr;
    action_.selector = selector;
}

void BarButtonItem::sendAction() {
    if (!isEnabled()) return;
    ns::Ref<ns::Object> keep = shared_from_this();
    action_.send(this);
}

} // namespace ui
