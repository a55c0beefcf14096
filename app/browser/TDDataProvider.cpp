#include "browser/TDDataProvider.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "browser/TDPageHistoryNavigatorWebView.h"
#include "browser/TDURLContainer.h"
#include "browser/TDUTF16Text.h"
#include "core/BPUtils.h"
#include "foundation/Date.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Strings.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Screen.h"

namespace {
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
// A user name as one folder name: never a path.
std::string folderName(std::string name) {
    if (name.empty()) name = "Admin";
    for (auto& c : name)
        if (c == '/' || c == '\\') c = '_';
    if (name == "." || name == "..") name = "_";
    return name;
}
} // namespace

TDDataProvider::TDDataProvider() {
    if (BPUtils::isIPad()) {
        redrawSize_ = {{222, 295}, {303, 213}};
    } else {
        ui::Size screen = ui::Screen::mainScreen()->bounds().size;
        if (screen.width > 480 || screen.height > 480) redrawSize_ = {{200, 307}, {342, 167}};
        else redrawSize_ = {{200, 269}, {325, 167}};
    }
    auto stored = ns::KeyedUnarchiver::unarchiveObjectWithFile(ns::strings::appendingPathComponent(storeFolder(), "user_id.dat"));
    userID_ = stored.isString() && !stored.asString().empty() ? stored.asString() : "Admin";
}

std::string TDDataProvider::storeFolder() {
    return ns::strings::appendingPathComponent(BPUtils::libraryFolder(), "Private Documents/Browser/MultiPageSupport");
}

std::string TDDataProvider::getPathToProgramFolder() {
    // The save thread asks too.
    std::lock_guard l(lock_);
    if (!folder_.empty()) return folder_;
    std::string f = ns::strings::appendingPathComponent(storeFolder(), folderName(userID_));
    if (!ns::FileManager::defaultManager().createDirectoryAtPath(f, true)) return "";
    folder_ = f;
    return folder_;
}

void TDDataProvider::setUserID(const std::string& name) {
    std::lock_guard l(lock_);
    userID_ = name.empty() ? "Admin" : name;
    folder_.clear();
    ns::Error error;
    if (!ns::FileManager::defaultManager().createDirectoryAtPath(storeFolder(), true, &error))
        ns::log("TDDataProvider: cannot create {}: {}", storeFolder(), error.description());
    if (!ns::KeyedArchiver::archiveRootObject(ns::Value(userID_),
                                              ns::strings::appendingPathComponent(storeFolder(), "user_id.dat"), &error))
        ns::log("TDDataProvider: cannot save the user name: {}", error.description());
    loadListFiles();
}

bool TDDataProvider::loadListFiles() {
    std::lock_guard l(lock_);
    std::string f = getPathToProgramFolder();
    if (f.empty()) return false;
    ns::Error error;
    auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(f, &error);
    if (!error.domain().empty() && names.empty() && !ns::FileManager::defaultManager().fileExistsAtPath(f)) return false;
    std::vector<std::string> next;
    for (auto& n : names)
        if (!n.empty() && n[0] != '.' && !endsWith(n, "meta") && !endsWith(n, "list") && !endsWith(n, "album") &&
            !endsWith(n, kHungSuffix))
            next.push_back(n);
    std::sort(next.begin(), next.end());
    list_ = std::move(next);
    if (list_.empty()) return createNewPage();
    return true;
}

bool TDDataProvider::createNewPage() {
    std::string f = getPathToProgramFolder();
    if (f.empty()) return false;
    std::string n = fmt::format("{:.0f}", std::floor(ns::Date::now().timeIntervalSinceReferenceDate() * 1000));
    std::lock_guard l(lock_);
    // Two tabs made in the same millisecond still get names of their own.
    while (std::find(list_.begin(), list_.end(), n) != list_.end()) n = fmt::format("{}", std::stoll(n) + 1);
    for (auto suffix : {"", "meta", "album"})
        if (!ns::DataIO::writeFile(ns::strings::appendingPathComponent(f, n + suffix), ns::Bytes(), false)) return false;
    list_.push_back(n);
    return true;
}

std::size_t TDDataProvider::count() {
    std::lock_guard l(lock_);
    return list_.size();
}

std::string TDDataProvider::baseNameAtIndex(std::size_t index) {
    std::lock_guard l(lock_);
    return index < list_.size() ? list_[index] : "";
}

std::pair<std::string, std::string> TDDataProvider::metadataAtIndex(std::size_t index) {
    std::string n = baseNameAtIndex(index);
    std::pair<std::string, std::string> empty = {ns::localized("about:blank", "BPBrowser"),
                                                 ns::localized("Empty Page", "BPBrowser")};
    if (n.empty()) return empty;
    auto text = td::readUTF16File(ns::strings::appendingPathComponent(getPathToProgramFolder(), n + "meta"));
    if (!text) return empty;
    auto at = text->find(TDURLContainerFieldSeparator);
    if (at == std::string::npos) return empty;
    return {text->substr(0, at), text->substr(at + std::char_traits<char>::length(TDURLContainerFieldSeparator))};
}

