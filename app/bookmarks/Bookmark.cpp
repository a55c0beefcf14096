#include "bookmarks/Bookmark.h"

#include <algorithm>
#include <mutex>

#include "bookmarks/Bookmarks.h"
#include "core/BPUtils.h"
#include "foundation/DateFormatter.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/IDNA.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Locale.h"
#include "foundation/PathUtilities.h"
#include "foundation/TimeZone.h"
#include "foundation/URL.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"

namespace {

std::mutex& fetcherMutex() {
    static std::mutex m;
    return m;
}
Bookmark::FaviconFetcher& fetcherSlot() {
    static Bookmark::FaviconFetcher f;
    return f;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

Bookmark::Bookmark(std::string name, std::string url) : name_(std::move(name)), url_(std::move(url)) {}

ns::Ref<Bookmark> Bookmark::bookmarkWithName(std::string name, std::string url) {
    return ns::make<Bookmark>(std::move(name), std::move(url));
}

std::string Bookmark::faviconFolder() {
    return ns::strings::appendingPathComponent(BPUtils::libraryFolder(), "Private Documents/Browser/Favicon");
}

std::string Bookmark::randomFileName() {
    ns::DateFormatter formatter;
    formatter.setLocale(ns::Locale::currentLocale());
    formatter.setDateFormat("dd-MM-yyyy-hh-mm-ss");
    return "Favicon-" + formatter.stringFromDate(ns::Date::now());
}

ns::Ref<ui::Image> Bookmark::maskImage() {
    return ui::Image::imageNamed(BPUtils::isIPad() ? "browser/bookmarks/favicon-iPad" : "browser/bookmarks/favicon");
}

ns::Ref<ui::Image> Bookmark::patternImage(const ns::Ref<ui::Image>& image) {
    auto mask = maskImage();
    if (!image || !mask) return image;
    const ui::Size size = mask->size();
    if (size.width <= 0 || size.height <= 0) return image;
    auto ctx = ui::GraphicsContext::imageContext(size, false, ui::Screen::mainScreen()->scale());
    const ui::Rect rect(0, 0, size.width, size.height);
    ctx->clipToMask(rect, mask->uprightBitmap());
    image->drawIn(*ctx, rect);
    return ctx->makeUIImage();
}

ns::Ref<ui::Image> Bookmark::favicon() const {
    if (faviconFileName_.empty()) return nullptr;
    auto image =
        ui::Image::imageWithContentsOfFile(ns::strings::appendingPathComponent(faviconFolder(), faviconFileName_));
    if (!image) return nullptr;
    if (endsWith(ns::strings::deletingPathExtension(faviconFileName_), "-precomposed")) return image;
    return patternImage(image);
}

bool Bookmark::setFavicon(const ns::Ref<ui::Image>& image, bool precomposed) {
    auto& fm = ns::FileManager::defaultManager();
    const std::string folder = faviconFolder();
    if (!image) {
        if (faviconFileName_.empty()) return false;
        // Only a file of the icon folder itself, and only one no other stored bookmark shows.
        if (faviconFileName_.find('/') != std::string::npos || faviconFileName_ == "." || faviconFileName_ == "..")
            return false;
        const auto stored = Bookmarks::storedFaviconNames();
        if (std::count(stored.begin(), stored.end(), faviconFileName_) > 1) return false;
        return fm.removeItemAtPath(ns::strings::appendingPathComponent(folder, faviconFileName_));
    }
    ns::Bytes png = ui::PNGRepresentation(image);
    if (png.empty()) return false;
    // Names have a resolution of one second; a counter keeps a second icon of the
    // same second from replacing the first one's file.
    const std::string base = randomFileName();
    const std::string suffix = precomposed ? "-precomposed.png" : ".png";
    std::string name = base + suffix;
    for (int i = 1; fm.fileExistsAtPath(ns::strings::appendingPathComponent(folder, name)); ++i)
        name = base + "-" + std::to_string(i) + suffix;
    if (!fm.createDirectoryAtPath(folder, true)) return false;
    if (!fm.createFileAtPath(ns::strings::appendingPathComponent(folder, name), png)) return false;
    faviconFileName_ = name;
    return true;
}

std::string Bookmark::IDNAEncodedURLString(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    std::size_t hostStart = authority.rfind('@');
    hostStart = hostStart == std::string::npos ? 0 : hostStart + 1;
    std::size_t hostEnd = authority.find(':', hostStart);
    if (hostEnd == std::string::npos) hostEnd = authority.size();
    const std::string host = authority.substr(hostStart, hostEnd - hostStart);
    if (host.empty()) return url;
    auto ascii = ns::IDNA::toASCII(host);
    if (!ascii || *ascii == host) return url;
    return url.substr(0, start + hostStart) + *ascii + url.substr(start + hostEnd);
}

void Bookmark::setFaviconFetcher(FaviconFetcher fetcher) {
    std::lock_guard l(fetcherMutex());
    fetcherSlot() = std::move(fetcher);
}

void Bookmark::updateFaviconWithCompletion(std::function<void(bool)> completion) {
    FaviconFetcher fetcher;
    {
        std::lock_guard l(fetcherMutex());
        fetcher = fetcherSlot();
    }
    auto url = ns::URL::URLWithString(IDNAEncodedURLString(url_));
    if (!fetcher || !url) {
        if (completion) ns::dispatch::async(ns::dispatch::mainQueue(), [completion] { completion(false); });
        return;
    }
    auto self = this->self<Bookmark>();
    fetcher(url, [self, completion](ns::Ref<ui::Image> image, bool precomposed) {
        // The finder may answer on its worker thread; the bookmark is touched on the main thread only.
        ns::dispatch::async(ns::dispatch::mainQueue(), [self, completion, image, precomposed] {
            bool ok = image && self->setFavicon(image, precomposed);
            if (completion) completion(ok);
        });
    });
}

void Bookmark::encodeWithCoder(ns::KeyedArchiver& coder) const {
    coder.encodeObject(name_, "name");
    coder.encodeObject(url_, "url");
    coder.encodeObject(faviconFileName_.empty() ? ns::Value() : ns::Value(faviconFileName_), "filename");
}

void Bookmark::initWithCoder(ns::KeyedUnarchiver& coder) {
    name_ = coder.decodeString("name");
    url_ = coder.decodeString("url");
    if (coder.containsValueForKey("filename") && coder.decodeObject("filename").isString()) {
        faviconFileName_ = coder.decodeString("filename");
    } else if (coder.decodeObject("faviconLocalPath").isString()) {
        faviconFileName_ = ns::strings::lastPathComponent(coder.decodeString("faviconLocalPath"));
    } else {
        faviconFileName_.clear();
    }
}

std::string Bookmark::description() const {
    return ns::Object::description() + " name:" + name_ + " url:" + url_;
}
