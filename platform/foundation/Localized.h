#pragma once
// Localized texts from the bundle's strings tables: <resources>/en.lproj/<Table>.strings
// (the platform's NSLocalizedStringFromTable), or <language>.lproj when the
// current locale's language has one. The resources folder is the main bundle's;
// tables are read once and cached.
#include <string>

namespace ns {

// The text for key in the table; the key itself when the table or key is missing.
std::string localized(const std::string& key, const std::string& table = "Localizable");

// The folder the tables are read from ("" when none is known).
std::string localizationResourcesPath();
// Forgets the cached tables (after the resources changed; also done by a singleton reset).
void resetLocalizedTables();

} // namespace ns
