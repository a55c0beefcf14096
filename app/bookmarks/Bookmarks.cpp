#include "bookmarks/Bookmarks.h"

#include <set>

#include "bookmarks/Bookmark.h"
#include "bookmarks/DamagedStoreFile.h"
#include "bookmarks/FAQBookmark.h"
#include "bookmarks/FavoritesFolder.h"
#include "bookmarks/HistoryFolder.h"
#include "core/BPUtils.h"
#include "foundation/Bundle.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/UserDefaults.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"

namespace {

constexpr const char* kArchiveName = "bookmarks.plist";

// Where the user's own items start: behind the favorites and history folders.
std::size_t fixedFolderCount() { return BPUtils::isIOS7AndLater() ? 2 : 1; }

std::optional<Folder::Items> itemsOf(const ns::Value& root) {
    if (!root.isArray()) return std::nullopt;
    Folder::Items items;
    for (auto& v : root.asArray()) {
        auto obj = v.asObject();
        if (!ns::isKindOf<Folder>(obj) && !ns::isKindOf<Bookmark>(obj)) return std::nullopt;
        items.push_back(obj);
    }
    return items;
}

} // namespace

Bookmarks::Bookmarks(std::optional<std::string> userID)
    : Folder(ns::localized("Bookmarks", "BPBrowser")), ID_(userID.value_or("")) {
    load();
}

std::string Bookmarks::browserFolder() {
    return ns::strings::appendingPathComponent(BPUtils::libraryFolder(), "Private Documents/Browser");
}

std::string Bookmarks::archivePathForUser(const std::string& userID) {
    // An empty name would be the legacy single-user archive, which is never loaded or written.
    if (userID.empty()) return {};
    return ns::strings::appendingPathComponent(ns::strings::appendingPathComponent(browserFolder(), userID),
                                               kArchiveName);
}

std::string Bookmarks::archivePath() const { return archivePathForUser(ID_); }

std::optional<Folder::Items> Bookmarks::readArchive(const std::string& path) {
    if (path.empty() || !ns::FileManager::defaultManager().fileExistsAtPath(path)) return std::nullopt;
    registerClasses();
    ns::Error error;
    ns::Value root = ns::KeyedUnarchiver::unarchiveObjectWithFile(path, &error);
    return itemsOf(root);
}

void Bookmarks::load() {
    content_.clear();
    addHistoryFolder();
    const std::string path = archivePath();
    if (!path.empty() && ns::FileManager::defaultManager().fileExistsAtPath(path)) {
        registerClasses();
        ns::Error error;
        ns::Value root = ns::KeyedUnarchiver::unarchiveObjectWithFile(path, &error);
        if (auto items = itemsOf(root)) {
            addObjectsFromArray(*items);
        } else {
            // Loading goes on as for a missing archive, and its first save would
            // replace the file: the damaged one is kept aside first.
            setAsideDamagedStoreFile(path, "Bookmarks",
                                     root.isNull() ? error.localizedDescription() : "not a list of bookmarks");
        }
    }
    if (BPUtils::isIOS7AndLater()) {
        if (count() > 1 && isFavoritesFolderAtIndex(1)) {
            exchangeObjectAtIndex(0, 1);
            addFAQFaviconOnce();
        } else {
            addFavoritesFolder();
            save();
        }
    }
    if (ID_ == "Admin") addFAQBookmark();
}

bool Bookmarks::save() {
    const std::size_t historyIndex = BPUtils::isIOS7AndLater() ? 1 : 0;
    ns::Ref<ns::Object> history;
    if (isHistoryFolderAtIndex(historyIndex)) {
        history = content_[historyIndex];
        content_.erase(content_.begin() + static_cast<std::ptrdiff_t>(historyIndex));
    }
    ns::Ref<ns::Object> help;
    if (!content_.empty() && isFAQBookmarkAtIndex(content_.size() - 1)) {
        help = content_.back();
        content_.pop_back();
    }

    bool written = false;
    const std::string path = archivePath();
    if (!path.empty()) {
        registerClasses();
        ns::Error folderError;
        if (!ns::FileManager::defaultManager().createDirectoryAtPath(ns::strings::deletingLastPathComponent(path), true,
                                                                     &folderError))
            ns::log("Bookmarks: cannot create the folder of {}: {}", path, folderError.description());
        ns::Value::Array items;
        items.reserve(content_.size());
        for (auto& item : content_) items.emplace_back(item);
        written = ns::KeyedArchiver::archiveRootObject(ns::Value(std::move(items)), path);
    }

    if (history) content_.insert(content_.begin() + static_cast<std::ptrdiff_t>(historyIndex), history);
    if (help) content_.push_back(help);
    return written;
}

void Bookmarks::addObject(ns::Ref<ns::Object> item) {
    if (!item) return;
    insertObject(std::move(item), std::min(fixedFolderCount(), count()));
}

ns::Ref<FavoritesFolder> Bookmarks::favoritesFolder() const {
    return content_.empty() ? nullptr : ns::cast<FavoritesFolder>(content_[0]);
}

