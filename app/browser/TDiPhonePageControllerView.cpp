#include "browser/TDiPhonePageControllerView.h"

#include <algorithm>

#include "browser/CustomWebView.h"
#include "browser/TDPageHistoryNavigatorWebView.h"
#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "foundation/UserDefaults.h"
#include "uikit/Application.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Font.h"

namespace {
// Posted by the downloading browser when its action sheets close.
constexpr const char* kInterceptSheetDidDismiss = "BROWSER_INTERCEPT_ACTIONSHEET_DID_DISMISS";

bool isPortrait(int o) {
    return o == int(ui::InterfaceOrientation::Portrait) || o == int(ui::InterfaceOrientation::PortraitUpsideDown);
}

void setFontSize(const ns::Ref<ui::Label>& label, ui::Float size) {
    auto f = label->font();
    label->setFont(f ? ui::Font::fontWithName(f->fontName(), size) : ui::Font::systemFontOfSize(size));
}

ns::Ref<ui::Color> rgb(int r, int g, int b) { return ui::Color::colorWithRed(r / 255.0, g / 255.0, b / 255.0); }
} // namespace

TDiPhonePageControllerView::TDiPhonePageControllerView(const ui::Rect& frame) : TDPageControllerView(frame) {
    maxNumberPages_ = 20;
    if (memoryUsageToOptimization()) {
        titleList_ = Cache(20);
        urlList_ = Cache(20);
    }
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    urlLabel_ = ns::make<ui::Label>();
    titleLabel_ = ns::make<ui::Label>();
    pageControlWrapper_ = ns::make<TDPageControlWrapper>();
    pageControl_ = ns::make<ui::PageControl>();
    toolBar_ = ns::make<ui::Toolbar>();
    multiPageView_ = ns::make<TDMultiPageView>(ui::Rect());
    background_ = ns::make<ui::ImageView>(ui::Image::imageNamed("browser/TDPageController.bundle/background_page_controller.png"));

    lastOrientation_ = int(ui::Application::sharedApplication()->statusBarOrientation());
    applyLayout(isPortrait(lastOrientation_));
    background_->setFrame(ui::Rect(0, 0, frame.size.width, frame.size.height));

    if (auto bar = ui::Image::imageNamed("browser/TDPageController.bundle/bar.png"))
        toolBar_->setBackgroundColor(ui::Color::colorWithPatternImage(bar));
    initToolBar();

    const bool flat = BPUtils::isIOS7AndLater() && !BPUtils::isIPad();
    for (auto& l : {urlLabel_, titleLabel_}) {
        l->setTextAlignment(ui::TextAlignment::Center);
        l->setBackgroundColor(ui::Color::clearColor());
        l->setClipsToBounds(false);
    }
    urlLabel_->setFont(ui::Font::systemFontOfSize(14));
    titleLabel_->setFont(ui::Font::boldSystemFontOfSize(18));
    if (flat) {
        urlLabel_->setTextColor(ui::Color::colorWithWhite(139 / 255.0));
        titleLabel_->setTextColor(ui::Color::blackColor());
        for (auto& l : {urlLabel_, titleLabel_}) {
            l->setShadowOffset(ui::Size(0, 0));
            l->setShadowColor(ui::Color::clearColor());
        }
    } else {
        urlLabel_->setTextColor(ui::Color::lightTextColor());
        urlLabel_->setShadowOffset(ui::Size(0, -1));
        urlLabel_->setShadowColor(rgb(104, 116, 126));
        titleLabel_->setTextColor(ui::Color::whiteColor());
        titleLabel_->setShadowOffset(ui::Size(0, -1));
        titleLabel_->setShadowColor(rgb(113, 126, 135));
    }

    pageControl_->setNumberOfPages(1);
    pageControl_->setCurrentPage(0);
    pageControl_->setHidden(false);
    if (flat) {
        pageControl_->setPageIndicatorTintColor(ui::Color::colorWithWhite(215 / 255.0));
        pageControl_->setCurrentPageIndicatorTintColor(ui::Color::colorWithWhite(83 / 255.0));
    }
    pageControl_->setBackgroundColor(ui::Color::clearColor());
    pageControl_->addTarget(nullptr, [this](ns::Object*) { pageControlValueChanged(); }, ui::ControlEventValueChanged);

    multiPageView_->setDataSource(this);
    multiPageView_->setDelegate(this);
    addSubview(background_);
    addSubview(urlLabel_);
    addSubview(titleLabel_);
    addSubview(multiPageView_);
    addSubview(toolBar_);
    addSubview(pageControlWrapper_);
    pageControlWrapper_->addSubview(pageControl_);
    pageControlWrapper_->setPageControl(pageControl_);

    const std::size_t n = dataProvider()->count();
    pageControl_->setNumberOfPages(int(n));
    auto last = std::size_t(ns::UserDefaults::standardUserDefaults()->integerForKey(lastPageKey()));
    if (last < n) {
        multiPageView_->setCurrentPage(last);
        oldIndex_ = long(last);
        pageControl_->setCurrentPage(int(last));
    }
    showLabelsForIndex(multiPageView_->currentPage());

    isAddNewPage_ = false;
    auto& center = ns::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(td_clear_page_history_class_metods, ns::Value(),
                                            [this](const ns::Notification& note) { clearPageHistory(&note); }));
    observers_.push_back(center.addObserver(SET_MEMORY_USAGE_TO_OPTIMIZATION_NOTIFICATION, ns::Value(),
                                            [this](const ns::Notification& note) {
                                                memoryUsageToOptimizationNotification(note.object.asBool());
                                            }));
    observers_.push_back(center.addObserver(kInterceptSheetDidDismiss, ns::Value(),
                                            [this](const ns::Notification&) { reinitToolBar(); }));
}

