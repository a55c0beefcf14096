#include "uikit/TableView.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Label.h"
#include "uikit/PanGestureRecognizer.h"
#include "uikit/SwipeGestureRecognizer.h"
#include "uikit/GraphicsContext.h"
#include "uikit/SystemLook.h"

namespace ui {

namespace {
bool ios7() { return Device::currentDevice()->systemVersionNumber() >= 7.0; }
constexpr std::size_t kReuseLimit = 32;

// The strip of index titles at the right edge; a tap picks the entry under the finger.
class SectionIndexView : public View {
public:
    SectionIndexView(TableView* table) : table_(table) { setAccessibilityLabel("Table index"); }
    std::vector<std::string> titles;
    void touchesEnded(const TouchSet& touches, Event*) override {
        if (touches.empty() || titles.empty()) return;
        Point p = touches.front()->locationInView(this);
        int n = int(titles.size());
        Float h = bounds().size.height / Float(n);
        int i = std::clamp(int(p.y / (h > 0 ? h : 1)), 0, n - 1);
        table_->userTappedSectionIndex(i);
    }
    void touchesBegan(const TouchSet&, Event*) override {}
    void drawRect(const Rect&) override {
        auto ctx = currentContext();
        if (!ctx || titles.empty()) return;
        Rect b = bounds();
        bool flat = SystemLook::isFlat();
        if (!flat) {
            // The older index sits on a faint rounded ground.
            ctx->setGrayFillColor(0.5, 0.15);
            ctx->beginPath();
            ctx->addRoundedRect(b.insetBy(4, 4), 10);
            ctx->fillPath();
        }
        auto font = Font::boldSystemFontOfSize(flat ? 11 : 12);
        Float lineH = std::ceil(font->lineHeight());
        Float step = std::min<Float>(lineH + 2, (b.size.height - 8) / Float(titles.size()));
        Float y = std::floor(b.midY() - step * Float(titles.size()) / 2);
        auto ink = table_->sectionIndexColor() ? table_->sectionIndexColor()
                                               : (flat ? SystemLook::tintOf(*this) : Color::colorWithWhite(0.38, 1));
        ink->setFill();
        for (auto& t : titles) {
            drawInRect(t == TableViewIndexSearch ? "\u2315" : t, Rect(0, y + (step - lineH) / 2, b.size.width, lineH),
                       font, LineBreakMode::Clip, TextAlignment::Center);
            y += step;
        }
    }

private:
    TableView* table_; // the table owns this view
};
} // namespace

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    sectionHeaderHeight_ = style == TableViewStyle::Plain ? 22 : 10;
    sectionFooterHeight_ = style == TableViewStyle::Plain ? 22 : 10;
    setAlwaysBounceVertical(true);
    if (style == TableViewStyle::Grouped) setBackgroundColor(Color::groupTableViewBackgroundColor());
    else setBackgroundColor(Color::whiteColor());
    // A stroke across a row shows its delete confirmation; the scroll waits until
    // the stroke is plainly not one. The recognizer dies with the table.
    rowSwipe_ = ns::make<SwipeGestureRecognizer>();
    rowSwipe_->setDirection(SwipeGestureRecognizerDirectionLeft | SwipeGestureRecognizerDirectionRight);
    rowSwipe_->addTarget(nullptr, [this](ns::Object*) { rowSwiped(); });
    addGestureRecognizer(rowSwipe_);
    panGestureRecognizer()->requireGestureRecognizerToFail(rowSwipe_);
}

void TableView::rowSwiped() {
    if (rowSwipe_->state() != GestureRecognizerState::Recognized) return;
    ns::Ref<TableView> keep = selfRef();
    ensureLoaded();
    auto ip = indexPathForRowAtPoint(rowSwipe_->startLocationInView(this));
    if (ip) userSwipedRow(*ip);
    else finishSwipe();
}

std::optional<IndexPath> TableView::indexPathForDropAtPoint(Point p) {
    ensureLoaded();
    if (auto ip = indexPathForRowAtPoint(p)) return ip;
    std::optional<IndexPath> first, last;
    for (int s = 0; s < int(sections_.size()); ++s) {
        const Section& sec = sections_[std::size_t(s)];
        if (sec.rows == 0) continue;
        if (!first) first = IndexPath{s, 0};
        last = IndexPath{s, sec.rows - 1};
        // Inside a section but off its rows (its header or footer): the nearest row of it.
        if (p.y >= sec.y && p.y < sec.y + sec.height)
            return p.y < sec.rowY.front() ? IndexPath{s, 0} : IndexPath{s, sec.rows - 1};
    }
    if (!first) return std::nullopt;
    return p.y < sections_.front().y ? first : last;
}

TableView::~TableView() {
    for (auto& [ip, c] : visible_) c->setTableView(nullptr);
}

