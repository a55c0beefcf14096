#pragma once
// A user's cookies kept aside while another user browses: the shared cookie
// store's cookies archived per user under Caches/"BrowserCookies" and put back
// at the user's turn. Used only when the browser turns the archive on.
#include <string>

#include "foundation/Object.h"

class TDCookieManager : public ns::Object {
public:
    TDCookieManager() = default;
    explicit TDCookieManager(std::string userID) : userID_(std::move(userID)) {}

    static void saveForUserID(const std::string& userID);
    static void loadForUserID(const std::string& userID);

    const std::string& userID() const { return userID_; }
    void setUserID(const std::string& u) { userID_ = u; }

    void save();
    // The shared store then holds only this user's cookies.
    void load();
    void removeAllCookies();
    void clear();
    std::string pathForDataFile();

private:
    std::string userID_;
};
