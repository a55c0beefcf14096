#pragma once
// One bookmark: a name, the page address as typed or loaded, and the name of its
// icon file in the icon folder. Archived as "Bookmark" with the keys "name",
// "url" and "filename" (older archives: "faviconLocalPath", a full path).
// Main thread only.
#include <functional>
#include <string>

#include "foundation/Coding.h"
#include "foundation/Object.h"

namespace ns {
class URL;
}
namespace ui {
class Image;
}

class Bookmark : public ns::Object, public ns::Coding {
public:
    Bookmark(std::string name = {}, std::string url = {});
    static ns::Ref<Bookmark> bookmarkWithName(std::string name, std::string url);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    // Empty when the bookmark has no icon.
    const std::string& faviconFileName() const { return faviconFileName_; }
    void setFaviconFileName(std::string name) { faviconFileName_ = std::move(name); }

    // The icon from its file: as stored when the name ends in "-precomposed",
    // otherwise masked to the bookmark-icon shape. Nil without a file.
    ns::Ref<ui::Image> favicon() const;
    // Stored to be shown unmasked.
    bool setFavicon(const ns::Ref<ui::Image>& image) { return setFavicon(image, true); }
    // With an image: writes a new PNG file and takes its name (the old file stays
    // until the clean-up at the next start). With nil: deletes the current file
    // and answers whether it was deleted; the name is kept.
    bool setFavicon(const ns::Ref<ui::Image>& image, bool precomposed);

    // Fetches the page icon of the bookmark's address through the installed
    // fetcher and stores it; completion runs on the main thread.
    void updateFaviconWithCompletion(std::function<void(bool)> completion);

    // The page-icon finder, installed by the browser at start-up. It calls back
    // with an image (or nil) and whether it is to be shown unmasked, on any thread.
    using FaviconCompletion = std::function<void(ns::Ref<ui::Image>, bool precomposed)>;
    using FaviconFetcher = std::function<void(const ns::Ref<ns::URL>&, FaviconCompletion)>;
    static void setFaviconFetcher(FaviconFetcher fetcher);

    // Library/"Private Documents/Browser/Favicon".
    static std::string faviconFolder();
    // "Favicon-" and the local date and time ("dd-MM-yyyy-hh-mm-ss").
    static std::string randomFileName();
    // The icon shape of the device (iPhone or iPad resource).
    static ns::Ref<ui::Image> maskImage();
    // image stretched to the mask's size and cut by its alpha, at the screen's scale.
    static ns::Ref<ui::Image> patternImage(const ns::Ref<ui::Image>& image);
    // The address text with its host in punycode.
    static std::string IDNAEncodedURLString(const std::string& url);

    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder) override;

    // "<inherited> name:<name> url:<url>" (diagnostics).
    std::string description() const override;

private:
    std::string name_;
    std::string url_;
    std::string faviconFileName_;
};
