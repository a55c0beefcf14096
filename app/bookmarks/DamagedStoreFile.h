#pragma once
// A store file that cannot be read is about to be replaced by an empty store:
// it is logged and kept beside the original as "<name>.damaged" (or
// "<name>.damaged-N" when that is taken), so the user's data can still be
// recovered. Answers the path it was kept under, "" when it could not be moved.
#include <string>

std::string setAsideDamagedStoreFile(const std::string& path, const std::string& what, const std::string& reason);
