#include "foundation/CharacterSet.h"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

namespace ns {

struct CharacterSet::Impl {
    icu::UnicodeSet set;
};

namespace {

CharacterSet::Impl* fromPattern(const char* pattern) {
    auto* impl = new CharacterSet::Impl;
    UErrorCode status = U_ZERO_ERROR;
    impl->set.applyPattern(icu::UnicodeString(pattern, -1, US_INV), status);
    if (U_FAILURE(status)) impl->set.clear();
    return impl;
}

CharacterSet::Impl* fromASCII(const char* chars) {
    auto* impl = new CharacterSet::Impl;
    for (const char* p = chars; *p; ++p) impl->set.add(static_cast<UChar32>(static_cast<unsigned char>(*p)));
    return impl;
}

// Characters the URL components allow unescaped.
constexpr const char* kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string withAlnum(const char* extra) { return std::string(kAlnum) + extra; }

} // namespace

// The standard sets are made once; copies share them until changed.
#define NS_SHARED_SET(expr) \
    static const std::shared_ptr<const Impl> shared(expr); \
    return CharacterSet(shared)

CharacterSet::CharacterSet() {
    static const std::shared_ptr<const Impl> empty(new Impl);
    impl_ = empty;
}

CharacterSet CharacterSet::whitespaceCharacterSet() { NS_SHARED_SET(fromPattern("[\\p{Zs}\\u0009]")); }
CharacterSet CharacterSet::whitespaceAndNewlineCharacterSet() {
    NS_SHARED_SET(fromPattern("[\\p{Z}\\u0009-\\u000D\\u0085]"));
}
CharacterSet CharacterSet::newlineCharacterSet() { NS_SHARED_SET(fromPattern("[\\u000A-\\u000D\\u0085\\u2028\\u2029]")); }
CharacterSet CharacterSet::decimalDigitCharacterSet() { NS_SHARED_SET(fromPattern("[\\p{Nd}]")); }
CharacterSet CharacterSet::letterCharacterSet() { NS_SHARED_SET(fromPattern("[\\p{L}\\p{M}]")); }
CharacterSet CharacterSet::lowercaseLetterCharacterSet() { NS_SHARED_SET(fromPattern("[\\p{Ll}]")); }
CharacterSet CharacterSet::uppercaseLetterCharacterSet() { NS_SHARED_SET(fromPattern("[\\p{Lu}\\p{Lt}]")); }
CharacterSet CharacterSet::alphanumericCharacterSet() { NS_SHARED_SET(fromPattern("[\\p{L}\\p{M}\\p{N}]")); }
CharacterSet CharacterSet::punctuationCharacterSet() { NS_SHARED_SET(fromPattern("[\\p{P}]")); }
CharacterSet CharacterSet::symbolCharacterSet() { NS_SHARED_SET(fromPattern("[\\p{S}]")); }
CharacterSet CharacterSet::controlCharacterSet() { NS_SHARED_SET(fromPattern("[\\p{Cc}\\p{Cf}]")); }
CharacterSet CharacterSet::nonBaseCharacterSet() { NS_SHARED_SET(fromPattern("[\\p{M}]")); }
CharacterSet CharacterSet::illegalCharacterSet() { NS_SHARED_SET(fromPattern("[\\p{Cn}\\p{Cs}]")); }

CharacterSet CharacterSet::URLQueryAllowedCharacterSet() { NS_SHARED_SET(fromASCII(withAlnum("!$&'()*+,-./:;=?@_~").c_str())); }
CharacterSet CharacterSet::URLFragmentAllowedCharacterSet() {
    NS_SHARED_SET(fromASCII(withAlnum("!$&'()*+,-./:;=?@_~").c_str()));
}
CharacterSet CharacterSet::URLPathAllowedCharacterSet() { NS_SHARED_SET(fromASCII(withAlnum("!$&'()*+,-./:=@_~").c_str())); }
CharacterSet CharacterSet::URLHostAllowedCharacterSet() { NS_SHARED_SET(fromASCII(withAlnum("!$&'()*+,-.:;=[]_~").c_str())); }
CharacterSet CharacterSet::URLUserAllowedCharacterSet() { NS_SHARED_SET(fromASCII(withAlnum("!$&'()*+,-.;=_~").c_str())); }
CharacterSet CharacterSet::URLPasswordAllowedCharacterSet() {
    NS_SHARED_SET(fromASCII(withAlnum("!$&'()*+,-.;=_~").c_str()));
}

#undef NS_SHARED_SET

CharacterSet CharacterSet::characterSetWithCharactersInString(std::string_view chars) {
    CharacterSet s;
    s.addCharactersInString(chars);
    return s;
}

CharacterSet CharacterSet::characterSetWithRange(char32_t first, std::size_t length) {
    CharacterSet s;
    s.addCharactersInRange(first, length);
    return s;
}

bool CharacterSet::characterIsMember(char32_t c) const { return impl_->set.contains(static_cast<UChar32>(c)); }

bool CharacterSet::isEmpty() const { return impl_->set.isEmpty(); }

CharacterSet CharacterSet::invertedSet() const {
    CharacterSet s = *this;
    s.invert();
    return s;
}

CharacterSet::Impl& CharacterSet::mutableImpl() {
    if (impl_.use_count() != 1) {
        auto copy = std::make_shared<Impl>();
        copy->set = impl_->set;
        impl_ = copy;
    }
    return const_cast<Impl&>(*impl_);
}

void CharacterSet::addCharactersInString(std::string_view chars) {
    Impl& m = mutableImpl();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(chars.data(), static_cast<int32_t>(chars.size())));
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) m.set.add(u.char32At(i));
}

void CharacterSet::removeCharactersInString(std::string_view chars) {
    Impl& m = mutableImpl();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(chars.data(), static_cast<int32_t>(chars.size())));
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) m.set.remove(u.char32At(i));
}

void CharacterSet::addCharactersInRange(char32_t first, std::size_t length) {
    if (length == 0 || first > 0x10FFFF) return;
    std::size_t last = static_cast<std::size_t>(first) + length - 1;
    if (last > 0x10FFFF) last = 0x10FFFF;
    mutableImpl().set.add(static_cast<UChar32>(first), static_cast<UChar32>(last));
}

void CharacterSet::formUnionWithCharacterSet(const CharacterSet& other) {
    if (other.impl_ == impl_) return;
    mutableImpl().set.addAll(other.impl_->set);
}

void CharacterSet::formIntersectionWithCharacterSet(const CharacterSet& other) {
    if (other.impl_ == impl_) return;
    mutableImpl().set.retainAll(other.impl_->set);
}

void CharacterSet::invert() { mutableImpl().set.complement(); }

bool CharacterSet::operator==(const CharacterSet& other) const {
    return impl_ == other.impl_ || impl_->set == other.impl_->set;
}

} // namespace ns