void TableView::setDataSource(const ns::Weak<TableViewDataSource>& d) {
    dataSource_ = d;
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(const ns::Weak<TableViewDelegate>& d) {
    tableDelegate_ = d;
    ScrollView::setDelegate(d);
    if (loaded_) {
        loaded_ = false;
        setNeedsLayout();
    }
}

Float TableView::rowInset() const {
    if (style_ != TableViewStyle::Grouped || ios7()) return 0;
    return Device::currentDevice()->isPad() ? 45 : 10;
}

Float TableView::indexWidth() const { return indexView_ && !indexView_->isHidden() ? (ios7() ? 15 : 30) : 0; }

// --- data ---

void TableView::ensureLoaded() {
    if (!loaded_) reloadData();
}

void TableView::rebuildGeometry() {
    auto ds = dataSource_.lock();
    auto dl = tableDelegate_.lock();
    for (auto& [s, v] : headers_) v->removeFromSuperview();
    for (auto& [s, v] : footers_) v->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    int n = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    sections_.assign(std::size_t(n), Section());
    Rect b = bounds();
    headerViewHeight_ = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
    Float y = headerViewHeight_;
    for (int s = 0; s < n; ++s) {
        Section& sec = sections_[std::size_t(s)];
        sec.rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        sec.headerTitle = ds->titleForHeaderInSection(*this, s);
        sec.footerTitle = ds->titleForFooterInSection(*this, s);
        ns::Ref<View> hv = dl ? dl->viewForHeaderInSection(*this, s) : nullptr;
        ns::Ref<View> fv = dl ? dl->viewForFooterInSection(*this, s) : nullptr;
        if (hv) {
            headers_[s] = hv;
            sec.headerFromDelegate = true;
        }
        if (fv) {
            footers_[s] = fv;
            sec.footerFromDelegate = true;
        }
        Float hh = dl ? dl->heightForHeaderInSection(*this, s) : TableViewAutomaticDimension;
        if (hh < 0) {
            if (style_ == TableViewStyle::Plain) hh = (sec.headerTitle || hv) ? sectionHeaderHeight_ : 0;
            else hh = hv ? (hv->frame().size.height > 0 ? hv->frame().size.height : sectionHeaderHeight_)
                         : (sec.headerTitle ? 45 : sectionHeaderHeight_);
        }
        Float fh = dl ? dl->heightForFooterInSection(*this, s) : TableViewAutomaticDimension;
        if (fh < 0) {
            if (style_ == TableViewStyle::Plain) fh = (sec.footerTitle || fv) ? sectionFooterHeight_ : 0;
            else fh = fv ? (fv->frame().size.height > 0 ? fv->frame().size.height : sectionFooterHeight_)
                         : (sec.footerTitle ? 38 : sectionFooterHeight_);
        }
        sec.headerHeight = hh;
        sec.footerHeight = fh;
        sec.y = y;
        y += hh;
        sec.rowY.resize(std::size_t(sec.rows));
        sec.rowHeights.resize(std::size_t(sec.rows));
        for (int r = 0; r < sec.rows; ++r) {
            Float h = dl ? dl->heightForRowAtIndexPath(*this, IndexPath{s, r}) : TableViewAutomaticDimension;
            if (h < 0) h = rowHeight_;
            sec.rowY[std::size_t(r)] = y;
            sec.rowHeights[std::size_t(r)] = h;
            y += h;
        }
        y += fh;
        sec.height = y - sec.y;
    }
    if (tableHeaderView_) tableHeaderView_->setFrame(Rect(0, 0, b.size.width, headerViewHeight_));
    Float footerH = tableFooterView_ ? tableFooterView_->frame().size.height : 0;
    if (tableFooterView_) tableFooterView_->setFrame(Rect(0, y, b.size.width, footerH));
    setContentSize({b.size.width, y + footerH});
    indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
}

void TableView::recycle(const ns::Ref<TableViewCell>& cell, const IndexPath& ip) {
    cell->removeFromSuperview();
    if (auto dl = tableDelegate_.lock()) dl->didEndDisplayingCell(*this, *cell, ip);
    cell->setTableView(nullptr);
    if (!cell->reuseIdentifier().empty()) {
        auto& q = reuse_[cell->reuseIdentifier()];
        if (q.size() < kReuseLimit) q.push_back(cell);
    }
}

void TableView::reloadData() {
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    swipeRow_.reset();
    auto old = std::move(visible_);
    visible_.clear();
    for (auto& [ip, c] : old) recycle(c, ip);
    loaded_ = true;
    selected_.clear();
    rebuildGeometry();
    setNeedsLayout();
    layoutIfNeeded();
}

void TableView::reloadSectionIndexTitles() {
    auto ds = dataSource_.lock();
    indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
    layoutIndex();
}

int TableView::numberOfSections() {
    ensureLoaded();
    return int(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
    ensureLoaded();
    if (section < 0 || std::size_t(section) >= sections_.size()) return 0;
    return sections_[std::size_t(section)].rows;
}

// --- cells ---

ns::Ref<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& id) {
    auto it = reuse_.find(id);
    if (it == reuse_.end() || it->second.empty()) return nullptr;
    ns::Ref<TableViewCell> c = it->second.back();
    it->second.pop_back();
    c->prepareForReuse();
    return c;
}

ns::Ref<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& id, const IndexPath&) {
    if (auto c = dequeueReusableCellWithIdentifier(id)) return c;
    auto f = factories_.find(id);
    if (f == factories_.end() || !f->second)
        throw InconsistencyException(
            fmt::format("unable to dequeue a cell with identifier {} - must register a nib or a class for the "
                        "identifier",
                        id));
    return f->second();
}

void TableView::registerCellFactory(const std::string& id, std::function<ns::Ref<TableViewCell>()> factory) {
    factories_[id] = std::move(factory);
}

void TableView::configureCell(TableViewCell& cell, const IndexPath& ip, bool entering) {
    auto ds = dataSource_.lock();
    auto dl = tableDelegate_.lock();
    cell.setTableView(this);
    Float inset = rowInset();
    const Section& sec = sections_[std::size_t(ip.section())];
    cell.setFrame(Rect(inset, sec.rowY[std::size_t(ip.row())], bounds().size.width - 2 * inset - indexWidth(),
                       sec.rowHeights[std::size_t(ip.row())]));
    if (entering) cell.setSelected(std::find(selected_.begin(), selected_.end(), ip) != selected_.end());
    if (editing_) {
        bool can = ds && ds->canEditRowAtIndexPath(*this, ip);
        cell.setEditingStyle(can && dl ? dl->editingStyleForRowAtIndexPath(*this, ip)
                                       : (can ? TableViewCellEditingStyle::Delete : TableViewCellEditingStyle::None));
        cell.setShowsReorderControl(ds && ds->canMoveRowAtIndexPath(*this, ip));
    }
    cell.setEditing(editing_);
    if (dl) cell.setIndentationLevel(dl->indentationLevelForRowAtIndexPath(*this, ip));
    bool confirm = swipeRow_ && *swipeRow_ == ip;
    if (confirm || !editing_)
        cell.setShowingDeleteConfirmation(
            confirm, confirm && dl ? dl->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip) : "Delete");
}

