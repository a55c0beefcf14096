#pragma once
// The site-logins settings pane: the user's switch for saving logins, the
// manager of the saved logins and deleting them all.
#include <string>

#include "core/settings/kit/SKViewController.h"
#include "foundation/Value.h"

class SKPasswordManagerViewController : public SKViewController {
public:
    SKPasswordManagerViewController();

    // Makes the class known to the settings kit by the name its pane file gives.
    static void registerPane();

    std::string passwordManagerString() const;
    bool passwordManagerEnabled() const;
    void didChangePasswordManagerSwitchWithValue(const ns::Value& value);
    void passwordManagerAction();
    // Asks first; "Delete Passwords" empties the current user's store.
    void clearDataAction();
};
