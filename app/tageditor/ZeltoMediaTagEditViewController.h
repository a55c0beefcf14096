#pragma once
// The modal screen that edits the library metadata of one library object (a
// media item, an album, an album artist or a performer) or of several objects
// of one kind at once (multi-edit), moves between the objects of its owner's
// list and hands every change to the media library, which writes the tags into
// the files. The edited values live in `tags`, keyed "title", "singer",
// "artist", "album", "year", "track", "lyrics", "filename", ... (strings) and
// "artwork" (an image); `originalTags` keeps them as loaded.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/IndexPath.h"
#include "foundation/Notification.h"
#include "foundation/Value.h"
#include "medialibrary/ZeltoMediaTagEditorServices.h"
#include "tageditor/ZeltoMediaLocalImagePickerViewControllerDelegate.h"
#include "tageditor/ZeltoMediaTagEditMultiValueViewControllerDelegate.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/Button.h"
#include "uikit/Label.h"
#include "uikit/NavigationBar.h"
#include "uikit/PopoverController.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

class ZeltoMediaActionSheet;
class ZeltoMediaAutocompletionTableView;
class ZeltoMediaItem;
class ZeltoMediaAlbum;
class ZeltoMediaArtist;
class ZeltoMediaSinger;
class ZeltoMediaLocalImagePickerViewController;
namespace ui {
class Image;
class TextField;
class TextView;
class PopoverController;
} // namespace ui

// The value kept in a multi-edit field whose objects disagree.
inline constexpr const char* ZeltoMediaMultipleValuesMarker =
    "126734561624587621367124973652545128745128354871257845127647125465126457682";

// Posted (object: the editor) after a media file was renamed.
inline constexpr const char* ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotification =
    "ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotification";
inline constexpr const char* ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotificationOldPathKey =
    "ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotificationOldPathKey";
inline constexpr const char* ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotificationNewPathKey =
    "ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotificationNewPathKey";