void TableView::updateVisibleCells() {
    auto ds = dataSource_.lock();
    Rect b = bounds();
    Float top = b.origin.y, bottom = b.origin.y + b.size.height;
    std::vector<IndexPath> needed;
    for (int s = 0; s < int(sections_.size()); ++s) {
        const Section& sec = sections_[std::size_t(s)];
        if (sec.y > bottom || sec.y + sec.height < top || sec.rows == 0) continue;
        auto first = std::upper_bound(sec.rowY.begin(), sec.rowY.end(), top);
        int r = int(first - sec.rowY.begin()) - 1;
        if (r < 0) r = 0;
        for (; r < sec.rows; ++r) {
            Float y = sec.rowY[std::size_t(r)], h = sec.rowHeights[std::size_t(r)];
            if (y >= bottom) break;
            if (y + h <= top || h <= 0) continue;
            needed.push_back(IndexPath{s, r});
        }
    }
    std::set<IndexPath> want(needed.begin(), needed.end());
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!want.count(it->first)) {
            auto c = it->second;
            auto ip = it->first;
            it = visible_.erase(it);
            recycle(c, ip);
        } else {
            ++it;
        }
    }
    for (auto& ip : needed) {
        auto it = visible_.find(ip);
        if (it != visible_.end()) {
            configureCell(*it->second, ip);
            continue;
        }
        if (!ds) break;
        ns::Ref<TableViewCell> cell = ds->cellForRowAtIndexPath(*this, ip);
        if (!cell)
            throw InconsistencyException("UITableView dataSource must return a cell from "
                                         "tableView:cellForRowAtIndexPath:");
        visible_[ip] = cell;
        configureCell(*cell, ip, true);
        std::size_t at = backgroundView_ && backgroundView_->superviewPtr() == this ? 1 : 0;
        insertSubviewAtIndex(cell, int(at));
        if (auto dl = tableDelegate_.lock()) dl->willDisplayCell(*this, *cell, ip);
        cell->layoutIfNeeded();
    }
}

ns::Ref<View> TableView::makeSectionView(int section, bool header) {
    const Section& sec = sections_[std::size_t(section)];
    const auto& title = header ? sec.headerTitle : sec.footerTitle;
    auto v = ns::make<View>(Rect(0, 0, bounds().size.width, header ? sec.headerHeight : sec.footerHeight));
    auto label = ns::make<Label>();
    label->setText(title ? *title : "");
    label->setNumberOfLines(style_ == TableViewStyle::Grouped && !header ? 0 : 1);
    if (style_ == TableViewStyle::Plain) {
        v->setBackgroundColor(Color::colorWithWhite(ios7() ? 0.97 : 0.6, 1));
        label->setFont(Font::boldSystemFontOfSize(ios7() ? 14 : 18));
        if (!ios7()) label->setTextColor(Color::whiteColor());
    } else if (ios7()) {
        // Small grey text: headers sit just above their section, footers just below.
        label->setFont(Font::systemFontOfSize(header ? 14 : 13));
        label->setTextColor(Color::colorWithRed(0.43, 0.43, 0.45, 1));
    } else {
        label->setFont(header ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(15));
        label->setTextColor(Color::colorWithRed(0.3, 0.34, 0.42, 1));
        label->setShadowColor(Color::whiteColor());
        label->setShadowOffset({0, 1});
        if (!header) label->setTextAlignment(TextAlignment::Center);
    }
    Float x = style_ == TableViewStyle::Plain ? (ios7() ? 15 : 12) : (ios7() ? 15 : 19 + rowInset());
    Rect lf(x, 0, std::max<Float>(0, v->bounds().size.width - 2 * x), v->bounds().size.height);
    if (style_ == TableViewStyle::Grouped && ios7() && title) {
        Float h = std::ceil(label->sizeThatFits({lf.size.width, 0}).height);
        if (header) lf = Rect(lf.minX(), std::max<Float>(0, lf.maxY() - h - 7), lf.size.width, std::min(h, lf.size.height));
        else lf = Rect(lf.minX(), std::min<Float>(7, lf.size.height), lf.size.width, std::min(h, lf.size.height));
        label->setAutoresizingMask(ViewAutoresizingFlexibleWidth | (header ? ViewAutoresizingFlexibleTopMargin : ViewAutoresizingFlexibleBottomMargin));
    }
    label->setFrame(lf);
    if (!(style_ == TableViewStyle::Grouped && ios7() && title))
        label->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    v->addSubview(label);
    return v;
}

void TableView::layoutHeaders() {
    Rect b = bounds();
    Float top = b.origin.y, bottom = b.origin.y + b.size.height;
    for (int s = 0; s < int(sections_.size()); ++s) {
        const Section& sec = sections_[std::size_t(s)];
        bool near = !(sec.y > bottom || sec.y + sec.height < top);
        for (int pass = 0; pass < 2; ++pass) {
            bool header = pass == 0;
            Float h = header ? sec.headerHeight : sec.footerHeight;
            auto& map = header ? headers_ : footers_;
            bool fromDelegate = header ? sec.headerFromDelegate : sec.footerFromDelegate;
            const auto& title = header ? sec.headerTitle : sec.footerTitle;
            auto it = map.find(s);
            if (!near || h <= 0 || (!fromDelegate && !title)) {
                if (it != map.end()) it->second->removeFromSuperview();
                continue;
            }
            ns::Ref<View> v = it != map.end() ? it->second : (map[s] = makeSectionView(s, header));
            Float y = header ? sec.y : sec.y + sec.height - h;
            if (style_ == TableViewStyle::Plain) {
                // Plain headers stay at the top while their section scrolls under them, and
                // footers at the bottom.
                Float floor = top + contentInset().top;
                if (header) y = std::min(std::max(y, floor), sec.y + sec.height - sec.footerHeight - h);
                else y = std::max(std::min(y, bottom - h), sec.y + sec.headerHeight);
            }
            v->setFrame(Rect(0, y, b.size.width - indexWidth(), h));
            if (v->superviewPtr() != this) addSubview(v);
            else bringSubviewToFront(v);
        }
    }
}

