/*
 * Shows the saved browser pages as a grid of cells, nine to a screen in a sideways scroller, with
 * one extra cell that opens a new page. A page's number, its key in listPages_, its provider index
 * and its place in the grid have to agree, so adding, closing and clearing change them together.
 * Choosing a cell stores its index and reports the page to the delegate. Closing runs in steps,
 * from iPadCellClosed through shrinkEnded and moveRow to completeClose, and removePageEnded_ holds
 * off other choices and closings meanwhile. Saves refresh the cell and reach the provider directly
 * or through a queue.
 */
#include "browser/TDiPadPageControllerView.h"

#include <algorithm>
#include <cmath>

#include "browser/CustomWebView.h"
#include "browser/TDPageHistoryNavigatorWebView.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/UserDefaults.h"
#include "uikit/Application.h"
#include "uikit/Color.h"

// Stands between the scroll view and the grid. Clearing owner cuts the callbacks off, which
// layoutSubviews does while it changes frames and the destructor does for good; the scroll view
// holds the forwarder weakly, so forwarder_ must keep it alive.
class TDiPadPageControllerView::ScrollForwarder : public ns::Object, public ui::ScrollViewDelegate {
public:
    explicit ScrollForwarder(TDiPadPageControllerView* owner) : owner(owner) {}
    void scrollViewDidScroll(ui::ScrollView&) override {
        if (owner) owner->scrollViewDidScroll();
    }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override {
        if (owner) owner->scrollViewDidEndScrollingAnimation();
    }
    bool scrollViewShouldScrollToTop(ui::ScrollView&) override { return false; }
    TDiPadPageControllerView* owner;
};

namespace {
// Three rows of three. cellRectForIndex and moveRow write the 3 out, so the numbers have to change
// together.
constexpr std::size_t kPerScreen = 9;

bool isPortrait(int o) {
    return o == int(ui::InterfaceOrientation::Portrait) || o == int(ui::InterfaceOrientation::PortraitUpsideDown);
}
void resumeInteraction() {
    auto app = ui::Application::sharedApplication();
    if (app->isIgnoringInteractionEvents()) app->endIgnoringInteractionEvents();
}
} // namespace

