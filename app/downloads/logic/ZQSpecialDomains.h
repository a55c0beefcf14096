#pragma once
// Whether downloading from a site is allowed: a built-in list of media sites that
// are off by default, the remote settings' "SPECIAL_DOMAINS" rules by country
// (which override the list for their domain both ways), and a sticky flag that
// keeps every ruled domain off once the device was found in a refused country.
// Domains are compared as whole texts (registrable domains, BPUtils::domainFromURL).
#include <string>
#include <vector>

#include "foundation/Object.h"

// User default: 1 once the device's country was in a consulted rule's list.
inline constexpr const char* D_U_F = "D_U_F";

class ZQSpecialDomains : public ns::Object {
public:
    ZQSpecialDomains();
    static ns::Ref<ZQSpecialDomains> instance();

    const std::vector<std::string>& disabledDomainsByDefault() const { return disabledDomainsByDefault_; }
    void setDisabledDomainsByDefault(std::vector<std::string> d) { disabledDomainsByDefault_ = std::move(d); }

    bool domainIsEnabled(const std::string& domain);
    bool domainIsSpecial(const std::string& domain) const;

private:
    std::vector<std::string> disabledDomainsByDefault_;
};