void TableView::layoutIndex() {
    int total = 0;
    for (auto& s : sections_) total += s.rows;
    bool want = !indexTitles_.empty() && total >= indexMinRows_;
    if (!want) {
        if (indexView_) indexView_->removeFromSuperview();
        indexView_ = nullptr;
        return;
    }
    if (!indexView_) indexView_ = ns::make<SectionIndexView>(this);
    static_cast<SectionIndexView*>(indexView_.get())->titles = indexTitles_;
    Rect b = bounds();
    Float w = ios7() ? 15 : 30;
    indexView_->setFrame(Rect(b.size.width - w, b.origin.y, w, b.size.height));
    if (indexView_->superviewPtr() != this) addSubview(indexView_);
    else bringSubviewToFront(indexView_);
}

void TableView::layoutSubviews() {
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    ensureLoaded();
    Rect b = bounds();
    if (backgroundView_) backgroundView_->setFrame(b);
    if (tableHeaderView_) tableHeaderView_->setFrame(Rect(0, 0, b.size.width, tableHeaderView_->frame().size.height));
    layoutIndex();
    updateVisibleCells();
    layoutHeaders();
    if (indexView_) bringSubviewToFront(indexView_);
}

void TableView::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    Rect b = bounds();
    if (style_ == TableViewStyle::Plain) {
        // Below the last row a plain table goes on with the separators of empty rows.
        if (separatorStyle_ == TableViewCellSeparatorStyle::None || tableFooterView_ || rowHeight_ <= 0) return;
        Float y = headerViewHeight_;
        for (const Section& sec : sections_) y = std::max(y, sec.y + sec.height);
        Float px = SystemLook::hairline(*ctx);
        Float left = SystemLook::isFlat() ? separatorInset_.left : 0;
        ctx->setFillColor(separatorColor_ ? separatorColor_ : SystemLook::separatorColor());
        for (y += rowHeight_; y - px < b.maxY(); y += rowHeight_)
            if (y >= b.minY()) ctx->fillRect(Rect(left, y - px, b.size.width - left, px));
        return;
    }
    bool flat = SystemLook::isFlat();
    Float px = SystemLook::hairline(*ctx);
    auto line = SystemLook::separatorColor();
    Float inset = rowInset();
    for (const Section& sec : sections_) {
        if (sec.rows == 0) continue;
        Float top = sec.rowY.front(), bottom = sec.rowY.back() + sec.rowHeights.back();
        if (bottom < b.minY() || top > b.maxY()) continue;
        Rect band(inset, top, b.size.width - 2 * inset - (flat ? 0 : indexWidth()), bottom - top);
        if (flat) {
            // Full-width white bands with hairlines above and below.
            ctx->setGrayFillColor(1, 1);
            ctx->fillRect(band);
            ctx->setFillColor(line);
            ctx->fillRect(Rect(band.minX(), band.minY(), band.size.width, px));
            ctx->fillRect(Rect(band.minX(), band.maxY() - px, band.size.width, px));
        } else {
            // Rounded white panels with a grey edge.
            ctx->setGrayFillColor(1, 1);
            ctx->beginPath();
            ctx->addRoundedRect(band, 10);
            ctx->fillPath();
            ctx->setFillColor(line);
            ctx->setStrokeColor(line);
            ctx->setLineWidth(1);
            ctx->beginPath();
            ctx->addRoundedRect(band.insetBy(0.5, 0.5), 9.5);
            ctx->strokePath();
        }
    }
}

void TableView::didMoveToWindow() {
    ScrollView::didMoveToWindow();
    if (windowPtr()) setNeedsLayout();
}

Size TableView::sizeThatFits(Size size) const { return size; }

