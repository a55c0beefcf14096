/*
 * Builds and runs a suggestion list for a text field from two views: a table that does the
 * matching and placing, and a wrapper that paints the background behind it. Typing or a new
 * suggestion list leads to textFieldValueChanged, which filters, shows or hides the table and fits
 * its height to the matches. reposition picks the side of the field and sets top_ and bottom_,
 * which textFieldValueChanged then needs. Frame changes and showing or hiding are passed on to the
 * wrapper through sub_.
 */
#include "tageditor/ZeltoMediaAutocompletionTableView.h"

#include <algorithm>

#include "foundation/Notification.h"
#include "foundation/Strings.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Label.h"
#include "uikit/Screen.h"

namespace {

// Equals kVisibleRows times kRowHeight, 3 * 40; the three have to change together.
constexpr ui::Float kListHeight = 120;
constexpr int kVisibleRows = 3;

bool isSystem7OrLater() {
    auto d = ui::Device::currentDevice();
    return !d || d->systemVersionNumber() >= 7.0;
}

// The arrow image redrawn upside down (the list hangs below the field).
ns::Ref<ui::Image> mirroredTopToBottom(const ns::Ref<ui::Image>& image) {
    if (!image) return nullptr;
    auto size = image->size();
    ui::beginImageContext(size, false, ui::Screen::mainScreen()->scale());
    auto ctx = ui::currentContext();
    // Moving by the height and then negating y maps y to height - y; with the negation alone the
    // drawing would fall outside the context.
    ctx->translateCTM(0, size.height);
    ctx->scaleCTM(1, -1);
    image->drawInRect(ui::Rect(0, 0, size.width, size.height));
    auto out = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return out;
}

} // namespace

// --- row cell ---

__ZeltoMediaAutocompletionTableViewCell::__ZeltoMediaAutocompletionTableViewCell(ui::TableViewCellStyle style,
                                                                                 std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    auto bg = ns::make<ui::ImageView>(ui::Image::imageNamed("zeltomedia/hint-cell-background"));
    bg->setFrame(contentView()->bounds());
    bg->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    contentView()->addSubview(bg);
}

// --- the table ---

__ZeltoMediaAutocompletionTableView::__ZeltoMediaAutocompletionTableView()
    : ui::TableView(ui::Rect(0, 0, 1, 1), ui::TableViewStyle::Plain) {}

// field and view must not be null. The order of steps matters: holding_ and textField_ have to be
// set before reposition, which returns early without them. The table also joins the view before
// reposition, because didMoveToSuperview overwrites top_ and bottom_ with the edges of the 1 by 1
// starting frame.
ns::Ref<__ZeltoMediaAutocompletionTableView> __ZeltoMediaAutocompletionTableView::initWithTextField(
    const ns::Ref<ui::TextField>& field, const ns::Ref<ui::View>& view, const ns::Value& options) {
    auto t = ns::make<__ZeltoMediaAutocompletionTableView>();
    t->options_ = options;
    t->cellLabelFont_ = field->font();
    t->holding_ = view;
    t->arrowView_ = ns::make<ui::ImageView>(ui::Image::imageNamed("zeltomedia/hint-arrow"));
    view->addSubview(t->arrowView_);
    t->setRowHeight(kRowHeight);
    t->textField_ = field;
    // Scrolling the table that holds the field moves the list along.
    for (auto v = field->superview(); v; v = v->superview()) {
        if (dynamic_cast<ui::TableView*>(v.get())) {
            t->observed_ = v.get();
            auto weak = t->weakSelf<__ZeltoMediaAutocompletionTableView>();
            // A scroll view scrolls by moving its bounds origin, so this fires while the table
            // scrolls. The loop stops at the nearest table.
            t->observedToken_ = ns::KVO::addObserver(v.get(), "bounds", weak, [weak](const ns::Value&, const ns::Value&) {
                if (auto s = weak.lock()) s->reposition();
            });
            break;
        }
    }
    t->setDelegate(t->weakSelf<ui::TableViewDelegate>());
    t->setDataSource(t->weakSelf<ui::TableViewDataSource>());
    t->setScrollEnabled(true);
    t->setBackgroundColor(ui::Color::clearColor());
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    auto footer = ns::make<ui::View>(ui::Rect(0, 0, field->bounds().width(), 1));
    footer->setBackgroundColor(ui::Color::clearColor());
    t->setTableFooterView(footer);
    t->setHidden(true);
    view->addSubview(t);
    t->reposition();
    t->setNeedsLayout();
    // A field drives one list at a time: the newest.
    for (auto& target : field->allTargets())
        if (dynamic_cast<__ZeltoMediaAutocompletionTableView*>(target.get()))
            field->removeTarget(target.get(), "textFieldValueChanged",
                                ui::ControlEventEditingDidBegin | ui::ControlEventEditingChanged);
    auto weak = t->weakSelf<__ZeltoMediaAutocompletionTableView>();
    // The action name is the key by which a later list removes this target in the loop above, so
    // both strings must stay the same.
    field->addTarget(
        t,
        [weak](ns::Object*) {
            if (auto s = weak.lock()) s->textFieldValueChanged();
        },
        ui::ControlEventEditingDidBegin | ui::ControlEventEditingChanged, "textFieldValueChanged");
    // A field already being edited has sent its begin event, so the first match is made here.
    if (field->isEditing()) t->textFieldValueChanged();
    t->setBounces(false);
    t->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    return t;
}

