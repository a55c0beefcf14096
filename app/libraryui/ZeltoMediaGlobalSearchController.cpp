#include "libraryui/ZeltoMediaGlobalSearchController.h"

#include <algorithm>
#include <set>

#include "core/BPUtils.h"
#include "core/widgets/ZeltoMediaActionSheet.h"
#include "foundation/DateFormatter.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "libraryui/ZeltoMediaAlbumsViewController.h"
#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"
#include "libraryui/ZeltoMediaItemsViewController.h"
#include "libraryui/ZeltoMediaListController.h"
#include "libraryui/ZeltoMediaPlaylistContentViewController.h"
#include "medialibrary/ZeltoMediaAlbum+Merging.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "coredata/ManagedObjectID.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaItemInternal.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "medialibrary/ZeltoMediaSinger+Merging.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"
#include "uikit/Button.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/PanGestureRecognizer.h"
#include "uikit/SearchBar.h"

namespace {

using Kind = ZeltoMediaGlobalSearchController::Kind;
using Objects = ZeltoMediaGlobalSearchController::Objects;

std::string text(const std::string& s) { return ns::localized(s, "ZeltoMedia"); }

template <class T> Objects asObjects(const std::vector<ns::Ref<T>>& v) { return Objects(v.begin(), v.end()); }

bool contains(const std::string& haystack, const std::string& needle) {
    return ns::strings::contains(haystack, needle, ns::CaseInsensitiveSearch);
}

// The section layouts by first section type: the kind shown in each section.
constexpr Kind kLayouts[5][6] = {
    {Kind::Singers, Kind::Albums, Kind::Songs, Kind::Playlists, Kind::Files, Kind::Videos},
    {Kind::Albums, Kind::Singers, Kind::Songs, Kind::Playlists, Kind::Files, Kind::Videos},
    {Kind::Songs, Kind::Singers, Kind::Albums, Kind::Playlists, Kind::Files, Kind::Videos},
    {Kind::Playlists, Kind::Singers, Kind::Albums, Kind::Songs, Kind::Files, Kind::Videos},
    {Kind::Files, Kind::Singers, Kind::Albums, Kind::Songs, Kind::Playlists, Kind::Videos},
};

const char* const kSectionNames[] = {"Artists", "Albums", "Songs", "Playlists", "Files", "Videos"};

ZeltoMediaPlayerController* playingPlayer() {
    if (!ZeltoMediaPlayerController::wasSharedControllerInitialized()) return nullptr;
    auto p = ZeltoMediaPlayerController::sharedController();
    return p->isPlaying() ? p.get() : nullptr;
}

std::string albumDetail(const ZeltoMediaAlbum& album) {
    auto a = album.artist();
    std::string artist = a ? a->normalizedTitle() : std::string();
    return album.year() ? artist + ", " + std::to_string(album.year()) : artist;
}

ns::Ref<ui::Image> imageOf(const ns::Bytes& data) { return data.empty() ? nullptr : ui::Image::imageWithData(data); }

// The iPod test of each kind: a performer or album holding such songs, or such a song.
bool holdsIpod(const ns::Ref<ns::Object>& o) {
    if (auto i = ns::cast<ZeltoMediaItem>(o)) return i->isIPOD();
    if (auto a = ns::cast<ZeltoMediaAlbum>(o)) return a->containsIPODItems();
    if (auto s = ns::cast<ZeltoMediaSinger>(o)) return s->containsIPODItems();
    return false;
}

// The overlay laid over a table while its search field is focused and empty.
class SearchShadowButton : public ui::Button {
public:
    using ui::Button::Button;
    ~SearchShadowButton() override { stopObserving(); }
    void stopObserving() {
        if (token_) ns::NotificationCenter::defaultCenter().removeObserver(token_);
        token_ = 0;
    }
    void observeOrientation() {
        ns::Weak<SearchShadowButton> weak = self<SearchShadowButton>();
        token_ = ns::NotificationCenter::defaultCenter().addObserver(
            ui::DeviceOrientationDidChangeNotification, ns::Value(), [weak](const ns::Notification&) {
                if (auto b = weak.lock()) b->_correctShadow();
            });
    }
    static void frameOver(ui::View& button, ui::TableView& table) {
        ui::Rect t = table.frame();
        auto header = table.tableHeaderView();
        ui::Float h = header ? header->frame().height() : 0;
        button.setFrame(ui::Rect(t.x(), t.y() + h, t.width(), t.height() - h));
    }
    void _correctShadow() {
        auto parent = superview();
        if (!parent) return;
        for (auto& v : parent->subviews())
            if (auto table = ns::cast<ui::TableView>(v)) {
                frameOver(*this, *table);
                return;
            }
    }

private:
    ns::NotificationCenter::Token token_ = 0;
};

class FakeUIPanGestureRecognizer : public ui::PanGestureRecognizer {
public:
    using ui::PanGestureRecognizer::PanGestureRecognizer;
};

} // namespace

ZeltoMediaGlobalSearchController::ZeltoMediaGlobalSearchController() = default;

ns::Ref<ZeltoMediaGlobalSearchController> ZeltoMediaGlobalSearchController::make() {
    auto c = ns::make<ZeltoMediaGlobalSearchController>();
    ns::Weak<ZeltoMediaGlobalSearchController> weak = c;
    auto engine = ns::Value(ZeltoMediaEngine::sharedEngine());
    for (const char* name : {ZeltoMediaEngineItemsListUpdatedNotification, ZeltoMediaEngineArtistsListUpdatedNotification,
                             ZeltoMediaEngineAlbumsListUpdatedNotification,
                             ZeltoMediaEnginePlaylistsListDidChangeNotification})
        c->tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(name, engine, [weak](const ns::Notification&) {
            if (auto s = weak.lock()) s->refresh();
        }));
    return c;
}

ZeltoMediaGlobalSearchController::~ZeltoMediaGlobalSearchController() {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    if (managedTableView_) {
        managedTableView_->setDataSource(oldDatasource_);
        managedTableView_->setDelegate(oldDelegate_);
        managedTableView_->reloadData();
    }
}