ns::Ref<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) {
    layoutIfNeeded();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<ns::Ref<TableViewCell>> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<ns::Ref<TableViewCell>> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) {
    for (auto& [ip, c] : visible_)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    ensureLoaded();
    for (int s = 0; s < int(sections_.size()); ++s) {
        const Section& sec = sections_[std::size_t(s)];
        if (p.y < sec.y || p.y >= sec.y + sec.height) continue;
        auto it = std::upper_bound(sec.rowY.begin(), sec.rowY.end(), p.y);
        int r = int(it - sec.rowY.begin()) - 1;
        if (r >= 0 && r < sec.rows && p.y < sec.rowY[std::size_t(r)] + sec.rowHeights[std::size_t(r)])
            return IndexPath{s, r};
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) {
    ensureLoaded();
    std::vector<IndexPath> out;
    for (int s = 0; s < int(sections_.size()); ++s) {
        const Section& sec = sections_[std::size_t(s)];
        for (int r = 0; r < sec.rows; ++r) {
            Float y = sec.rowY[std::size_t(r)], h = sec.rowHeights[std::size_t(r)];
            if (y < rect.maxY() && y + h > rect.minY()) out.push_back(IndexPath{s, r});
        }
    }
    return out;
}

ns::Ref<View> TableView::headerViewForSection(int section) {
    layoutIfNeeded();
    auto it = headers_.find(section);
    return it == headers_.end() || it->second->superviewPtr() != this ? nullptr : it->second;
}

ns::Ref<View> TableView::footerViewForSection(int section) {
    layoutIfNeeded();
    auto it = footers_.find(section);
    return it == footers_.end() || it->second->superviewPtr() != this ? nullptr : it->second;
}

// --- geometry ---

Rect TableView::rectForSection(int s) {
    ensureLoaded();
    if (s < 0 || std::size_t(s) >= sections_.size()) return Rect();
    const Section& sec = sections_[std::size_t(s)];
    return Rect(0, sec.y, bounds().size.width, sec.height);
}

Rect TableView::rectForHeaderInSection(int s) {
    ensureLoaded();
    if (s < 0 || std::size_t(s) >= sections_.size()) return Rect();
    const Section& sec = sections_[std::size_t(s)];
    return Rect(0, sec.y, bounds().size.width, sec.headerHeight);
}

Rect TableView::rectForFooterInSection(int s) {
    ensureLoaded();
    if (s < 0 || std::size_t(s) >= sections_.size()) return Rect();
    const Section& sec = sections_[std::size_t(s)];
    return Rect(0, sec.y + sec.height - sec.footerHeight, bounds().size.width, sec.footerHeight);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
    ensureLoaded();
    if (ip.section() < 0 || std::size_t(ip.section()) >= sections_.size()) return Rect();
    const Section& sec = sections_[std::size_t(ip.section())];
    if (ip.row() < 0 || ip.row() >= sec.rows) return Rect();
    Float inset = rowInset();
    return Rect(inset, sec.rowY[std::size_t(ip.row())], bounds().size.width - 2 * inset,
                sec.rowHeights[std::size_t(ip.row())]);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    Rect r = rectForRowAtIndexPath(ip);
    if (r.size.height <= 0 && r.size.width <= 0) return;
    Float h = bounds().size.height;
    Float stuck = style_ == TableViewStyle::Plain ? sections_[std::size_t(ip.section())].headerHeight : 0;
    Point o = contentOffset();
    // The insets are covered (by bars): the row goes inside what is left.
    EdgeInsets in = contentInset();
    Float top = in.top + stuck, seen = h - in.top - in.bottom;
    switch (position) {
    case TableViewScrollPosition::Top: o.y = r.minY() - top; break;
    case TableViewScrollPosition::Middle: o.y = r.midY() - in.top - seen / 2; break;
    case TableViewScrollPosition::Bottom: o.y = r.maxY() - h + in.bottom; break;
    case TableViewScrollPosition::None:
        if (r.minY() - top < o.y) o.y = r.minY() - top;
        else if (r.maxY() > o.y + h - in.bottom) o.y = r.maxY() - h + in.bottom;
        break;
    }
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    o.y = std::clamp(o.y, lo.y, hi.y);
    setContentOffset(o, animated);
    layoutIfNeeded();
}

void TableView::scrollToNearestSelectedRowAtScrollPosition(TableViewScrollPosition position, bool animated) {
    if (auto ip = indexPathForSelectedRow()) scrollToRowAtIndexPath(*ip, position, animated);
}

// --- selection ---

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                     TableViewScrollPosition position) {
    ensureLoaded();
    bool multiple = editing_ ? allowsMultipleEditing_ : allowsMultiple_;
    if (!multiple) {
        for (auto& p : selected_)
            if (auto it = visible_.find(p); it != visible_.end() && (!ip || p != *ip))
                it->second->setSelected(false, animated);
        selected_.clear();
    }
    if (!ip) return;
    if (ip->section() < 0 || std::size_t(ip->section()) >= sections_.size() || ip->row() < 0 ||
        ip->row() >= sections_[std::size_t(ip->section())].rows)
        return;
    if (std::find(selected_.begin(), selected_.end(), *ip) == selected_.end()) selected_.push_back(*ip);
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    std::erase(selected_, ip);
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    return *std::min_element(selected_.begin(), selected_.end());
}

// --- editing ---

void TableView::setEditing(bool editing, bool) {
    finishSwipe();
    if (editing == editing_) return;
    editing_ = editing;
    for (auto& [ip, c] : visible_) {
        if (!editing) c->setShowingDeleteConfirmation(false);
        configureCell(*c, ip);
    }
    setNeedsLayout();
}

void TableView::finishSwipe() {
    if (!swipeRow_) return;
    IndexPath ip = *swipeRow_;
    swipeRow_.reset();
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setShowingDeleteConfirmation(false);
    if (auto dl = tableDelegate_.lock()) dl->didEndEditingRowAtIndexPath(*this, ip);
}

// --- what a person does ---

void TableView::userTappedRow(const IndexPath& ip) {
    ns::Ref<TableView> keep = selfRef();
    ensureLoaded();
    if (swipeRow_) {
        // A tap anywhere ends a delete confirmation and does nothing else.
        finishSwipe();
        return;
    }
    if (editing_ ? !allowsSelectionEditing_ : !allowsSelection_) return;
    if (ip.section() < 0 || std::size_t(ip.section()) >= sections_.size() || ip.row() < 0 ||
        ip.row() >= sections_[std::size_t(ip.section())].rows)
        return;
    auto dl = tableDelegate_.lock();
    std::optional<IndexPath> target = dl ? dl->willSelectRowAtIndexPath(*this, ip) : std::optional<IndexPath>(ip);
    if (!target) return;
    bool multiple = editing_ ? allowsMultipleEditing_ : allowsMultiple_;
    if (multiple && std::find(selected_.begin(), selected_.end(), *target) != selected_.end()) {
        std::optional<IndexPath> d = dl ? dl->willDeselectRowAtIndexPath(*this, *target) : target;
        if (!d) return;
        deselectRowAtIndexPath(*d, false);
        if (dl) dl->didDeselectRowAtIndexPath(*this, *d);
        return;
    }
    if (!multiple) {
        auto old = selected_;
        for (auto& p : old) {
            if (p == *target) continue;
            std::optional<IndexPath> d = dl ? dl->willDeselectRowAtIndexPath(*this, p) : std::optional<IndexPath>(p);
            if (!d) continue;
            deselectRowAtIndexPath(*d, false);
            if (dl) dl->didDeselectRowAtIndexPath(*this, *d);
        }
    }
    selectRowAtIndexPath(*target, false, TableViewScrollPosition::None);
    if (dl) dl->didSelectRowAtIndexPath(*this, *target);
}

