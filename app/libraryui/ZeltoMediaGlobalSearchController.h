#pragma once
// The search over the whole library while a library screen's search text is
// not empty: it takes over the screen's table (data source, delegate and, on
// the list tables, popup delegate) and shows up to six sections of results:
// performers, albums, songs, playlists, files found by name and videos, in the
// order the host asks for. Results play, open, add to the playlist being
// filled, and, in the host's multi-select mode, are checked for the host's edit
// toolbar; they are also renamed, deleted and tag-edited here.
//
// Host's calling order: make it; setManagedTableView (its table);
// setNavigationController; setTargetPlaylist; setEditMode; setEditModeToolbar;
// setSelectDelegate (itself); setFirstSectionType; then setFilter on every
// change of the text. Once the trimmed text is empty: setManagedTableView(nil),
// setSelectDelegate(nil), release.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "libraryui/ZeltoMediaAddToPlaylistViewController.h"
#include "libraryui/ZeltoMediaEditableTableViewCell.h"
#include "libraryui/ZeltoMediaListController_PopupSupportTableView.h"
#include "medialibrary/ZeltoMediaTagEditorServices.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"
#include "uikit/Toolbar.h"

class ZeltoMediaAlbum;
class ZeltoMediaItem;
class ZeltoMediaPlaylist;
class ZeltoMediaSinger;

// A host that shows the select-all state of the search's checks (its
// "Select All" / "Deselect All" button).
class ZeltoMediaGlobalSearchSelectDelegate {
public:
    virtual ~ZeltoMediaGlobalSearchSelectDelegate() = default;
    virtual void setSelectAllState(bool on) = 0;
};

class ZeltoMediaGlobalSearchController : public ns::Object,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate,
                                         public ZeltoMediaEditableTableViewCellDelegate,
                                         public ZeltoMediaListController_PopupSupportTableViewDelegate,
                                         public ZeltoMediaTagEditorDelegate,
                                         public ZeltoMediaAddToPlaylistViewControllerDelegate {
public:
    using Object = ns::Ref<ns::Object>;
    using Objects = std::vector<Object>;
    // The kinds of results; each has a section of its own.
    enum Kind { Singers, Albums, Songs, Playlists, Files, Videos, KindCount };

    ZeltoMediaGlobalSearchController();
    ~ZeltoMediaGlobalSearchController() override;
    // Registers for the library's list notifications (needs the shared reference).
    static ns::Ref<ZeltoMediaGlobalSearchController> make();

    const ns::Ref<ui::TableView>& managedTableView() const { return managedTableView_; }
    void setManagedTableView(const ns::Ref<ui::TableView>& table);
    ui::NavigationController* navigationController() const { return navigationController_.lock().get(); }
    void setNavigationController(const ns::Ref<ui::NavigationController>& nav) { navigationController_ = nav; }
    const ns::Ref<ZeltoMediaPlaylist>& targetPlaylist() const { return targetPlaylist_; }
    void setTargetPlaylist(const ns::Ref<ZeltoMediaPlaylist>& p) { targetPlaylist_ = p; }
    const ns::Ref<ui::Toolbar>& editModeToolbar() const { return editModeToolbar_; }
    void setEditModeToolbar(const ns::Ref<ui::Toolbar>& t) { editModeToolbar_ = t; }
    void setSelectDelegate(const ns::Weak<ns::Object>& d) { selectDelegate_ = d; }
    bool editMode() const { return editMode_; }
    void setEditMode(bool on);
    int firstSectionType() const { return firstSectionType_; }
    void setFirstSectionType(int type);
    const std::optional<std::string>& filter() const { return filter_; }
    void setFilter(const std::string& text);
    void refresh();
    void update();

    // The results and their checks.
    const Objects& results(Kind kind) const { return lists_[kind]; }
    const std::vector<bool>& selection(Kind kind) const { return selections_[kind]; }
    int sectionIndex(Kind kind) const { return sectionIndexes_[kind]; }
    const Objects& tagItems() const { return tagItems_; }
    const std::shared_ptr<ZeltoMediaTagEditor>& tagEditorController() const { return tagEditorController_; }

    // --- editing ---
    void selectAll();
    void deselectAll();
    Objects currentlySelectedMultiItems() const;
    std::vector<ns::Ref<ZeltoMediaItem>> currentlySelectedMediaItems() const;
    void updateToolbarButtons();
    void deleteItems();
    void editItems();
    void addToPlaylistItems();

    // --- the search shadow over a host's table while its field is focused and empty ---
    static constexpr int kShadowTag = 987;
    static void appleSearchShadow(const ns::Ref<ui::TableView>& table);
    static void removeSearchShadow(const ns::Ref<ui::TableView>& table);
    static void _removeShadow(const ns::Ref<ui::Button>& button);
    // Does nothing: the shadow's pan recogniser only holds the table's scrolling.
    static void fake() {}

    // --- table ---
    int numberOfSectionsInTableView(ui::TableView&) override { return KindCount; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override { return {}; }
    ui::Float heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return 56; }
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;
    bool canMoveRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return false; }

    // --- cells, popups, tag editor, add-to-playlist ---
    bool editableTableViewCellCanStartEditing(ZeltoMediaEditableTableViewCell& cell) override;
    void editableTableViewCellDidChangeText(ZeltoMediaEditableTableViewCell& cell, const std::string& text) override;
    void editableTableViewCellDidClickDisclosureButton(ZeltoMediaEditableTableViewCell& cell) override;
    bool needsPopupForCellAtIndexPath(ZQHintTableView&, const ns::IndexPath& ip) override;
    void fillTitle(ZQHintTableView&, std::string& title, std::string& subtitle, const ns::IndexPath& ip) override;
    unsigned tagEditorNeedsIndexOfItem(ZeltoMediaTagEditor&, const ns::Ref<ns::Object>& object) override;
    unsigned tagEditornNeedsNumberOfItems(ZeltoMediaTagEditor&) override { return unsigned(tagItems_.size()); }
    ns::Ref<ns::Object> tagEditorQueryPrevious(ZeltoMediaTagEditor& editor) override;
    ns::Ref<ns::Object> tagEditorQueryNext(ZeltoMediaTagEditor& editor) override;
    std::optional<bool> tagEditorCanQueryPrevious(ZeltoMediaTagEditor&) override { return tagItems_.size() > 1; }
    std::optional<bool> tagEditorCanQueryNext(ZeltoMediaTagEditor&) override { return tagItems_.size() > 1; }
    std::optional<ns::Ref<ns::Object>> tagEditorQueryItemAtIndex(ZeltoMediaTagEditor&, unsigned index) override;
    void tagEditorDidClose(ZeltoMediaTagEditor& editor) override;
    void addToPlaylistControllerDidClose(ZeltoMediaAddToPlaylistViewController& c) override;

