#include "bookmarks/BrowserCurrentUserID.h"

#include "foundation/Singletons.h"

namespace {
// Held as a singleton so that it starts as nil again with the other singletons.
struct CurrentUser : ns::Object {
    std::optional<std::string> name;
};
} // namespace

std::optional<std::string> BrowserCurrentUserID() { return ns::Singleton<CurrentUser>::get()->name; }

void setBrowserCurrentUserID(std::optional<std::string> userID) {
    ns::Singleton<CurrentUser>::get()->name = std::move(userID);
}
