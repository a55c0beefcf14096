#include "foundation/Locale.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <mutex>

#include "foundation/Singletons.h"

namespace ns {

namespace {

constexpr const char* kDefaultLocale = "en_US";

struct CurrentLocale {
    std::mutex mutex;
    std::string identifier = kDefaultLocale;
    bool resetRegistered = false;
};

CurrentLocale& current() {
    static CurrentLocale c;
    return c;
}

std::string canonical(const std::string& identifier) {
    std::string id = identifier;
    for (char& c : id)
        if (c == '-') c = '_';
    icu::Locale l(id.c_str());
    if (l.isBogus() || !l.getName() || !*l.getName()) return id;
    return l.getName();
}

} // namespace

Locale::Locale(const std::string& identifier) : identifier_(canonical(identifier)) {}

Locale Locale::currentLocale() {
    CurrentLocale& c = current();
    std::lock_guard l(c.mutex);
    return Locale(c.identifier);
}

Locale Locale::systemLocale() { return Locale("en_US_POSIX"); }

void Locale::setCurrentLocale(const std::string& identifier) {
    CurrentLocale& c = current();
    bool registerReset = false;
    {
        std::lock_guard l(c.mutex);
        c.identifier = canonical(identifier);
        registerReset = !c.resetRegistered;
        c.resetRegistered = true;
    }
    if (registerReset) {
        Singletons::registerReset([] {
            CurrentLocale& cur = current();
            std::lock_guard g(cur.mutex);
            cur.identifier = kDefaultLocale;
        });
    }
}

std::vector<std::string> Locale::preferredLanguages() { return {currentLocale().languageCode()}; }

std::string Locale::languageCode() const {
    icu::Locale l(identifier_.c_str());
    return l.getLanguage();
}

std::string Locale::countryCode() const {
    icu::Locale l(identifier_.c_str());
    return l.getCountry();
}

std::string Locale::decimalSeparator() const {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icu::Locale(identifier_.c_str()), status);
    if (U_FAILURE(status)) return ".";
    std::string out;
    symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(out);
    return out;
}

std::string Locale::displayNameForIdentifier(const std::string& identifier) const {
    icu::Locale target(canonical(identifier).c_str());
    icu::UnicodeString name;
    target.getDisplayName(icu::Locale(identifier_.c_str()), name);
    std::string out;
    name.toUTF8String(out);
    return out;
}

} // namespace ns
