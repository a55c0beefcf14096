#include "downloads/logic/BPGeoChecker.h"

#include "core/BPRegexSearch.h"
#include "downloads/logic/ZQDownloadSites.h"
#include "foundation/JSON.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Strings.h"
#include "foundation/TimeZone.h"
#include "foundation/URLConnection.h"
#include "foundation/UserDefaults.h"
#include "system/Telephony.h"

namespace {

bool lookupInFlight = false;

std::string firstWordUpper(const std::string& text) {
    auto m = BPRegexSearch::searchFirst(R"(([\w]+))", text);
    return m.size() == 2 ? ns::strings::uppercase(m[1]) : std::string();
}

class GeoLookup : public ns::Object, public ns::URLConnectionDelegate {
public:
    ns::Bytes body;
    ns::Ref<GeoLookup> keep;
    void didReceiveData(const ns::Ref<ns::URLConnection>&, const ns::Bytes& data) override {
        body.insert(body.end(), data.begin(), data.end());
    }
    void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>&) override {
        lookupInFlight = false;
        ns::Value parsed = ns::JSON::parse(body);
        if (parsed.isDict()) {
            ns::Value stored;
            auto put = [&](const char* to, const char* from) {
                const ns::Value& v = parsed[from];
                if (!v.isNull()) stored[to] = v;
            };
            put("RC", "region");
            put("CC", "countryCode");
            put("RN", "regionName");
            auto defaults = ns::UserDefaults::standardUserDefaults();
            defaults->setObject(stored, G_L_K_I_P);
            defaults->synchronize();
        }
        release();
    }
    void didFailWithError(const ns::Ref<ns::URLConnection>&, const ns::Error& error) override {
        lookupInFlight = false;
        ns::log("Geolocation lookup failed: {}", error.localizedDescription());
        release();
    }
    void release() { keep.reset(); }
};

} // namespace

std::optional<std::string> BPGeoChecker::currentSIMCardCountry() {
    auto carrier = ns::make<sys::TelephonyNetworkInfo>()->subscriberCellularProvider();
    if (!carrier || carrier->isoCountryCode().empty()) return std::nullopt;
    return ns::strings::uppercase(carrier->isoCountryCode());
}

std::optional<std::string> BPGeoChecker::currentLocaleCountry() {
    std::string c = ns::Locale::currentLocale().countryCode();
    if (c.empty()) return std::nullopt;
    return ns::strings::uppercase(c);
}

std::optional<std::string> BPGeoChecker::currentCountry() {
    if (auto sim = currentSIMCardCountry()) return sim;
    return currentLocaleCountry();
}

bool BPGeoChecker::simIsPresent() { return currentSIMCardCountry().has_value(); }

std::optional<std::string> BPGeoChecker::currentTimeZoneCountry() {
    auto m = BPRegexSearch::searchFirst(R"((\w+)/)", ns::TimeZone::systemTimeZone().name());
    if (m.size() != 2) return std::nullopt;
    return ns::strings::uppercase(m[1]);
}

bool BPGeoChecker::currentCountryMatchesFor(const ns::Value& rules) {
    if (!rules.isArray()) return false;
    auto country = currentCountry();
    if (!country) return false;
    for (const auto& r : rules.asArray())
        if (firstWordUpper(r.asString()) == *country) return true;
    return false;
}

void BPGeoChecker::updateGL() {
    if (lookupInFlight) return;
    auto url = ns::URL::URLWithString(ZQDownloadSites::geolocationServiceURL() +
                                      "/json/?fields=countryCode,region,country,regionName");
    if (!url) return;
    auto lookup = ns::make<GeoLookup>();
    lookup->keep = lookup;
    lookupInFlight = true;
    if (!ns::URLConnection::connectionWithRequest(ns::URLRequest::requestWithURL(url), lookup)) {
        lookupInFlight = false;
        lookup->release();
    }
}

ns::Value BPGeoChecker::currentGL() {
    ns::Value v = ns::UserDefaults::standardUserDefaults()->objectForKey(G_L_K_I_P);
    return v.isDict() ? v : ns::Value();
}

bool BPGeoChecker::currentGeoMatchesFor(const ns::Value& rules) {
    ns::Value gl = currentGL();
    if (!rules.isArray() || gl.isNull()) return false;
    for (const auto& r : rules.asArray()) {
        std::string text = r.asString();
        if (firstWordUpper(text) != gl["CC"].asString()) continue;
        auto bracket = BPRegexSearch::searchFirst(R"(\[([^\]]+)\])", text);
        if (bracket.size() != 2) return true;
        auto regions = ns::strings::uppercase(ns::strings::replacingOccurrences(bracket[1], " ", ""));
        for (auto& item : ns::strings::componentsSeparatedByString(regions, ","))
            if (item == gl["RC"].asString() || item == gl["RN"].asString()) return true;
    }
    return false;
}
