// The editor's screen: header, field table and the editing of its rows.
#include <algorithm>
#include <set>

#include "core/widgets/ZeltoMediaActionSheet.h"
#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "tageditor/ZeltoMediaAutocompletionTableView.h"
#include "tageditor/ZeltoMediaTagEditLyricsTableViewCell.h"
#include "tageditor/ZeltoMediaTagEditMultiValueViewController.h"
#include "tageditor/ZeltoMediaTagEditValueTableViewCell.h"
#include "tageditor/ZeltoMediaTagEditViewController.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/Layer.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TableViewCell.h"
#include "uikit/TextView.h"

namespace {

using Kind = ZeltoMediaTagEditViewController::Kind;
// Packs an index path into one view tag as row + section * kShift. The remainder gives the row and
// the quotient the section; tags below kShift therefore belong to section 0.
constexpr int kShift = ZeltoMediaTagEditViewController::kSectionShift;

std::string text(const char* key) { return ns::localized(key, "ZeltoMedia"); }

// True for version 7.0 and everything later, and also when no device object is available.
bool isIOS7() {
    auto d = ui::Device::currentDevice();
    return !d || d->systemVersionNumber() >= 7.0;
}

template <class T> ns::Ref<T> as(const ns::Ref<ns::Object>& o) { return std::dynamic_pointer_cast<T>(o); }

std::string value(const ZeltoMediaTagEditViewController::TagDictionary& d, const std::string& key) {
    auto it = d.find(key);
    return it == d.end() ? std::string() : it->second.asString();
}

// The label is the text key shown to the user and the key is the entry in the tag map. The two
// differ in wording: the row labelled "Artist" edits "singer", and "Album Artist" edits "artist".
struct FieldRow {
    const char* label;
    const char* key;
};

// Rows of section 0 (and of the one multi-edit section) by kind.
std::vector<FieldRow> fieldRows(Kind kind, bool multi) {
    // The position in the list is the row number, and keyForTag reads it back from the same lists.
    // Inserting or moving a row therefore changes both display and editing; for a single song, the
    // row count in numberOfRowsInSection must be changed along with it.
    switch (kind) {
    case Kind::Item:
        if (multi) return {{"Artist", "singer"}, {"Album Artist", "artist"}, {"Album", "album"}, {"Year", "year"}};
        return {{"Title", "title"}, {"Artist", "singer"}, {"Album Artist", "artist"},
                {"Album", "album"}, {"Track", "track"},   {"Year", "year"}};
    case Kind::Album:
        if (multi) return {{"Album Artist", "artist"}, {"Album", "album"}, {"Year", "year"}};
        return {{"Artist", "singer"}, {"Album Artist", "artist"}, {"Album", "album"}, {"Year", "year"}};
    case Kind::Artist: return {{"Artist", "singer"}, {"Album Artist", "artist"}};
    case Kind::Singer: return {{"Artist", "singer"}};
    case Kind::None: break;
    }
    return {};
}

// Texts for an empty-looking field: the first when the objects hold different values, the second
// when the value is missing.
struct Placeholders {
    const char* several;
    const char* unknown;
};
Placeholders placeholdersFor(const std::string& key) {
    if (key == "singer") return {"Several artists", "Unknown artist"};
    if (key == "artist") return {"Several album artists", "Unknown artist"};
    if (key == "album") return {"Several albums", "Unknown album"};
    // The fallback serves "year", the remaining key among the shared rows.
    return {"Several years", "Unknown year"};
}

// A song gives false here, because the table asks the song itself through isIPOD().
bool holdsIpodItems(const ns::Ref<ns::Object>& o) {
    if (auto a = as<ZeltoMediaAlbum>(o)) return a->containsIPODItems();
    if (auto a = as<ZeltoMediaArtist>(o)) return a->containsIPODItems();
    if (auto s = as<ZeltoMediaSinger>(o)) return s->containsIPODItems();
    return false;
}

// A reused cell may come from another row with an accessory or centred text, so these are reset
// each time. The style only counts when a cell is created, so one identifier must always be used
// with the same style.
ns::Ref<ui::TableViewCell> plainCell(ui::TableView& tv, ui::TableViewCellStyle style, const std::string& id) {
    auto cell = tv.dequeueReusableCellWithIdentifier(id);
    if (!cell) cell = ns::make<ui::TableViewCell>(style, id);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setAccessoryView(nullptr);
    cell->textLabel()->setTextAlignment(ui::TextAlignment::Left);
    return cell;
}

// Keeps the order of first appearance. The comparison is exact, so "Abba" and "ABBA" both stay.
void addUnique(std::vector<std::string>& out, std::set<std::string>& seen, const std::string& s) {
    if (seen.insert(s).second) out.push_back(s);
}

void sortLocalized(std::vector<std::string>& v) {
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
        return ns::strings::localizedCaseInsensitiveCompare(a, b) < 0;
    });
}

} // namespace

// --- view ---

void ZeltoMediaTagEditViewController::loadView() {
    auto frame = ui::Screen::mainScreen()->applicationFrame();
    auto root = ns::make<ui::View>(ui::Rect(0, 0, frame.width(), frame.height()));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->setBackgroundColor(ui::Color::whiteColor());
    tableView_ = ns::make<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    // The controller owns the table, so the table gets weak references back; strong ones would
    // keep both alive forever.
    tableView_->setDataSource(weakSelf<ui::TableViewDataSource>());
    tableView_->setDelegate(weakSelf<ui::TableViewDelegate>());
    root->addSubview(tableView_);
    setView(root);
}