__ZeltoMediaAutocompletionTableView::~__ZeltoMediaAutocompletionTableView() {
    if (observedToken_) ns::KVO::removeObserver(observedToken_);
    if (textField_) textField_->removeTarget(this, "", ui::ControlEventAllEvents);
    // The arrow is a child of the holding view, not of the table, so it has to be taken away
    // separately.
    if (arrowView_) arrowView_->removeFromSuperview();
}

// Chooses the side of the field and the list's full-height place there, then lets
// textFieldValueChanged shrink it to the matches. The field's frame is first converted to the
// holding view, since the table's own frame is given in those coordinates.
void __ZeltoMediaAutocompletionTableView::reposition() {
    auto holding = holding_.lock();
    if (!holding || !textField_) return;
    auto fieldSuper = textField_->superview();
    ui::Rect f = fieldSuper ? fieldSuper->convertRectToView(textField_->frame(), holding.get()) : textField_->frame();
    ui::Float t = 0;
    if (isSystem7OrLater()) {
        auto d = ui::Device::currentDevice();
        auto o = d ? d->orientation() : ui::DeviceOrientation::Portrait;
        bool portrait = o == ui::DeviceOrientation::Portrait || o == ui::DeviceOrientation::PortraitUpsideDown;
        bool pad = d && d->userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
        t = portrait || pad ? 44 : 32;
    }
    auto arrowImage = ui::Image::imageNamed("zeltomedia/hint-arrow");
    ui::Float a = arrowImage ? arrowImage->size().height : 0;
    // Example with an arrow 10 high and t = 44: a field at y = 200 has 156 free, at least the 140
    // needed, so the list goes above it, from 65 to 185. At y = 150 just 106 are free and it goes
    // below.
    up_ = f.origin.y - t >= a + 130;
    if (arrowView_) arrowView_->setImage(up_ ? arrowImage : mirroredTopToBottom(arrowImage));
    if (arrowView_ && arrowImage) arrowView_->setBounds(ui::Rect(0, 0, arrowImage->size().width, a));
    ui::Float top, height;
    if (up_) {
        top = std::max<ui::Float>(0, f.origin.y - kListHeight - a - 5);
        height = std::min<ui::Float>(f.origin.y, kListHeight);
    } else {
        top = f.origin.y + f.size.height + a + 5;
        height = kListHeight;
    }
    top_ = top;
    bottom_ = top + height;
    setFrame(ui::Rect(f.origin.x, top, textField_->bounds().width(), height));
    setNeedsLayout();
    textFieldValueChanged();
}