void ZeltoMediaGlobalSearchController::setManagedTableView(const ns::Ref<ui::TableView>& table) {
    if (table == managedTableView_) return;
    if (managedTableView_) {
        managedTableView_->setDataSource(oldDatasource_);
        managedTableView_->setDelegate(oldDelegate_);
        managedTableView_->reloadData();
    }
    managedTableView_ = table;
    oldDatasource_ = {};
    oldDelegate_ = {};
    if (!table) return;
    oldDatasource_ = table->dataSourceWeak();
    oldDelegate_ = table->delegateWeak();
    table->setDataSource(weakSelf<ZeltoMediaGlobalSearchController>());
    table->setDelegate(weakSelf<ZeltoMediaGlobalSearchController>());
    table->reloadData();
}

void ZeltoMediaGlobalSearchController::setEditMode(bool on) {
    if (on == editMode_) return;
    editMode_ = on;
    update();
}

void ZeltoMediaGlobalSearchController::setFirstSectionType(int type) {
    if (type < 1 || type > 4) type = 0;
    if (type == firstSectionType_) return;
    firstSectionType_ = type;
    for (int s = 0; s < KindCount; ++s) sectionIndexes_[kLayouts[type][s]] = s;
    if (managedTableView_) managedTableView_->reloadData();
}

void ZeltoMediaGlobalSearchController::setFilter(const std::string& raw) {
    std::string f = ns::strings::trimmingWhitespace(raw);
    if (filter_ && *filter_ == f) return;
    filter_ = f;
    update();
}

void ZeltoMediaGlobalSearchController::refresh() {
    unsigned ticket = ++pendingUpdate_;
    ns::Weak<ZeltoMediaGlobalSearchController> weak = weakSelf<ZeltoMediaGlobalSearchController>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak, ticket] {
        if (auto s = weak.lock(); s && s->pendingUpdate_ == ticket) s->update();
    });
}

namespace {

bool isASCII(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

} // namespace

ZeltoMediaGlobalSearchController::SearchText::SearchText(std::string t) : text(std::move(t)), ascii(isASCII(text)) {
    if (ascii) lower = asciiLower(text);
}

bool ZeltoMediaGlobalSearchController::SearchText::contains(const std::string& needle, const std::string& lowerNeedle,
                                                            bool asciiNeedle) const {
    if (needle.empty() || text.empty()) return false;
    if (ascii && asciiNeedle) return lower.find(lowerNeedle) != std::string::npos;
    return ::contains(text, needle);
}

void ZeltoMediaGlobalSearchController::update() {
    ++pendingUpdate_;
    Objects kept;
    for (auto& o : tagItems_) {
        bool removed = false;
        if (auto i = ns::cast<ZeltoMediaItem>(o)) removed = i->isRemoved();
        else if (auto g = ns::cast<ZeltoMediaGroupingObject>(o)) removed = g->isRemoved();
        if (!removed) kept.push_back(o);
    }
    tagItems_ = std::move(kept);
    if (tagEditorController_) tagEditorController_->reload();
    for (auto& l : lists_) l.clear();
    std::string f = filter_.value_or("");
    bool video = targetPlaylist_ && targetPlaylist_->isVideo();
    bool audio = targetPlaylist_ && targetPlaylist_->isAudio();
    bool mixed = targetPlaylist_ && !video && !audio;
    refreshCandidates(video, audio);
    if (!f.empty() && !mixed) {
        fillFileCandidates();
        auto& files = lists_[Files];
        const auto& all = candidates_.lists[Files];
        std::string lower = asciiLower(f);
        bool ascii = isASCII(f);
        for (std::size_t n = 0; n < all.size(); ++n)
            if (candidates_.fileNames[n].contains(f, lower, ascii) && !ns::cast<ZeltoMediaItem>(all[n])->isIPOD())
                files.push_back(all[n]);
    }
    // With a filter, the songs and videos are picked from the candidates by filterCandidates.
    for (Kind k : {Singers, Albums, Playlists}) lists_[k] = candidates_.lists[k];
    if (f.empty())
        for (Kind k : {Songs, Videos}) lists_[k] = candidates_.lists[k];
    else
        filterCandidates();
    int addFilter = ZeltoMediaListController::getAddModeFilter();
    if (addFilter == 2) {
        for (Kind k : {Songs, Videos, Albums, Singers}) std::erase_if(lists_[k], holdsIpod);
    } else if (addFilter == 1) {
        for (Kind k : {Songs, Videos, Albums, Singers})
            std::erase_if(lists_[k], [](const Object& o) { return !holdsIpod(o); });
        lists_[Files].clear();
    }
    for (int k = 0; k < KindCount; ++k) {
        selections_[k].clear();
        if (editMode_) selections_[k].assign(lists_[k].size(), false);
    }
    if (managedTableView_) managedTableView_->reloadData();
    updateToolbarButtons();
}

namespace {

// What the songs and videos searches compare of an item: its title, and for a
// song its album's and performer's, each unless unknown.
// Each read once from the item's companion, where they live: a known title is
// the normalized one.
std::vector<ZeltoMediaGlobalSearchController::SearchText> searchTexts(const ZeltoMediaItemInternal* i, bool song) {
    std::vector<ZeltoMediaGlobalSearchController::SearchText> texts;
    if (!i) return texts;
    if (std::string t = i->title(); !ZeltoMediaUtils::isUnknownTitle(t)) texts.emplace_back(std::move(t));
    if (!song) return texts;
    if (auto a = i->album())
        if (std::string t = a->title(); !ZeltoMediaUtils::isUnknownTitle(t)) texts.emplace_back(std::move(t));
    if (auto s = i->singer())
        if (std::string t = s->title(); !ZeltoMediaUtils::isUnknownTitle(t)) texts.emplace_back(std::move(t));
    return texts;
}

} // namespace

void ZeltoMediaGlobalSearchController::refreshCandidates(bool video, bool audio) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto ctx = engine->managedObjectContext();
    auto& c = candidates_;
    if (c.valid && ctx && c.context.lock() == std::static_pointer_cast<ns::Object>(ctx) && c.changeCount == ctx->changeCount() && c.target == targetPlaylist_.get() &&
        c.video == video && c.audio == audio)
        return;
    c = Candidates{};
    c.context = std::static_pointer_cast<ns::Object>(ctx);
    c.target = targetPlaylist_.get();
    c.video = video;
    c.audio = audio;
    if (!targetPlaylist_) {
        c.lists[Singers] = asObjects(engine->singers());
        c.lists[Albums] = asObjects(engine->albums());
        c.lists[Songs] = asObjects(engine->audioItems());
        c.lists[Videos] = asObjects(engine->videoItems());
        c.lists[Playlists] = asObjects(ZeltoMediaEnginePlaylists::playlists(*engine));
    } else if (video) {
        c.lists[Videos] = asObjects(engine->videoItems());
        c.lists[Playlists] = asObjects(ZeltoMediaEnginePlaylists::videoPlaylists(*engine));
    } else if (audio) {
        c.lists[Singers] = asObjects(engine->singers());
        c.lists[Albums] = asObjects(engine->albums());
        c.lists[Songs] = asObjects(engine->audioItems());
        c.lists[Playlists] = asObjects(ZeltoMediaEnginePlaylists::audioPlaylists(*engine));
    }
    std::erase_if(c.lists[Playlists], [](const Object& o) {
        auto p = ns::cast<ZeltoMediaPlaylist>(o);
        return !p || p->isSmart();
    });
    for (Kind k : {Songs, Videos}) {
        auto& out = k == Songs ? c.songs : c.videos;
        out.reserve(c.lists[k].size());
        for (auto& o : c.lists[k]) {
            auto companion = ns::cast<ZeltoMediaItem>(o)->internal();
            // audioItems() and videoItems() leave out the items of system folders.
            out.push_back({searchTexts(companion.get(), k == Songs), companion});
            if (companion) c.held.push_back(std::move(companion));
        }
    }
    // Reading the lists faults nothing into a change, but the count is taken last all the same.
    c.changeCount = ctx ? ctx->changeCount() : 0;
    c.valid = true;
}