// Runs from viewDidLoad and is undone by removeObservers in viewDidUnload, so a view that is
// loaded again registers again. The tokens are the only handle for removal and must all be stored.
void ZeltoMediaTagEditViewController::registerObservers() {
    auto& center = ns::NotificationCenter::defaultCenter();
    // The notification center holds these closures, so they must not own the controller. Each one
    // locks the weak reference and does nothing once the controller is gone.
    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    auto target = weakSelf<ns::Object>();
    lifecycleTokens_.push_back(center.addObserver(target, ui::ApplicationDidEnterBackgroundNotification, ns::Value(),
                                                  [weak](const ns::Notification&) {
                                                      if (auto s = weak.lock()) s->applicationDidEnterBackground();
                                                  }));
    lifecycleTokens_.push_back(center.addObserver(target, ui::ApplicationDidBecomeActiveNotification, ns::Value(),
                                                  [weak](const ns::Notification&) {
                                                      if (auto s = weak.lock()) s->applicationDidBecomeActive();
                                                  }));
    // Keeps the orientation and text observers from being added twice, which would handle each
    // keystroke twice. removeObservers clears the flag.
    if (notificationsRegistered_) return;
    notificationsRegistered_ = true;
    textTokens_.push_back(center.addObserver(target, ui::ApplicationDidChangeStatusBarOrientationNotification,
                                             ns::Value(), [weak](const ns::Notification&) {
                                                 if (auto s = weak.lock()) s->statusBarOrientationDidChanged();
                                             }));
    // These observers are not tied to one sender, so edits in text fields on other screens arrive
    // too. isInOwnTable filters them; without it, a foreign field whose tag happens to be 0 would
    // overwrite the first row's value.
    auto onField = [weak, target, &center, this](const char* name, void (ZeltoMediaTagEditViewController::*fn)(ui::TextField&)) {
        textTokens_.push_back(center.addObserver(target, name, ns::Value(), [weak, fn](const ns::Notification& n) {
            auto s = weak.lock();
            auto field = n.object.as<ui::TextField>();
            if (s && field && s->isInOwnTable(*field)) ((*s).*fn)(*field);
        }));
    };
    onField(ui::TextFieldTextDidChangeNotification, &ZeltoMediaTagEditViewController::textFieldTextDidChange);
    onField(ui::TextFieldTextDidBeginEditingNotification, &ZeltoMediaTagEditViewController::_textFieldDidBeginEditing);
    onField(ui::TextFieldTextDidEndEditingNotification, &ZeltoMediaTagEditViewController::_textFieldDidEndEditing);
    // The same arrangement for text views, which here means the lyrics row.
    auto onText = [weak, target, &center, this](const char* name, void (ZeltoMediaTagEditViewController::*fn)(ui::TextView&)) {
        textTokens_.push_back(center.addObserver(target, name, ns::Value(), [weak, fn](const ns::Notification& n) {
            auto s = weak.lock();
            auto tv = n.object.as<ui::TextView>();
            if (s && tv && s->isInOwnTable(*tv)) ((*s).*fn)(*tv);
        }));
    };
    onText(ui::TextViewTextDidChangeNotification, &ZeltoMediaTagEditViewController::textViewTextDidChange);
    onText(ui::TextViewTextDidBeginEditingNotification, &ZeltoMediaTagEditViewController::textViewDidBeginEditing);
    onText(ui::TextViewTextDidEndEditingNotification, &ZeltoMediaTagEditViewController::textViewDidEndEditing);
}

void ZeltoMediaTagEditViewController::removeObservers() {
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : lifecycleTokens_) center.removeObserver(t);
    for (auto t : textTokens_) center.removeObserver(t);
    lifecycleTokens_.clear();
    textTokens_.clear();
    notificationsRegistered_ = false;
}

bool ZeltoMediaTagEditViewController::isInOwnTable(const ui::View& v) const {
    // Walks the whole chain of parents, because a field sits some levels below the table, inside a
    // cell. Once the table is released nothing matches and the result is false.
    for (auto p = v.superview(); p; p = p->superview())
        if (p.get() == tableView_.get()) return true;
    return false;
}

// Builds the header and the bar buttons in code, then fills them with updateData and the cover.
// Everything created here is dropped in viewDidUnload and made again on the next load.
void ZeltoMediaTagEditViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto nav = navigationControllerRef()) navigationBar_ = nav->navigationBar();
    registerObservers();

    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    // Not added to the view here: viewForHeaderInSection hands it to the table. Its height of 100
    // must agree with heightForHeaderInSection.
    topView_ = ns::make<ui::View>(ui::Rect(0, 0, view()->bounds().width(), 100));
    auto makeButton = [&](const char* title, ui::Rect frame) {
        auto b = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
        b->setFrame(frame);
        b->setTitle(text(title));
        b->setTitleColor(ui::Color::grayColor(), ui::ControlStateDisabled);
        b->titleLabel()->setAdjustsFontSizeToFitWidth(true);
        if (isIOS7()) b->setBackgroundImage(ui::Image::imageNamed("zeltomedia/tageditor-button"));
        // The raw pointer serves only for comparison and is never dereferenced. Capturing the
        // button by owning reference would make it hold itself alive through its own action.
        b->addTarget(nullptr, [weak, bp = b.get()](ns::Object*) {
            auto s = weak.lock();
            if (!s) return;
            s->buttonAction(bp == s->prevButton_.get() ? s->prevButton_ : s->nextButton_);
        }, ui::ControlEventTouchUpInside, "buttonAction:");
        topView_->addSubview(b);
        return b;
    };
    // The two buttons span 96 to 196 and 210 to 310, and the position label above them covers the
    // same 96 to 310. The space to the left is for the artwork, which ends at 82.
    prevButton_ = makeButton("Previous", ui::Rect(96, 30, 100, 40));
    nextButton_ = makeButton("Next", ui::Rect(210, 30, 100, 40));
    positionLabel_ = ns::make<ui::Label>(ui::Rect(96, 0, 214, 30));
    positionLabel_->setTextAlignment(ui::TextAlignment::Center);
    positionLabel_->setFont(ui::Font::boldSystemFontOfSize(17));
    positionLabel_->setTextColor(ui::Color::blackColor());
    positionLabel_->setBackgroundColor(ui::Color::clearColor());
    topView_->addSubview(positionLabel_);
    artworkView_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    artworkView_->setFrame(ui::Rect(18, 15, 64, 64));
    artworkView_->setShowsTouchWhenHighlighted(true);
    // Pushes the title down so that it sits in the lowest 18 points of the 64 point high button,
    // over the picture.
    artworkView_->setTitleEdgeInsets(ui::EdgeInsets{46, 0, 0, 0});
    artworkView_->titleLabel()->setFont(ui::Font::systemFontOfSize(12));
    artworkView_->layer()->setBorderColor(ui::Color::blackColor());
    artworkView_->layer()->setBorderWidth(1);
    artworkView_->layer()->setShadowOffset(ui::Size(3, 3));
    artworkView_->layer()->setShadowOpacity(0.5f);
    artworkView_->setBackgroundColor(ui::Color::colorWithWhite(0.5, 0.5));
    artworkView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleRightMargin);
    artworkView_->addTarget(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->artworkAction(s->artworkView_);
    }, ui::ControlEventTouchUpInside, "artworkAction:");
    topView_->addSubview(artworkView_);

    navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel, nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->cancelButtonAction();
        }));
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->doneButtonAction();
        }));
    updateData();
    drawCoverButton(getCover());
    auto k = kind();
    // Only songs and albums show a cover. For the other kinds the header height is 0 as well, so
    // the two conditions have to change together.
    artworkView_->setHidden(!(k == Kind::Item || k == Kind::Album));
    view()->bringSubviewToFront(tableView_);
}

void ZeltoMediaTagEditViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Shows values that were changed while another screen, such as the chooser, was on top.
    tableView_->reloadData();
    auto last = lastSelectedIndexPath_;
    // Taken once and cleared, so the row flashes only on the first return after it was tapped.
    lastSelectedIndexPath_.reset();
    if (last) {
        auto rows = tableView_->indexPathsForVisibleRows();
        // A row that has scrolled out of sight has no cell to highlight.
        if (std::find(rows.begin(), rows.end(), *last) != rows.end()) {
            // The reload above has lost the old selection, so the row is lit again without
            // animation and fades after 0.2 seconds, showing the user where they came from.
            if (auto cell = tableView_->cellForRowAtIndexPath(*last)) cell->setHighlighted(true, false);
            auto weak = weakSelf<ZeltoMediaTagEditViewController>();
            ns::IndexPath ip = *last;
            ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weak, ip] {
                auto s = weak.lock();
                // The view may have been unloaded during the delay, which leaves the controller
                // alive but the table null.
                if (!s || !s->tableView_) return;
                if (auto cell = s->tableView_->cellForRowAtIndexPath(ip)) cell->setHighlighted(false, true);
            });
        }
    }
    if (auto done = navigationItem()->rightBarButtonItem()) done->setEnabled(true);
}

void ZeltoMediaTagEditViewController::viewDidUnload() {
    // Observers go first, because their handlers work on the views released below. The edited tags
    // are not touched, so they are still there when the view is loaded again.
    removeObservers();
    topView_ = nullptr;
    prevButton_ = nextButton_ = artworkView_ = nullptr;
    positionLabel_ = nullptr;
    autocompletionTableView_ = nullptr;
    navigationBar_ = nullptr;
    tableView_ = nullptr;
    ui::ViewController::viewDidUnload();
}

void ZeltoMediaTagEditViewController::statusBarOrientationDidChanged() {
    // Closes the sheet with its cancel index, so the sheet's handler does not take this as a
    // confirmed deletion.
    if (deleteActionSheet_) deleteActionSheet_->dismissWithClickedButtonIndex(deleteActionSheet_->cancelButtonIndex(), false);
}

// --- table ---

int ZeltoMediaTagEditViewController::numberOfSectionsInTableView(ui::TableView&) {
    // A single song has six sections: fields, tag writing, file, information, lyrics and delete.
    // Delete comes last so that leaving it out for iPod songs does not renumber the others. Other
    // kinds have the fields and, unless they contain iPod songs, a delete section.
    if (isMultiEdit()) return 1;
    if (!currentItem_) return 0;
    if (auto item = as<ZeltoMediaItem>(currentItem_)) return item->isIPOD() ? 5 : 6;
    return holdsIpodItems(currentItem_) ? 1 : 2;
}

int ZeltoMediaTagEditViewController::numberOfRowsInSection(ui::TableView&, int section) {
    auto k = kind();
    if (isMultiEdit()) return section == 0 ? int(fieldRows(k, true).size()) : 0;
    if (!currentItem_) return 0;
    if (auto item = as<ZeltoMediaItem>(currentItem_)) {
        // The first count must equal the number of single song rows in fieldRows, and the others
        // must match the rows built in cellForRowAtIndexPath.
        static const int rows[] = {6, 1, 3, 5, 2, 1};
        // Tag writing is offered for mp3 files only. Other songs keep the section with zero rows,
        // so that sections 2 to 5 do not shift.
        if (section == 1) return item->lowerCaseExtension() == "mp3" ? 1 : 0;
        return section >= 0 && section < 6 ? rows[section] : 0;
    }
    if (section == 0) return int(fieldRows(k, false).size());
    return section == 1 ? 1 : 0;
}

// Makes or reuses a value cell and sets it to neutral defaults; the callers then add what their
// row needs. The cell of a year row may come back for a title, still carrying its limit of four
// characters and its number mode.
ns::Ref<ui::TableViewCell> ZeltoMediaTagEditViewController::fieldCell(ui::TableView& tv, const ns::IndexPath& ip) {
    static const std::string kId = "ZeltoMediaTagEditValueTableViewCell";
    auto reused = std::dynamic_pointer_cast<ZeltoMediaTagEditValueTableViewCell>(tv.dequeueReusableCellWithIdentifier(kId));
    auto cell = reused ? reused : ZeltoMediaTagEditValueTableViewCell::create(ui::TableViewCellStyle::Value2, kId);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setCharactersLimit(ZeltoMediaTagEditValueTableViewCell::kNoLimit);
    cell->setEnterNumbers(false);
    cell->textField()->setUserInteractionEnabled(true);
    // The text handlers receive only the field, so the tag is how keyForTag finds out which value
    // is being edited. The file name row, for example, gets 2 * kShift + 1.
    cell->textField()->setTag(ip.row() + ip.section() * kShift);
    cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->detailTextLabel()->setAdjustsFontSizeToFitWidth(true);
    cell->detailTextLabel()->setMinimumFontSize(12);
    return cell;
}

