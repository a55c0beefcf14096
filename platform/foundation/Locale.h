#pragma once
// A locale identifier and what it implies ("en_US", "de_DE", "fr"). The
// current locale is "en_US" unless set (tests set others); a reset of all
// singletons restores it.
#include <string>
#include <vector>

namespace ns {

class Locale {
public:
    // An identifier as "de_DE", "de-DE" or "en_US_POSIX"; stored canonicalized.
    explicit Locale(const std::string& identifier);
    static Locale localeWithLocaleIdentifier(const std::string& identifier) { return Locale(identifier); }

    static Locale currentLocale();
    // The locale without user preferences (formats stay fixed): "en_US_POSIX".
    static Locale systemLocale();
    static void setCurrentLocale(const std::string& identifier);
    // The languages the user prefers, most preferred first ("en").
    static std::vector<std::string> preferredLanguages();

    const std::string& localeIdentifier() const { return identifier_; }
    // "de" of "de_DE".
    std::string languageCode() const;
    // "DE" of "de_DE", "" when none.
    std::string countryCode() const;
    // The decimal separator of numbers ("." or ",").
    std::string decimalSeparator() const;
    // The name of a locale identifier in this locale's language ("German (Germany)").
    std::string displayNameForIdentifier(const std::string& identifier) const;

    bool operator==(const Locale& other) const { return identifier_ == other.identifier_; }

private:
    std::string identifier_;
};

} // namespace ns