void ZeltoMediaGlobalSearchController::fillFileCandidates() {
    auto& c = candidates_;
    if (c.filesValid) return;
    c.filesValid = true;
    auto engine = ZeltoMediaEngine::sharedEngine();
    // The files of the search's kind that a name search can show, ordered by
    // file name as its results are (a stable order, so filtering keeps it).
    std::vector<ns::Ref<ZeltoMediaItem>> files;
    // Their companions where already read, in the same order.
    std::vector<ns::Ref<ZeltoMediaItemInternal>> companions;
    if (!c.target) {
        // The songs and videos lists just read hold every audio and video item
        // outside the system folders. The names sort them below, and equal names
        // take the display titles' order (that of items(), whose fetch is in key
        // order) afterwards.
        files.reserve(c.lists[Songs].size() + c.lists[Videos].size());
        companions.reserve(files.capacity());
        for (Kind k : {Songs, Videos}) {
            const auto& texts = k == Songs ? c.songs : c.videos;
            for (std::size_t n = 0; n < c.lists[k].size(); ++n) {
                files.push_back(std::static_pointer_cast<ZeltoMediaItem>(c.lists[k][n]));
                companions.push_back(n < texts.size() ? std::static_pointer_cast<ZeltoMediaItemInternal>(texts[n].companion)
                                                      : files.back()->internal());
            }
        }
    } else {
        // These lists leave out the items of system folders.
        files = c.video ? engine->videoItems() : engine->audioItems();
    }
    // Each name folded once: the keys sort as caseInsensitiveCompare orders the names.
    struct Named {
        std::u16string key;
        std::string name;
        ns::Ref<ZeltoMediaItem> item;
    };
    std::vector<Named> named;
    named.reserve(files.size());
    for (std::size_t n = 0; n < files.size(); ++n) {
        auto& i = files[n];
        auto companion = n < companions.size() ? companions[n] : i->internal();
        std::string name = ns::strings::lastPathComponent(companion ? companion->relativePath() : std::string());
        named.push_back({ns::strings::caseInsensitiveSortKey(name), std::move(name), i});
        // The songs' and videos' companions are held already.
        if (companion && n >= companions.size()) c.held.push_back(std::move(companion));
    }
    std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.key < b.key; });
    if (!c.target) {
        for (std::size_t i = 0; i < named.size();) {
            std::size_t j = i + 1;
            while (j < named.size() && named[j].key == named[i].key) ++j;
            if (j - i > 1) {
                struct Titled {
                    std::u16string key;
                    std::int64_t storeKey;
                    std::size_t at;
                };
                std::vector<Titled> titles;
                for (std::size_t k = i; k < j; ++k) {
                    auto id = named[k].item->objectID();
                    titles.push_back({ns::strings::caseInsensitiveSortKey(named[k].item->normalizedTitle()),
                                      id ? id->primaryKey() : 0, k});
                }
                std::sort(titles.begin(), titles.end(), [](const Titled& a, const Titled& b) {
                    return a.key != b.key ? a.key < b.key : a.storeKey < b.storeKey;
                });
                std::vector<Named> run;
                run.reserve(j - i);
                for (auto& t : titles) run.push_back(std::move(named[t.at]));
                std::move(run.begin(), run.end(), named.begin() + std::ptrdiff_t(i));
            }
            i = j;
        }
    }
    c.lists[Files].reserve(named.size());
    c.fileNames.reserve(named.size());
    for (auto& n : named) {
        c.fileNames.emplace_back(std::move(n.name));
        c.lists[Files].push_back(std::move(n.item));
    }
}