class ZeltoMediaTagEditViewController : public ui::ViewController,
                                        public ZeltoMediaTagEditor,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate,
                                        public ui::AlertViewDelegate,
                                        public ZeltoMediaTagEditMultiValueViewControllerDelegate,
                                        public ZeltoMediaLocalImagePickerViewControllerDelegate,
                                        public ui::PopoverControllerDelegate {
public:
    using TagDictionary = ns::Value::Dictionary;
    enum class Kind { None, Item, Album, Artist, Singer };
    static constexpr unsigned kAllBits = 0xFFFFFFFFu;
    static constexpr int kSectionShift = 65536;

    ZeltoMediaTagEditViewController();
    ~ZeltoMediaTagEditViewController() override;
    // Installs the editor in the services slot that other screens open it through.
    static void installAsTagEditor();

    // --- ZeltoMediaTagEditor ---
    void setCurrentItem(const ns::Ref<ns::Object>& object) override;
    void setMultiItems(const std::vector<ns::Ref<ns::Object>>& objects) override;
    ns::Ref<ns::Object> currentItem() const override { return currentItem_; }
    void setDelegate(const ns::Weak<ZeltoMediaTagEditorDelegate>& delegate) override;
    void reload() override;
    bool doneClicked() const override { return doneClicked_; }
    bool modified() const override { return modified_; }
    ns::Ref<ui::ViewController> editorViewController() override { return self<ui::ViewController>(); }

    ZeltoMediaTagEditorDelegate* delegate() const { return delegate_.lock().get(); }
    const std::vector<ns::Ref<ns::Object>>& multiItems() const { return multiItems_; }
    // The edited values; the chooser writes into the same dictionary.
    const std::shared_ptr<TagDictionary>& tags() const { return tags_; }
    const TagDictionary& originalTags() const { return originalTags_; }
    bool lyricsWasChanged() const { return lyricsWasChanged_; }
    bool writeTags() const { return writeTags_; }
    bool someThingWasModified() const { return someThingWasModified_; }
    bool isApplyingChanges() const { return applyingChanges_; }
    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }
    const ns::Ref<ui::Button>& prevButton() const { return prevButton_; }
    const ns::Ref<ui::Button>& nextButton() const { return nextButton_; }
    const ns::Ref<ui::Button>& artworkView() const { return artworkView_; }
    const ns::Ref<ui::Label>& positionLabel() const { return positionLabel_; }
    const ns::Ref<ZeltoMediaAutocompletionTableView>& autocompletionTableView() const { return autocompletionTableView_; }
    const std::string& thumbsCachePath() const { return thumbsCachePath_; }
    Kind kind() const;
    bool isMultiEdit() const { return !currentItem_ && !multiItems_.empty(); }

    // --- saving (ZeltoMediaTagEditViewController+Saving.cpp) ---
    void saveChanges(std::function<void()> block);
    void saveChangesForItem(const ns::Ref<ZeltoMediaItem>& item);
    void saveChangesForAlbum(const ns::Ref<ZeltoMediaAlbum>& album);
    void saveChangesForArtist(const ns::Ref<ZeltoMediaArtist>& artist);
    void saveChangesForSinger(const ns::Ref<ZeltoMediaSinger>& singer);
    void saveMultipleChangesForItem(const ns::Ref<ZeltoMediaItem>& item);
    void saveMultipleChangesForAlbum(const ns::Ref<ZeltoMediaAlbum>& album);
    void saveMultipleChangesForArtist(const ns::Ref<ZeltoMediaArtist>& artist);
    void saveMultipleChangesForSinger(const ns::Ref<ZeltoMediaSinger>& singer);
    void asyncSaveMultiChanges(std::vector<ns::Ref<ns::Object>> rest);
    void asyncChangesDone();
    // Whether tags and originalTags differ (markers and empty strings alike).
    bool tagsDiffer() const;

    // --- navigation and closing ---
    void buttonAction(const ns::Ref<ui::Button>& sender);
    void doneButtonAction();
    void done();
    void hide();
    void cancelButtonAction();
    bool validateFileName();
    void updateData();
    void applicationDidEnterBackground();
    void applicationDidBecomeActive();
    // Makes every view of the editor's view tree resign first responder.
    void endAllEditing();

    // --- screen ---
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override;
    void loadValueForKey(const std::string& key, ui::TextField& field, const std::string& placeHolder,
                         const std::string& unknownPlaceHolder);
    void deleteItem(const ns::Ref<ui::Button>& button);
    void statusBarOrientationDidChanged();

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell&, const ns::IndexPath&) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    ns::Ref<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;
    ui::Float heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;
    ui::Float heightForHeaderInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;

    // --- field editing ---
    void textFieldTextDidChange(ui::TextField& field);
    void _textFieldDidBeginEditing(ui::TextField& field);
    void _textFieldDidEndEditing(ui::TextField& field);
    void textViewDidBeginEditing(ui::TextView& view);
    void textViewTextDidChange(ui::TextView& view);
    void textViewDidEndEditing(ui::TextView& view);
    ns::Ref<ZeltoMediaAutocompletionTableView> autocompletorForTextField(const ns::Ref<ui::TextField>& field,
                                                                        const std::vector<std::string>& suggestions);
    void setupArtistsAutocompletion(const ns::Ref<ui::TextField>& field);
    void setupAlbumsAutocompletion(const ns::Ref<ui::TextField>& field);
    void multipleValueControllerDidClose(ZeltoMediaTagEditMultiValueViewController& chooser) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    // The key a field of the given tag feeds, by the edited kind.
    std::optional<std::string> keyForTag(int tag) const;
    // The library's known performer and album artist names / album titles, sorted.
    static std::vector<std::string> libraryArtistNames();
    static std::vector<std::string> libraryAlbumTitles();

    // --- artwork (ZeltoMediaTagEditViewController+Artwork.cpp) ---
    void setCover(const ns::Ref<ui::Image>& image);
    ns::Ref<ui::Image> getCover() const { return coverPresent_ ? cover_ : nullptr; }
    bool coverPresent() const { return coverPresent_; }
    bool severalCovers() const { return severalCovers_; }
    bool removeCoverFromAlbums() const { return removeCoverFromAlbums_; }
    void artworkAction(const ns::Ref<ui::Button>& button);
    void artworkMenuClicked(int index);
    void showPicker();
    // The photo library's picker: a pick goes to the crop step, then to imagePicked.
    void cameraRollPicked(const ns::Ref<ui::Image>& image, const ns::Value& referenceURL);
    void cameraRollCancelled();
    void cameraRollCropped(const ns::Value::Dictionary& info);
    void popoverControllerDidDismissPopover(ui::PopoverController& popover) override;
    const ns::Ref<ui::PopoverController>& photorollPopover() const { return photorollPopover_; }
    void showFilePicker();
    void showExistingCoversPicker();
    void imagePicked(const ns::Value& info);
    void __localImagePicked(const ns::Ref<ui::Image>& image);
    static ns::Ref<ui::Image> prepareImage(const ns::Ref<ui::Image>& image);
    void applyImage(const ns::Ref<ui::Image>& image);
    // The existing-covers cache file of an object.
    std::string thumbCachePathForObject(const ns::Ref<ns::Object>& object) const;
    bool answersNumberOfItems() const override { return true; }
    unsigned localImagePickerNeedsNumberOfItems(ZeltoMediaLocalImagePickerViewController&) override;
    ns::Ref<ui::Image> localImagePickerNeedsImageAtIndex(ZeltoMediaLocalImagePickerViewController&, unsigned) override;
    ns::Ref<ui::Image> localImagePickerNeedsImageThumbAtIndex(ZeltoMediaLocalImagePickerViewController&,
                                                              unsigned) override;
    void localImagePickerDidFinishPicking(ZeltoMediaLocalImagePickerViewController&,
                                          const ns::Ref<ui::Image>& image) override;
    // Positions of the artwork menu's entries (-1 when absent).
    struct MenuIndexes {
        int deleteIndex = -1, cameraRoll = -1, localFiles = -1, paste = -1, copy = -1, saveTo = -1, existing = -1;
    };
    const MenuIndexes& menuIndexes() const { return menu_; }
    // The fit rule: size w x h inside box W x H, aspect kept.
    static ui::Size fitSize(ui::Size image, ui::Size box);

