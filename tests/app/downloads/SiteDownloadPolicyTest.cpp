// The site policy: the built-in list, the remote rules by country with the sticky
// flag, and the country from the SIM carrier or the locale.
#include <gtest/gtest.h>

#include "core/remote/BPRemoteSettings.h"
#include "downloads/logic/BPGeoChecker.h"
#include "downloads/logic/ZQDownloadSites.h"
#include "downloads/logic/ZQSpecialDomains.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"
#include "system/Telephony.h"

namespace {

ns::Value rule(const std::string& domain, std::optional<std::string> countries) {
    ns::Value r;
    r["DOMAIN"] = domain;
    if (countries) r["DISABLED_FOR"] = *countries;
    return r;
}

void setRules(std::vector<ns::Value> rules) {
    ns::Value settings;
    ns::Value list;
    for (auto& r : rules) list.push(r);
    settings["SPECIAL_DOMAINS"] = list;
    BPRemoteSettings::instance()->setSettings(settings);
}

bool enabled(const std::string& d) { return ZQSpecialDomains::instance()->domainIsEnabled(d); }
std::int64_t stickyFlag() { return ns::UserDefaults::standardUserDefaults()->integerForKey(D_U_F); }

TEST(SiteDownloadPolicyTest, TheBuiltInListHoldsTenDomainsThatAreSettings) {
    auto& list = ZQSpecialDomains::instance()->disabledDomainsByDefault();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0], ZQDownloadSites::videoSiteDomain());
    EXPECT_EQ(list[1], ZQDownloadSites::videoServerDomain());
    EXPECT_FALSE(enabled(ZQDownloadSites::videoSiteDomain())) << "no remote rules";
    EXPECT_TRUE(enabled("anything.example"));
    EXPECT_TRUE(ZQSpecialDomains::instance()->domainIsSpecial(list[9]));

    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("videos.test"), "ZQVideoSiteDomain");
    auto configured = ns::make<ZQSpecialDomains>();
    EXPECT_EQ(configured->disabledDomainsByDefault()[0], "videos.test");
    EXPECT_FALSE(configured->domainIsEnabled("videos.test"));
}

TEST(SiteDownloadPolicyTest, RemoteRulesDecideByCountry) {
    ns::Locale::setCurrentLocale("de_DE");
    const std::string listed = ZQDownloadSites::videoSiteDomain();
    struct Case {
        const char* what;
        std::vector<ns::Value> rules;
        std::string domain;
        bool enabled;
        std::int64_t flag;
    };
    const Case cases[] = {
        {"a rule without our country allows a listed domain", {rule(listed, "US|FR")}, listed, true, 0},
        {"an empty list allows everywhere", {rule(listed, "")}, listed, true, 0},
        {"a missing list disables everywhere", {rule("free.example", std::nullopt)}, "free.example", false, 0},
        {"only the first rule of a domain counts", {rule("x.example", "US"), rule("x.example", "DE")}, "x.example", true, 0},
        {"a rule naming the domain only", {rule("other.example", "DE")}, "free.example", true, 0},
        {"our country disables and sets the flag", {rule("x.example", "US|DE")}, "x.example", false, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ns::UserDefaults::standardUserDefaults()->removeObjectForKey(D_U_F);
        setRules(c.rules);
        EXPECT_EQ(enabled(c.domain), c.enabled);
        EXPECT_EQ(stickyFlag(), c.flag);
    }
    // Once flagged, every ruled domain is off, whatever the country.
    setRules({rule("y.example", "US"), rule(listed, "")});
    EXPECT_FALSE(enabled("y.example"));
    EXPECT_FALSE(enabled(listed));
    EXPECT_TRUE(enabled("unruled.example"));
}

TEST(SiteDownloadPolicyTest, TheCountryComesFromTheSIMBeforeTheLocale) {
    ns::Locale::setCurrentLocale("fr_FR");
    EXPECT_EQ(BPGeoChecker::currentCountry(), "FR");
    EXPECT_FALSE(BPGeoChecker::simIsPresent());
    sys::TelephonyNetworkInfo::setCarrier(ns::make<sys::Carrier>("Net", "310", "260", "us"));
    EXPECT_EQ(BPGeoChecker::currentCountry(), "US");
    EXPECT_TRUE(BPGeoChecker::simIsPresent());
    setRules({rule("z.example", "FR")});
    EXPECT_TRUE(enabled("z.example")) << "the carrier's country is the user's";
    sys::TelephonyNetworkInfo::setCarrier(nullptr);
    ns::Locale::setCurrentLocale("en");
    EXPECT_EQ(BPGeoChecker::currentCountry(), std::nullopt);
    EXPECT_TRUE(enabled("z.example")) << "no country is never in a list";
}

TEST(SiteDownloadPolicyTest, RegionRulesMatchTheStoredLookup) {
    ns::Value rules;
    rules.push(ns::Value("US[CA, NY]"));
    rules.push(ns::Value("de"));
    EXPECT_FALSE(BPGeoChecker::currentGeoMatchesFor(rules)) << "nothing stored";
    ns::Value gl;
    gl["CC"] = "US";
    gl["RC"] = "NY";
    gl["RN"] = "New York";
    ns::UserDefaults::standardUserDefaults()->setObject(gl, G_L_K_I_P);
    EXPECT_TRUE(BPGeoChecker::currentGeoMatchesFor(rules));
    gl["RC"] = "TX";
    gl["RN"] = "Texas";
    ns::UserDefaults::standardUserDefaults()->setObject(gl, G_L_K_I_P);
    EXPECT_FALSE(BPGeoChecker::currentGeoMatchesFor(rules));
    gl["CC"] = "DE";
    ns::UserDefaults::standardUserDefaults()->setObject(gl, G_L_K_I_P);
    EXPECT_TRUE(BPGeoChecker::currentGeoMatchesFor(rules)) << "no bracket: the whole country";
    ns::Locale::setCurrentLocale("de_AT");
    EXPECT_FALSE(BPGeoChecker::currentCountryMatchesFor(rules));
    ns::Locale::setCurrentLocale("de_DE");
    EXPECT_TRUE(BPGeoChecker::currentCountryMatchesFor(rules));
    EXPECT_FALSE(BPGeoChecker::currentCountryMatchesFor(ns::Value("DE")));
}

} // namespace
