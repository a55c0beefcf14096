#include "libraryui/ZeltoMediaCoverFlowMainView.h"

#include <algorithm>

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "libraryui/ZeltoMediaCoverFlowReflectionView.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoAudioPlayerPlaylistViewCell.h"
#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/Image.h"

namespace {
ns::Ref<ui::Image> coverflowImage(const std::string& name) { return ui::Image::imageNamed("zeltomedia/player/coverflow/" + name); }

ns::Ref<ZeltoMediaPlayerController> player() {
    return ZeltoMediaPlayerController::wasSharedControllerInitialized() ? ZeltoMediaPlayerController::sharedController() : nullptr;
}

ns::Ref<ZeltoMediaItem> playingItem() {
    auto p = player();
    return p ? p->currentItem() : nullptr;
}

std::string artistTitle(const ns::Ref<ZeltoMediaAlbum>& album) {
    auto artist = album ? album->artist() : nullptr;
    return artist ? artist->normalizedTitle() : std::string();
}

ns::Ref<ui::Image> imageOf(const ns::Bytes& data) { return data.empty() ? nullptr : ui::Image::imageWithData(data); }

struct HideBlock : ns::Object, ZeltoMediaCoverFlowDelegate {
    std::function<void()> hide;
    void hideClickInCoverFlow(ZeltoMediaCoverFlowMainView&) override {
        if (hide) hide();
    }
};
} // namespace

ns::Ref<ZeltoMediaCoverFlowMainView> ZeltoMediaCoverFlowMainView::create(const ui::Rect& frame) {
    auto v = ns::make<ZeltoMediaCoverFlowMainView>(frame);
    v->carousel_->setDataSource(ns::Weak<ui::CarouselDataSource>(v));
    v->carousel_->setDelegate(ns::Weak<ui::CarouselDelegate>(v));
    ns::Weak<ZeltoMediaCoverFlowMainView> weak = v;
    auto on = [&](ns::Ref<ui::Button>& b, void (ZeltoMediaCoverFlowMainView::*action)(), const char* sel) {
        b->addTarget(nullptr, [weak, action](ns::Object*) {
            if (auto s = weak.lock()) ((*s).*action)();
        }, ui::ControlEventTouchUpInside, sel);
    };
    on(v->leftButton_, &ZeltoMediaCoverFlowMainView::leftButtonClick, "leftButtonClick");
    on(v->rightButton_, &ZeltoMediaCoverFlowMainView::rightButtonClick, "rightButtonClick");
    on(v->hideButton_, &ZeltoMediaCoverFlowMainView::hideButtonClick, "hideButtonClick");
    auto& center = ns::NotificationCenter::defaultCenter();
    v->tokens_.push_back(center.addObserver(ZeltoMediaEngineAlbumsListUpdatedNotification, ns::Value(ZeltoMediaEngine::sharedEngine()),
                                            [weak](const ns::Notification&) {
                                                if (auto s = weak.lock()) s->reload();
                                            }));
    v->tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerDidChangeCurrentItemNotification, ns::Value(),
                                            [weak](const ns::Notification&) {
                                                if (auto s = weak.lock()) s->updatePlayerItems();
                                            }));
    v->tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerDidChangeStateNotification, ns::Value(),
                                            [weak](const ns::Notification&) {
                                                if (auto s = weak.lock()) s->playerDidChangeState();
                                            }));
    v->playerDidChangeState();
    return v;
}

ns::Ref<ZeltoMediaCoverFlowMainView> ZeltoMediaCoverFlowMainView::createWithHideAction(const ui::Rect& frame,
                                                                                       std::function<void()> hide) {
    auto v = create(frame);
    auto d = ns::make<HideBlock>();
    d->hide = std::move(hide);
    v->ownedDelegate_ = d;
    v->setDelegate(ns::Ref<ZeltoMediaCoverFlowDelegate>(d));
    return v;
}