// Does more than test: on success the matches replace suggestionOptions_, the rows of the table.
// On a miss the former matches stay, and the caller has to hide the list. An empty query, also one
// of blanks only, matches every suggestion; an empty suggestion list never matches.
bool __ZeltoMediaAutocompletionTableView::substringIsInDictionary(const std::string& text) {
    std::string query = ns::strings::trimmingWhitespace(text);
    // The option counts as on for a true boolean or the integer 1; other values leave matching
    // case-insensitive.
    bool caseSensitive = options_[ACOCaseSensitive].isBool() ? options_[ACOCaseSensitive].asBool()
                         : options_[ACOCaseSensitive].isInteger() && options_[ACOCaseSensitive].asInt() == 1;
    std::vector<std::string> matches;
    for (auto& s : suggestionsDictionary_) {
        bool hit = query.empty() ||
                   ns::strings::contains(s, query, caseSensitive ? 0u : unsigned(ns::CaseInsensitiveSearch));
        if (hit) matches.push_back(s);
    }
    if (matches.empty()) return false;
    suggestionOptions_ = std::move(matches);
    return true;
}

void __ZeltoMediaAutocompletionTableView::textFieldValueChanged() {
    if (!textField_) return;
    if (substringIsInDictionary(textField_->text())) {
        showOptionsView();
        reloadData();
    } else {
        hideOptionsView();
    }
    int n = numberOfRowsInSection(*this, 0);
    setScrollEnabled(n > kVisibleRows);
    // Only the edge away from the field moves. With bottom_ = 185 and two matches the height is
    // 80, and a list above the field starts at 105.
    ui::Float h = std::min(n, kVisibleRows) * kRowHeight;
    auto fr = frame();
    if (up_)
        setFrame(ui::Rect(fr.origin.x, bottom_ - h, fr.size.width, h));
    else
        setFrame(ui::Rect(fr.origin.x, top_, fr.size.width, h));
}

void __ZeltoMediaAutocompletionTableView::showOptionsView() {
    setHidden(false);
    if (arrowView_) arrowView_->setHidden(false);
    if (sub_) sub_->setHidden(false);
}

void __ZeltoMediaAutocompletionTableView::hideOptionsView() {
    setHidden(true);
    if (arrowView_) arrowView_->setHidden(true);
    if (sub_) sub_->setHidden(true);
}

// An empty list passes the check below even if the former one was empty; it matches nothing, so
// the drop-down is hidden.
void __ZeltoMediaAutocompletionTableView::setSuggestionsDictionary(const std::vector<std::string>& s) {
    // The same list again changes nothing.
    if (s == suggestionsDictionary_ && !suggestionsDictionary_.empty()) return;
    suggestionsDictionary_ = s;
    textFieldValueChanged();
}

// Overridden so that the background follows each frame change, whichever method made it.
void __ZeltoMediaAutocompletionTableView::setFrame(const ui::Rect& frame) {
    ui::TableView::setFrame(frame);
    if (sub_) sub_->reposition();
}

void __ZeltoMediaAutocompletionTableView::layoutSubviews() {
    ui::TableView::layoutSubviews();
    placeArrow();
}

void __ZeltoMediaAutocompletionTableView::touchesMoved(const ui::TouchSet& touches, ui::Event* event) {
    ui::TableView::touchesMoved(touches, event);
    placeArrow();
}

// The arrow's centre is worked out in the field's coordinates, half its height beyond the edge
// facing the list, and then converted to the arrow's superview. With an arrow 10 high and a field
// 30 high, y is -5 above or 35 below.
void __ZeltoMediaAutocompletionTableView::placeArrow() {
    if (!arrowView_ || !textField_) return;
    auto arrowSuper = arrowView_->superview();
    if (!arrowSuper) return;
    ui::Float ah = arrowView_->bounds().height();
    ui::Point p(bounds().width() / 2, up_ ? -ah / 2 : textField_->bounds().height() + ah / 2);
    ui::Rect r = textField_->convertRectToView(ui::Rect(p.x, p.y, 0, 0), arrowSuper.get());
    arrowView_->setCenter(ui::Point(r.origin.x, r.origin.y));
}

void __ZeltoMediaAutocompletionTableView::didMoveToSuperview() {
    ui::TableView::didMoveToSuperview();
    top_ = frame().origin.y;
    bottom_ = frame().origin.y + frame().size.height;
}