void TableView::userTappedSectionIndex(int entry) {
    auto ds = dataSource_.lock();
    if (!ds || entry < 0 || std::size_t(entry) >= indexTitles_.size()) return;
    int s = ds->sectionForSectionIndexTitle(*this, indexTitles_[std::size_t(entry)], entry);
    if (s < 0 || std::size_t(s) >= sections_.size()) return;
    Point o = contentOffset();
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    o.y = std::clamp(sections_[std::size_t(s)].y - contentInset().top, lo.y, hi.y);
    setContentOffset(o);
    layoutIfNeeded();
}

bool TableView::userSwipedRow(const IndexPath& ip) {
    ns::Ref<TableView> keep = selfRef();
    if (editing_) return false;
    if (swipeRow_) {
        finishSwipe();
        return true;
    }
    auto ds = dataSource_.lock();
    auto dl = tableDelegate_.lock();
    if (!ds || !ds->canEditRowAtIndexPath(*this, ip)) return false;
    if ((dl ? dl->editingStyleForRowAtIndexPath(*this, ip) : TableViewCellEditingStyle::Delete) !=
        TableViewCellEditingStyle::Delete)
        return false;
    if (dl) dl->willBeginEditingRowAtIndexPath(*this, ip);
    swipeRow_ = ip;
    if (auto it = visible_.find(ip); it != visible_.end())
        it->second->setShowingDeleteConfirmation(
            true, dl ? dl->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip) : "Delete");
    return true;
}

void TableView::userConfirmedDeleteOfRow(const IndexPath& ip) {
    ns::Ref<TableView> keep = selfRef();
    auto ds = dataSource_.lock();
    bool wasSwipe = swipeRow_ && *swipeRow_ == ip;
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setShowingDeleteConfirmation(false);
    if (ds) ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, ip);
    if (wasSwipe) {
        if (swipeRow_) {
            if (auto it = visible_.find(*swipeRow_); it != visible_.end())
                it->second->setShowingDeleteConfirmation(false);
            swipeRow_.reset();
        }
        if (auto dl = tableDelegate_.lock()) dl->didEndEditingRowAtIndexPath(*this, ip);
    }
}

void TableView::userTappedEditingControl(const IndexPath& ip) {
    auto it = visible_.find(ip);
    if (it == visible_.end()) return;
    auto cell = it->second;
    if (cell->editingStyle() == TableViewCellEditingStyle::Insert) {
        if (auto ds = dataSource_.lock()) ds->commitEditingStyle(*this, TableViewCellEditingStyle::Insert, ip);
        return;
    }
    if (cell->editingStyle() != TableViewCellEditingStyle::Delete) return;
    // The minus control shows the confirmation on its row only.
    for (auto& [p, c] : visible_)
        if (p != ip) c->setShowingDeleteConfirmation(false);
    auto dl = tableDelegate_.lock();
    cell->setShowingDeleteConfirmation(!cell->showingDeleteConfirmation(),
                                       dl ? dl->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip)
                                          : "Delete");
}

void TableView::userTappedAccessory(const IndexPath& ip) {
    if (auto dl = tableDelegate_.lock()) dl->accessoryButtonTappedForRowWithIndexPath(*this, ip);
}

bool TableView::userMovedRow(const IndexPath& from, const IndexPath& to) {
    ns::Ref<TableView> keep = selfRef();
    auto ds = dataSource_.lock();
    if (!editing_ || !ds || !ds->canMoveRowAtIndexPath(*this, from)) return false;
    auto dl = tableDelegate_.lock();
    IndexPath target = dl ? dl->targetIndexPathForMoveFromRowAtIndexPath(*this, from, to) : to;
    ds->moveRowAtIndexPath(*this, from, target);
    if (from == target) return true;
    Updates u;
    u.moveRows.emplace_back(from, target);
    // The platform follows a person's move without checking the counts.
    try {
        applyUpdates(std::move(u));
    } catch (const InconsistencyException&) {
        reloadData();
    }
    return true;
}

// --- batch updates ---

void TableView::beginUpdates() {
    ensureLoaded();
    ++updateDepth_;
}

void TableView::endUpdates() {
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    Updates u = std::move(pending_);
    pending_ = Updates();
    applyUpdates(std::move(u));
}

namespace {
template <class T> void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}
} // namespace

void TableView::insertSections(const std::vector<int>& s, TableViewRowAnimation) {
    ensureLoaded();
    append(pending_.insertSections, s);
    flushIfOutsideUpdates();
}

void TableView::deleteSections(const std::vector<int>& s, TableViewRowAnimation) {
    ensureLoaded();
    append(pending_.deleteSections, s);
    flushIfOutsideUpdates();
}

void TableView::reloadSections(const std::vector<int>& s, TableViewRowAnimation) {
    ensureLoaded();
    append(pending_.reloadSections, s);
    flushIfOutsideUpdates();
}

void TableView::moveSection(int section, int newSection) {
    ensureLoaded();
    pending_.moveSections.emplace_back(section, newSection);
    flushIfOutsideUpdates();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    ensureLoaded();
    append(pending_.insertRows, rows);
    flushIfOutsideUpdates();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    ensureLoaded();
    append(pending_.deleteRows, rows);
    flushIfOutsideUpdates();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
    ensureLoaded();
    append(pending_.reloadRows, rows);
    flushIfOutsideUpdates();
}

void TableView::moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) {
    ensureLoaded();
    pending_.moveRows.emplace_back(from, to);
    flushIfOutsideUpdates();
}

void TableView::flushIfOutsideUpdates() {
    if (updateDepth_ > 0) return;
    Updates u = std::move(pending_);
    pending_ = Updates();
    applyUpdates(std::move(u));
}