ZeltoMediaCoverFlowMainView::ZeltoMediaCoverFlowMainView(const ui::Rect& frame) : ui::View(frame) {
    bool seven = BPUtils::isIOS7AndLater();
    auto app = ui::Application::sharedApplication();
    ui::Float W = frame.width(), H = frame.height();
    ui::Float s = app->isStatusBarHidden() ? 20 : 0;
    carousel_ = ns::make<ui::Carousel>(ui::Rect(0, s, W, H - 44 - s));
    carousel_->setType(ui::CarouselType::CoverFlow);
    carousel_->setCenterItemWhenSelected(true);
    carousel_->setDecelerationRate(0.9f);
    carousel_->setContentOffset(ui::Size(0, 30));
    carousel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    if (!seven) app->setStatusBarStyle(ui::StatusBarStyle::BlackOpaque);

    auto button = [](const ns::Ref<ui::Image>& image, ui::Rect frame, unsigned mask) {
        auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
        b->setBackgroundColor(ui::Color::clearColor());
        b->setExclusiveTouch(true);
        b->setImage(image, ui::ControlStateNormal);
        b->setFrame(frame);
        b->setAutoresizingMask(mask);
        return b;
    };
    auto left = coverflowImage(isShowPause() ? "play" : "pause");
    ui::Size ls = left ? left->size() : ui::Size(44, 44);
    leftButton_ = button(left, ui::Rect(0, H - ls.height, ls.width, ls.height),
                         ui::ViewAutoresizingFlexibleRightMargin | ui::ViewAutoresizingFlexibleTopMargin);
    leftButton_->setAccessibilityLabel("Play or pause");
    auto info = coverflowImage("info");
    ui::Size is = info ? info->size() : ui::Size(44, 44);
    rightButton_ = button(info, ui::Rect(W - is.width, H - is.height, is.width, is.height),
                          ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleTopMargin);
    rightButton_->setAccessibilityLabel("Info");
    hideButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    hideButton_->setTitle(ns::localized("Hide", "ZeltoMedia"), ui::ControlStateNormal);
    hideButton_->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(12));
    hideButton_->setBackgroundColor(ui::Color::clearColor());
    auto hideImage = coverflowImage("hide");
    hideButton_->setBackgroundImage(hideImage, ui::ControlStateNormal);
    ui::Size hs = hideImage ? hideImage->size() : ui::Size(60, 30);
    ui::Float t = seven && !app->isStatusBarHidden() ? 20 : 0;
    hideButton_->setFrame(ui::Rect(0, t, hs.width, hs.height));
    hideButton_->setExclusiveTouch(true);
    hideButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleRightMargin | ui::ViewAutoresizingFlexibleBottomMargin);

    auto label = [&](ui::Rect r, const ns::Ref<ui::Font>& font) {
        auto l = ns::make<ui::Label>(r);
        l->setFont(font);
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setBackgroundColor(ui::Color::clearColor());
        l->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
        l->setTextColor(seven ? ui::Color::blackColor() : ui::Color::whiteColor());
        return l;
    };
    sound_ = label(ui::Rect(54, H - 53, W - 105, 20), ui::Font::boldSystemFontOfSize(15));
    sound_->setHidden(true);
    album_ = label(ui::Rect(54, H - 38, W - 105, 20), ui::Font::systemFontOfSize(15));

    setBackgroundColor(seven ? ui::Color::whiteColor() : ui::Color::blackColor());
    for (ns::Ref<ui::View> v : {ns::Ref<ui::View>(carousel_), ns::Ref<ui::View>(leftButton_), ns::Ref<ui::View>(rightButton_),
                                ns::Ref<ui::View>(album_), ns::Ref<ui::View>(sound_), ns::Ref<ui::View>(hideButton_)})
        addSubview(v);
    whiteDefaultCoverImage_ = coverflowImage("white-default-cover");
    blackDefaultCoverImage_ = coverflowImage("black-default-cover");
}

ZeltoMediaCoverFlowMainView::~ZeltoMediaCoverFlowMainView() {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
}

ns::Ref<ZeltoMediaAlbum> ZeltoMediaCoverFlowMainView::playingAlbum() const {
    auto item = playingItem();
    return item ? item->album() : nullptr;
}

unsigned ZeltoMediaCoverFlowMainView::playingAlbumIndex() const {
    auto album = playingAlbum();
    if (!album) return kNotFound;
    auto it = std::find(albums_.begin(), albums_.end(), album);
    return it == albums_.end() ? kNotFound : unsigned(it - albums_.begin());
}

