/*
 * Reads text files of 16-bit units, low or high byte first as their first two bytes tell, and
 * writes them low byte first. Inside the program the text is UTF-8, so both functions convert on
 * the way.
 */
#include "browser/TDUTF16Text.h"

#include "foundation/DataIO.h"
#include "foundation/Strings.h"

namespace td {

std::optional<std::string> readUTF16File(const std::string& path) {
    auto data = ns::DataIO::readFile(path);
    if (!data) return std::nullopt;
    std::size_t start = 0;
    bool big = false;
    if (data->size() >= 2 && (*data)[0] == 0xFE && (*data)[1] == 0xFF) big = true, start = 2;
    else if (data->size() >= 2 && (*data)[0] == 0xFF && (*data)[1] == 0xFE) start = 2;
    std::u16string units;
    // A lone last byte has no partner and is dropped: 5 bytes after the mark give two units.
    for (std::size_t i = start; i + 1 < data->size(); i += 2)
        units.push_back(big ? char16_t(((*data)[i] << 8) | (*data)[i + 1]) : char16_t(((*data)[i + 1] << 8) | (*data)[i]));
    return ns::strings::fromUTF16(units);
}

bool writeUTF16File(const std::string& path, const std::string& text) {
    std::u16string units = ns::strings::toUTF16(text);
    ns::Bytes out = {0xFF, 0xFE};
    for (char16_t u : units) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return ns::DataIO::writeFile(path, out, false);
}

} // namespace td
