#pragma once
// A button on a navigation bar or toolbar: a system item, a title, an image or a
// custom view, with a target-action pair.
#include <set>
#include <string>

#include "uikit/BarItem.h"
#include "uikit/TargetAction.h"

namespace ui {

class View;
class Color;

enum class BarButtonSystemItem {
    Done,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Compose,
    Reply,
    Action,
    Organize,
    Bookmarks,
    Search,
    Refresh,
    Stop,
    Camera,
    Trash,
    Play,
    Pause,
    Rewind,
    FastForward,
    Undo,
    Redo,
    PageCurl,
};

enum class BarButtonItemStyle { Plain, Bordered, Done };

class BarButtonItem : public BarItem {
public:
    BarButtonItem() = default;
    BarButtonItem(BarButtonSystemItem item, const ns::Ref<ns::Object>& target = nullptr, Action action = nullptr);
    BarButtonItem(std::string title, BarButtonItemStyle style, const ns::Ref<ns::Object>& target = nullptr,
                  Action action = nullptr);
    BarButtonItem(const ns::Ref<Image>& image, BarButtonItemStyle style, const ns::Ref<ns::Object>& target = nullptr,
                  Action action = nullptr);
    explicit BarButtonItem(const ns::Ref<View>& customView);

    static ns::Ref<BarButtonItem> systemItem(BarButtonSystemItem item, const ns::Ref<ns::Object>& target = nullptr,
                                             Action action = nullptr) {
        return ns::make<BarButtonItem>(item, target, std::move(action));
    }
    static ns::Ref<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style = BarButtonItemStyle::Bordered,
                                            const ns::Ref<ns::Object>& target = nullptr, Action action = nullptr) {
        return ns::make<BarButtonItem>(std::move(title), style, target, std::move(action));
    }
    static ns::Ref<BarButtonItem> withCustomView(const ns::Ref<View>& view) {
        return ns::make<BarButtonItem>(view);
    }

    bool isSystemItem() const { return isSystem_; }
    BarButtonSystemItem systemItemKind() const { return system_; }
    bool isSpace() const {
        return isSystem_ && (system_ == BarButtonSystemItem::FlexibleSpace || system_ == BarButtonSystemItem::FixedSpace);
    }
    // What a person reads on the item: its title, or the system item's title or name
    // ("Done", "Edit", "Add", "Trash"); empty for spaces and custom views.
    std::string displayTitle() const;

    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle s) {
        style_ = s;
        changed();
    }
    Float width() const { return width_; }
    void setWidth(Float w) {
        width_ = w;
        changed();
    }
    const std::set<std::string>& possibleTitles() const { return possibleTitles_; }
    void setPossibleTitles(std::set<std::string> t) { possibleTitles_ = std::move(t); }
    const ns::Ref<View>& customView() const { return customView_; }
    void setCustomView(const ns::Ref<View>& v) {
        customView_ = v;
        changed();
    }
    const ns::Ref<Color>& tintColor() const { return tintColor_; }
    void setTintColor(const ns::Ref<Color>& c) { tintColor_ = c; }

    // Target and action (one pair, as the platform keeps).
    void setTarget(const ns::Ref<ns::Object>& target);
    ns::Ref<ns::Object> target() const { return action_.target.lock(); }
    void setAction(Action action, std::string selector = "");
    void setAction(const std::string& selector);
    const std::string& actionName() const { return action_.selector; }
    bool hasAction() const { return action_.block || !action_.selector.empty(); }
    // What a tap on the item does: sends the action with the item as sender.
    void sendAction();

private:
    bool isSystem_ = false;
    BarButtonSystemItem system_ = BarButtonSystemItem::Done;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    Float width_ = 0;
    std::set<std::string> possibleTitles_;
    ns::Ref<View> customView_;
    ns::Ref<Color> tintColor_;
    TargetAction action_;
};

} // namespace ui
