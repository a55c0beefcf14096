#pragma once
// The name of the user the browser works for ("Admin" or "Guest"), nil until the
// first login. Only the browser screen writes it; every per-user browser,
// bookmark, history and login store is keyed by it. Main thread only.
#include <optional>
#include <string>

std::optional<std::string> BrowserCurrentUserID();
void setBrowserCurrentUserID(std::optional<std::string> userID);