namespace {

[[noreturn]] void fail(const std::string& reason) { throw InconsistencyException(reason); }

} // namespace

void TableView::validate(const Updates& u, const std::vector<int>& newRows, std::vector<int>& newToOldSection,
                         std::vector<std::vector<int>>& newToOldRow) {
    checkSections(u, int(newRows.size()));
    newToOldSection = mapSections(u, int(newRows.size()));
    checkRows(u, newRows);
    newToOldRow = mapRows(u, newRows, newToOldSection);
}

void TableView::checkSections(const Updates& u, int newCount) const {
    const int oldCount = int(sections_.size());
    std::set<int> deleted(u.deleteSections.begin(), u.deleteSections.end());
    std::set<int> inserted(u.insertSections.begin(), u.insertSections.end());
    for (int s : u.deleteSections)
        if (s < 0 || s >= oldCount)
            fail(fmt::format("attempt to delete section {}, but there are only {} sections before the update", s,
                             oldCount));
    for (int s : u.reloadSections)
        if (s < 0 || s >= oldCount)
            fail(fmt::format("attempt to reload section {}, but there are only {} sections before the update", s,
                             oldCount));
    for (int s : u.insertSections)
        if (s < 0 || s >= newCount)
            fail(fmt::format("attempt to insert section {} but there are only {} sections after the update", s,
                             newCount));
    for (auto [f, t] : u.moveSections) {
        if (f < 0 || f >= oldCount)
            fail(fmt::format("attempt to move section {}, but there are only {} sections before the update", f,
                             oldCount));
        if (t < 0 || t >= newCount)
            fail(fmt::format("attempt to move section {} to section {}, but there are only {} sections after the "
                             "update",
                             f, t, newCount));
    }
    if (newCount != oldCount + int(inserted.size()) - int(deleted.size()))
        fail(fmt::format("Invalid update: invalid number of sections. The number of sections contained in the "
                         "table view after the update ({}) must be equal to the number of sections contained in "
                         "the table view before the update ({}), plus or minus the number of sections inserted "
                         "or deleted ({} inserted, {} deleted).",
                         newCount, oldCount, inserted.size(), deleted.size()));
}

std::vector<int> TableView::mapSections(const Updates& u, int newCount) const {
    const int oldCount = int(sections_.size());
    std::vector<int> newToOldSection;
    // Sections: inserted, reloaded (deleted and inserted in place) and moved ones take
    // their new places; the others keep their order in the places left.
    newToOldSection.assign(std::size_t(newCount), -2);
    std::set<int> gone(u.deleteSections.begin(), u.deleteSections.end());
    for (int s : u.insertSections) newToOldSection[std::size_t(s)] = -1;
    for (int s : u.reloadSections) {
        gone.insert(s);
        if (s < newCount) newToOldSection[std::size_t(s)] = -1;
    }
    for (auto [f, t] : u.moveSections) {
        if (newToOldSection[std::size_t(t)] != -2)
            fail(fmt::format("attempt to move section {} to section {}, which is already the destination of "
                             "another update",
                             f, t));
        newToOldSection[std::size_t(t)] = f;
        gone.insert(f);
    }
    {
        std::size_t n = 0;
        for (int o = 0; o < oldCount; ++o) {
            if (gone.count(o)) continue;
            while (n < newToOldSection.size() && newToOldSection[n] != -2) ++n;
            if (n >= newToOldSection.size()) break;
            newToOldSection[n++] = o;
        }
        for (auto& v : newToOldSection)
            if (v == -2) v = -1;
    }
    return newToOldSection;
}

void TableView::checkRows(const Updates& u, const std::vector<int>& newRows) const {
    const int oldCount = int(sections_.size());
    const int newCount = int(newRows.size());
    auto oldRows = [&](int s) { return sections_[std::size_t(s)].rows; };
    for (auto& ip : u.deleteRows) {
        if (ip.section() < 0 || ip.section() >= oldCount)
            fail(fmt::format("attempt to delete row {} from section {}, but there are only {} sections before the "
                             "update",
                             ip.row(), ip.section(), oldCount));
        if (ip.row() < 0 || ip.row() >= oldRows(ip.section()))
            fail(fmt::format("attempt to delete row {} from section {} which only contains {} rows before the "
                             "update",
                             ip.row(), ip.section(), oldRows(ip.section())));
    }
    for (auto& ip : u.reloadRows) {
        if (ip.section() < 0 || ip.section() >= oldCount || ip.row() < 0 || ip.row() >= oldRows(ip.section()))
            fail(fmt::format("attempt to reload row {} from section {} which only contains {} rows before the "
                             "update",
                             ip.row(), ip.section(),
                             ip.section() >= 0 && ip.section() < oldCount ? oldRows(ip.section()) : 0));
    }
    for (auto& ip : u.insertRows) {
        if (ip.section() < 0 || ip.section() >= newCount)
            fail(fmt::format("attempt to insert row {} into section {}, but there are only {} sections after the "
                             "update",
                             ip.row(), ip.section(), newCount));
        if (ip.row() < 0 || ip.row() >= newRows[std::size_t(ip.section())])
            fail(fmt::format("attempt to insert row {} into section {}, but there are only {} rows in section {} "
                             "after the update",
                             ip.row(), ip.section(), newRows[std::size_t(ip.section())], ip.section()));
    }
    for (auto& [f, t] : u.moveRows) {
        if (f.section() < 0 || f.section() >= oldCount || f.row() < 0 || f.row() >= oldRows(f.section()))
            fail(fmt::format("attempt to move index path {} that does not exist", f.description()));
        if (t.section() < 0 || t.section() >= newCount || t.row() < 0 || t.row() >= newRows[std::size_t(t.section())])
            fail(fmt::format("attempt to move index path {} to index path {} that does not exist",
                             f.description(), t.description()));
    }
}