// Decides between text and placeholder. Differing values and empty ones both leave the field
// blank, and the placeholder alone tells the user which case it is.
void ZeltoMediaTagEditViewController::loadValueForKey(const std::string& key, ui::TextField& field,
                                                      const std::string& placeHolder,
                                                      const std::string& unknownPlaceHolder) {
    auto* temp = dynamic_cast<UITextFieldTempPlaceholder*>(&field);
    auto setPlaceholder = [&](const std::string& p) {
        if (temp)
            temp->setPlaceholder(p);
        else
            field.setPlaceholder(p);
    };
    std::string v = value(*tags_, key);
    // The marker is an internal value and must not appear as text, where the user could edit it.
    if (v == ZeltoMediaMultipleValuesMarker) {
        setPlaceholder(placeHolder);
        field.setText("");
        return;
    }
    if (isMultiEdit() && tags_->count(key) && v.empty()) {
        setPlaceholder(unknownPlaceHolder);
        field.setText("");
        return;
    }
    // With a value present, the placeholder holds the original, which appears if the user clears
    // the field while typing. With an empty value the last line replaces it with the "unknown"
    // text.
    std::string original = value(originalTags_, key);
    setPlaceholder(original == ZeltoMediaMultipleValuesMarker ? placeHolder : original);
    field.setText(v);
    if (v.empty()) setPlaceholder(unknownPlaceHolder);
}

void ZeltoMediaTagEditViewController::configureSharedFieldRow(ui::TableViewCell& c, const std::string& key,
                                                              const std::string& several, const std::string& unknown,
                                                              bool year) {
    // The cast is unchecked, so this may only be called with a cell from fieldCell.
    auto& cell = static_cast<ZeltoMediaTagEditValueTableViewCell&>(c);
    cell.setTempPlaceHolderMode(value(originalTags_, key) != ZeltoMediaMultipleValuesMarker);
    cell.setCharactersLimit(year ? 4 : ZeltoMediaTagEditValueTableViewCell::kNoLimit);
    cell.setEnterNumbers(year);
    loadValueForKey(key, *cell.textField(), several, unknown);
    bool marker = value(*tags_, key) == ZeltoMediaMultipleValuesMarker;
    cell.setAccessoryType(marker ? ui::TableViewCellAccessoryType::DisclosureIndicator
                                 : ui::TableViewCellAccessoryType::None);
    // A field with differing values cannot be typed into. The tap then reaches the row, and
    // didSelectRowAtIndexPath opens the chooser. Once one value is picked the marker is gone, and
    // the next reload makes the field editable.
    cell.textField()->setUserInteractionEnabled(!marker);
    cell.setSelectionStyle(isMultiEdit() ? ui::TableViewCellSelectionStyle::Blue : ui::TableViewCellSelectionStyle::None);
}