void ZeltoMediaCoverFlowMainView::reload() {
    if (!superview()) return;
    setAlbums(ZeltoMediaEngine::sharedEngine()->albums());
}

void ZeltoMediaCoverFlowMainView::setAlbums(const std::vector<ns::Ref<ZeltoMediaAlbum>>& albums) {
    if (albums == albums_) return;
    albums_ = albums;
    carousel_->reloadData();
    centralizeActiveAlbum();
}

void ZeltoMediaCoverFlowMainView::centralizeActiveAlbum() {
    if (isItemSelect_) closeItem(false);
    auto item = playingItem();
    if (item && item->album()) {
        currentAlbumIndex_ = playingAlbumIndex();
        if (currentAlbumIndex_ != kNotFound) {
            if (currentAlbumIndex_ == 0) {
                // Already at 0 the carousel tells no change: the labels are refreshed here.
                carousel_->setCurrentItemIndex(1);
                carousel_->setCurrentItemIndex(0);
                currentItemIndexDidChange(*carousel_);
            } else {
                carousel_->setCurrentItemIndex(int(currentAlbumIndex_));
            }
        }
    }
    sound_->setText(item ? item->normalizedTitle() : std::string());
}

void ZeltoMediaCoverFlowMainView::currentItemIndexDidChange(ui::Carousel& carousel) {
    if (albums_.empty()) return;
    int index = carousel.currentItemIndex();
    if (index < 0 || unsigned(index) >= albums_.size()) return;
    auto& album = albums_[unsigned(index)];
    album_->setText(artistTitle(album) + " - " + album->normalizedTitle());
    auto item = playingItem();
    if (item && album == item->album()) {
        sound_->setText(item->normalizedTitle());
        setSoundLabelHidden(false);
    } else {
        setSoundLabelHidden(true);
    }
}

void ZeltoMediaCoverFlowMainView::setSoundLabelHidden(bool hidden) {
    if (sound_->isHidden() == hidden) return;
    sound_->setHidden(hidden);
    album_->setFrame(album_->frame().offsetBy(0, hidden ? -8 : 8));
}

ns::Ref<ui::View> ZeltoMediaCoverFlowMainView::viewForItemAtIndex(ui::Carousel&, int index, const ns::Ref<ui::View>& reusing) {
    auto container = reusing;
    ns::Ref<ZeltoMediaCoverFlowReflectionView> cover;
    if (container && !container->subviews().empty())
        cover = std::dynamic_pointer_cast<ZeltoMediaCoverFlowReflectionView>(container->subviews().front());
    if (!container || !cover) {
        container = ns::make<ui::View>(ui::Rect(0, 0, 226, 286));
        container->setBackgroundColor(ui::Color::clearColor());
        cover = ns::make<ZeltoMediaCoverFlowReflectionView>(ui::Rect(0, 0, 226, 226));
        container->addSubview(cover);
    }
    auto& album = albums_[unsigned(index)];
    auto image = imageOf(album->artworkForCoverArt());
    if (!image) image = album == playingAlbum() ? whiteDefaultCoverImage_ : blackDefaultCoverImage_;
    cover->setImage(image);
    container->setAccessibilityLabel(album->normalizedTitle());
    return container;
}

bool ZeltoMediaCoverFlowMainView::shouldSelectItemAtIndex(ui::Carousel& carousel, int index) {
    if (!isItemSelect_) return true;
    if (index != carousel.currentItemIndex()) closeItem(true);
    return false;
}

void ZeltoMediaCoverFlowMainView::didSelectItemAtIndex(ui::Carousel&, int index) { openItem(index); }

