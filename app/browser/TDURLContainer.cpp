/*
 * Moves a current index around a ring of addresses while two counters tell how far back and
 * forward may step from it. Adding, stepping and clearing change the index and counters together
 * and then tell the delegate, which so finds the list already updated. Both loaders, from a keyed
 * archive and from text, check the stored counters against the list and fall back to a single
 * blank entry when they do not fit. An empty history is therefore one about:blank entry, not an
 * empty vector.
 */
#include "browser/TDURLContainer.h"

#include <fmt/format.h>

#include "browser/TDUTF16Text.h"
#include "foundation/Coding.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Log.h"
#include "foundation/Strings.h"

namespace {
const ns::Coding::Registration<TDURLContainer> registration("TDURLContainer");

ns::Ref<ns::URL> blank() { return ns::URL::URLWithString("about:blank"); }
bool same(const ns::Ref<ns::URL>& a, const ns::Ref<ns::URL>& b) {
    return a && b && a->absoluteString() == b->absoluteString();
}
} // namespace

TDURLContainer::TDURLContainer() : listPath_{blank()} {}

TDURLContainer::TDURLContainer(const ns::Ref<ns::URL>& firstURL) : listPath_{firstURL ? firstURL : blank()} {}

// The keys must stay as they are: initWithCoder asks for the same strings and fails without the
// list key.
void TDURLContainer::encodeWithCoder(ns::KeyedArchiver& coder) const {
    ns::Value::Array list;
    for (auto& u : listPath_) list.push_back(ns::Value(std::static_pointer_cast<ns::Object>(u)));
    coder.encodeObject(ns::Value(list), "333_PHNav_List_Path");
    coder.encodeInt(capacity_, "334_PHNav__Capacity");
    coder.encodeInt(i_, "334_PHNav__i");
    coder.encodeInt(back_, "334_PHNav__back");
    coder.encodeInt(forward_, "334_PHNav__forward");
}

void TDURLContainer::initWithCoder(ns::KeyedUnarchiver& coder) {
    if (!coder.containsValueForKey("333_PHNav_List_Path")) {
        coder.failWithError(ns::Error("TDURLContainer", 1, "no list"));
        return;
    }
    // Entries that are not addresses are dropped, which can leave the saved index beyond the end;
    // such a list is then replaced by the blank one below.
    std::vector<ns::Ref<ns::URL>> list;
    ns::Value stored = coder.decodeObject("333_PHNav_List_Path");
    for (auto& v : stored.asArray())
        if (auto u = std::dynamic_pointer_cast<ns::URL>(v.asObject())) list.push_back(u);
    auto cap = coder.decodeInt("334_PHNav__Capacity");
    auto i = coder.decodeInt("334_PHNav__i"), b = coder.decodeInt("334_PHNav__back"), f = coder.decodeInt("334_PHNav__forward");
    // Counters that point outside the list are taken as an empty list.
    if (list.empty() || cap <= 0 || cap > 1000 || i < 0 || std::size_t(i) >= list.size() || b < 0 || b >= cap || f < 0 ||
        f >= cap || list.size() > std::size_t(cap)) {
        listPath_ = {blank()};
        capacity_ = kCapacity;
        i_ = back_ = forward_ = 0;
        return;
    }
    listPath_ = std::move(list);
    capacity_ = std::uint32_t(cap);
    i_ = std::uint32_t(i), back_ = std::uint32_t(b), forward_ = std::uint32_t(f);
}

ns::Ref<ns::URL> TDURLContainer::currentURL() const { return i_ < listPath_.size() ? listPath_[i_] : blank(); }

// Refuses null, a repeat of the current entry, and blank once there are back steps.
bool TDURLContainer::isValidURL(const ns::Ref<ns::URL>& url) const {
    if (!url) return false;
    if (url->absoluteString() == "about:blank" && back_ > 0) return false;
    return !same(url, currentURL());
}

void TDURLContainer::tell() {
    if (delegate_) delegate_->stateUpdateURLConteiner(*this);
}

void TDURLContainer::addURL(const ns::Ref<ns::URL>& url) {
    if (!isValidURL(url)) return;
    // A blank current entry is overwritten in place, so the first real address adds no back step.
    if (currentURL()->absoluteString() != "about:blank") {
        // At the end of the ring the index returns to 0: with 30 slots, 29 is followed by 0 and
        // the oldest address is overwritten. Back steps stop at 29 because the current entry takes
        // one slot.
        i_ = (i_ + 1) % capacity_;
        if (back_ < capacity_ - 1) ++back_;
    }
    forward_ = 0;
    // After steps back the index lies inside the list and the old entry is replaced; at the end it
    // equals the size and one is appended.
    if (i_ < listPath_.size()) listPath_[i_] = url;
    else listPath_.push_back(url);
    tell();
}

ns::Ref<ns::URL> TDURLContainer::goBack() {
    if (back_ == 0) return nullptr;
    i_ = i_ == 0 ? capacity_ - 1 : i_ - 1;
    --back_;
    ++forward_;
    tell();
    return currentURL();
}

ns::Ref<ns::URL> TDURLContainer::goForward() {
    if (forward_ == 0) return nullptr;
    i_ = i_ + 1 == capacity_ ? 0 : i_ + 1;
    ++back_;
    --forward_;
    tell();
    return currentURL();
}

void TDURLContainer::clear() {
    listPath_ = {blank()};
    i_ = back_ = forward_ = 0;
    tell();
}

// Expects back steps, index and forward steps, then the addresses. The fields 2, 2, 0, A, B, C
// give three entries with C current.
bool TDURLContainer::deserialize(const std::string& path) {
    if (path.empty()) return false;
    clear();
    if (!ns::FileManager::defaultManager().fileExistsAtPath(path)) return true;
    auto text = td::readUTF16File(path);
    if (!text) {
        ns::log("TDURLContainer: the page history {} cannot be read; it starts empty", path);
        return false;
    }
    auto fields = ns::strings::componentsSeparatedByString(*text, TDURLContainerFieldSeparator);
    if (fields.empty()) return false;
    // addURL moves the counters while it fills the list, so the saved ones must be set after this
    // loop.
    if (fields.size() >= 4)
        for (std::size_t k = 3; k < fields.size(); ++k)
            if (fields[k] != "&?null&?")
                if (auto u = ns::URL::URLWithString(fields[k])) addURL(u);
    if (fields.size() < 3) {
        i_ = back_ = forward_ = 0;
        return true;
    }
    auto num = [](const std::string& s) { return std::uint32_t(std::max(0L, std::atol(s.c_str()))); };
    back_ = num(fields[0]), i_ = num(fields[1]), forward_ = num(fields[2]);
    // Counters outside the list read make an empty list.
    if (i_ >= listPath_.size() || back_ >= capacity_ || forward_ >= capacity_) {
        listPath_ = {blank()};
        i_ = back_ = forward_ = 0;
    }
    return true;
}

std::string TDURLContainer::description() const {
    std::string list = "(";
    for (std::size_t k = 0; k < listPath_.size(); ++k) list += (k ? ", " : "") + listPath_[k]->absoluteString();
    list += ")";
    return fmt::format("List path NSArray {} \n current index {} \n index back step {} \n index forward step {}", list, i_,
                       back_, forward_);
}