bool TDDataProvider::writeMeta(const std::string& baseName, std::string url, std::string title) {
    if (baseName.empty()) return false;
    if (title.empty()) title = ns::localized("Empty Page", "BPBrowser");
    if (url.empty()) url = ns::localized("about:blank", "BPBrowser");
    std::string f = getPathToProgramFolder();
    if (f.empty()) return false;
    return td::writeUTF16File(ns::strings::appendingPathComponent(f, baseName + "meta"),
                              url + TDURLContainerFieldSeparator + title);
}

std::string TDDataProvider::listPathAtIndex(std::size_t index) {
    std::string n = baseNameAtIndex(index);
    if (n.empty()) return "";
    return ns::strings::appendingPathComponent(getPathToProgramFolder(), n + "list");
}

bool TDDataProvider::removeDataAtIndex(std::size_t index) {
    std::string name = baseNameAtIndex(index);
    if (name.empty()) return false;
    // A save of this tab under way ends before its files go.
    std::lock_guard n(nameLock(name));
    std::lock_guard l(lock_);
    auto at = std::find(list_.begin(), list_.end(), name);
    if (at == list_.end()) return false;
    std::string base = ns::strings::appendingPathComponent(getPathToProgramFolder(), name);
    for (auto suffix : {"", "album", "meta", "list", kHungSuffix}) {
        std::string p = base + suffix;
        ns::Error e;
        if (ns::FileManager::defaultManager().fileExistsAtPath(p) && !ns::FileManager::defaultManager().removeItemAtPath(p, &e))
            return false;
    }
    list_.erase(at);
    return true;
}

bool TDDataProvider::setNotAnswering(const std::string& baseName, bool notAnswering) {
    std::string f = getPathToProgramFolder();
    if (f.empty() || baseName.empty()) return false;
    std::string mark = ns::strings::appendingPathComponent(f, baseName + kHungSuffix);
    auto& files = ns::FileManager::defaultManager();
    if (!notAnswering) return !files.fileExistsAtPath(mark) || files.removeItemAtPath(mark);
    // Written at once: a program that is killed now still knows it at the next launch.
    return files.fileExistsAtPath(mark) || ns::DataIO::writeFile(mark, ns::Bytes(), true);
}

bool TDDataProvider::wasNotAnswering(std::size_t index) {
    std::string n = baseNameAtIndex(index), f = getPathToProgramFolder();
    if (n.empty() || f.empty()) return false;
    return ns::FileManager::defaultManager().fileExistsAtPath(ns::strings::appendingPathComponent(f, n + kHungSuffix));
}

std::mutex& TDDataProvider::nameLock(const std::string& baseName) {
    std::lock_guard g(nameLocksGuard_);
    for (auto& [name, m] : nameLocks_)
        if (name == baseName) return *m;
    nameLocks_.emplace_back(baseName, std::make_unique<std::mutex>());
    return *nameLocks_.back().second;
}

bool TDDataProvider::savePage(const TDSaveRecord& record, std::size_t index) {
    std::string name = baseNameAtIndex(index);
    if (name.empty()) return false;
    return savePageNamed(record, name);
}

bool TDDataProvider::savePageNamed(const TDSaveRecord& record, const std::string& baseName) {
    std::lock_guard n(nameLock(baseName));
    {
        // A tab closed before its save came round keeps no files.
        std::lock_guard l(lock_);
        if (std::find(list_.begin(), list_.end(), baseName) == list_.end()) return false;
    }
    TDSaveRecord r = record;
    if (auto previews = prepareToSaveImage(r.image)) {
        r.portraitImage = previews->first;
        r.albumImage = previews->second;
        r.image = nullptr;
    }
    return writeData(r, baseName);
}

bool TDDataProvider::writeDataOnIndexOfFile(const TDSaveRecord& record, std::size_t index) {
    std::string name = baseNameAtIndex(index);
    return !name.empty() && writeData(record, name);
}

bool TDDataProvider::writeData(const TDSaveRecord& record, const std::string& baseName) {
    if (baseName.empty()) return false;
    const bool both = record.portraitImage && record.albumImage;
    if (!both && !record.image) return false;
    if (both) {
        writeImage(record.portraitImage, baseName);
        writeImage(record.albumImage, baseName + "album");
    } else {
        writeImage(record.image, baseName);
    }
    return writeMeta(baseName, record.url, record.title);
}

bool TDDataProvider::writeImage(const ns::Ref<ui::Image>& image, const std::string& fileName) {
    std::string f = getPathToProgramFolder();
    if (f.empty() || !image) return false;
    std::string path = ns::strings::appendingPathComponent(f, fileName);
    ns::Bytes jpeg = ui::JPEGRepresentation(image, 1.0);
    return !jpeg.empty() && ns::DataIO::writeFile(path, jpeg, false);
}