void ZeltoMediaCoverFlowMainView::openItem(int index) {
    if (albums_.empty() || index < 0 || unsigned(index) >= albums_.size()) return;
    auto app = ui::Application::sharedApplication();
    app->beginIgnoringInteractionEvents();
    isItemSelect_ = true;
    carousel_->setScrollEnabled(false);
    carousel_->setCurrentItemIndex(index);
    auto& album = albums_[unsigned(index)];
    auto container = carousel_->itemViewAtIndex(index);
    item_ = ns::make<ZeltoMediaCoverFlowItemView>(ui::Rect(0, 0, 298, 286));
    item_->setDataSource(ns::Ref<ui::TableViewDataSource>(self<ZeltoMediaCoverFlowMainView>(), this));
    item_->setDelegate(ns::Ref<ZeltoMediaCoverFlowItemViewDelegate>(self<ZeltoMediaCoverFlowMainView>(), this));
    item_->album()->setText(album->normalizedTitle());
    item_->artist()->setText(artistTitle(album));
    auto thumb = imageOf(album->artworkThumb());
    if (!thumb && container && !container->subviews().empty())
        if (auto cover = std::dynamic_pointer_cast<ZeltoMediaCoverFlowReflectionView>(container->subviews().front()))
            thumb = cover->image();
    item_->albumImageView()->setImage(thumb);
    songsList_ = album->items();
    album_->setHidden(true);
    sound_->setHidden(true);
    if (!container) {
        app->endIgnoringInteractionEvents();
        return;
    }
    auto item = item_;
    ui::View::transitionWithView(
        container, 0.8, ui::ViewAnimationOptionTransitionFlipFromRight,
        [container, item] {
            container->addSubview(item);
            container->setFrame(ui::Rect(-36, 0, 298, 286));
            item->setFrame(ui::Rect(0, 0, 298, 286));
        },
        [](bool) { ui::Application::sharedApplication()->endIgnoringInteractionEvents(); });
}

void ZeltoMediaCoverFlowMainView::closeItem(bool animated) {
    if (!isItemSelect_) return;
    auto app = ui::Application::sharedApplication();
    app->beginIgnoringInteractionEvents();
    auto container = carousel_->currentItemView();
    auto item = item_;
    auto flip = [container, item] {
        if (item) item->removeFromSuperview();
        if (container) container->setFrame(ui::Rect(0, 0, 226, 286));
    };
    ns::Weak<ZeltoMediaCoverFlowMainView> weak = self<ZeltoMediaCoverFlowMainView>();
    auto done = [weak] {
        if (auto s = weak.lock()) {
            s->item_ = nullptr;
            s->songsList_.clear();
            s->isItemSelect_ = false;
            s->carousel_->setScrollEnabled(true);
            int index = s->carousel_->currentItemIndex();
            auto album = index >= 0 && unsigned(index) < s->albums_.size() ? s->albums_[unsigned(index)] : nullptr;
            bool playing = album && album == s->playingAlbum();
            if (playing) s->sound_->setHidden(false);
            s->album_->setHidden(false);
            s->carousel_->reloadItemAtIndex(index, false);
        }
        ui::Application::sharedApplication()->endIgnoringInteractionEvents();
    };
    if (animated && container) {
        ui::View::transitionWithView(container, 0.8, ui::ViewAnimationOptionTransitionFlipFromLeft, flip, [done](bool) { done(); });
    } else {
        flip();
        done();
    }
}

bool ZeltoMediaCoverFlowMainView::isShowPause() const {
    auto p = player();
    return !p || !p->isPlaying() || p->isPaused();
}

void ZeltoMediaCoverFlowMainView::leftButtonClick() {
    auto p = ZeltoMediaPlayerController::sharedController();
    if (!isShowPause()) {
        p->pause();
        leftButton_->setImage(coverflowImage("play"), ui::ControlStateNormal);
    } else {
        p->play();
        leftButton_->setImage(coverflowImage("pause"), ui::ControlStateNormal);
    }
}

void ZeltoMediaCoverFlowMainView::rightButtonClick() {
    if (isItemSelect_) closeItem(true);
    else openItem(carousel_->currentItemIndex());
}

void ZeltoMediaCoverFlowMainView::hideButtonClick() {
    if (auto d = delegate()) d->hideClickInCoverFlow(*this);
}

