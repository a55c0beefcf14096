#include "playerscreen/ZeltoMediaPlayerPlaylistView.h"

#include "core/BPUtils.h"
#include "foundation/Assert.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoAudioPlayerPlaylistViewCell.h"
#include "playerscreen/ZeltoMediaPlayerScreen.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "playerscreen/ZeltoMediaPlayerView.h"
#include "uikit/Color.h"
#include "uikit/Font.h"

namespace {
ns::Ref<ZeltoMediaPlayerView> containerOf(ZeltoMediaPlayerController* c) {
    if (!c || !c->isViewLoaded()) return nullptr;
    return std::dynamic_pointer_cast<ZeltoMediaPlayerView>(c->view());
}
} // namespace

ns::Ref<ZeltoMediaPlayerPlaylistView> ZeltoMediaPlayerPlaylistView::create(const ui::Rect& frame, ZeltoMediaPlayerController* c) {
    auto v = ns::make<ZeltoMediaPlayerPlaylistView>(frame, c);
    v->setupTableView();
    ns::Weak<ZeltoMediaPlayerPlaylistView> weak = v;
    if (c) {
        ns::Value object(c->self());
        auto& center = ns::NotificationCenter::defaultCenter();
        for (const char* name : {ZeltoMediaPlayerControllerDidChangeCurrentItemNotification, ZeltoMediaPlayerControllerDidChangeItemsNotification})
            v->tokens_.push_back(center.addObserver(name, object, [weak](const ns::Notification&) {
                if (auto s = weak.lock(); s && s->showing()) s->updateUI_ZeltoMediaPlayerPlaylistView();
            }));
        v->tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerDidChangeItemsBrokenStatusNotification, object,
                                                [weak](const ns::Notification&) {
                                                    if (auto s = weak.lock(); s && s->showing()) s->tableView_->reloadData();
                                                }));
    }
    v->updateUI_ZeltoMediaPlayerPlaylistView();
    return v;
}

ZeltoMediaPlayerPlaylistView::ZeltoMediaPlayerPlaylistView(const ui::Rect& frame, ZeltoMediaPlayerController* controller)
    : ZeltoMediaPlayerBaseView(frame, controller) {
    setBackgroundColor(ui::Color::clearColor());
}