ns::Ref<ui::TableViewCell> ZeltoMediaTagEditViewController::cellForRowAtIndexPath(ui::TableView& tv,
                                                                                  const ns::IndexPath& ip) {
    auto k = kind();
    bool multi = isMultiEdit();
    int section = ip.section(), row = ip.row();
    // Builds one editable row. Shared rows stand for several songs and may hold the marker, so
    // they go through configureSharedFieldRow; the others show their value directly.
    auto fieldRowCell = [&](const FieldRow& fr, bool shared) {
        auto cell = fieldCell(tv, ip);
        cell->textLabel()->setText(text(fr.label));
        std::string key = fr.key;
        bool numeric = key == "year" || key == "track";
        if (shared) {
            auto p = placeholdersFor(key);
            configureSharedFieldRow(*cell, key, text(p.several), text(p.unknown), key == "year");
        } else {
            auto* vc = static_cast<ZeltoMediaTagEditValueTableViewCell*>(cell.get());
            vc->setTempPlaceHolderMode(true);
            vc->textField()->setText(value(*tags_, key));
            // Year and track take at most four characters, and their placeholder stays blank,
            // whereas text rows show the original value there.
            if (numeric) {
                vc->setCharactersLimit(4);
                vc->setEnterNumbers(true);
                vc->textField()->setPlaceholder("");
            } else {
                vc->textField()->setPlaceholder(value(originalTags_, key));
            }
        }
        return cell;
    };
    if (multi) {
        auto rows = fieldRows(k, true);
        NS_ASSERT(section == 0 && row < int(rows.size()));
        return fieldRowCell(rows[row], true);
    }
    auto deleteCell = [&]() {
        auto cell = plainCell(tv, ui::TableViewCellStyle::Default, "TagDeleteButtonCell");
        // A reused cell still holds its former button, and without this the buttons would pile up.
        // The loop runs over a copy of the list because removing a subview changes the original.
        for (auto& sub : std::vector<ns::Ref<ui::View>>(cell->contentView()->subviews()))
            if (dynamic_cast<ui::Button*>(sub.get())) sub->removeFromSuperview();
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame(cell->contentView()->bounds());
        button->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
        button->setTitle(text("Delete"));
        if (isIOS7()) {
            button->setTitleColor(ui::Color::redColor());
            button->titleLabel()->setFont(ui::Font::systemFontOfSize(20));
        } else {
            button->setTitleColor(ui::Color::whiteColor());
            button->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(20));
        }
        button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
        if (auto bg = ui::Image::imageNamed("zeltomedia/delete-song-button"))
            button->setBackgroundImage(bg->stretchableImageWithLeftCapWidth(30, 0));
        if (as<ZeltoMediaItem>(currentItem_)) {
            button->setTitleShadowColor(ui::Color::blackColor());
            button->titleLabel()->setShadowOffset(ui::Size(0, 4));
        }
        // Read again by willDisplayCell, which recognises the delete row by it, and by deleteItem,
        // which turns it back into an index path after a rotation.
        button->setTag(row + section * kShift);
        auto weak = weakSelf<ZeltoMediaTagEditViewController>();
        // The button owns this closure, so it is captured weakly to avoid a cycle. It is locked
        // before use because deleteItem needs the live button for its position.
        button->addTarget(nullptr, [weak, bp = std::weak_ptr<ui::Button>(button)](ns::Object*) {
            auto s = weak.lock();
            auto b = bp.lock();
            if (s && b) s->deleteItem(b);
        }, ui::ControlEventTouchUpInside, "deleteItem:");
        cell->contentView()->addSubview(button);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
        // The button is the whole row: the empty label must not cover it.
        cell->textLabel()->setText("");
        cell->textLabel()->setHidden(true);
        return cell;
    };
    if (auto item = as<ZeltoMediaItem>(currentItem_)) {
        switch (section) {
        case 0: {
            auto rows = fieldRows(Kind::Item, false);
            if (row < int(rows.size())) return fieldRowCell(rows[row], false);
            break;
        }
        case 1: {
            auto cell = plainCell(tv, ui::TableViewCellStyle::Default, "TagWriteTagsButtonCell");
            cell->textLabel()->setText(text("Write tags to file"));
            // The picture is the only sign of the writeTags_ state, so a change of the flag has to
            // be followed by a reload of this row.
            cell->setAccessoryView(ns::make<ui::ImageView>(ui::Image::imageNamed(
                writeTags_ ? "zeltomedia/filemanager-selected" : "zeltomedia/filemanager-notselected")));
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
            return cell;
        }
        case 2:
            if (row == 0) {
                auto cell = plainCell(tv, ui::TableViewCellStyle::Value2, "SimpleFolderUITableViewCell");
                cell->textLabel()->setText(text("Folder"));
                std::string folder = item->relativeFolder();
                // The root folder appears as "Files", any other folder by its last component:
                // "/Documents/Rock/Live" is shown as "Live".
                cell->detailTextLabel()->setText(folder == "/Documents" ? text("Files")
                                                                        : ns::strings::lastPathComponent(folder));
                cell->detailTextLabel()->setTextColor(ui::Color::grayColor());
                cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
                return cell;
            }
            // This row is not part of fieldRows, so keyForTag has its own case for section 2, row
            // 1.
            if (row == 1) return fieldRowCell({"Filename", "filename"}, false);
            if (row == 2) {
                auto cell = plainCell(tv, ui::TableViewCellStyle::Default, "UITableViewCellStyleDefault");
                cell->textLabel()->setText(text("Copy Title to Filename"));
                cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
                cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
                return cell;
            }
            break;
        case 3: {
            // Read-only values taken from the tag map. The list must stay at five entries, as the
            // bound below and the row count of section 3 both say five.
            static const FieldRow info[] = {
                {"Time", "duration"}, {"Kind", "kind"}, {"Size", "size"}, {"Bit rate", "bitrate"}, {"Played", "plays"}};
            if (row >= 5) break;
            auto cell = plainCell(tv, ui::TableViewCellStyle::Value2, "UITableViewCellStyleValue2");
            cell->textLabel()->setText(text(info[row].label));
            cell->detailTextLabel()->setText(value(*tags_, info[row].key));
            cell->detailTextLabel()->setTextColor(ui::Color::grayColor());
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            return cell;
        }
        case 4:
            if (row == 0) {
                auto cell = plainCell(tv, ui::TableViewCellStyle::Default, "UITableViewCellStyleDefault");
                cell->textLabel()->setText(text("Clear lyrics"));
                cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
                cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
                return cell;
            }
            if (row == 1) {
                static const std::string kId = "ZeltoMediaTagEditLyricsTableViewCell";
                auto cell = std::dynamic_pointer_cast<ZeltoMediaTagEditLyricsTableViewCell>(
                    tv.dequeueReusableCellWithIdentifier(kId));
                if (!cell) cell = ZeltoMediaTagEditLyricsTableViewCell::create(ui::TableViewCellStyle::Default, kId);
                std::string lyrics = value(*tags_, "lyrics");
                // The user's own lyrics come first, and the legal ones are shown only when there
                // are none. The text view handlers compare against the same "legal_lyrics" value
                // to know which of the two is on screen.
                cell->textView()->setText(lyrics.empty() ? value(*tags_, "legal_lyrics") : lyrics);
                // Section 4, row 1. The three text view handlers ignore views with any other tag.
                cell->textView()->setTag(1 + 4 * kShift);
                cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
                return cell;
            }
            break;
        case 5: return deleteCell();
        default: break;
        }
        // Positions that match no row still get a plain cell, because the table requires one for
        // every index path it asks about.
        return plainCell(tv, ui::TableViewCellStyle::Default, "UITableViewCellStyleDefault");
    }
    if (section == 0) {
        auto rows = fieldRows(k, false);
        if (row < int(rows.size())) {
            // The performer row of a single album, album artist or performer stands for all their songs.
            bool shared = std::string(rows[row].key) == "singer";
            return fieldRowCell(rows[row], shared);
        }
    }
    if (section == 1) return deleteCell();
    return plainCell(tv, ui::TableViewCellStyle::Default, "UITableViewCellStyleDefault");
}

// Clears the background so that only the button image shows in the delete row. It is done here
// because the table may set a cell's background after the cell was built. The tags stand for row 0
// of section 5 for a song and of section 1 for other kinds.
void ZeltoMediaTagEditViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ns::IndexPath&) {
    for (auto& sub : cell.contentView()->subviews()) {
        if (!dynamic_cast<ui::Button*>(sub.get())) continue;
        int tag = sub->tag();
        if (tag == 5 * kShift || tag == 1 * kShift) {
            cell.setBackgroundColor(ui::Color::clearColor());
            cell.contentView()->setBackgroundColor(ui::Color::clearColor());
        }
    }
}