void ZeltoMediaGlobalSearchController::filterCandidates() {
    const std::string& f = *filter_;
    std::erase_if(lists_[Playlists], [&](const Object& o) { return !contains(ns::cast<ZeltoMediaPlaylist>(o)->title(), f); });
    std::erase_if(lists_[Singers], [&](const Object& o) {
        auto s = ns::cast<ZeltoMediaSinger>(o);
        return s->isTitleUnknown() || !contains(s->normalizedTitle(), f);
    });
    std::erase_if(lists_[Albums], [&](const Object& o) {
        auto a = ns::cast<ZeltoMediaAlbum>(o);
        if (!a->isTitleUnknown() && contains(a->normalizedTitle(), f)) return false;
        for (auto& i : a->items())
            if (auto s = i->singer(); s && !s->isTitleUnknown() && contains(s->normalizedTitle(), f)) return false;
        return true;
    });
    // Songs and videos: the texts read with the candidates, in their order.
    std::string lower = asciiLower(f);
    bool ascii = isASCII(f);
    for (Kind k : {Songs, Videos}) {
        const auto& texts = k == Songs ? candidates_.songs : candidates_.videos;
        const auto& all = candidates_.lists[k];
        Objects kept;
        for (std::size_t n = 0; n < all.size() && n < texts.size(); ++n) {
            for (auto& t : texts[n].texts)
                if (t.contains(f, lower, ascii)) {
                    kept.push_back(all[n]);
                    break;
                }
        }
        lists_[k] = std::move(kept);
    }
}

std::optional<Kind> ZeltoMediaGlobalSearchController::kindOfSection(int section) const {
    for (int k = 0; k < KindCount; ++k)
        if (sectionIndexes_[k] == section) return Kind(k);
    return std::nullopt;
}

ZeltoMediaGlobalSearchController::Object ZeltoMediaGlobalSearchController::objectAt(const ns::IndexPath& ip) const {
    auto kind = kindOfSection(ip.section());
    if (!kind || ip.row() < 0 || ip.row() >= int(lists_[*kind].size())) return nullptr;
    return lists_[*kind][ip.row()];
}

// --- table ---

int ZeltoMediaGlobalSearchController::numberOfRowsInSection(ui::TableView&, int section) {
    auto kind = kindOfSection(section);
    return kind ? int(lists_[*kind].size()) : 0;
}

std::optional<std::string> ZeltoMediaGlobalSearchController::titleForHeaderInSection(ui::TableView&, int section) {
    auto kind = kindOfSection(section);
    if (!kind || lists_[*kind].empty()) return std::nullopt;
    return text(kSectionNames[*kind]) + " (" + text("results") + ": " + std::to_string(lists_[*kind].size()) + ")";
}

ns::Ref<ui::TableViewCell> ZeltoMediaGlobalSearchController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                   const ns::IndexPath& ip) {
    bool editing = table.isEditing();
    const char* identifier = editing ? "GlobalSearch_ZeltoMediaEditableTableViewCell"
                                     : "GlobalSearch_ZeltoMediaIpodItemTableViewCell";
    auto cell = ns::cast<ZeltoMediaIpodItemTableViewCell>(table.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) {
        if (editing) cell = ns::make<ZeltoMediaEditableTableViewCell>(ui::TableViewCellStyle::Subtitle, identifier);
        else cell = ns::make<ZeltoMediaIpodItemTableViewCell>(ui::TableViewCellStyle::Subtitle, identifier);
    }
    auto editable = ns::cast<ZeltoMediaEditableTableViewCell>(cell);
    auto kind = kindOfSection(ip.section());
    auto object = objectAt(ip);
    if (editable) editable->setDisableTextEdit(editMode_);
    cell->setDoNotShowCheck(false);
    cell->setCheckMode(editMode_);
    if (editMode_ && kind && ip.row() < int(selections_[*kind].size())) cell->setIsChecked(selections_[*kind][ip.row()]);
    cell->textLabel()->setTextColor(ui::Color::blackColor());
    cell->textLabel()->setText("");
    cell->detailTextLabel()->setText("");
    cell->detailTextLabel()->setTextColor(ui::Color::colorWithRed(128 / 255.0, 128 / 255.0, 128 / 255.0, 1));
    cell->detailTextLabel()->setFont(ui::Font::systemFontOfSize(14));
    cell->imageView()->setImage(ui::Image::imageNamed("zeltomedia/noalbumcover"));
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(editMode_ ? ui::TableViewCellAccessoryType::None
                                     : ui::TableViewCellAccessoryType::DisclosureIndicator);
    if (editable) {
        editable->setIndexPath(ip);
        editable->setAssociatedItem(object);
        editable->setDelegate(weakSelf<ZeltoMediaGlobalSearchController>());
        editable->setEditTableView(managedTableView_);
        editable->setEnableDisclosureButton(false);
    }
    cell->setIsPlaying(false);
    cell->setIsIpodItem(false);
    cell->setSubItemsCount(0);
    cell->textLabel()->setFont(cell->textLabel()->font()->fontWithSize(18));
    if (!kind || !object) return cell;
    auto player = playingPlayer();
    auto current = player ? player->currentItem() : nullptr;
    bool mark = !targetPlaylist_;
    // Songs, videos and files in the add mode: the add image, the count of copies, grey once added.
    auto addMarks = [&](const ns::Ref<ZeltoMediaItem>& i) {
        if (!targetPlaylist_) return;
        auto plus = ns::make<ui::ImageView>(ui::Image::imageNamed("zeltomedia/add"));
        plus->setAccessibilityLabel("add");
        cell->setAccessoryView(plus);
        auto items = targetPlaylist_->items();
        unsigned count = unsigned(std::count(items.begin(), items.end(), i));
        cell->setSubItemsCount(count);
        if (count > 0) cell->textLabel()->setTextColor(ui::Color::grayColor());
    };
    switch (*kind) {
    case Singers: {
        auto s = ns::cast<ZeltoMediaSinger>(object);
        cell->textLabel()->setText(s->normalizedTitle());
        cell->setIsPlaying(current && current->singer() == s);
        if (mark) cell->setIsIpodItem(s->containsIPODItems());
        for (auto& i : s->songs())
            if (auto image = imageOf(i->artworkThumb())) {
                cell->imageView()->setImage(image);
                break;
            }
        break;
    }
    case Albums: {
        auto a = ns::cast<ZeltoMediaAlbum>(object);
        cell->textLabel()->setText(a->normalizedTitle());
        cell->detailTextLabel()->setText(albumDetail(*a));
        cell->setIsPlaying(current && current->album() == a);
        if (mark) cell->setIsIpodItem(a->containsIPODItems());
        if (auto image = imageOf(a->artworkThumb())) cell->imageView()->setImage(image);
        break;
    }
    case Songs:
    case Videos: {
        auto i = ns::cast<ZeltoMediaItem>(object);
        cell->textLabel()->setText(i->normalizedTitle());
        if (*kind == Songs) cell->detailTextLabel()->setText(i->albumNameAndSinger());
        cell->setIsPlaying(current == i);
        if (mark) cell->setIsIpodItem(i->isIPOD());
        auto album = i->album();
        auto image = *kind == Songs ? (album ? imageOf(album->artworkThumb()) : nullptr) : imageOf(i->artworkThumb());
        if (image) cell->imageView()->setImage(image);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
        addMarks(i);
        break;
    }
    case Playlists: {
        auto p = ns::cast<ZeltoMediaPlaylist>(object);
        cell->textLabel()->setText(p->title());
        if (current) {
            auto items = p->items();
            cell->setIsPlaying(std::find(items.begin(), items.end(), current) != items.end());
        }
        cell->imageView()->setImage(p->isAudio()   ? ui::Image::imageNamed("zeltomedia/playlist-audio")
                                    : p->isVideo() ? ui::Image::imageNamed("zeltomedia/playlist-video")
                                                   : nullptr);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        break;
    }
    case Files: {
        auto i = ns::cast<ZeltoMediaItem>(object);
        cell->textLabel()->setText(ns::strings::lastPathComponent(i->relativePath()));
        if (auto date = i->modificationDate())
            cell->detailTextLabel()->setText(ns::DateFormatter::localizedStringFromDate(
                *date, ns::DateFormatterStyle::Medium, ns::DateFormatterStyle::Medium));
        cell->setIsPlaying(current == i);
        if (mark) cell->setIsIpodItem(i->isIPOD());
        if (auto image = imageOf(i->artworkThumb())) cell->imageView()->setImage(image);
        else if (i->isM3U8()) cell->imageView()->setImage(ui::Image::imageNamed("zeltomedia/novideocover"));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
        addMarks(i);
        break;
    }
    default:
        break;
    }
    if (editable && table.isEditing() && !ZeltoMediaListController::multiEditMode() && BPUtils::isIOS5AndNewer()) {
        bool on = false;
        if (*kind == Songs || *kind == Files) on = ns::cast<ZeltoMediaItem>(object)->areTagsEditable();
        else if (*kind == Singers || *kind == Albums) on = !holdsIpod(object);
        editable->setEnableDisclosureButton(on);
    }
    return cell;
}