TDiPadPageControllerView::TDiPadPageControllerView(const ui::Rect& frame) : TDPageControllerView(frame) {
    pageControlValueChanged_ = false;
    index_ = 0;
    oldIndex_ = 0;
    maxNumberPages_ = 27;
    removePageEnded_ = true;
    lastOrientation_ = 0;
    // The sizes must stand before the first cellRectForIndex call further down.
    setPageSizeWithOrientation(0);
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    setBackgroundColor(ui::Color::blackColor());
    numberPages_ = std::min(dataProvider()->count(), maxNumberPages_);

    const ui::Float W = frame.size.width, H = frame.size.height;
    backgroundImageView_ = ns::make<ui::ImageView>(ui::Rect(0, 0, W, H));
    backgroundImageView_->setImage(ui::Image::imageNamed("browser/TDPageController.bundle/resources for iPad/backgroundForIPad.png"));
    contentScroll_ = ns::make<ui::ScrollView>(ui::Rect(0, 0, W, H - 14));
    contentScroll_->setPagingEnabled(true);
    contentScroll_->setShowsHorizontalScrollIndicator(false);
    contentScroll_->setShowsVerticalScrollIndicator(false);
    contentScroll_->setScrollsToTop(false);
    forwarder_ = ns::make<ScrollForwarder>(this);
    contentScroll_->setDelegate(ns::Weak<ui::ScrollViewDelegate>(std::static_pointer_cast<ui::ScrollViewDelegate>(forwarder_)));
    contentView_ = ns::make<ui::View>(ui::Rect(0, 0, 0, H - 14));
    contentView_->setBackgroundColor(ui::Color::clearColor());
    resizeScrollViewContent();
    for (std::size_t i = 0; i < numberPages_; ++i) addCellToIndex(i);

    addNewPageCell_ = TDiPadPageView::initHowAddNewPageCellWithFrame(cellRectForIndex(numberPages_));
    addNewPageCell_->setImagePage(ui::Image::imageNamed("browser/TDPageController.bundle/resources for iPad/new_page_ipad_portret.png"),
                                  ns::localized("New Page", "BPBrowser"));
    addNewPageCell_->setAlbumImage(ui::Image::imageNamed("browser/TDPageController.bundle/resources for iPad/new_page_ipad_landscape.png"));
    // The new-page cell shares the map with the pages under a key of its own, so loops over
    // listPages_ must treat it apart.
    listPages_[numberAddNewPage_] = addNewPageCell_;
    contentView_->addSubview(addNewPageCell_);
    addNewPageCell_->setDelegate(this);
    addNewPageCell_->setNumber(numberAddNewPage_);
    addNewPageCell_->page()->setImageViewBackgroundColor(ui::Color::clearColor());
    contentScroll_->addSubview(contentView_);

    pageControl_ = ns::make<ui::PageControl>(ui::Rect(0, H - 14, W, 10));
    pageControl_->addTarget(nullptr, [this](ns::Object*) { pageControlValueChanged(); }, ui::ControlEventValueChanged);

    auto last = ns::UserDefaults::standardUserDefaults()->integerForKey(lastPageKey());
    if (last >= 0 && std::size_t(last) < numberPages_) {
        index_ = int(last);
        // Whole-number division picks the screen: page 13 lies on screen 1, one width to the
        // right.
        contentScroll_->setContentOffset(ui::Point(ui::Float(std::size_t(index_) / kPerScreen) * contentScroll_->frame().size.width, 0));
        oldIndex_ = index_;
    } else {
        index_ = 0;
    }
    refreshEnableAddNewPageAndPageControl();
    addSubview(backgroundImageView_);
    addSubview(contentScroll_);
    addSubview(pageControl_);
    scrollViewDidScroll();
    observers_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
        td_clear_page_history_class_metods, ns::Value(), [this](const ns::Notification& note) { clearPageHistory(&note); }));
}

