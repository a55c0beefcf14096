#pragma once
// The file manager's texts: the "Trovane" table (or another) keyed by the
// English text, and its printf-style formats filled in order.
#include <initializer_list>
#include <string>

#include "foundation/Localized.h"

namespace ZQFileTexts {

inline std::string text(const char* key, const char* table = "Trovane") { return ns::localized(key, table); }

// Each of %@ %u %i %d %s and %.Nf takes the next argument as written; %% is a
// percent sign. Missing arguments leave nothing.
inline std::string fill(const std::string& format, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        std::size_t j = i + 1;
        if (format[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        while (j < format.size() && (format[j] == '.' || (format[j] >= '0' && format[j] <= '9'))) ++j;
        if (j < format.size() && std::string("@uidsf").find(format[j]) != std::string::npos) {
            if (next != args.end()) out += *next++;
            i = j;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace ZQFileTexts