void ZeltoMediaGlobalSearchController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ns::IndexPath&) {
    auto row = dynamic_cast<ZeltoMediaTableViewCell*>(&cell);
    if (!row || !row->isChecked()) return;
    row->setBackgroundColor(ui::Color::colorWithRed(110 / 255.0, 132 / 255.0, 162 / 255.0, 0.2));
    row->contentView()->setBackgroundColor(ui::Color::clearColor());
}

void ZeltoMediaGlobalSearchController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    auto kind = kindOfSection(ip.section());
    auto object = objectAt(ip);
    if (!kind || !object) return;
    auto keep = self<ZeltoMediaGlobalSearchController>();
    if (editMode_) {
        auto& checks = selections_[*kind];
        if (ip.row() < int(checks.size())) checks[ip.row()] = !checks[ip.row()];
        table.reloadRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
        updateToolbarButtons();
        return;
    }
    table.reloadRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
    auto nav = navigationController_.lock();
    auto push = [&](const ns::Ref<ui::ViewController>& vc) {
        if (nav) nav->pushViewController(vc, true);
    };
    switch (*kind) {
    case Singers: {
        auto albums = ns::cast<ZeltoMediaSinger>(object)->albums(true);
        if (albums.size() == 1) {
            auto items = ZeltoMediaItemsViewController::initWithAlbum(albums.front(), nullptr);
            items->setTargetPlaylist(targetPlaylist_);
            push(items);
        } else {
            auto list = ZeltoMediaAlbumsViewController::initWithArtist(nullptr, ns::cast<ZeltoMediaSinger>(object));
            list->setTargetPlaylist(targetPlaylist_);
            push(list);
        }
        break;
    }
    case Albums: {
        auto items = ZeltoMediaItemsViewController::initWithAlbum(ns::cast<ZeltoMediaAlbum>(object), nullptr);
        items->setTargetPlaylist(targetPlaylist_);
        push(items);
        break;
    }
    case Songs: {
        auto i = ns::cast<ZeltoMediaItem>(object);
        if (targetPlaylist_) {
            addToTarget(i);
        } else if (auto album = i->album()) {
            play(album->items(), i);
        }
        break;
    }
    case Videos: {
        auto i = ns::cast<ZeltoMediaItem>(object);
        if (targetPlaylist_) {
            addToTarget(i);
        } else {
            std::vector<ns::Ref<ZeltoMediaItem>> list;
            for (auto& o : lists_[Videos]) list.push_back(ns::cast<ZeltoMediaItem>(o));
            play(list, i);
        }
        break;
    }
    case Playlists: {
        auto content = ns::make<ZeltoMediaPlaylistContentViewController>();
        content->setPlaylist(ns::cast<ZeltoMediaPlaylist>(object));
        content->setTargetPlaylist(targetPlaylist_);
        push(content);
        break;
    }
    case Files: {
        auto i = ns::cast<ZeltoMediaItem>(object);
        if (targetPlaylist_) {
            if ((i->isAudio() && targetPlaylist_->isAudio()) || (i->isVideo() && targetPlaylist_->isVideo())) addToTarget(i);
            break;
        }
        auto engine = ZeltoMediaEngine::sharedEngine();
        if (i->isAudio()) play(engine->audioItemsForFolderPath(i->relativeFolder()), i);
        else if (i->isVideo()) play(engine->videoItemsForFolderPath(i->relativeFolder()), i);
        break;
    }
    default:
        break;
    }
}