TDiPadPageControllerView::~TDiPadPageControllerView() {
    // The forwarder, cells and observers hold plain pointers to this view, and a cell can outlive
    // it inside an animation block, so each link is cut here.
    for (auto t : observers_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    forwarder_->owner = nullptr;
    for (auto& [n, cell] : listPages_) cell->setDelegate(nullptr);
    setDelegate(nullptr);
}

// --- the grid ---

void TDiPadPageControllerView::setPageSizeWithOrientation(int o) {
    // Scales a design of 768 x 1004 upright or 1024 x 748 sideways to the bounds. At 768 x 1004 a
    // cell is 232 x 316 and the step to the next one 264 x 326; the step includes the cell.
    const ui::Float W = bounds().size.width, H = bounds().size.height;
    if (isPortrait(o)) {
        const ui::Float sx = W / 768, sy = H / 1004;
        intervalFromEdge_ = ui::Size(3.5 * sx, 7 * sy);
        pageSize_ = ui::Size(232 * sx, 316 * sy);
        pageSizeWithIntervalBetweenPages_ = ui::Size(232 * sx + 32 * sx, pageSize_.height + 10 * sy);
    } else {
        const ui::Float sx = W / 1024, sy = H / 748;
        intervalFromEdge_ = ui::Size(3.5 * sx, 3.5 * sy);
        pageSize_ = ui::Size(318 * sx, 231 * sy);
        pageSizeWithIntervalBetweenPages_ = ui::Size(318 * sx + 30 * sx, pageSize_.height + 11 * sy);
    }
}

ui::Rect TDiPadPageControllerView::cellRectForIndex(std::size_t i) const {
    const ui::Size e = intervalFromEdge_, p = pageSize_, d = pageSizeWithIntervalBetweenPages_;
    // q is the screen; each screen before adds two steps, one cell and both edges. At 768 x 1004
    // upright, index 13 has q = 1, column 1 and row 1: x = 3.5 + 3 * 264 + 239 = 1034.5 and y = 7
    // + 326 = 333.
    const std::size_t q = i / kPerScreen;
    const ui::Float x = e.width + ui::Float(i % 3 + 2 * q) * d.width + ui::Float(q) * (2 * e.width + p.width);
    const ui::Float y = e.height + ui::Float(i / 3 - 3 * q) * d.height;
    return ui::Rect(x, y, p.width, p.height);
}

void TDiPadPageControllerView::resizeScrollViewContent() {
    const std::size_t n = numberPages_;
    // Below the maximum there must be room for the new-page cell: 9 pages of 27 need two screens,
    // while a full 27 need three and no more.
    const std::size_t screens = (n >= maxNumberPages_ && n >= kPerScreen) ? n / kPerScreen : n / kPerScreen + 1;
    ui::Rect f = contentView_->frame();
    f.size.width = ui::Float(screens) * contentScroll_->frame().size.width;
    contentView_->setFrame(f);
    contentScroll_->setContentSize(f.size);
}

void TDiPadPageControllerView::resizeAllPages() {
    for (auto& [n, cell] : listPages_)
        if (n != numberAddNewPage_) cell->setFrame(cellRectForIndex(std::size_t(n)));
    if (addNewPageCell_) addNewPageCell_->setFrame(cellRectForIndex(numberPages_));
}

void TDiPadPageControllerView::refreshEnableAddNewPageAndPageControl() {
    const std::size_t n = numberPages_;
    // Subtracting one first keeps a full last screen from adding a dot: 27 of 27 gives 26 / 9 + 1
    // = 3. Zero is caught before, as n is unsigned and n - 1 would wrap.
    const std::size_t dots = n >= maxNumberPages_ ? (n == 0 ? 1 : (n - 1) / kPerScreen + 1) : n / kPerScreen + 1;
    pageControl_->setNumberOfPages(int(dots));
    if (addNewPageCell_) addNewPageCell_->setHidden(n == maxNumberPages_);
}

void TDiPadPageControllerView::setMaxNumberPages(std::size_t n) {
    TDPageControllerView::setMaxNumberPages(n);
    // With at most nine pages a single screen is enough.
    pageControl_->setHidden(n < 10);
    refreshEnableAddNewPageAndPageControl();
    resizeScrollViewContent();
}

ns::Ref<TDiPadPageView> TDiPadPageControllerView::cellAtIndex(int i) const {
    auto it = listPages_.find(i);
    return it == listPages_.end() ? nullptr : it->second;
}

// Number, map key and provider index are the same i, and the provider must already hold the page.
// Counting it in numberPages_ is left to the caller.
void TDiPadPageControllerView::addCellToIndex(std::size_t i) {
    auto cell = ns::make<TDiPadPageView>(cellRectForIndex(i));
    cell->setDelegate(this);
    cell->setNumber(int(i));
    cell->setImagePage(dataProvider()->imageAtIndex(i), dataProvider()->metadataAtIndex(i).second);
    cell->setAlbumImage(dataProvider()->albumImageAtIndex(i));
    contentView_->addSubview(cell);
    listPages_[int(i)] = cell;
}

void TDiPadPageControllerView::layoutSubviews() {
    TDPageControllerView::layoutSubviews();
    int o = int(ui::Application::sharedApplication()->statusBarOrientation());
    // A grid resized after it was made (by its host's first layout) is laid out again too.
    if (o == lastOrientation_ && bounds().size == laidOutSize_) return;
    laidOutSize_ = bounds().size;
    const ui::Float oldWidth = contentScroll_->frame().size.width;
    // The shown screen is worked out with the old width and restored with the new one: offset 1536
    // at width 768 is screen 2, which at 1024 starts at 2048.
    const ui::Float screen = oldWidth > 0 ? std::floor(contentScroll_->contentOffset().x / oldWidth) : 0;
    lastOrientation_ = o;
    const ui::Float W = bounds().size.width, H = bounds().size.height;
    backgroundImageView_->setFrame(ui::Rect(0, 0, W, H));
    setPageSizeWithOrientation(o);
    // Without this the frame changes could call scrollViewDidScroll halfway, with the new width
    // and the old offset; it runs once at the end.
    forwarder_->owner = nullptr;
    contentScroll_->setFrame(ui::Rect(0, 0, W, H - 14));
    pageControl_->setFrame(ui::Rect(0, H - 14, W, 10));
    resizeAllPages();
    ui::Rect c = contentView_->frame();
    c.size.height = contentScroll_->frame().size.height;
    contentView_->setFrame(c);
    resizeScrollViewContent();
    contentScroll_->setContentOffset(ui::Point(screen * W, 0));
    forwarder_->owner = this;
    scrollViewDidScroll();
}

// --- scrolling ---

std::size_t TDiPadPageControllerView::shownScreen() const {
    const ui::Float w = contentScroll_->frame().size.width;
    // A pull past the left edge gives a negative offset, which must become 0 before the unsigned
    // conversion.
    return w > 0 ? std::size_t(std::max<ui::Float>(0, std::floor(contentScroll_->contentOffset().x / w))) : 0;
}

void TDiPadPageControllerView::scrollViewDidScroll() {
    if (pageControlValueChanged_) return;
    const ui::Float w = contentScroll_->frame().size.width;
    if (w <= 0) return;
    // Half a width is added so the dot changes midway: at width 768, offset 400 gives 1168 / 768,
    // rounded down to 1.
    pageControl_->setCurrentPage(int(std::floor((contentScroll_->contentOffset().x + w / 2) / w)));
}

void TDiPadPageControllerView::pageControlValueChanged() {
    const ui::Point to(ui::Float(pageControl_->currentPage()) * contentScroll_->frame().size.width, 0);
    // Without movement no end of animation would follow, and the flag and the blocked touches set
    // below would stay.
    if (to == contentScroll_->contentOffset()) return;
    pageControlValueChanged_ = true;
    ui::Application::sharedApplication()->beginIgnoringInteractionEvents();
    contentScroll_->setContentOffset(to, true);
}

void TDiPadPageControllerView::scrollViewDidEndScrollingAnimation() {
    // Only the scroll begun by the page control blocked touches; the end of another one must not
    // lift a block it did not set.
    if (!pageControlValueChanged_) return;
    pageControlValueChanged_ = false;
    resumeInteraction();
}

// --- choosing and adding ---

void TDiPadPageControllerView::iPadCellChose(TDiPadPageView* cell) {
    // Null and the new-page cell both ask for a new page. During a close the numbers are moving,
    // so a choice is dropped.
    if (!removePageEnded_) return;
    const bool newPage = !cell || cell->number() == numberAddNewPage_;
    if (!newPage) {
        index_ = cell->number();
    } else {
        // The provider makes the page first, because addCellToIndex reads its image and title.
        if (!dataProvider()->createNewPage()) return;
        const std::size_t n = numberPages_;
        addCellToIndex(n);
        index_ = int(n);
        numberPages_ = n + 1;
        // The ninth page fills its screen, and the new-page cell then needs another one.
        if ((n + 1) % kPerScreen == 0) resizeScrollViewContent();
        if (n + 1 == maxNumberPages_) addNewPageCell_->setHidden(true);
    }
    refreshEnableAddNewPageAndPageControl();
    ns::UserDefaults::standardUserDefaults()->setInteger(index_, lastPageKey());
    callDelegateWhatPageChose();
    if (newPage) addNewPageCell_->setFrame(cellRectForIndex(numberPages_));
}

void TDiPadPageControllerView::callDelegateWhatPageChose() {
    // Only a new page with a given address waits; the weak reference drops the report if the grid
    // is gone by then.
    if (!addNewPageURL_) {
        reportChosenPage();
        return;
    }
    ns::Weak<TDiPadPageControllerView> weak = weakSelf<TDiPadPageControllerView>();
    ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weak] {
        if (auto me = weak.lock()) me->reportChosenPage();
    });
}