ns::Ref<Folder> Bookmarks::lastRootFolderForAddBookmark() {
    if (auto marked = Folder::lastRootFolderForAddBookmark()) return marked;
    return self<Folder>();
}

void Bookmarks::addHistoryFolder() { content_.push_back(HistoryFolder::folderWithID(ID_)); }

void Bookmarks::addFavoritesFolder() {
    auto favorites = ns::make<FavoritesFolder>();
    auto help = Bookmark::bookmarkWithName(ns::localized("Application HELP/FAQ", "BPBrowser"),
                                           FAQBookmark::helpStartPageURL());
    help->setFavicon(FAQFavicon());
    favorites->Folder::addObject(help);
    content_.insert(content_.begin(), favorites);
}

void Bookmarks::addFAQFaviconOnce() {
    auto favorites = ns::cast<Folder>(objectAtIndex(0));
    if (!favorites) return;
    const std::string helpURL = FAQBookmark::helpStartPageURL();
    for (auto& item : favorites->content()) {
        auto bookmark = ns::cast<Bookmark>(item);
        if (bookmark && bookmark->url() == helpURL && !bookmark->favicon()) bookmark->setFavicon(FAQFavicon());
    }
}

void Bookmarks::addFAQBookmark() { content_.push_back(FAQBookmark::bookmark()); }

ns::Ref<ui::Image> Bookmarks::FAQFavicon() {
    ns::Ref<ui::Image> icon;
    const std::string path = ns::Bundle::mainBundle()->pathForResource("iTunesArtwork", "png");
    if (!path.empty()) icon = ui::Image::imageWithContentsOfFile(path);
    if (!icon) icon = ui::Image::imageNamed("app_icon_76@2x.png");
    return roundedImage(icon);
}

ns::Ref<ui::Image> Bookmarks::roundedImage(const ns::Ref<ui::Image>& image) {
    if (!image) return nullptr;
    const ui::Float side = BPUtils::isIPad() ? 152 : 120;
    auto ctx = ui::GraphicsContext::imageContext(ui::Size{side, side}, false, ui::Screen::mainScreen()->scale());
    const ui::Rect rect(0, 0, side, side);
    ctx->addRoundedRect(rect, 20);
    ctx->clip();
    image->drawIn(*ctx, rect);
    return ctx->makeUIImage();
}

void Bookmarks::addDefaultBookmark() {
    static const std::pair<const char*, const char*> kDefaults[] = {
        {"Free Music Archive", "https://freemusicarchive.org/music/charts/all"},
        {"Live Music Archive", "https://archive.org/details/etree"},
        {"Jamendo Music", "https://www.jamendo.com/start"},
        {"Internet Archive Audio", "https://archive.org/details/audio"},
        {"LibriVox", "https://librivox.org/search"},
    };
    // Appended among the user's items; the help bookmark stays last so that saving
    // still leaves it out.
    ns::Ref<ns::Object> help;
    if (!content_.empty() && isFAQBookmarkAtIndex(content_.size() - 1)) {
        help = content_.back();
        content_.pop_back();
    }
    for (auto& [name, url] : kDefaults) content_.push_back(Bookmark::bookmarkWithName(name, url));
    if (help) content_.push_back(help);
}

void Bookmarks::addDefaultBookmarkOnce() {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    if (defaults->boolForKey(DEFAULTBOOKMARKADDED)) return;
    defaults->setBool(true, DEFAULTBOOKMARKADDED);
    addDefaultBookmark();
    save();
}

void Bookmarks::addAllFaviconPathFrom(const ns::Ref<ns::Object>& item, std::vector<std::string>& names) {
    if (auto bookmark = ns::cast<Bookmark>(item)) {
        if (!bookmark->faviconFileName().empty()) names.push_back(bookmark->faviconFileName());
    } else if (auto folder = ns::cast<Folder>(item)) {
        for (auto& child : folder->content()) addAllFaviconPathFrom(child, names);
    }
}

std::vector<std::string> Bookmarks::storedFaviconNames() {
    std::vector<std::string> names;
    const std::string archives[] = {ns::strings::appendingPathComponent(browserFolder(), kArchiveName),
                                    archivePathForUser("Admin"), archivePathForUser("Guest")};
    for (auto& path : archives)
        if (auto items = readArchive(path))
            for (auto& item : *items) addAllFaviconPathFrom(item, names);
    return names;
}

void Bookmarks::deleteUnusedFavicon() {
    const std::vector<std::string> names = storedFaviconNames();
    const std::set<std::string> used(names.begin(), names.end());

    auto& fm = ns::FileManager::defaultManager();
    const std::string folder = Bookmark::faviconFolder();
    for (auto& relative : fm.subpathsOfDirectoryAtPath(folder)) {
        if (used.count(relative)) continue;
        auto inside = used.lower_bound(relative + "/");
        if (inside != used.end() && inside->compare(0, relative.size() + 1, relative + "/") == 0) continue;
        const std::string path = ns::strings::appendingPathComponent(folder, relative);
        // A folder removed earlier in the walk took its children with it.
        if (fm.fileExistsAtPath(path) || fm.isSymbolicLinkAtPath(path)) fm.removeItemAtPath(path);
    }
}