std::optional<std::string> ZeltoMediaTagEditViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 4 && as<ZeltoMediaItem>(currentItem_)) return text("Lyrics");
    return std::nullopt;
}

ns::Ref<ui::View> ZeltoMediaTagEditViewController::viewForHeaderInSection(ui::TableView&, int section) {
    if (section != 0) return nullptr;
    // Artists and performers get the view too, but with a height of 0 from
    // heightForHeaderInSection, so it takes no space.
    if (currentItem_ || (isMultiEdit() && kind() == Kind::Album)) return topView_;
    return nullptr;
}

ui::Float ZeltoMediaTagEditViewController::heightForHeaderInSection(ui::TableView&, int section) {
    auto k = kind();
    if (section == 0) {
        // Must accept the same kinds that show a cover in viewDidLoad. The 100 points are the
        // height of topView_.
        bool header = (currentItem_ && (k == Kind::Item || k == Kind::Album)) || (isMultiEdit() && k == Kind::Album);
        return header ? 100 : 0;
    }
    if (section == 4 && k == Kind::Item && currentItem_) return 40;
    return 10;
}

ui::Float ZeltoMediaTagEditViewController::heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    // The lyrics text needs the room of several lines; the row above it is the clear button and
    // keeps the normal height.
    if (currentItem_ && kind() == Kind::Item && ip.section() == 4 && ip.row() == 1) return 200;
    return 45;
}

// --- delete ---

void ZeltoMediaTagEditViewController::deleteItem(const ns::Ref<ui::Button>& button) {
    auto weak = weakSelf<ZeltoMediaTagEditViewController>();
    std::weak_ptr<ui::Button> weakButton = button;
    // The sheet is placed in the coordinates of the whole view, while the button's frame is
    // relative to its cell.
    ui::Rect r = button->superview() ? button->superview()->convertRectToView(button->frame(), view().get())
                                     : button->frame();
    ZeltoMediaActionSheet::showFromRect(
        r, view(), true, "",
        [weak, weakButton](ZeltoMediaActionSheet& sheet) {
            auto s = weak.lock();
            if (!s) return;
            // Remembered so that statusBarOrientationDidChanged can close the sheet when the
            // screen turns.
            s->deleteActionSheet_ = sheet.self<ZeltoMediaActionSheet>();
            // After a rotation the old rectangle no longer fits. The row is scrolled into view
            // first, then deleteItem runs again to measure the button and show a new sheet.
            // Nothing happens if the cell's button has been released.
            sheet.setOrientationDidChangeCallback([weak, weakButton] {
                auto s = weak.lock();
                auto b = weakButton.lock();
                if (!s || !b || !s->tableView_) return;
                // Undoes the packing of the tag: 5 * kShift gives row 0 in section 5.
                auto ip = ns::IndexPath::indexPathForRow(b->tag() % kShift, b->tag() / kShift);
                s->tableView_->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Bottom, false);
                s->deleteItem(b);
            });
        },
        [weak](ZeltoMediaActionSheet& sheet, int index) {
            auto s = weak.lock();
            if (!s) return;
            // Cleared for every answer, before the index is looked at, so no reference to a closed
            // sheet remains.
            s->deleteActionSheet_ = nullptr;
            if (index != sheet.destructiveButtonIndex()) return;
            // Holds the object until its removal has finished, even if currentItem_ is changed on
            // the way.
            auto object = s->currentItem_;
            if (auto item = as<ZeltoMediaItem>(object)) item->remove(true);
            else if (auto album = as<ZeltoMediaAlbum>(object)) album->remove(true);
            else if (auto artist = as<ZeltoMediaArtist>(object)) artist->remove(true);
            else if (auto singer = as<ZeltoMediaSinger>(object)) singer->remove(true);
            // Leaves through the cancel action and not through saving, since the edited object has
            // just been deleted.
            s->cancelButtonAction();
        },
        text("Cancel"), text("Delete"), {});
}

// --- editing ---

std::optional<std::string> ZeltoMediaTagEditViewController::keyForTag(int tag) const {
    // Maps a field's tag back to its entry in the tag map. Tag 3 means "album" for a single song
    // but "year" in a multiple edit of songs, so the answer depends on the current kind and mode.
    // Tags from other sections give nullopt, except for the file name.
    auto k = kind();
    if (k == Kind::Item && !isMultiEdit() && tag == 2 * kShift + 1) return "filename";
    if (tag < 0 || tag >= kShift) return std::nullopt;
    auto rows = fieldRows(k, isMultiEdit());
    if (tag < int(rows.size())) return std::string(rows[tag].key);
    return std::nullopt;
}

// Stores the value on every keystroke, so table reloads, which refill the cells from tags_, do not
// lose what was typed. Outside the file name the stored copy is trimmed but the field is left as
// it is; otherwise a space between two words could not be typed.
void ZeltoMediaTagEditViewController::textFieldTextDidChange(ui::TextField& field) {
    auto key = keyForTag(field.tag());
    if (!key) return;
    // Slash and colon cannot be part of the name, so both become underscores: "A/B" is stored as
    // "A_B". The field is rewritten only when such a character was present, which leaves normal
    // typing undisturbed.
    if (*key == "filename") {
        std::string t = field.text();
        bool had = t.find_first_of("/:") != std::string::npos;
        auto clean = [](std::string s) {
            std::replace(s.begin(), s.end(), '/', '_');
            std::replace(s.begin(), s.end(), ':', '_');
            return s;
        };
        (*tags_)["filename"] = clean(t);
        if (!t.empty() && had) field.setText(clean(ns::strings::trimmingWhitespace(t)));
    } else {
        (*tags_)[*key] = ns::strings::trimmingWhitespace(field.text());
    }
    someThingWasModified_ = true;
}