TDiPhonePageControllerView::~TDiPhonePageControllerView() {
    for (auto t : observers_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    multiPageView_->setDataSource(nullptr);
    multiPageView_->setDelegate(nullptr);
    setDelegate(nullptr);
}

// --- toolbar ---

void TDiPhonePageControllerView::initToolBar() {
    auto add = ns::make<ui::BarButtonItem>(ns::localized("New Page", "BPBrowser"), ui::BarButtonItemStyle::Bordered, nullptr,
                                           [this](ns::Object*) { btnAddClick(); });
    add->setTag(kNewPageTag);
    auto done = ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::Done, nullptr, [this](ns::Object*) { btnBackClick(); });
    done->setTag(kDoneTag);
    toolBar_->setItems({add, ns::make<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace), done});
    refreshEnableAddNewPageButton();
}

void TDiPhonePageControllerView::reinitToolBar() {
    toolBar_->setItems({});
    initToolBar();
}

ns::Ref<ui::BarButtonItem> TDiPhonePageControllerView::newPageItem() const {
    for (auto& i : toolBar_->items())
        if (i->tag() == kNewPageTag) return i;
    return nullptr;
}

void TDiPhonePageControllerView::refreshEnableAddNewPageButton() {
    if (auto item = newPageItem()) item->setEnabled(dataProvider()->count() < maxNumberPages_);
}

void TDiPhonePageControllerView::setMaxNumberPages(std::size_t n) {
    TDPageControllerView::setMaxNumberPages(n);
    refreshEnableAddNewPageButton();
}

// --- layout ---

void TDiPhonePageControllerView::layoutSubviews() {
    TDPageControllerView::layoutSubviews();
    int o = int(ui::Application::sharedApplication()->statusBarOrientation());
    // A switcher resized after it was made (by its host's first layout) is laid out again too.
    if (o == lastOrientation_ && bounds().size == laidOutSize_) return;
    lastOrientation_ = o;
    background_->setFrame(ui::Rect(0, 0, bounds().size.width, bounds().size.height));
    applyLayout(isPortrait(o));
}

void TDiPhonePageControllerView::applyLayout(bool portrait) {
    const ui::Float W = bounds().size.width, H = bounds().size.height;
    laidOutSize_ = bounds().size;
    if (portrait) {
        const ui::Float s = H / 460;
        const ui::Float P = 280 * (s > 1.2 ? 0.92 * s : s);
        titleLabel_->setFrame(ui::Rect(5, 20 / s, 300, 40 * s));
        urlLabel_->setFrame(ui::Rect(5, 60, 300, 20 * s));
        rectPage_ = ui::Rect(0, 0, 216, P);
        multiPageView_->setFrame(ui::Rect(0, 90 * s, 320, P));
        pageControlWrapper_->setFrame(ui::Rect(0, 90 * s + P + 5 * s, W, 20));
        pageControl_->setFrame(ui::Rect(0, 5, W, 5));
        toolBar_->setFrame(ui::Rect(0, H - 44, W, 44));
        setFontSize(titleLabel_, H > 480 ? 22 : 18);
        setFontSize(urlLabel_, 14 * s);
    } else {
        const ui::Float s = H / 300;
        ui::Float k = W / 480;
        if (k > 1.1) k *= 0.92;
        titleLabel_->setFrame(ui::Rect(5, 20 / s, W - 10, 20 * s));
        urlLabel_->setFrame(ui::Rect(5, 50 / s, W - 10, 15 * s));
        rectPage_ = ui::Rect(0, 0, 316 * k, 175 * s);
        multiPageView_->setFrame(ui::Rect(0, 65 * s, W, 175 * s));
        pageControlWrapper_->setFrame(ui::Rect(0, 65 * s + 175 * s + 5 * s, W, 20));
        pageControl_->setFrame(ui::Rect(0, 5, W, 5));
        toolBar_->setFrame(ui::Rect(0, H - 30, W, 30));
        setFontSize(titleLabel_, 18);
        setFontSize(urlLabel_, 14);
    }
}

