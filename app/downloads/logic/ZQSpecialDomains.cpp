#include "downloads/logic/ZQSpecialDomains.h"

#include <algorithm>

#include "core/remote/BPRemoteSettings.h"
#include "downloads/logic/BPGeoChecker.h"
#include "downloads/logic/ZQDownloadSites.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"

ZQSpecialDomains::ZQSpecialDomains() {
    disabledDomainsByDefault_ = {ZQDownloadSites::videoSiteDomain(), ZQDownloadSites::videoServerDomain()};
    for (auto& d : ZQDownloadSites::furtherDisabledDomains()) disabledDomainsByDefault_.push_back(d);
}

ns::Ref<ZQSpecialDomains> ZQSpecialDomains::instance() { return ns::Singleton<ZQSpecialDomains>::get(); }

bool ZQSpecialDomains::domainIsSpecial(const std::string& domain) const {
    return std::find(disabledDomainsByDefault_.begin(), disabledDomainsByDefault_.end(), domain) !=
           disabledDomainsByDefault_.end();
}

bool ZQSpecialDomains::domainIsEnabled(const std::string& domain) {
    ns::Value settings = BPRemoteSettings::instance()->settings();
    const ns::Value& rules = settings["SPECIAL_DOMAINS"];
    if (rules.isArray()) {
        for (const auto& rule : rules.asArray()) {
            const ns::Value& d = rule["DOMAIN"];
            if (!d.isString() || d.asString() != domain) continue;
            const ns::Value& countries = rule["DISABLED_FOR"];
            // A missing list disables the domain everywhere; "" splits into one
            // empty entry, which no country equals.
            if (!countries.isString()) return false;
            auto defaults = ns::UserDefaults::standardUserDefaults();
            if (defaults->integerForKey(D_U_F) == 1) return false;
            auto country = BPGeoChecker::currentCountry();
            auto list = ns::strings::componentsSeparatedByString(countries.asString(), "|");
            if (!country || std::find(list.begin(), list.end(), *country) == list.end()) return true;
            defaults->setInteger(1, D_U_F);
            defaults->synchronize();
            return false;
        }
    }
    return !domainIsSpecial(domain);
}
