#pragma once
// A playlist of the library. A "standard" one is the user's ordered list of
// entries (ZeltoMediaPlaylistItem); a smart one holds no entries and computes
// its items from the library each time they are asked for. Every change of the
// entries is announced with ZeltoMediaPlaylistDidChangeNotification.
//
// Main thread only, in the engine's context.
#include <cstdint>
#include <string>
#include <vector>

#include "coredata/ManagedObject.h"

class ZeltoMediaItem;
class ZeltoMediaPlaylistItem;

// Posted at once on the default center, object: the playlist.
inline constexpr const char* ZeltoMediaPlaylistDidChangeNotification = "ZeltoMediaPlaylistDidChangeNotification";
inline constexpr const char* ZeltoMediaPlaylistChangeTypeKey = "ZeltoMediaPlaylistChangeTypeKey";
inline constexpr const char* ZeltoMediaPlaylistTargetItemKey = "ZeltoMediaPlaylistTargetItemKey";
inline constexpr const char* ZeltoMediaPlaylistChangeOrderFromKey = "ZeltoMediaPlaylistChangeOrderFromKey";
inline constexpr const char* ZeltoMediaPlaylistChangeOrderToKey = "ZeltoMediaPlaylistChangeOrderToKey";
inline constexpr const char* ZeltoMediaPlaylistChangeDidAddItemsValue = "ZeltoMediaPlaylistChangeDidAddItemsValue";
inline constexpr const char* ZeltoMediaPlaylistChangeDidRemoveItemsValue =
    "ZeltoMediaPlaylistChangeDidRemoveItemsValue";
inline constexpr const char* ZeltoMediaPlaylistChangeOrderDidChangeValue =
    "ZeltoMediaPlaylistChangeOrderDidChangeValue";

// Playlist types.
inline constexpr const char* ZeltoMediaPlaylistTypeStandard = "standard";
inline constexpr const char* ZeltoMediaPlaylistTypeTopPlayed = "topplayed";
inline constexpr const char* ZeltoMediaPlaylistTypeTopRated = "toprated";
inline constexpr const char* ZeltoMediaPlaylistTypeRecentlyPlayed = "recentlyplayed";
inline constexpr const char* ZeltoMediaPlaylistTypeRecentlyAdded = "recentlyadded";
inline constexpr const char* ZeltoMediaPlaylistTypeTopPlayedVideos = "topplayedvideos";
inline constexpr const char* ZeltoMediaPlaylistTypeTopRatedVideos = "topratedvideos";
inline constexpr const char* ZeltoMediaPlaylistTypeRecentlyPlayedVideos = "recentlyplayedvideos";
inline constexpr const char* ZeltoMediaPlaylistTypeRecentlyAddedVideos = "recentlyaddedvideos";

// Content types.
inline constexpr const char* ZeltoMediaPlaylistContentAudio = "audio";
inline constexpr const char* ZeltoMediaPlaylistContentVideo = "video";
inline constexpr const char* ZeltoMediaPlaylistContentMixed = "mixed";

class ZeltoMediaPlaylist : public cd::ManagedObject {
public:
    // Most played and best rated hold at most this many items, the recent ones kRecentCount.
    static constexpr std::size_t kTopCount = 25;
    static constexpr std::size_t kRecentCount = 50;
    static constexpr double kTopRatedMinimum = 0.6;

    static void registerClass();

    // --- stored values ---
    std::string title() const { return stringForKey("title"); }
    void setTitle(const std::string& v) { setValueForKey("title", v); }
    std::string type() const { return stringForKey("type"); }
    void setType(const std::string& v) { setValueForKey("type", v); }
    std::string contentType() const { return stringForKey("contentType"); }
    void setContentType(const std::string& v) { setValueForKey("contentType", v); }
    bool isAdmin() const { return boolForKey("isAdmin"); }
    void setIsAdmin(bool v) { setValueForKey("isAdmin", v); }
    std::string oldID() const { return stringForKey("oldID"); }
    void setOldID(const std::string& v) { setValueForKey("oldID", v.empty() ? ns::Value() : ns::Value(v)); }

    // --- derived values ---
    // The localized name of a smart type, else the stored title.
    std::string normalizedTitle() const;
    int localizedTitleCompare(const ZeltoMediaPlaylist& other) const;
    bool isAudio() const { return contentType() == ZeltoMediaPlaylistContentAudio; }
    bool isVideo() const { return contentType() == ZeltoMediaPlaylistContentVideo; }
    bool isMixed() const { return contentType() == ZeltoMediaPlaylistContentMixed; }
    bool isSmart() const { return type() != ZeltoMediaPlaylistTypeStandard; }
    bool wasDeleted() const { return wasDeleted_; }
    bool isBeingDeleted() const { return isBeingDeleted_; }

    // A standard playlist's entries by ascending order; empty (nil) for a smart
    // playlist or one without context.
    std::vector<ns::Ref<ZeltoMediaPlaylistItem>> bridgeItems() const;
    // The items by type; empty (nil) for an unknown type or a deleted playlist.
    std::vector<ns::Ref<ZeltoMediaItem>> items() const;

    // --- changes of the entries ---
    // Appends an entry per item (none for items below a system folder); unsaved.
    void addItems(const std::vector<ns::Ref<ZeltoMediaItem>>& items);
    // Deletes one entry of this playlist and saves.
    void removePlaylistItem(const ns::Ref<ZeltoMediaPlaylistItem>& entry);
    // Deletes every entry that holds the item, saving after each.
    void removeItem(const ns::Ref<ZeltoMediaItem>& item);
    // Moves one entry and numbers all from 0; both indexes must be below the count. Unsaved.
    void moveItemAtIndex(std::uint32_t from, std::uint32_t to);
    // Deletes every entry; unsaved.
    void clear();

    // Switches off the kind of smart audio playlist this one is.
    void turnOff();
    // Deletes the playlist and the old archive file it was imported from.
    void remove();

    // Where the old archive files of audio and video playlists lie.
    static std::string oldPlaylistsFolder(const std::string& contentType);

private:
    void postChange(const ns::Value& userInfo);
    std::vector<ns::Ref<ZeltoMediaPlaylistItem>> fetchEntries(const ns::Ref<ZeltoMediaItem>& item) const;

    bool isBeingDeleted_ = false;
    bool wasDeleted_ = false;
};