// --- the strip ---

std::size_t TDiPhonePageControllerView::numberOfPagesInMultiPageView(TDMultiPageView&) { return dataProvider()->count(); }

ns::Ref<ui::View> TDiPhonePageControllerView::viewForItemAtIndex(TDMultiPageView&, std::size_t index,
                                                                 const ns::Ref<ui::View>& reusingView) {
    auto cell = ns::cast<TDiPhonePageView>(reusingView);
    if (!cell) {
        cell = ns::make<TDiPhonePageView>(ui::Rect(0, 0, 10, 10));
        cell->setDelegate(this);
    }
    cell->setPortraitImage(dataProvider()->imageAtIndex(index));
    cell->setAlbumImage(dataProvider()->albumImageAtIndex(index));
    // A person finds the tab by its title.
    cell->contentView()->setAccessibilityLabel(dataProvider()->metadataAtIndex(index).second);
    return cell;
}

ui::Size TDiPhonePageControllerView::multiPageViewPageSize(TDMultiPageView&) { return rectPage_.size; }

ui::Float TDiPhonePageControllerView::multiPageViewHalfPageInterval(TDMultiPageView&) { return 10; }

void TDiPhonePageControllerView::showLabelsForIndex(std::size_t i) {
    if (titleList_ && urlList_) {
        if (i >= titleList_->size()) titleList_->resize(i + 1);
        if (i >= urlList_->size()) urlList_->resize(i + 1);
        auto& t = (*titleList_)[i];
        auto& u = (*urlList_)[i];
        if (!t || !u) {
            auto meta = dataProvider()->metadataAtIndex(i);
            u = meta.first;
            t = meta.second;
        }
        urlLabel_->setText(*u);
        titleLabel_->setText(*t);
        return;
    }
    auto meta = dataProvider()->metadataAtIndex(i);
    urlLabel_->setText(meta.first);
    titleLabel_->setText(meta.second);
}

void TDiPhonePageControllerView::multiPageViewCurrentPageIndexDidChanged(TDMultiPageView& strip) {
    pageControl_->setCurrentPage(int(strip.currentPage()));
    showLabelsForIndex(strip.currentPage());
}

void TDiPhonePageControllerView::multiPageViewDidEndScrollingAnimation(TDMultiPageView&) {
    if (!isAddNewPage_) return;
    isAddNewPage_ = false;
    if (auto cell = ns::cast<TDiPhonePageView>(multiPageView_->currentItemView())) pageChose(*cell);
    else callDelegateWhatPageChose();
}

void TDiPhonePageControllerView::pageControlValueChanged() {
    multiPageView_->showPageAtIndexWithAnimation(std::size_t(pageControl_->currentPage()), true);
}

// --- choosing, adding, closing ---

void TDiPhonePageControllerView::pageChose(TDiPhonePageView&) {
    if (addNewPageURL_) {
        urlLabel_->setText(*addNewPageURL_);
        addNewPageURL_.reset();
    }
    ns::UserDefaults::standardUserDefaults()->setInteger(long(indexCurrentPage()), lastPageKey());
    callDelegateWhatPageChose();
}

void TDiPhonePageControllerView::btnBackClick() {
    auto cell = ns::cast<TDiPhonePageView>(multiPageView_->currentItemView());
    if (cell) pageChose(*cell);
}

void TDiPhonePageControllerView::callDelegateWhatPageChose() {
    if (!delegate()) return;
    auto cell = ns::cast<TDiPhonePageView>(multiPageView_->currentItemView());
    ui::Rect frame = cell ? cell->imageViewFrameToView(this) : ui::Rect();
    delegate()->userChosePageWichStringURL(*this, urlLabel_->text(), indexCurrentPage(), frame);
}

void TDiPhonePageControllerView::btnAddClick() {
    if (!dataProvider()->createNewPage()) return;
    pageControl_->setNumberOfPages(int(dataProvider()->count()));
    isAddNewPage_ = true;
    multiPageView_->addPage();
    refreshEnableAddNewPageButton();
}

void TDiPhonePageControllerView::addNewPage(const std::string& url, CustomWebView& webView,
                                            const ns::Ref<TDURLContainer>& list) {
    if (!canAddNewPage()) return;
    saveCurrentPageDataFromWebViewWithList(webView, list);
    addNewPageURL_ = url;
    btnAddClick();
}

void TDiPhonePageControllerView::addNewPageWithPreviewImage(const std::string& url, CustomWebView& webView,
                                                            const ns::Ref<TDURLContainer>& list,
                                                            const ns::Ref<ui::Image>& image) {
    if (!canAddNewPage()) return;
    TDPageControllerView::saveCurrentPageDataFromWebView(webView, image, list);
    addNewPageURL_ = url;
    btnAddClick();
}