private:
    void loadTagsForCurrentItem();
    void registerObservers();
    void removeObservers();
    bool isInOwnTable(const ui::View& v) const;
    ns::Ref<ui::TableViewCell> fieldCell(ui::TableView& tv, const ns::IndexPath& ip);
    void configureSharedFieldRow(ui::TableViewCell& cell, const std::string& key, const std::string& several,
                                 const std::string& unknown, bool year);
    void openChooser(const std::string& key);
    std::vector<std::string> existingValuesForKey(const std::string& key) const;
    void runSaveBlock();
    void finishSave();
    void refreshPlayer();
    void drawCoverButton(const ns::Ref<ui::Image>& image);
    void updateSeveralCoversNote();
    void startPreparing(const ns::Ref<ui::Image>& image);
    void showPhotoAlbumPicker();
    void showProgress(bool animated);
    void hideProgress();
    void renameFile(const ns::Ref<ZeltoMediaItem>& item);
    std::string newPathForFilename(const ns::Ref<ZeltoMediaItem>& item) const;
    void writeTagsOfCurrentItem();

    ui::BackgroundTaskIdentifier backgndTaskIdentifier_ = ui::BackgroundTaskInvalid;
    ns::Ref<ui::View> topView_;
    ns::Ref<ui::Button> prevButton_, nextButton_, artworkView_;
    bool someThingWasModified_ = false;
    bool coverPresent_ = false;
    bool coverDeleted_ = false; // the user took the shown cover away
    bool severalCovers_ = false;
    unsigned lastIndex_ = 0;
    bool applyingChanges_ = false;
    bool removeCoverFromAlbums_ = false;
    bool writeTags_ = true;
    MenuIndexes menu_;
    bool notificationsRegistered_ = false;
    ns::Ref<ZeltoMediaActionSheet> deleteActionSheet_;
    std::string thumbsCachePath_;
    std::vector<ns::Ref<ns::Object>> itemsHavingArtwork_;
    bool modified_ = false;
    bool lyricsWasChanged_ = false;
    bool doneClicked_ = false;
    ns::Ref<ui::Image> cover_;
    ns::Ref<ui::NavigationBar> navigationBar_;
    ns::Ref<ui::TableView> tableView_;
    std::function<void()> doneBlock_;
    ns::Ref<ui::Label> positionLabel_;
    std::vector<ns::Ref<ns::Object>> multiItems_;
    ns::Ref<ZeltoMediaAutocompletionTableView> autocompletionTableView_;
    std::shared_ptr<TagDictionary> tags_ = std::make_shared<TagDictionary>();
    TagDictionary originalTags_;
    ns::Weak<ZeltoMediaTagEditorDelegate> delegate_;
    ns::Ref<ns::Object> currentItem_;
    ns::Ref<ui::View> doneActivity_;
    std::optional<ns::IndexPath> lastSelectedIndexPath_;
    std::vector<ns::NotificationCenter::Token> lifecycleTokens_, textTokens_;
    ns::Ref<ZeltoMediaActionSheet> artworkSheet_;
    ns::Ref<ns::Object> cameraRollSource_;
    // The photo library's picker on a tablet, from presenting until a pick or a dismissal.
    ns::Ref<ui::PopoverController> photorollPopover_;
    ui::StatusBarStyle originalImagePickerControllerStatusBarStyle_ = ui::StatusBarStyle::Default;
    ns::Ref<ui::View> progress_;
    // The stored cover could not be decoded: it is kept unless replaced or deleted.
    bool undecodableArtwork_ = false;
};