std::vector<std::vector<int>> TableView::mapRows(const Updates& u, const std::vector<int>& newRows,
                                                 const std::vector<int>& newToOldSection) const {
    const int newCount = int(newRows.size());
    auto oldRows = [&](int s) { return sections_[std::size_t(s)].rows; };
    std::vector<std::vector<int>> newToOldRow;
    // Rows: inserted and moved-in rows take their places; the remaining rows of the
    // old section fill the others in order. Each old row is encoded as section * 2^20 + row.
    constexpr int kShift = 1 << 20;
    newToOldRow.assign(std::size_t(newCount), {});
    for (int n = 0; n < newCount; ++n) {
        int o = newToOldSection[std::size_t(n)];
        auto& map = newToOldRow[std::size_t(n)];
        map.assign(std::size_t(newRows[std::size_t(n)]), -2);
        int ins = 0, del = 0, movedIn = 0, movedOut = 0;
        for (auto& ip : u.insertRows)
            if (ip.section() == n) {
                ++ins;
                map[std::size_t(ip.row())] = -1;
            }
        for (auto& [f, t] : u.moveRows)
            if (t.section() == n) {
                if (f.section() != o) ++movedIn;
                if (map[std::size_t(t.row())] != -2)
                    fail(fmt::format("attempt to move index path {} to index path {}, which is already the "
                                     "destination of another update",
                                     f.description(), t.description()));
                map[std::size_t(t.row())] = f.section() * kShift + f.row();
            }
        if (o < 0) {
            for (auto& v : map)
                if (v == -2) v = -1;
            continue;
        }
        std::set<int> removedRows;
        for (auto& ip : u.deleteRows)
            if (ip.section() == o) {
                ++del;
                removedRows.insert(ip.row());
            }
        for (auto& [f, t] : u.moveRows)
            if (f.section() == o) {
                removedRows.insert(f.row());
                if (t.section() != n) ++movedOut;
            }
        int expected = oldRows(o) + ins - del + movedIn - movedOut;
        if (newRows[std::size_t(n)] != expected)
            fail(fmt::format("Invalid update: invalid number of rows in section {}. The number of rows contained "
                             "in an existing section after the update ({}) must be equal to the number of rows "
                             "contained in that section before the update ({}), plus or minus the number of rows "
                             "inserted or deleted from that section ({} inserted, {} deleted) and plus or minus "
                             "the number of rows moved into or out of that section ({} moved in, {} moved out).",
                             n, newRows[std::size_t(n)], oldRows(o), ins, del, movedIn, movedOut));
        std::size_t slot = 0;
        for (int r = 0; r < oldRows(o); ++r) {
            if (removedRows.count(r)) continue;
            while (slot < map.size() && map[slot] != -2) ++slot;
            if (slot >= map.size()) break;
            map[slot++] = o * kShift + r;
        }
        for (auto& v : map)
            if (v == -2) v = -1;
    }
    return newToOldRow;
}

void TableView::applyUpdates(Updates u) {
    ns::Ref<TableView> keep = selfRef();
    if (!loaded_) {
        reloadData();
        return;
    }
    auto ds = dataSource_.lock();
    if (!ds) return;
    int newCount = std::max(0, ds->numberOfSectionsInTableView(*this));
    std::vector<int> newRows(static_cast<std::size_t>(newCount));
    for (int s = 0; s < newCount; ++s) newRows[std::size_t(s)] = std::max(0, ds->numberOfRowsInSection(*this, s));
    std::vector<int> newToOldSection;
    std::vector<std::vector<int>> newToOldRow;
    validate(u, newRows, newToOldSection, newToOldRow);

    constexpr int kShift = 1 << 20;
    std::map<IndexPath, IndexPath> oldToNew;
    for (int n = 0; n < newCount; ++n)
        for (int r = 0; r < newRows[std::size_t(n)]; ++r) {
            int code = newToOldRow[std::size_t(n)][std::size_t(r)];
            if (code >= 0) oldToNew[IndexPath{code / kShift, code % kShift}] = IndexPath{n, r};
        }
    std::set<IndexPath> reloaded(u.reloadRows.begin(), u.reloadRows.end());
    std::set<int> reloadedSections(u.reloadSections.begin(), u.reloadSections.end());
    auto survives = [&](const IndexPath& old) -> std::optional<IndexPath> {
        if (reloaded.count(old) || reloadedSections.count(old.section())) return std::nullopt;
        auto it = oldToNew.find(old);
        if (it == oldToNew.end()) return std::nullopt;
        return it->second;
    };
    auto oldVisible = std::move(visible_);
    visible_.clear();
    std::vector<std::pair<IndexPath, ns::Ref<TableViewCell>>> dropped;
    for (auto& [ip, c] : oldVisible) {
        if (auto n = survives(ip)) visible_[*n] = c;
        else dropped.emplace_back(ip, c);
    }
    for (auto& [ip, c] : dropped) recycle(c, ip);
    std::vector<IndexPath> sel;
    for (auto& ip : selected_)
        if (auto n = survives(ip)) sel.push_back(*n);
    selected_ = sel;
    if (swipeRow_) {
        auto n = survives(*swipeRow_);
        if (n) swipeRow_ = n;
        else swipeRow_.reset();
    }
    rebuildGeometry();
    setNeedsLayout();
    layoutIfNeeded();
}

// --- views ---

void TableView::setBackgroundView(const ns::Ref<View>& v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = v;
    if (v) {
        v->setFrame(bounds());
        insertSubviewAtIndex(v, 0);
    }
}

void TableView::setTableHeaderView(const ns::Ref<View>& v) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = v;
    if (v) addSubview(v);
    if (loaded_) {
        rebuildGeometry();
        setNeedsLayout();
    }
}

void TableView::setTableFooterView(const ns::Ref<View>& v) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = v;
    if (v) addSubview(v);
    if (loaded_) {
        rebuildGeometry();
        setNeedsLayout();
    }
}

} // namespace ui