void ZeltoMediaGlobalSearchController::addToTarget(const ns::Ref<ZeltoMediaItem>& item) {
    targetPlaylist_->addItems({item});
    if (managedTableView_) managedTableView_->reloadData();
}

void ZeltoMediaGlobalSearchController::play(const std::vector<ns::Ref<ZeltoMediaItem>>& list,
                                            const ns::Ref<ZeltoMediaItem>& item) {
    if (list.empty()) return;
    auto player = ZeltoMediaPlayerController::sharedController();
    player->setItems(list);
    player->setCurrentItem(item);
    player->updateDoneMode();
    player->play();
    if (auto nav = navigationController_.lock())
        UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(nav, player, true);
}

// --- popups ---

bool ZeltoMediaGlobalSearchController::needsPopupForCellAtIndexPath(ZQHintTableView&, const ns::IndexPath&) {
    return !editMode_;
}

void ZeltoMediaGlobalSearchController::fillTitle(ZQHintTableView&, std::string& title, std::string& subtitle,
                                                 const ns::IndexPath& ip) {
    auto kind = kindOfSection(ip.section());
    auto object = objectAt(ip);
    if (!kind || !object) return;
    switch (*kind) {
    case Singers: title = ns::cast<ZeltoMediaSinger>(object)->normalizedTitle(); break;
    case Albums: {
        auto a = ns::cast<ZeltoMediaAlbum>(object);
        title = a->normalizedTitle();
        subtitle = albumDetail(*a);
        break;
    }
    case Songs: {
        auto i = ns::cast<ZeltoMediaItem>(object);
        title = i->normalizedTitle();
        if (auto a = i->album()) subtitle = a->normalizedTitle();
        break;
    }
    case Videos: title = ns::cast<ZeltoMediaItem>(object)->normalizedTitle(); break;
    case Files:
        title = ns::strings::deletingPathExtension(ns::strings::lastPathComponent(ns::cast<ZeltoMediaItem>(object)->relativePath()));
        break;
    case Playlists: title = ns::cast<ZeltoMediaPlaylist>(object)->title(); break;
    default: break;
    }
}

// --- editing ---

void ZeltoMediaGlobalSearchController::selectAll() {
    for (auto& s : selections_) s.assign(s.size(), true);
    updateToolbarButtons();
    if (managedTableView_) managedTableView_->reloadData();
}

void ZeltoMediaGlobalSearchController::deselectAll() {
    for (auto& s : selections_) s.assign(s.size(), false);
    updateToolbarButtons();
    if (managedTableView_) managedTableView_->reloadData();
}

ZeltoMediaGlobalSearchController::Objects ZeltoMediaGlobalSearchController::currentlySelectedMultiItems() const {
    Objects out;
    for (Kind k : {Singers, Albums, Songs, Videos, Files, Playlists})
        for (std::size_t r = 0; r < selections_[k].size() && r < lists_[k].size(); ++r)
            if (selections_[k][r]) out.push_back(lists_[k][r]);
    return out;
}

std::vector<ns::Ref<ZeltoMediaItem>> ZeltoMediaGlobalSearchController::currentlySelectedMediaItems() const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    std::set<const ns::Object*> seen;
    auto add = [&](const ns::Ref<ZeltoMediaItem>& i) {
        if (i && seen.insert(i.get()).second) out.push_back(i);
    };
    for (auto& o : currentlySelectedMultiItems()) {
        if (auto s = ns::cast<ZeltoMediaSinger>(o)) for (auto& i : s->songs()) add(i);
        else if (auto a = ns::cast<ZeltoMediaAlbum>(o)) for (auto& i : a->items()) add(i);
        else if (auto p = ns::cast<ZeltoMediaPlaylist>(o)) for (auto& i : p->items()) add(i);
        else add(ns::cast<ZeltoMediaItem>(o));
    }
    return out;
}

void ZeltoMediaGlobalSearchController::updateToolbarButtons() {
    bool FA = false, FV = false, FO = false, S = false, SN = false, AL = false, ALN = false, SO = false, SNI = false,
         V = false, PA = false, PV = false, P = false;
    for (int k = 0; k < KindCount; ++k)
        for (std::size_t r = 0; r < selections_[k].size() && r < lists_[k].size(); ++r) {
            if (!selections_[k][r]) continue;
            auto& o = lists_[k][r];
            switch (Kind(k)) {
            case Files: {
                auto i = ns::cast<ZeltoMediaItem>(o);
                if (i->isAudio()) FA = SO = SNI = true;
                else if (i->isVideo()) FV = true;
                else FO = true;
                break;
            }
            case Singers:
                S = true;
                if (!holdsIpod(o)) SN = true;
                break;
            case Albums:
                AL = true;
                if (!holdsIpod(o)) ALN = true;
                break;
            case Songs:
                SO = true;
                if (!holdsIpod(o)) SNI = true;
                break;
            case Videos: V = true; break;
            case Playlists: {
                auto p = ns::cast<ZeltoMediaPlaylist>(o);
                if (p->isAudio()) PA = P = true;
                else if (p->isVideo()) PV = P = true;
                break;
            }
            default: break;
            }
        }
    if (auto d = dynamic_cast<ZeltoMediaGlobalSearchSelectDelegate*>(selectDelegate_.lock().get()))
        d->setSelectAllState(SO || V || AL || S || PA || PV);
    if (!editModeToolbar_) return;
    auto items = editModeToolbar_->items();
    if (items.size() < 5) return;
    items[0]->setEnabled(FV || FA || FO || SN || ALN || SNI || V || P);
    int kinds = int(S) + int(AL) + int(SO);
    items[2]->setEnabled(!(FV || FO || V || PV || PA) && kinds == 1 && (SN || ALN || SNI));
    bool allVideo = (V || FV || PV) && !(FA || FO || S || AL || SO || PA);
    bool allAudio = (FA || AL || SO || PA || S) && !(FV || FO || V || PV);
    items[4]->setEnabled(allVideo || allAudio);
}