ZeltoMediaPlayerPlaylistView::~ZeltoMediaPlayerPlaylistView() {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    if (tableView_) {
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
}

bool ZeltoMediaPlayerPlaylistView::showing() const {
    auto container = containerOf(viewController());
    return container && !container->isFrontView();
}

void ZeltoMediaPlayerPlaylistView::setupTableView() {
    bool seven = BPUtils::isIOS7AndLater();
    someFakeViewToFixBugWhereTableViewDidNotScroll = ns::make<ui::View>();
    auto& holder = someFakeViewToFixBugWhereTableViewDidNotScroll;
    holder->setBackgroundColor(ui::Color::clearColor());
    holder->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    addSubview(holder);
    tableView_ = ns::make<ui::TableView>(holder->bounds(), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableView_->setShowsVerticalScrollIndicator(true);
    tableView_->setBackgroundColor(ui::Color::clearColor());
    if (seven) {
        tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
        // Separators show only where a row sets its own inset.
        tableView_->setSeparatorInset(ui::EdgeInsets{0, 5000, 0, 0});
    } else {
        tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
        tableView_->setSeparatorColor(ui::Color::colorWithWhite(0.3f));
    }
    tableView_->setDataSource(ns::Weak<ui::TableViewDataSource>(self<ZeltoMediaPlayerPlaylistView>()));
    tableView_->setDelegate(ns::Weak<ui::TableViewDelegate>(self<ZeltoMediaPlayerPlaylistView>()));
    holder->addSubview(tableView_);
    backImageView_ = ns::make<ui::ImageView>(bounds());
    backImageView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    backImageView_->setImage(ZeltoMediaPlayerImage("playlist-background"));
    insertSubviewBelowSubview(backImageView_, holder);
}

void ZeltoMediaPlayerPlaylistView::layoutSubviews() {
    ZeltoMediaPlayerBaseView::layoutSubviews();
    if (someFakeViewToFixBugWhereTableViewDidNotScroll) someFakeViewToFixBugWhereTableViewDidNotScroll->setFrame(bounds());
}

void ZeltoMediaPlayerPlaylistView::reloadWithTransition() {
    auto table = tableView_;
    ui::View::transitionWithView(table, 0.25, ui::ViewAnimationOptionTransitionCrossDissolve, [table] { table->reloadData(); });
}

void ZeltoMediaPlayerPlaylistView::updateUI_ZeltoMediaPlayerPlaylistView() {
    auto c = viewController();
    if (c && c->currentItem()) {
        reloadWithTransition();
        unsigned index = c->zeroBasedIndexOfCurrentlyPlayedItemInItems();
        NS_ASSERT(index < c->items().size());
        tableView_->scrollToRowAtIndexPath(ns::IndexPath::indexPathForRow(int(index), 0), ui::TableViewScrollPosition::Middle, false);
    } else {
        tableView_->reloadData();
    }
    setNeedsLayout();
}

int ZeltoMediaPlayerPlaylistView::numberOfRowsInSection(ui::TableView&, int) {
    auto c = viewController();
    return c ? int(c->items().size()) : 0;
}

ns::Ref<ui::TableViewCell> ZeltoMediaPlayerPlaylistView::cellForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<ZeltoAudioPlayerPlaylistViewCell>(tv.dequeueReusableCellWithIdentifier("Cell"));
    if (!cell) {
        cell = ns::make<ZeltoAudioPlayerPlaylistViewCell>(ui::TableViewCellStyle::Subtitle, "Cell");
        cell->setup();
    }
    if (BPUtils::isIOS7AndLater()) {
        cell->textLabel()->setFont(ui::Font::systemFontOfSize(14));
        cell->textLabel()->setTextColor(ui::Color::blackColor());
        cell->textLabel()->setShadowColor(ui::Color::clearColor());
        cell->textLabel()->setHighlightedTextColor(ui::Color::blackColor());
        cell->detailTextLabel()->setFont(ui::Font::systemFontOfSize(11));
        cell->detailTextLabel()->setTextColor(ui::Color::lightGrayColor());
        cell->detailTextLabel()->setShadowColor(ui::Color::clearColor());
        auto selected = ns::make<ui::View>(cell->bounds());
        selected->setBackgroundColor(ui::Color::colorWithWhite(1, 0.1f));
        cell->setSelectedBackgroundView(selected);
        cell->setSeparatorInset(ui::EdgeInsets{0, 32, 0, 0});
    } else {
        cell->textLabel()->setFont(cell->textLabel()->font()->fontWithSize(16));
        cell->textLabel()->setTextColor(ui::Color::whiteColor());
        cell->detailTextLabel()->setFont(cell->detailTextLabel()->font()->fontWithSize(12));
        cell->detailTextLabel()->setTextColor(ui::Color::grayColor());
    }
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    auto c = viewController();
    unsigned row = unsigned(ip.row());
    cell->setBroken(c->itemAtIndexIsBroken(row));
    if (row < c->items().size()) {
        auto& item = c->items()[row];
        cell->textLabel()->setText(item->shortInfo());
        auto singer = item->singer();
        cell->detailTextLabel()->setText(singer ? singer->normalizedTitle() : ZeltoMediaLocalized("Unknown artist"));
    }
    return cell;
}

void ZeltoMediaPlayerPlaylistView::willDisplayCell(ui::TableView&, ui::TableViewCell& tableCell, const ns::IndexPath& ip) {
    auto c = viewController();
    unsigned row = unsigned(ip.row());
    bool seven = BPUtils::isIOS7AndLater();
    if (seven) tableCell.setBackgroundColor(ui::Color::clearColor());
    else {
        ui::Float level = (row % 2 ? 50 : 67) / 255.0f;
        tableCell.setBackgroundColor(ui::Color::colorWithRed(level, level, level, 1));
    }
    auto duration = ns::make<ui::Label>(ui::Rect(0, 0, 40, 30));
    duration->setBackgroundColor(ui::Color::clearColor());
    duration->setTextAlignment(ui::TextAlignment::Center);
    if (seven) {
        duration->setFont(ui::Font::systemFontOfSize(10));
        duration->setTextColor(ui::Color::blackColor());
        duration->setShadowColor(ui::Color::clearColor());
    } else {
        duration->setFont(ui::Font::boldSystemFontOfSize(15));
        duration->setTextColor(ui::Color::whiteColor());
    }
    if (row < c->items().size()) duration->setText(c->items()[row]->durationAsText());
    duration->sizeToFit();
    tableCell.setAccessoryView(duration);
    if (auto cell = dynamic_cast<ZeltoAudioPlayerPlaylistViewCell*>(&tableCell)) {
        cell->indexLabel()->setText(std::to_string(row + 1));
        cell->setPlaying(row == c->zeroBasedIndexOfCurrentlyPlayedItemInItems());
    }
}

void ZeltoMediaPlayerPlaylistView::didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    auto c = viewController();
    unsigned row = unsigned(ip.row());
    if (!c || row >= c->items().size()) return;
    c->setCurrentItemIndex(row);
    if (!c->isPlaying() || c->isPaused()) c->play();
    auto item = c->currentItem();
    if (item && item->isVideo())
        if (auto screen = ZeltoMediaPlayerScreen::of(*c)) screen->flipCurrentView();
    reloadWithTransition();
}
