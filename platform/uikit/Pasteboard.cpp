#include "uikit/Pasteboard.h"

#include <algorithm>

#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "uikit/DesktopClipboard.h"
#include "uikit/Image.h"

namespace ui {

namespace {
struct Named {
    std::map<std::string, ns::Ref<Pasteboard>> boards;
};
constexpr const char* kText = "public.utf8-plain-text";
constexpr const char* kURL = "public.url";
constexpr const char* kImage = "public.png";
} // namespace

ns::Ref<Pasteboard> Pasteboard::generalPasteboard() { return ns::Singleton<Pasteboard>::get(); }

ns::Ref<Pasteboard> Pasteboard::pasteboardWithName(const std::string& name, bool create) {
    if (name == PasteboardNameGeneral) return generalPasteboard();
    auto& m = ns::Singleton<Named>::get()->boards;
    auto it = m.find(name);
    if (it != m.end()) return it->second;
    if (!create) return nullptr;
    return m[name] = ns::make<Pasteboard>(name);
}

namespace {
// The desktop's clipboard when this is the general pasteboard and one is attached.
ns::Ref<DesktopClipboard> desktopOf(const Pasteboard& p) {
    if (p.name() != PasteboardNameGeneral) return nullptr;
    return DesktopClipboard::attached();
}
// The desktop's clipboard when another program holds it.
ns::Ref<DesktopClipboard> elsewhere(const Pasteboard& p) {
    auto c = desktopOf(p);
    return c && c->ownedElsewhere() ? c : nullptr;
}
} // namespace

void Pasteboard::desktopClipboardChanged() {
    clear();
    changed();
}

void Pasteboard::changed() {
    ++changeCount_;
    if (auto desktop = desktopOf(*this); desktop && !publishing_) {
        // What other programs can take: the text (or the address), the picture.
        std::optional<std::string> text;
        if (!strings_.empty()) text = strings_.front();
        else if (url_) text = *url_;
        else if (auto it = typed_.find(kText); it != typed_.end() && it->second.isData())
            text = std::string(it->second.asData().begin(), it->second.asData().end());
        ns::Ref<Image> image = image_;
        if (!image)
            if (auto it = typed_.find(kImage); it != typed_.end() && it->second.isData())
                image = Image::imageWithData(it->second.asData());
        publishing_ = true;
        desktop->own(text, image);
        publishing_ = false;
    }
    ns::NotificationCenter::defaultCenter().post(PasteboardChangedNotification,
                                                 ns::Value(std::static_pointer_cast<Pasteboard>(shared_from_this())));
}

void Pasteboard::clear() {
    strings_.clear();
    url_.reset();
    image_ = nullptr;
    typed_.clear();
}

std::optional<std::string> Pasteboard::string() const {
    if (auto other = elsewhere(*this)) return other->text();
    if (strings_.empty()) return std::nullopt;
    return strings_.front();
}

void Pasteboard::setString(const std::string& s) {
    clear();
    strings_ = {s};
    changed();
}

std::vector<std::string> Pasteboard::strings() const {
    if (auto other = elsewhere(*this)) {
        auto text = other->text();
        return text ? std::vector<std::string>{*text} : std::vector<std::string>{};
    }
    return strings_;
}

ns::Ref<Image> Pasteboard::image() const {
    if (auto other = elsewhere(*this)) {
        auto png = other->png();
        return png ? Image::imageWithData(*png) : nullptr;
    }
    return image_;
}

void Pasteboard::setStrings(const std::vector<std::string>& s) {
    clear();
    strings_ = s;
    changed();
}

std::optional<std::string> Pasteboard::URL() const { return url_; }

void Pasteboard::setURL(const std::string& url) {
    clear();
    url_ = url;
    changed();
}

void Pasteboard::setImage(const ns::Ref<Image>& image) {
    clear();
    image_ = image;
    changed();
}

void Pasteboard::setData(const ns::Bytes& data, const std::string& type) {
    clear();
    typed_[type] = ns::Value(data);
    changed();
}

std::optional<ns::Bytes> Pasteboard::dataForPasteboardType(const std::string& type) const {
    if (auto other = elsewhere(*this)) {
        if (type == kImage) return other->png();
        if (type == kText) {
            auto text = other->text();
            return text ? std::optional<ns::Bytes>(ns::Bytes(text->begin(), text->end())) : std::nullopt;
        }
        return std::nullopt;
    }
    auto it = typed_.find(type);
    if (it != typed_.end() && it->second.isData()) return it->second.asData();
    if (type == kText && !strings_.empty()) return ns::Bytes(strings_.front().begin(), strings_.front().end());
    return std::nullopt;
}

void Pasteboard::setValue(const ns::Value& value, const std::string& type) {
    clear();
    if (type == kText && value.isString()) strings_ = {value.asString()};
    else if (type == kURL && value.isString()) url_ = value.asString();
    else typed_[type] = value;
    changed();
}

ns::Value Pasteboard::valueForPasteboardType(const std::string& type) const {
    if (auto other = elsewhere(*this)) {
        if (type == kText)
            if (auto text = other->text()) return ns::Value(*text);
        if (type == kImage)
            if (auto png = other->png()) return ns::Value(*png);
        return ns::Value();
    }
    if (type == kText && !strings_.empty()) return ns::Value(strings_.front());
    if (type == kURL && url_) return ns::Value(*url_);
    auto it = typed_.find(type);
    return it == typed_.end() ? ns::Value() : it->second;
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
    if (auto other = elsewhere(*this)) return other->types();
    std::vector<std::string> t;
    if (!strings_.empty()) t.push_back(kText);
    if (url_) t.push_back(kURL);
    if (image_) t.push_back(kImage);
    for (auto& [k, v] : typed_) t.push_back(k);
    return t;
}

bool Pasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
    auto have = pasteboardTypes();
    return std::any_of(types.begin(), types.end(),
                       [&](const std::string& t) { return std::find(have.begin(), have.end(), t) != have.end(); });
}

} // namespace ui
