#pragma once
// A tile of the favorites dial: icon and name; a long press lifts it and reports
// where the finger goes. FavoritesBookmarkView and FavoritesFolderView are the
// kinds a person taps.
#include <string>

#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/View.h"

class FavoritesItemView;

class FavoritesItemViewDelegate {
public:
    virtual ~FavoritesItemViewDelegate() = default;
    virtual void didBeginMoveFavoritesView(FavoritesItemView& view, ui::Point point) = 0;
    virtual void didMoveFavoritesView(FavoritesItemView& view, ui::Point point) = 0;
    virtual void didEndMoveFavoritesView(FavoritesItemView& view, ui::Point point) = 0;
};

class FavoritesItemView : public ui::View {
public:
    FavoritesItemView();

    ns::Ref<ui::Image> favicon() const { return faviconView_->image(); }
    // A rounded copy; nil gives the default picture.
    void setFavicon(const ns::Ref<ui::Image>& image);
    std::string name() const { return nameLabel_->text(); }
    void setName(const std::string& name);
    virtual void setDefaultFavicon() { faviconView_->setImage(nullptr); }

    FavoritesItemViewDelegate* delegate() const { return delegate_; }
    void setDelegate(FavoritesItemViewDelegate* d) { delegate_ = d; }
    const ns::Ref<ui::ImageView>& faviconView() const { return faviconView_; }
    const ns::Ref<ui::Label>& nameLabel() const { return nameLabel_; }

    virtual void tapAction() {}
    void longPressAction(ui::GestureRecognizer& recognizer);
    void didMoveToSuperview() override;
    ns::Ref<ui::Image> roundedImage(const ns::Ref<ui::Image>& image);

    // The tile's frame size, icon frame and largest name height on this device.
    static ui::Size tileSize();

protected:
    ns::Ref<ui::ImageView> faviconView_;
    ns::Ref<ui::Label> nameLabel_;
    ns::Ref<ui::View> darkView_;
    FavoritesItemViewDelegate* delegate_ = nullptr;
    bool recognizers_ = false;
};
