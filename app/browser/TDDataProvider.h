#pragma once
// The tab store of one user: a folder per user under "MultiPageSupport", one
// base name per tab (its preview), with N + "meta" (address and title), N +
// "album" (landscape preview) and N + "list" (the back/forward list). The store's
// user is kept in "user_id.dat" across launches.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Coding.h"
#include "foundation/Object.h"
#include "uikit/Geometry.h"
#include "uikit/Image.h"

// A tab's preview picture, its address and title, on the way to the store. The
// store turns "image" into the two preview shapes.
struct TDSaveRecord {
    ns::Ref<ui::Image> image;
    ns::Ref<ui::Image> portraitImage;
    ns::Ref<ui::Image> albumImage;
    std::string url;
    std::string title;
};

class TDDataProvider : public ns::Object, public ns::Coding {
public:
    TDDataProvider();

    // The coded form of a store (nothing in the product archives one): its tab
    // names, folder and user. A decoded folder other than the user's own is not taken.
    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder) override;

    // Library/"Private Documents/Browser/MultiPageSupport".
    static std::string storeFolder();
    // Deletes a user's tabs (a fresh store switched to the user) and posts
    // "td_clear_page_history_class_metods".
    static bool clearHistoryForUserID(const std::optional<std::string>& userID);

    const std::string& userID() const { return userID_; }
    void setUserID(const std::string& name);
    bool loadListFiles();
    bool createNewPage();
    std::size_t count();
    std::string baseNameAtIndex(std::size_t index);
    // Address and title; the localized "about:blank" and "Empty Page" for a new tab.
    std::pair<std::string, std::string> metadataAtIndex(std::size_t index);
    // Writes address and title of the tab with that base name.
    bool writeMeta(const std::string& baseName, std::string url, std::string title);

    // --- previews ---
    struct RedrawSize {
        ui::Size portraitSize;
        ui::Size albumSize;
    };
    const RedrawSize& redrawSize() const { return redrawSize_; }
    // The tab at the index: previews made from the record's picture, then its files.
    bool savePage(const TDSaveRecord& record, std::size_t index);
    // The same for the tab with that base name (the save thread's records carry it).
    bool savePageNamed(const TDSaveRecord& record, const std::string& baseName);
    bool writeData(const TDSaveRecord& record, const std::string& baseName);
    bool writeDataOnIndexOfFile(const TDSaveRecord& record, std::size_t index);
    bool writeImage(const ns::Ref<ui::Image>& image, const std::string& fileName);
    // Both shapes, or nothing when either cannot be made.
    std::optional<std::pair<ns::Ref<ui::Image>, ns::Ref<ui::Image>>> prepareToSaveImage(const ns::Ref<ui::Image>& image);
    // The picture drawn at drawSize from the top left corner of a canvas of canvasSize.
    static ns::Ref<ui::Image> resizeImage(const ns::Ref<ui::Image>& image, ui::Size drawSize, ui::Size canvasSize);
    ns::Ref<ui::Image> imageAtIndex(std::size_t index);
    ns::Ref<ui::Image> albumImageAtIndex(std::size_t index);
    // A preview file of the tab with that base name ("" or "album").
    ns::Ref<ui::Image> imageNamed(const std::string& baseName, const char* suffix);
    std::string listPathAtIndex(std::size_t index);
    bool removeDataAtIndex(std::size_t index);
    // The tab's page did not answer (N + "hung" is there while it does not): such a
    // tab is shown again as its address only, not loaded until the person asks.
    bool setNotAnswering(const std::string& baseName, bool notAnswering);
    bool wasNotAnswering(std::size_t index);
    static constexpr const char* kHungSuffix = "hung";
    bool clearHistory();
    std::recursive_mutex& lock() { return lock_; }

private:
    std::string getPathToProgramFolder();
    // Writes of one tab's files are serialised by its base name.
    std::mutex& nameLock(const std::string& baseName);
    RedrawSize redrawSize_;
    std::mutex nameLocksGuard_;
    std::vector<std::pair<std::string, std::unique_ptr<std::mutex>>> nameLocks_;
    std::string folder_;
    std::string userID_;
    std::vector<std::string> list_;
    std::recursive_mutex lock_;
};