void TDiPadPageControllerView::reportChosenPage() {
    auto cell = cellAtIndex(index_);
    const ui::Rect frame = cell ? cell->imageViewFrameToView(this) : ui::Rect();
    std::string url;
    if (addNewPageURL_) {
        // The address serves once; left in place it would replace the stored address of the next
        // page chosen.
        url = *addNewPageURL_;
        addNewPageURL_.reset();
    } else {
        url = dataProvider()->metadataAtIndex(std::size_t(index_)).first;
    }
    if (delegate()) delegate()->userChosePageWichStringURL(*this, url, std::size_t(index_), frame);
}

void TDiPadPageControllerView::addNewPage(const std::string& url, CustomWebView& webView,
                                          const ns::Ref<TDURLContainer>& list) {
    if (!canAddNewPage()) return;
    contentScroll_->setContentOffset(
        ui::Point(ui::Float(numberPages_ / kPerScreen) * contentScroll_->frame().size.width, 0));
    // Must come before iPadCellChose, which moves index_ to the new page; the old page's data
    // would otherwise be saved under the new number.
    saveCurrentPageDataFromWebViewWithList(webView, list);
    addNewPageURL_ = url;
    iPadCellChose(nullptr);
}

void TDiPadPageControllerView::addNewPageWithPreviewImage(const std::string& url, CustomWebView& webView,
                                                          const ns::Ref<TDURLContainer>& list,
                                                          const ns::Ref<ui::Image>& image) {
    if (!canAddNewPage()) return;
    TDPageControllerView::saveCurrentPageDataFromWebView(webView, image, list);
    addNewPageURL_ = url;
    const std::size_t target = numberPages_ / kPerScreen, shown = shownScreen();
    if (shown == target) {
        iPadCellChose(nullptr);
        return;
    }
    // 0.3 seconds for each screen passed, so 0.6 from screen 0 to 2. The smaller is taken from the
    // larger as both are unsigned.
    const double delay = 0.3 * double(target > shown ? target - shown : shown - target);
    const ui::Point to(ui::Float(target) * contentScroll_->frame().size.width, 0);
    auto scroll = contentScroll_;
    ui::View::animateWithDuration(delay, [scroll, to] { scroll->setContentOffset(to); });
    ns::Weak<TDiPadPageControllerView> weak = weakSelf<TDiPadPageControllerView>();
    ns::dispatch::after(delay, ns::dispatch::mainQueue(), [weak] {
        if (auto me = weak.lock()) me->iPadCellChose(nullptr);
    });
}