ns::Ref<ui::TableViewCell> ZeltoMediaCoverFlowMainView::cellForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    bool seven = BPUtils::isIOS7AndLater();
    auto cell = std::dynamic_pointer_cast<ZeltoAudioPlayerPlaylistViewCell>(tv.dequeueReusableCellWithIdentifier("bp_list_cell"));
    if (!cell) {
        cell = ns::make<ZeltoAudioPlayerPlaylistViewCell>(ui::TableViewCellStyle::Subtitle, "bp_list_cell");
        cell->setup();
        auto text = cell->textLabel(), detail = cell->detailTextLabel();
        if (seven) {
            text->setFont(ui::Font::systemFontOfSize(14));
            text->setTextColor(ui::Color::blackColor());
            text->setShadowColor(ui::Color::clearColor());
            detail->setFont(ui::Font::systemFontOfSize(11));
            detail->setTextColor(ui::Color::lightGrayColor());
            detail->setShadowColor(ui::Color::clearColor());
        } else {
            text->setTextColor(ui::Color::whiteColor());
            detail->setTextColor(ui::Color::whiteColor());
            text->setFont(text->font()->fontWithSize(16));
            detail->setFont(detail->font()->fontWithSize(12));
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
        }
    }
    unsigned row = unsigned(ip.row());
    if (row < songsList_.size()) {
        auto& song = songsList_[row];
        cell->textLabel()->setText(song->normalizedTitle());
        cell->setPlaying(song == playingItem());
    }
    return cell;
}

void ZeltoMediaCoverFlowMainView::willDisplayCell(ui::TableView&, ui::TableViewCell& tableCell, const ns::IndexPath& ip) {
    bool seven = BPUtils::isIOS7AndLater();
    unsigned row = unsigned(ip.row());
    if (seven) tableCell.setBackgroundColor(ui::Color::clearColor());
    else tableCell.setBackgroundColor(ui::Color::colorWithWhite((row % 2 ? 50 : 67) / 255.0f, 1));
    auto duration = ns::make<ui::Label>(seven ? ui::Rect(0, 0, 30, 30) : ui::Rect(0, 0, 40, 30));
    duration->setBackgroundColor(ui::Color::clearColor());
    duration->setTextAlignment(ui::TextAlignment::Center);
    duration->setFont(seven ? ui::Font::systemFontOfSize(10) : ui::Font::boldSystemFontOfSize(15));
    duration->setTextColor(seven ? ui::Color::blackColor() : ui::Color::whiteColor());
    if (row < songsList_.size()) duration->setText(songsList_[row]->durationAsText());
    tableCell.setAccessoryView(duration);
    if (auto cell = dynamic_cast<ZeltoAudioPlayerPlaylistViewCell*>(&tableCell)) cell->indexLabel()->setText(std::to_string(row + 1));
}

void ZeltoMediaCoverFlowMainView::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    unsigned row = unsigned(ip.row());
    if (row >= songsList_.size()) return;
    auto song = songsList_[row];
    auto songs = songsList_;
    tv.reloadData();
    auto p = ZeltoMediaPlayerController::sharedController();
    p->stop();
    p->setItems(songs);
    p->setCurrentItemIndex(row);
    p->play();
    sound_->setText(song->normalizedTitle());
}

void ZeltoMediaCoverFlowMainView::updatePlayerItems() {
    unsigned now = playingAlbumIndex();
    int centred = carousel_->currentItemIndex();
    auto refresh = [&](unsigned index) {
        if (index == kNotFound || index >= albums_.size()) return;
        if (isItemSelect_ && int(index) == centred) return;
        carousel_->reloadItemAtIndex(int(index), false);
    };
    if (isItemSelect_ && item_) item_->reload();
    refresh(currentAlbumIndex_);
    if (now != currentAlbumIndex_) refresh(now);
    currentAlbumIndex_ = now;
}

void ZeltoMediaCoverFlowMainView::playerDidChangeState() {
    auto p = player();
    if (!p || !p->isPlaying() || p->isPaused()) {
        leftButton_->setImage(coverflowImage("play"), ui::ControlStateNormal);
        if (isItemSelect_ && item_) item_->reload();
    } else {
        leftButton_->setImage(coverflowImage("pause"), ui::ControlStateNormal);
        if (!isItemSelect_) centralizeActiveAlbum();
        else if (item_) item_->reload();
    }
}

ns::Ref<ui::View> ZeltoMediaCoverFlowMainView::hitTest(ui::Point point, ui::Event* event) {
    if (isItemSelect_ && item_)
        if (auto container = item_->superview()) {
            ui::Rect r = container->convertRectToView(container->bounds(), this);
            if (r.contains(point)) {
                auto hit = item_->hitTest(item_->convertPointFromView(point, this), event);
                if (hit) return hit;
            }
        }
    return ui::View::hitTest(point, event);
}
