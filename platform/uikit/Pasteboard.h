#pragma once
// The pasteboard of the process: strings, URLs, images and typed data; each
// change bumps the change count. While a desktop window is open the general
// pasteboard is the desktop's clipboard (DesktopClipboard): its text and
// picture go out to other programs, and what another program copied is what it
// gives back.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace ui {

class Image;

inline constexpr const char* PasteboardChangedNotification = "UIPasteboardChangedNotification";
inline constexpr const char* PasteboardNameGeneral = "com.apple.UIKit.pboard.general";

class Pasteboard : public ns::Object {
public:
    explicit Pasteboard(std::string name = PasteboardNameGeneral) : name_(std::move(name)) {}

    static ns::Ref<Pasteboard> generalPasteboard();
    // A named pasteboard (made on first use when create is set).
    static ns::Ref<Pasteboard> pasteboardWithName(const std::string& name, bool create);

    const std::string& name() const { return name_; }
    long changeCount() const { return changeCount_; }

    std::optional<std::string> string() const;
    void setString(const std::string& s);
    std::vector<std::string> strings() const;
    void setStrings(const std::vector<std::string>& s);
    std::optional<std::string> URL() const;
    void setURL(const std::string& url);
    ns::Ref<Image> image() const;
    void setImage(const ns::Ref<Image>& image);
    // Data by type identifier ("public.utf8-plain-text", "public.png", ...).
    void setData(const ns::Bytes& data, const std::string& type);
    std::optional<ns::Bytes> dataForPasteboardType(const std::string& type) const;
    void setValue(const ns::Value& value, const std::string& type);
    ns::Value valueForPasteboardType(const std::string& type) const;
    std::vector<std::string> pasteboardTypes() const;
    bool containsPasteboardTypes(const std::vector<std::string>& types) const;
    void clear();

    // Another program took the desktop's clipboard: what was copied here is gone.
    void desktopClipboardChanged();

private:
    void changed();
    std::string name_;
    long changeCount_ = 0;
    bool publishing_ = false;
    std::vector<std::string> strings_;
    std::optional<std::string> url_;
    ns::Ref<Image> image_;
    std::map<std::string, ns::Value> typed_;
};

} // namespace ui