public:
    // A compared text with its lower-case form when it is all ASCII: a search for
    // ASCII text in it is then a plain byte search, as the case-insensitive one is.
    struct SearchText {
        std::string text, lower;
        bool ascii = false;
        explicit SearchText(std::string t);
        bool contains(const std::string& needle, const std::string& lowerNeedle, bool asciiNeedle) const;
    };

private:
    std::optional<Kind> kindOfSection(int section) const;
    Object objectAt(const ns::IndexPath& ip) const;
    std::optional<ns::IndexPath> indexPathOfCell(ZeltoMediaEditableTableViewCell& cell) const;
    void filterCandidates();
    // Fills candidates_ again unless the library's objects are unchanged since.
    void refreshCandidates(bool video, bool audio);
    void fillFileCandidates();
    void removeObject(Kind kind, const Object& object);
    void presentTagEditor(const Objects& objects, const Object& first);
    ns::Ref<ui::ViewController> presenter() const;
    void play(const std::vector<ns::Ref<ZeltoMediaItem>>& list, const ns::Ref<ZeltoMediaItem>& item);
    void addToTarget(const ns::Ref<ZeltoMediaItem>& item);

    ns::Weak<ui::TableViewDataSource> oldDatasource_;
    ns::Weak<ui::TableViewDelegate> oldDelegate_;
    int sectionIndexes_[KindCount] = {0, 1, 2, 3, 4, 5};
    bool editMode_ = false;
    int firstSectionType_ = 0;
    ns::Weak<ns::Object> selectDelegate_;
    std::shared_ptr<ZeltoMediaTagEditor> tagEditorController_;
    ns::Ref<ui::Toolbar> editModeToolbar_;
    std::optional<std::string> filter_;
    Objects lists_[KindCount];
    std::vector<bool> selections_[KindCount];
    ns::Ref<ui::TableView> managedTableView_;
    ns::Weak<ui::NavigationController> navigationController_;
    ns::Ref<ZeltoMediaPlaylist> targetPlaylist_;
    Objects tagItems_;
    std::vector<ns::NotificationCenter::Token> tokens_;
    unsigned pendingUpdate_ = 0;
    // The unfiltered lists of the last search, kept while the context reports no
    // change, so a keystroke filters in memory instead of fetching the library
    // again. A song keeps the texts a search compares, read once.
    struct SongTexts {
        std::vector<SearchText> texts;
        // The item's companion (null when it has none), read with the texts.
        ns::Ref<ns::Object> companion;
    };
    struct Candidates {
        ns::Weak<ns::Object> context;
        std::uint64_t changeCount = 0;
        const void* target = nullptr;
        bool video = false, audio = false, valid = false, filesValid = false;
        Objects lists[KindCount];
        std::vector<SongTexts> songs, videos;
        std::vector<SearchText> fileNames;
        // The items' companions (their titles live there), held so that showing a
        // row does not read them all from the store again on a later keystroke.
        std::vector<ns::Ref<ns::Object>> held;
    } candidates_;
};