void TDiPhonePageControllerView::pageClosed(TDiPhonePageView&) {
    const std::size_t i = indexCurrentPage();
    auto store = dataProvider();
    if (titleList_ && i < titleList_->size()) titleList_->erase(titleList_->begin() + long(i));
    if (urlList_ && i < urlList_->size()) urlList_->erase(urlList_->begin() + long(i));
    if (store->count() == 1) {
        store->removeDataAtIndex(0);
        store->createNewPage();
        urlLabel_->setText(ns::localized("about:blank", "BPBrowser"));
        titleLabel_->setText(ns::localized("Empty Page", "BPBrowser"));
        multiPageView_->removeAnimatedPageAtIndex(0);
    } else {
        if (!store->removeDataAtIndex(i)) return;
        multiPageView_->removeAnimatedPageAtIndex(i);
        showLabelsForIndex(indexCurrentPage());
        pageControl_->setNumberOfPages(int(store->count()));
        pageControl_->setCurrentPage(int(indexCurrentPage()));
        refreshEnableAddNewPageButton();
    }
    if (delegate()) delegate()->closePageNumber(*this, i);
}

// --- saving ---

void TDiPhonePageControllerView::saveCurrentPageDataFromWebView(CustomWebView& webView) { savePageWithData(dataForSave(webView)); }

void TDiPhonePageControllerView::saveCurrentPageDataFromWebViewWithList(CustomWebView& webView,
                                                                        const ns::Ref<TDURLContainer>& list) {
    saveOnlyList(list);
    saveCurrentPageDataFromWebView(webView);
}

void TDiPhonePageControllerView::saveCurrentPageDataFromWebViewAndSaveImageAsPreview(CustomWebView& webView,
                                                                                     const ns::Ref<ui::Image>& image) {
    savePageWithData(dataForSave(webView, image));
}

void TDiPhonePageControllerView::saveAsynchCurrentPageDataFromWebView(CustomWebView& webView, const ns::Ref<ui::Image>& image,
                                                                      const ns::Ref<TDURLContainer>& list) {
    saveOnlyList(list);
    TDSaveRecord record = dataForSave(webView, image);
    queueSave(record, indexCurrentPage(), multiPageView_->currentItemView());
    refreshUIWithData(record);
}

void TDiPhonePageControllerView::savePageWithData(const TDSaveRecord& record) {
    // A queued save of this tab is older than this one.
    flushSaves();
    dataProvider()->savePage(record, indexCurrentPage());
    refreshUIWithData(record);
}

void TDiPhonePageControllerView::refreshUIWithData(const TDSaveRecord& record) {
    urlLabel_->setText(record.url);
    titleLabel_->setText(record.title);
    const std::size_t i = indexCurrentPage();
    if (titleList_ && urlList_) {
        if (i >= titleList_->size()) titleList_->resize(i + 1);
        if (i >= urlList_->size()) urlList_->resize(i + 1);
        (*titleList_)[i] = record.title;
        (*urlList_)[i] = record.url;
    }
    if (auto cell = ns::cast<TDiPhonePageView>(multiPageView_->currentItemView())) {
        cell->setPortraitImage(record.image);
        cell->setAlbumImage(record.image);
        cell->contentView()->setAccessibilityLabel(record.title);
    }
}

ui::Rect TDiPhonePageControllerView::frameOfCurrentPageInCoordinateSystemView(const ui::View* view) {
    auto cell = ns::cast<TDiPhonePageView>(multiPageView_->currentItemView());
    return cell ? cell->imageViewFrameToView(view) : ui::Rect();
}

// --- clearing and memory ---

bool TDiPhonePageControllerView::clearHistory() {
    if (!dataProvider()->clearHistory()) return false;
    clearPageHistory(nullptr);
    return true;
}

void TDiPhonePageControllerView::clearPageHistory(const ns::Notification* notification) {
    if (notification) dataProvider()->loadListFiles();
    ns::UserDefaults::standardUserDefaults()->setInteger(0, lastPageKey());
    multiPageView_->setCurrentPage(0);
    multiPageView_->reloadData();
    if (titleList_) titleList_ = Cache(20);
    if (urlList_) urlList_ = Cache(20);
    refreshEnableAddNewPageButton();
    pageControl_->setNumberOfPages(int(dataProvider()->count()));
    pageControl_->setCurrentPage(0);
    showLabelsForIndex(0);
}

void TDiPhonePageControllerView::memoryUsageToOptimizationNotification(bool on) {
    if (on) {
        titleList_ = Cache(20);
        urlList_ = Cache(20);
    } else {
        titleList_.reset();
        urlList_.reset();
    }
}