int __ZeltoMediaAutocompletionTableView::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(suggestionOptions_.size());
}

ns::Ref<ui::TableViewCell> __ZeltoMediaAutocompletionTableView::cellForRowAtIndexPath(ui::TableView& tv,
                                                                                     const ns::IndexPath& ip) {
    static const std::string kId = "AutoCompleteRowIdentifier";
    auto cell = tv.dequeueReusableCellWithIdentifier(kId);
    if (!cell) {
        cell = ns::make<__ZeltoMediaAutocompletionTableViewCell>(ui::TableViewCellStyle::Default, kId);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    }
    auto font = options_[ACOUseSourceFont].as<ui::Font>();
    cell->textLabel()->setFont(font ? font : cellLabelFont_);
    cell->textLabel()->setAdjustsFontSizeToFitWidth(false);
    int row = ip.row();
    cell->textLabel()->setText(row < int(suggestionOptions_.size()) ? suggestionOptions_[row] : std::string());
    return cell;
}

void __ZeltoMediaAutocompletionTableView::willDisplayCell(ui::TableView&, ui::TableViewCell& cell,
                                                          const ns::IndexPath&) {
    cell.setBackgroundColor(ui::Color::clearColor());
    cell.contentView()->setBackgroundColor(ui::Color::clearColor());
    cell.textLabel()->setTextColor(ui::Color::whiteColor());
}

void __ZeltoMediaAutocompletionTableView::didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (ip.row() >= int(suggestionOptions_.size()) || !textField_) return;
    textField_->setText(suggestionOptions_[ip.row()]);
    // Setting the text by program sends no change event: observers learn it here.
    ns::NotificationCenter::defaultCenter().post(ui::TextFieldTextDidChangeNotification, ns::Value(textField_));
    // Hiding comes after the notification, so the list ends up hidden even if an observer's
    // reaction showed it again.
    hideOptionsView();
}

// --- the wrapper ---

ns::Ref<ZeltoMediaAutocompletionTableView> ZeltoMediaAutocompletionTableView::initWithTextField(
    const ns::Ref<ui::TextField>& field, const ns::Ref<ui::View>& view, const ns::Value& options) {
    auto w = ns::make<ZeltoMediaAutocompletionTableView>();
    w->setBackgroundColor(ui::Color::clearColor());
    w->internal_ = __ZeltoMediaAutocompletionTableView::initWithTextField(field, view, options);
    w->internal_->setSub__(w.get());
    // The wrapper goes under the table in the same view, otherwise its background would cover the
    // rows.
    if (auto holder = w->internal_->superview()) holder->insertSubviewBelowSubview(w, w->internal_);
    // The table was placed and shown or hidden before it knew its wrapper, so the present state is
    // copied once by hand.
    w->setHidden(w->internal_->isHidden());
    w->reposition();
    return w;
}

// The table can outlive the wrapper while another reference holds it, so its plain back pointer is
// cleared first.
ZeltoMediaAutocompletionTableView::~ZeltoMediaAutocompletionTableView() {
    if (internal_) {
        internal_->setSub__(nullptr);
        internal_->removeFromSuperview();
    }
}

// Ten points more in width and height around the same centre make a margin of 5 on every side: a
// table 200 by 80 at (20, 100) gives a wrapper from (15, 95) to (225, 185). The redraw is needed
// because the background image depends on the side.
void ZeltoMediaAutocompletionTableView::reposition() {
    if (!internal_) return;
    auto f = internal_->frame();
    setCenter(ui::Point(f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2));
    setBounds(ui::Rect(0, 0, f.size.width + 10, f.size.height + 10));
    setNeedsDisplay();
}

void ZeltoMediaAutocompletionTableView::drawRect(const ui::Rect& rect) {
    auto image = ui::Image::imageNamed(internal_ && internal_->isUp() ? "zeltomedia/hint-background-down"
                                                                    : "zeltomedia/hint-background-up");
    if (!image) return;
    image->resizableImageWithCapInsets(ui::EdgeInsets{10, 10, 10, 10}, ui::ImageResizingMode::Stretch)->drawInRect(rect);
}