// --- closing ---

void TDiPadPageControllerView::iPadCellClosed(TDiPadPageView& cell) {
    if (!removePageEnded_) return;
    // Blocks further choices and closings until completeClose sets it back.
    removePageEnded_ = false;
    // The stop block holds the cell, which shrinkEnded still reads after the animation.
    auto keep = std::static_pointer_cast<TDiPadPageView>(cell.shared_from_this());
    ns::Weak<TDiPadPageControllerView> weak = weakSelf<TDiPadPageControllerView>();
    ui::View::beginAnimations("hide_removed_page_end_animation");
    ui::View::setAnimationDidStopBlock([weak, keep](const std::string&, bool, const ns::Value&) {
        if (auto me = weak.lock()) me->shrinkEnded(*keep);
    });
    const ui::Rect f = cell.frame();
    cell.setFrame(ui::Rect(f.origin.x, f.origin.y, 30, 50));
    ui::View::commitAnimations();
    if (delegate()) delegate()->closePageNumber(*this, std::size_t(cell.number()));
}

void TDiPadPageControllerView::shrinkEnded(TDiPadPageView& cell) {
    const std::size_t k = std::size_t(cell.number());
    const std::size_t n = numberPages_;
    listPages_.erase(cell.number());
    cell.setDelegate(nullptr);
    cell.removeFromSuperview();
    dataProvider()->removeDataAtIndex(k);
    // numberPages_ keeps the old count until completeClose, so the rows below are walked with n as
    // it was before the removal.
    closingCount_ = n;
    // Closing 4 starts at row 4 / 3 * 3 = 3; the last page leaves no gap to fill.
    if (k + 1 < n) moveRow(k / 3 * 3, k, true);
    else completeClose();
}

