#pragma once
// A set of Unicode code points (the platform's NSCharacterSet and its mutable
// form). Cheap to copy: the sets share their data until one is changed.
#include <memory>
#include <string>
#include <string_view>

namespace ns {

class CharacterSet {
public:
    // The empty set.
    CharacterSet();

    // General category Zs and U+0009.
    static CharacterSet whitespaceCharacterSet();
    // Category Z*, U+0009..U+000D and U+0085.
    static CharacterSet whitespaceAndNewlineCharacterSet();
    // U+000A..U+000D, U+0085, U+2028, U+2029.
    static CharacterSet newlineCharacterSet();
    // Category Nd.
    static CharacterSet decimalDigitCharacterSet();
    // Categories L* and M*.
    static CharacterSet letterCharacterSet();
    static CharacterSet lowercaseLetterCharacterSet();
    static CharacterSet uppercaseLetterCharacterSet();
    // Categories L*, M* and N*.
    static CharacterSet alphanumericCharacterSet();
    static CharacterSet punctuationCharacterSet();
    static CharacterSet symbolCharacterSet();
    // Categories Cc and Cf.
    static CharacterSet controlCharacterSet();
    // Categories M*.
    static CharacterSet nonBaseCharacterSet();
    // Unassigned code points (non-characters included) and surrogates.
    static CharacterSet illegalCharacterSet();

    // The characters a URL component may hold unescaped.
    static CharacterSet URLQueryAllowedCharacterSet();
    static CharacterSet URLFragmentAllowedCharacterSet();
    static CharacterSet URLPathAllowedCharacterSet();
    static CharacterSet URLHostAllowedCharacterSet();
    static CharacterSet URLUserAllowedCharacterSet();
    static CharacterSet URLPasswordAllowedCharacterSet();

    // Every code point of a UTF-8 string.
    static CharacterSet characterSetWithCharactersInString(std::string_view chars);
    // The code points first .. first + length - 1.
    static CharacterSet characterSetWithRange(char32_t first, std::size_t length);

    bool characterIsMember(char32_t c) const;
    bool longCharacterIsMember(char32_t c) const { return characterIsMember(c); }
    bool isEmpty() const;

    CharacterSet invertedSet() const;

    // The mutable set's operations.
    void addCharactersInString(std::string_view chars);
    void removeCharactersInString(std::string_view chars);
    void addCharactersInRange(char32_t first, std::size_t length);
    void formUnionWithCharacterSet(const CharacterSet& other);
    void formIntersectionWithCharacterSet(const CharacterSet& other);
    void invert();

    bool operator==(const CharacterSet& other) const;

    struct Impl;
    const Impl& impl() const { return *impl_; }

private:
    explicit CharacterSet(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    Impl& mutableImpl();
    std::shared_ptr<const Impl> impl_;
};

} // namespace ns