void ZeltoMediaGlobalSearchController::removeObject(Kind kind, const Object& o) {
    switch (kind) {
    case Singers:
        if (!holdsIpod(o)) ns::cast<ZeltoMediaSinger>(o)->remove(true);
        break;
    case Albums:
        if (!holdsIpod(o)) ns::cast<ZeltoMediaAlbum>(o)->remove(true);
        break;
    case Songs:
    case Files:
    case Videos:
        if (!holdsIpod(o)) ns::cast<ZeltoMediaItem>(o)->remove(true);
        break;
    case Playlists: ns::cast<ZeltoMediaPlaylist>(o)->remove(); break;
    default: break;
    }
}

void ZeltoMediaGlobalSearchController::deleteItems() {
    auto toolbar = editModeToolbar_;
    std::vector<bool> enabled;
    if (toolbar)
        for (auto& item : toolbar->items()) {
            enabled.push_back(item->isEnabled());
            item->setEnabled(false);
        }
    auto weak = weakSelf<ZeltoMediaGlobalSearchController>();
    ZeltoMediaActionSheet::showFromToolbar(
        toolbar, text("Do you want to delete selected item(s)?"), nullptr,
        [weak, toolbar, enabled](ZeltoMediaActionSheet&, int index) {
            if (toolbar && toolbar->items().size() == enabled.size())
                for (std::size_t i = 0; i < enabled.size(); ++i) toolbar->items()[i]->setEnabled(enabled[i]);
            auto c = weak.lock();
            if (!c || index != 0) return;
            // Everything checked goes; the library's notifications bring the refresh.
            std::vector<std::pair<Kind, Object>> doomed;
            for (int k = 0; k < KindCount; ++k)
                for (std::size_t r = 0; r < c->selections_[k].size() && r < c->lists_[k].size(); ++r)
                    if (c->selections_[k][r]) doomed.emplace_back(Kind(k), c->lists_[k][r]);
            for (auto& [kind, o] : doomed) c->removeObject(kind, o);
            c->updateToolbarButtons();
        },
        text("Cancel"), text("Delete"), {});
}

void ZeltoMediaGlobalSearchController::editItems() {
    Objects editable;
    for (auto& o : currentlySelectedMultiItems()) {
        if (ns::isKindOf<ZeltoMediaPlaylist>(o)) continue;
        if (!holdsIpod(o)) editable.push_back(o);
    }
    if (editable.empty()) return;
    tagItems_ = editable;
    auto from = presenter();
    if (!from) return;
    tagEditorController_ = ZeltoMediaTagEditorServices::present(from, weakSelf<ZeltoMediaGlobalSearchController>(), editable);
}

void ZeltoMediaGlobalSearchController::addToPlaylistItems() {
    auto screen = ns::make<ZeltoMediaAddToPlaylistViewController>();
    screen->setDelegate(weakSelf<ZeltoMediaGlobalSearchController>());
    screen->setMediaItems(currentlySelectedMediaItems());
    if (auto from = presenter()) from->presentViewController(screen, true);
}

void ZeltoMediaGlobalSearchController::addToPlaylistControllerDidClose(ZeltoMediaAddToPlaylistViewController& c) {
    if (c.doneActionClicked()) deselectAll();
}

ns::Ref<ui::ViewController> ZeltoMediaGlobalSearchController::presenter() const {
    return navigationController_.lock();
}

void ZeltoMediaGlobalSearchController::presentTagEditor(const Objects& objects, const Object& first) {
    if (objects.empty() || !first) return;
    tagItems_ = objects;
    auto from = presenter();
    if (!from) return;
    tagEditorController_ = ZeltoMediaTagEditorServices::present(from, weakSelf<ZeltoMediaGlobalSearchController>(), {first});
}

ui::TableViewCellEditingStyle ZeltoMediaGlobalSearchController::editingStyleForRowAtIndexPath(ui::TableView&,
                                                                                              const ns::IndexPath& ip) {
    auto kind = kindOfSection(ip.section());
    auto o = objectAt(ip);
    if (targetPlaylist_ || !kind || !o) return ui::TableViewCellEditingStyle::None;
    if (*kind == Playlists || !holdsIpod(o)) return ui::TableViewCellEditingStyle::Delete;
    return ui::TableViewCellEditingStyle::None;
}

void ZeltoMediaGlobalSearchController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                          const ns::IndexPath& ip) {
    auto kind = kindOfSection(ip.section());
    auto o = objectAt(ip);
    if (style != ui::TableViewCellEditingStyle::Delete || !kind || !o) return;
    auto keep = self<ZeltoMediaGlobalSearchController>();
    removeObject(*kind, o);
}

// --- editable cells ---

std::optional<ns::IndexPath> ZeltoMediaGlobalSearchController::indexPathOfCell(ZeltoMediaEditableTableViewCell& cell) const {
    return cell.indexPath();
}

bool ZeltoMediaGlobalSearchController::editableTableViewCellCanStartEditing(ZeltoMediaEditableTableViewCell& cell) {
    if (targetPlaylist_) return false;
    auto ip = indexPathOfCell(cell);
    auto kind = ip ? kindOfSection(ip->section()) : std::nullopt;
    auto o = ip ? objectAt(*ip) : nullptr;
    if (!kind || !o) return false;
    if (*kind == Files || *kind == Playlists) return false;
    return !holdsIpod(o);
}