// Fills the gap row by row, each row in its own animation. Closing 4 of 12: 5 moves to 4; then 6,
// 7, 8 and 9 move to 5, 6, 7 and 8; as 9 began the next screen, 10 and 11 follow at once and the
// close ends.
void TDiPadPageControllerView::moveRow(std::size_t rowStart, std::size_t k, bool firstRow) {
    const std::size_t n = closingCount_;
    const std::size_t nextRow = rowStart + 3;
    const bool screenEnds = nextRow % kPerScreen == 0;
    // Position j - 1 must be empty, so callers go upward from the gap; in the other order a cell
    // would overwrite its neighbour in the map.
    auto moveBack = [this](std::size_t j) {
        auto it = listPages_.find(int(j));
        if (it == listPages_.end()) return;
        auto cell = it->second;
        listPages_.erase(it);
        cell->setNumber(int(j - 1));
        cell->setFrame(cellRectForIndex(j - 1));
        listPages_[int(j - 1)] = cell;
    };
    ns::Weak<TDiPadPageControllerView> weak = weakSelf<TDiPadPageControllerView>();
    ui::View::beginAnimations("move_row_end_animation");
    ui::View::setAnimationDidStopBlock([weak, nextRow, k, screenEnds, moveBack](const std::string&, bool, const ns::Value&) {
        auto me = weak.lock();
        if (!me) return;
        me->refreshEnableAddNewPageAndPageControl();
        if (!screenEnds) {
            me->moveRow(nextRow, k, false);
            return;
        }
        // Past the screen boundary the cells move back at once.
        for (std::size_t j = nextRow + 1; j < me->closingCount_; ++j) moveBack(j);
        me->completeClose();
    });
    for (std::size_t j = firstRow ? k + 1 : rowStart; j < std::min(rowStart + 3, n); ++j) moveBack(j);
    // The first cell of the next screen moves with this row into the last place of this one.
    if (screenEnds && nextRow < n) moveBack(nextRow);
    ui::View::commitAnimations();
}

void TDiPadPageControllerView::completeClose() {
    // Read before the count drops: at the maximum the new-page cell was hidden, so it is placed
    // and then shown without sliding.
    const bool wasFull = numberPages_ == maxNumberPages_;
    if (numberPages_ > 0) --numberPages_;
    const ui::Rect to = cellRectForIndex(numberPages_);
    if (wasFull) {
        addNewPageCell_->setFrame(to);
        addNewPageCell_->setHidden(false);
    } else {
        auto cell = addNewPageCell_;
        ui::View::animateWithDuration(0.2, [cell, to] { cell->setFrame(to); });
    }
    // From 9 pages to 8 the new-page cell returns to the first screen and the second is removed.
    if ((numberPages_ + 1) % kPerScreen == 0) resizeScrollViewContent();
    removePageEnded_ = true;
    refreshEnableAddNewPageAndPageControl();
}

// --- saving ---

TDSaveRecord TDiPadPageControllerView::dataForSave(CustomWebView& webView, const ns::Ref<ui::Image>& image) {
    TDSaveRecord r;
    r.image = image;
    r.url = webView.stringByEvaluatingJavaScriptFromString("self.location.href");
    r.title = webView.stringByEvaluatingJavaScriptFromString("document.title");
    return r;
}