// Collects performers and album artists into one list, because both fields offer the same
// suggestions. Unknown titles are left out, and a name used in both roles appears once.
std::vector<std::string> ZeltoMediaTagEditViewController::libraryArtistNames() {
    auto engine = ZeltoMediaEngine::sharedEngine();
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (auto& s : engine->singers())
        if (!s->isTitleUnknown()) addUnique(out, seen, s->normalizedTitle());
    for (auto& a : engine->artists())
        if (!a->isTitleUnknown()) addUnique(out, seen, a->normalizedTitle());
    sortLocalized(out);
    return out;
}

// Albums that share a title, such as two called "Live", give a single suggestion.
std::vector<std::string> ZeltoMediaTagEditViewController::libraryAlbumTitles() {
    auto engine = ZeltoMediaEngine::sharedEngine();
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (auto& a : engine->albums())
        if (!a->isTitleUnknown()) addUnique(out, seen, a->normalizedTitle());
    sortLocalized(out);
    return out;
}

ns::Ref<ZeltoMediaAutocompletionTableView> ZeltoMediaTagEditViewController::autocompletorForTextField(
    const ns::Ref<ui::TextField>& field, const std::vector<std::string>& suggestions) {
    auto list = ZeltoMediaAutocompletionTableView::initWithTextField(field, view(),
                                                                     ns::Value::dict({{ACOCaseSensitive, false}}));
    list->setSuggestionsDictionary(suggestions);
    return list;
}

void ZeltoMediaTagEditViewController::setupArtistsAutocompletion(const ns::Ref<ui::TextField>& field) {
    // The old list must leave the screen before its reference is replaced; afterwards this class
    // could no longer remove it.
    if (autocompletionTableView_) autocompletionTableView_->removeFromSuperview();
    autocompletionTableView_ = autocompletorForTextField(field, libraryArtistNames());
}

void ZeltoMediaTagEditViewController::setupAlbumsAutocompletion(const ns::Ref<ui::TextField>& field) {
    if (autocompletionTableView_) autocompletionTableView_->removeFromSuperview();
    autocompletionTableView_ = autocompletorForTextField(field, libraryAlbumTitles());
}

void ZeltoMediaTagEditViewController::_textFieldDidBeginEditing(ui::TextField& field) {
    auto key = keyForTag(field.tag());
    // Suggestions belong to section 0 only; the tag test leaves out the file name.
    if (!key || field.tag() >= kShift) return;
    // The suggestion list is given an owning reference to the field, while the notification
    // handler only passes a plain one.
    auto ref = field.self<ui::TextField>();
    if (*key == "singer" || *key == "artist")
        setupArtistsAutocompletion(ref);
    else if (*key == "album")
        setupAlbumsAutocompletion(ref);
}

void ZeltoMediaTagEditViewController::_textFieldDidEndEditing(ui::TextField&) {
    if (autocompletionTableView_) autocompletionTableView_->removeFromSuperview();
    autocompletionTableView_ = nullptr;
    // From iOS 7 on the reload waits for the next turn of the main queue, so the cells are not
    // rebuilt while the field is still finishing its editing. By then the view may be gone, hence
    // the check of the table.
    if (isIOS7()) {
        auto weak = weakSelf<ZeltoMediaTagEditViewController>();
        ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
            if (auto s = weak.lock(); s && s->tableView_) s->tableView_->reloadData();
        });
    } else if (tableView_) {
        tableView_->reloadData();
    }
}

void ZeltoMediaTagEditViewController::textViewDidBeginEditing(ui::TextView& tv) {
    if (tv.tag() != 1 + 4 * kShift) return;
    auto legal = tags_->find("legal_lyrics");
    if (legal != tags_->end() && tv.text() == legal->second.asString()) tv.setText("");
}

void ZeltoMediaTagEditViewController::textViewTextDidChange(ui::TextView& tv) {
    if (tv.tag() != 1 + 4 * kShift) return;
    auto legal = tags_->find("legal_lyrics");
    // Text equal to the legal lyrics is not recorded, so showing them does not turn them into the
    // user's own.
    if (legal != tags_->end() && tv.text() == legal->second.asString()) return;
    lyricsWasChanged_ = true;
    someThingWasModified_ = true;
    (*tags_)["lyrics"] = tv.text();
}

void ZeltoMediaTagEditViewController::textViewDidEndEditing(ui::TextView& tv) {
    if (tv.tag() != 1 + 4 * kShift) return;
    someThingWasModified_ = true;
    auto legal = tags_->find("legal_lyrics");
    // If the user leaves nothing but white space, the legal lyrics come back into view. Only the
    // display changes here; the stored value was already set while typing.
    if (legal != tags_->end() && ns::strings::trimmingWhitespaceAndNewlines(tv.text()).empty())
        tv.setText(legal->second.asString());
    if (tableView_) tableView_->reloadData();
}