void ZeltoMediaGlobalSearchController::editableTableViewCellDidChangeText(ZeltoMediaEditableTableViewCell& cell,
                                                                          const std::string& t) {
    auto ip = indexPathOfCell(cell);
    auto kind = ip ? kindOfSection(ip->section()) : std::nullopt;
    auto o = ip ? objectAt(*ip) : nullptr;
    if (!kind || !o) return;
    if ((*kind == Songs || *kind == Videos) && !holdsIpod(o)) {
        auto i = ns::cast<ZeltoMediaItem>(o);
        i->beginUpdate();
        i->setSafeTitle(t);
        i->endUpdate();
    } else if (*kind == Albums && !holdsIpod(o)) {
        auto a = ns::cast<ZeltoMediaAlbum>(o);
        auto artist = a->artist();
        ZeltoMediaAlbumMerging::applyTitle(a, t, a->year(),
                                           artist ? std::optional<std::string>(artist->title()) : std::nullopt,
                                           std::nullopt, std::nullopt);
    } else if (*kind == Singers && !holdsIpod(o)) {
        ZeltoMediaSingerMerging::applyTitle(ns::cast<ZeltoMediaSinger>(o), t);
    }
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->removeEmptyArtistsAndAlbums();
    engine->save();
}

void ZeltoMediaGlobalSearchController::editableTableViewCellDidClickDisclosureButton(ZeltoMediaEditableTableViewCell& cell) {
    auto ip = indexPathOfCell(cell);
    auto kind = ip ? kindOfSection(ip->section()) : std::nullopt;
    auto o = ip ? objectAt(*ip) : nullptr;
    if (!kind || !o) return;
    if (*kind == Songs || *kind == Files) {
        if (!ns::cast<ZeltoMediaItem>(o)->areTagsEditable()) return;
        Objects editable;
        for (auto& x : lists_[*kind])
            if (ns::cast<ZeltoMediaItem>(x)->areTagsEditable()) editable.push_back(x);
        presentTagEditor(editable, o);
    } else if ((*kind == Albums && ns::cast<ZeltoMediaAlbum>(o)->areTagsEditable()) || *kind == Singers) {
        presentTagEditor({o}, o);
    }
}

// --- tag editor ---

unsigned ZeltoMediaGlobalSearchController::tagEditorNeedsIndexOfItem(ZeltoMediaTagEditor&, const ns::Ref<ns::Object>& o) {
    auto it = std::find(tagItems_.begin(), tagItems_.end(), o);
    return it == tagItems_.end() ? kNotFound : unsigned(it - tagItems_.begin());
}

ns::Ref<ns::Object> ZeltoMediaGlobalSearchController::tagEditorQueryPrevious(ZeltoMediaTagEditor& editor) {
    if (tagItems_.empty()) return nullptr;
    auto it = std::find(tagItems_.begin(), tagItems_.end(), editor.currentItem());
    if (it == tagItems_.end() || it == tagItems_.begin()) return tagItems_.back();
    return *(it - 1);
}

ns::Ref<ns::Object> ZeltoMediaGlobalSearchController::tagEditorQueryNext(ZeltoMediaTagEditor& editor) {
    if (tagItems_.empty()) return nullptr;
    auto it = std::find(tagItems_.begin(), tagItems_.end(), editor.currentItem());
    if (it == tagItems_.end() || it + 1 == tagItems_.end()) return tagItems_.front();
    return *(it + 1);
}

std::optional<ns::Ref<ns::Object>> ZeltoMediaGlobalSearchController::tagEditorQueryItemAtIndex(ZeltoMediaTagEditor&,
                                                                                               unsigned index) {
    return index < tagItems_.size() ? tagItems_[index] : nullptr;
}

void ZeltoMediaGlobalSearchController::tagEditorDidClose(ZeltoMediaTagEditor& editor) {
    if (editor.doneClicked()) deselectAll();
    auto keep = tagEditorController_;
    tagEditorController_ = nullptr;
    tagItems_.clear();
}

// --- search shadow ---

void ZeltoMediaGlobalSearchController::appleSearchShadow(const ns::Ref<ui::TableView>& table) {
    auto parent = table ? table->superview() : nullptr;
    if (!parent || parent->viewWithTag(kShadowTag)) return;
    auto button = ns::make<SearchShadowButton>(ui::Rect(), ui::ButtonType::Custom);
    button->setBackgroundColor(ui::Color::blackColor());
    button->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    button->setAlpha(0);
    button->setTag(kShadowTag);
    SearchShadowButton::frameOver(*button, *table);
    parent->addSubview(button);
    auto pan = ns::make<FakeUIPanGestureRecognizer>(nullptr, [](ns::Object*) { fake(); }, "fake");
    table->addGestureRecognizer(pan);
    ns::Weak<ui::Button> weak = ns::Ref<ui::Button>(button);
    button->addTarget(nullptr, [weak](ns::Object*) {
        if (auto b = weak.lock()) _removeShadow(b);
    }, ui::ControlEventTouchUpInside, "_removeShadow:");
    ui::Device::currentDevice()->beginGeneratingDeviceOrientationNotifications();
    button->observeOrientation();
    ui::View::animateWithDuration(0.3, [button] { button->setAlpha(0.75); });
}

void ZeltoMediaGlobalSearchController::_removeShadow(const ns::Ref<ui::Button>& button) {
    auto parent = button ? button->superview() : nullptr;
    if (!parent) return;
    auto table = ns::cast<ui::TableView>(parent);
    if (!table)
        for (auto& v : parent->subviews())
            if ((table = ns::cast<ui::TableView>(v))) break;
    if (!table) return;
    if (auto bar = ns::cast<ui::SearchBar>(table->tableHeaderView())) bar->resignFirstResponder();
}

void ZeltoMediaGlobalSearchController::removeSearchShadow(const ns::Ref<ui::TableView>& table) {
    auto parent = table ? table->superview() : nullptr;
    auto shadow = parent ? ns::cast<SearchShadowButton>(parent->viewWithTag(kShadowTag)) : nullptr;
    if (!shadow) return;
    for (auto& g : table->gestureRecognizers())
        if (ns::isKindOf<FakeUIPanGestureRecognizer>(g)) {
            table->removeGestureRecognizer(g);
            break;
        }
    shadow->stopObserving();
    shadow->setTag(0);
    ui::View::animateWithDuration(0.3, [shadow] { shadow->setAlpha(0); }, [shadow](bool) {
        shadow->removeFromSuperview();
        ui::Device::currentDevice()->endGeneratingDeviceOrientationNotifications();
    });
}