void TDiPadPageControllerView::saveCurrentPageDataFromWebView(CustomWebView& webView) {
    savePageWithData(TDPageControllerView::dataForSave(webView));
}

void TDiPadPageControllerView::saveCurrentPageDataFromWebViewWithList(CustomWebView& webView,
                                                                      const ns::Ref<TDURLContainer>& list) {
    saveOnlyList(list);
    saveCurrentPageDataFromWebView(webView);
}

void TDiPadPageControllerView::saveCurrentPageDataFromWebViewAndSaveImageAsPreview(CustomWebView& webView,
                                                                                   const ns::Ref<ui::Image>& image) {
    savePageWithData(dataForSave(webView, image));
}

void TDiPadPageControllerView::saveAsynchCurrentPageDataFromWebView(CustomWebView& webView, const ns::Ref<ui::Image>& image,
                                                                    const ns::Ref<TDURLContainer>& list) {
    saveOnlyList(list);
    TDSaveRecord record = dataForSave(webView, image);
    // The index and cell are passed as they are now, since another page may be chosen before the
    // queued save runs.
    queueSave(record, std::size_t(index_), cellAtIndex(index_));
    refreshUIWithData(record);
}

void TDiPadPageControllerView::savePageWithData(const TDSaveRecord& record) {
    refreshUIWithData(record);
    // A queued save of this tab is older than this one.
    flushSaves();
    dataProvider()->savePage(record, std::size_t(index_));
}

void TDiPadPageControllerView::refreshUIWithData(const TDSaveRecord& record) {
    oldIndex_ = index_;
    if (auto cell = cellAtIndex(index_)) {
        cell->setImagePage(record.image, record.title);
        cell->setAlbumImage(record.image);
    }
}

ui::Rect TDiPadPageControllerView::frameOfCurrentPageInCoordinateSystemView(const ui::View* view) {
    auto cell = cellAtIndex(index_);
    return cell ? cell->imageViewFrameToView(view) : ui::Rect();
}

// --- clearing ---

bool TDiPadPageControllerView::clearHistory() {
    if (!dataProvider()->clearHistory()) return false;
    clearPageHistory(nullptr);
    return true;
}

// Rebuilds the cells from the provider. With a notification the lists were cleared elsewhere, so
// they are read again; null comes from clearHistory above, where the provider has cleared its own
// data. The new-page cell is kept and moved behind the last page.
void TDiPadPageControllerView::clearPageHistory(const ns::Notification* notification) {
    for (auto it = listPages_.begin(); it != listPages_.end();) {
        if (it->first == numberAddNewPage_) {
            ++it;
            continue;
        }
        it->second->setDelegate(nullptr);
        it->second->removeFromSuperview();
        it = listPages_.erase(it);
    }
    if (notification) dataProvider()->loadListFiles();
    numberPages_ = std::min(dataProvider()->count(), maxNumberPages_);
    for (std::size_t i = 0; i < numberPages_; ++i) addCellToIndex(i);
    addNewPageCell_->setFrame(cellRectForIndex(numberPages_));
    refreshEnableAddNewPageAndPageControl();
    resizeScrollViewContent();
    index_ = 0;
    oldIndex_ = 0;
    ns::UserDefaults::standardUserDefaults()->setInteger(0, lastPageKey());
}

// --- coded form ---