void ZeltoMediaTagEditViewController::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    // viewWillAppear uses this to highlight the row when the user comes back.
    lastSelectedIndexPath_ = ip;
    auto cell = tv.cellForRowAtIndexPath(ip);
    bool multi = isMultiEdit();
    auto k = kind();
    if (auto vc = std::dynamic_pointer_cast<ZeltoMediaTagEditValueTableViewCell>(cell)) {
        auto field = vc->textField();
        // Returns without the reload at the end, which would rebuild the cells and take the
        // keyboard focus away again.
        if (field->isUserInteractionEnabled()) {
            field->becomeFirstResponder();
            return;
        }
        auto key = keyForTag(field->tag());
        // In a multiple edit each field can hold differing values. For a single album, artist or
        // performer only the first row, the performer, can, since it stands for all their songs.
        bool chooser = multi || (k != Kind::Item && ip.section() == 0 && ip.row() == 0);
        if (key && chooser && value(*tags_, *key) == ZeltoMediaMultipleValuesMarker) openChooser(*key);
        tv.reloadData();
        return;
    }
    if (auto lc = std::dynamic_pointer_cast<ZeltoMediaTagEditLyricsTableViewCell>(cell)) {
        lc->textView()->becomeFirstResponder();
        return;
    }
    if (k == Kind::Item && !multi) {
        if (ip.section() == 1 && ip.row() == 0) {
            writeTags_ = !writeTags_;
            auto weak = weakSelf<ZeltoMediaTagEditViewController>();
            // Waits a moment so that the tap remains visible, then redraws this one row with its
            // new check mark.
            ns::dispatch::after(0.1, ns::dispatch::mainQueue(), [weak, ip] {
                if (auto s = weak.lock(); s && s->tableView_)
                    s->tableView_->reloadRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
            });
            return;
        }
        if (ip.section() == 4 && ip.row() == 0) {
            // Asks only if the user has lyrics of their own; with just the legal lyrics on screen
            // there is nothing to clear.
            if (!value(*tags_, "lyrics").empty()) {
                auto alert = ns::make<ui::AlertView>("", text("Do you want to clear the lyrics for this song?"),
                                                     weakSelf<ui::AlertViewDelegate>(), text("No"),
                                                     std::vector<std::string>{text("Yes")});
                // clickedButtonAtIndex recognises this question by the same number, so both places
                // must change together.
                alert->setTag(10000);
                alert->show();
            }
        } else if (ip.section() == 2 && ip.row() == 2) {
            view()->becomeFirstResponder();
            // Ends any open editing before the new file name is put together, so that no field is
            // still active when the table is reloaded.
            endAllEditing();
            std::string name = value(*tags_, "singer") + " - " + value(*tags_, "title");
            // Applies the same replacement as typing into the file name field: performer "A/B" and
            // title "One: Two" give "A_B - One_ Two". An unchanged name does not mark the tags as
            // modified.
            std::replace(name.begin(), name.end(), '/', '_');
            std::replace(name.begin(), name.end(), ':', '_');
            if (name != value(*tags_, "filename")) {
                (*tags_)["filename"] = name;
                someThingWasModified_ = true;
            }
        }
    }
    tv.reloadData();
}

void ZeltoMediaTagEditViewController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    // Stores an empty string and keeps the key, because saveChangesForItem skips lyrics whose key
    // is missing. After the reload the row falls back to the legal lyrics, if there are any.
    if (alert.tag() != 10000 || index == alert.cancelButtonIndex()) return;
    (*tags_)["lyrics"] = std::string();
    someThingWasModified_ = true;
    if (tableView_) tableView_->reloadData();
}

// --- the chooser ---

std::vector<std::string> ZeltoMediaTagEditViewController::existingValuesForKey(const std::string& key) const {
    // The set removes duplicates across all edited objects. Empty titles and year 0 mean no value
    // and are not offered.
    std::set<std::string> found;
    auto add = [&](const std::string& s) {
        if (!s.empty()) found.insert(s);
    };
    auto addYear = [&](std::uint32_t y) {
        if (y != 0) found.insert(std::to_string(y));
    };
    // Treats a single object as a list of one, so both modes share the loop below.
    std::vector<ns::Ref<ns::Object>> objects = currentItem_ ? std::vector<ns::Ref<ns::Object>>{currentItem_} : multiItems_;
    for (auto& o : objects) {
        if (auto item = as<ZeltoMediaItem>(o)) {
            auto album = item->album();
            if (key == "singer" && item->singer()) add(item->singer()->standardTitle());
            if (key == "artist" && album && album->artist()) add(album->artist()->standardTitle());
            if (key == "album" && album) add(album->standardTitle());
            if (key == "year" && album) addYear(album->year());
        } else if (auto album = as<ZeltoMediaAlbum>(o)) {
            // An album has no performer of its own, so the names come from its songs.
            if (key == "singer")
                for (auto& i : album->items())
                    if (i->singer()) add(i->singer()->standardTitle());
            if (key == "artist" && album->artist()) add(album->artist()->standardTitle());
            if (key == "album") add(album->standardTitle());
            if (key == "year") addYear(album->year());
        } else if (auto artist = as<ZeltoMediaArtist>(o)) {
            if (key == "singer") {
                // A single artist is read song by song, while in a multiple edit the artist's own
                // list of performers is used.
                if (currentItem_)
                    for (auto& i : artist->items()) {
                        if (i->singer()) add(i->singer()->standardTitle());
                    }
                else
                    for (auto& s : artist->singers()) add(s->standardTitle());
            }
            if (key == "artist") add(artist->standardTitle());
        } else if (auto singer = as<ZeltoMediaSinger>(o)) {
            if (key == "singer") add(singer->standardTitle());
        }
    }
    std::vector<std::string> out(found.begin(), found.end());
    // The set is ordered by character code, which puts "Zed" before "abba". Sorting again without
    // regard to case puts "abba" first.
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return ns::strings::caseInsensitiveCompare(a, b) < 0; });
    return out;
}

void ZeltoMediaTagEditViewController::openChooser(const std::string& key) {
    auto chooser = ns::make<ZeltoMediaTagEditMultiValueViewController>();
    chooser->setKey(key);
    // Hands over the same tag map that this controller edits, not a copy of its entries. That is
    // why the closing callback has nothing to transfer and only reloads.
    chooser->setValues(tags_);
    chooser->setExistingValues(existingValuesForKey(key));
    // Suggestions come from the whole library, existing values only from the edited objects. A
    // year has no suggestions.
    if (key == "singer" || key == "artist")
        chooser->setSuggestions(libraryArtistNames());
    else if (key == "album")
        chooser->setSuggestions(libraryAlbumTitles());
    chooser->setDelegate(weakSelf<ZeltoMediaTagEditMultiValueViewControllerDelegate>());
    if (auto nav = navigationControllerRef()) nav->pushViewController(chooser, true);
}

void ZeltoMediaTagEditViewController::multipleValueControllerDidClose(ZeltoMediaTagEditMultiValueViewController& c) {
    // Only ever raises the flag: closing the chooser without a change must not cancel edits made
    // earlier in the table.
    if (c.somethingWasModified()) someThingWasModified_ = true;
    if (tableView_) tableView_->reloadData();
}