ns::Ref<ui::Image> TDDataProvider::resizeImage(const ns::Ref<ui::Image>& image, ui::Size drawSize, ui::Size canvasSize) {
    if (!image) return nullptr;
    auto ctx = ui::GraphicsContext::imageContext(canvasSize, false, 1);
    if (!ctx) return nullptr;
    image->drawIn(*ctx, ui::Rect(0, 0, drawSize.width, drawSize.height));
    return ctx->makeUIImage();
}

std::optional<std::pair<ns::Ref<ui::Image>, ns::Ref<ui::Image>>>
TDDataProvider::prepareToSaveImage(const ns::Ref<ui::Image>& image) {
    if (!image) return std::nullopt;
    const ui::Size p = redrawSize_.portraitSize, a = redrawSize_.albumSize;
    const ui::Size s = image->size();
    ns::Ref<ui::Image> portrait, album;
    if (s.width < s.height) {
        portrait = resizeImage(image, p, p);
        // The lower part of a tall picture is cut off.
        album = resizeImage(image, ui::Size(a.width, a.width), a);
    } else {
        album = resizeImage(image, a, a);
        // The right part of a wide picture is cut off.
        portrait = resizeImage(image, ui::Size(p.height, p.height), p);
    }
    if (!portrait || !album) return std::nullopt;
    return std::make_pair(portrait, album);
}

ns::Ref<ui::Image> TDDataProvider::imageNamed(const std::string& name, const char* suffix) {
    if (name.empty()) return nullptr;
    std::string f = getPathToProgramFolder();
    if (f.empty()) return nullptr;
    auto data = ns::DataIO::readFile(ns::strings::appendingPathComponent(f, name + suffix));
    if (!data || data->empty()) return nullptr;
    return ui::Image::imageWithData(*data);
}

ns::Ref<ui::Image> TDDataProvider::imageAtIndex(std::size_t index) { return imageNamed(baseNameAtIndex(index), ""); }

ns::Ref<ui::Image> TDDataProvider::albumImageAtIndex(std::size_t index) {
    return imageNamed(baseNameAtIndex(index), "album");
}

bool TDDataProvider::clearHistory() {
    std::lock_guard l(lock_);
    std::string f = getPathToProgramFolder();
    if (f.empty()) return false;
    if (ns::FileManager::defaultManager().fileExistsAtPath(f) && !ns::FileManager::defaultManager().removeItemAtPath(f))
        return false;
    folder_.clear();
    list_.clear();
    return loadListFiles();
}

bool TDDataProvider::clearHistoryForUserID(const std::optional<std::string>& userID) {
    auto store = ns::make<TDDataProvider>();
    store->setUserID(userID.value_or("Admin"));
    bool ok = store->clearHistory();
    if (ok) ns::NotificationCenter::defaultCenter().post(td_clear_page_history_class_metods);
    return ok;
}

// --- coded form ---

namespace {
const ns::Coding::Registration<TDDataProvider> registration("TDDataProvider");

// One plain path component: a tab's base name or a user's name.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}
} // namespace

void TDDataProvider::encodeWithCoder(ns::KeyedArchiver& coder) const {
    ns::Value list = ns::Value::array();
    for (const auto& name : list_) list.push(ns::Value(name));
    coder.encodeObject(list, "1_PATH_LIST_data_provider3");
    coder.encodeObject(folder_.empty() ? ns::Value() : ns::Value(folder_), "2_FOLDER_data_provider2");
    coder.encodeObject(ns::Value(userID_), "3_USER_ID_data_provider3");
}

void TDDataProvider::initWithCoder(ns::KeyedUnarchiver& coder) {
    ns::Value list = coder.decodeObject("1_PATH_LIST_data_provider3");
    ns::Value user = coder.decodeObject("3_USER_ID_data_provider3");
    if (!list.isArray() || !user.isString() || !isPlainName(user.asString())) {
        coder.failWithError(ns::Error(ns::CocoaErrorDomain, ns::CoderReadCorruptError, "TDDataProvider: damaged fields"));
        return;
    }
    std::vector<std::string> names;
    for (const auto& entry : list.asArray()) {
        // Names become file names in the user's folder: nothing may lead out of it.
        if (!entry.isString() || !isPlainName(entry.asString())) {
            coder.failWithError(ns::Error(ns::CocoaErrorDomain, ns::CoderReadCorruptError, "TDDataProvider: bad tab name"));
            return;
        }
        names.push_back(entry.asString());
    }
    std::lock_guard lock(lock_);
    userID_ = user.asString();
    list_ = std::move(names);
    // The folder follows from the user; an archived one elsewhere is ignored.
    folder_.clear();
    ns::Value folder = coder.decodeObject("2_FOLDER_data_provider2");
    if (folder.isString() && folder.asString() == getPathToProgramFolder()) folder_ = folder.asString();
}