namespace {
const ns::Coding::Registration<TDiPadPageControllerView> switcherRegistration("TDiPadPageControllerView", "UIView");

ns::Value sizeValue(ui::Size s) { return ns::Value::array({ns::Value(double(s.width)), ns::Value(double(s.height))}); }
ns::Value frameValue(const ns::Ref<ui::View>& v) {
    ui::Rect f = v ? v->frame() : ui::Rect();
    return ns::Value::array({ns::Value(double(f.origin.x)), ns::Value(double(f.origin.y)), ns::Value(double(f.size.width)),
                             ns::Value(double(f.size.height))});
}
// Finite, non-negative numbers of the expected count, else nothing.
std::optional<std::vector<double>> numbers(const ns::Value& v, std::size_t count, bool signedOrigin) {
    if (!v.isArray() || v.asArray().size() != count) return std::nullopt;
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& e = v.asArray()[i];
        if (!e.isNumber()) return std::nullopt;
        double d = e.asDouble();
        // Only the first two numbers of a frame may be negative: (-20, 0, 768, 990) passes, a
        // width of -5 does not.
        bool origin = signedOrigin && i < 2;
        if (!std::isfinite(d) || (!origin && d < 0) || std::abs(d) > 1e6) return std::nullopt;
        out.push_back(d);
    }
    return out;
}
} // namespace

// Writes frames and sizes as plain number arrays, but no cells and no page count. initWithCoder
// asks for the same keys.
void TDiPadPageControllerView::encodeWithCoder(ns::KeyedArchiver& coder) const {
    coder.encodeObject(frameValue(backgroundImageView_), "1_ipad_pc_background");
    coder.encodeObject(frameValue(contentScroll_), "2_ipad_pc_content_scroll");
    coder.encodeObject(frameValue(contentView_), "3_ipad_pc_content_view");
    coder.encodeObject(frameValue(pageControl_), "4_ipad_pc_page_control");
    coder.encodeObject(sizeValue(intervalFromEdge_), "6_ipad_pc_int_from_edge");
    coder.encodeObject(sizeValue(pageSizeWithIntervalBetweenPages_), "7_ipad_pc_wibpages");
    coder.encodeObject(sizeValue(pageSize_), "8_ipad_pc_psize");
    coder.encodeBool(removePageEnded_, "10_ipad_pc_pended");
    coder.encodeInt32(lastOrientation_, "11_ipad_pc_lastorien");
    coder.encodeObject(addNewPageURL_ ? ns::Value(*addNewPageURL_) : ns::Value(), "12_ipad_pc_newpageurl");
}

// A frame or size that is missing or malformed leaves the present one; an orientation outside 0 to
// 4 becomes 0, and an address that is no string is cleared.
void TDiPadPageControllerView::initWithCoder(ns::KeyedUnarchiver& coder) {
    auto frame = [&](const char* key, const ns::Ref<ui::View>& v) {
        if (auto n = numbers(coder.decodeObject(key), 4, true); n && v) v->setFrame(ui::Rect((*n)[0], (*n)[1], (*n)[2], (*n)[3]));
    };
    auto size = [&](const char* key, ui::Size& into) {
        if (auto n = numbers(coder.decodeObject(key), 2, false)) into = ui::Size{(*n)[0], (*n)[1]};
    };
    frame("1_ipad_pc_background", backgroundImageView_);
    frame("2_ipad_pc_content_scroll", contentScroll_);
    frame("3_ipad_pc_content_view", contentView_);
    frame("4_ipad_pc_page_control", pageControl_);
    size("6_ipad_pc_int_from_edge", intervalFromEdge_);
    size("7_ipad_pc_wibpages", pageSizeWithIntervalBetweenPages_);
    size("8_ipad_pc_psize", pageSize_);
    // A missing key must not read as false, which would block choosing and closing.
    if (coder.containsValueForKey("10_ipad_pc_pended")) removePageEnded_ = coder.decodeBool("10_ipad_pc_pended");
    int orientation = coder.decodeInt32("11_ipad_pc_lastorien");
    lastOrientation_ = orientation >= 0 && orientation <= 4 ? orientation : 0;
    ns::Value url = coder.decodeObject("12_ipad_pc_newpageurl");
    addNewPageURL_ = url.isString() ? std::optional(url.asString()) : std::nullopt;
}
