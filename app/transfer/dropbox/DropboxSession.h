#pragma once
// The link to the user's Dropbox account: an access token the user pastes in
// (generated for this application in the service's app console). The token is
// kept in the keychain only, never in settings and never logged. The service's
// hosts are settings, so that tests point them at a fake on 127.0.0.1.
#include <optional>
#include <string>

#include "foundation/Object.h"

// Settings keys of the hosts (user default, else environment, else Info.plist).
inline constexpr const char* DropboxAPIHostURLKey = "DropboxAPIHostURL";
inline constexpr const char* DropboxContentHostURLKey = "DropboxContentHostURL";

class DropboxSession : public ns::Object {
public:
    static constexpr const char* kDefaultAPIHostURL = "https://api.dropboxapi.com";
    static constexpr const char* kDefaultContentHostURL = "https://content.dropboxapi.com";
    // Where the token lies in the keychain.
    static constexpr const char* kKeychainService = "TrovaneDropbox";
    static constexpr const char* kKeychainAccount = "access_token";

    static ns::Ref<DropboxSession> sharedSession();

    bool isLinked() const;
    // Stores the token (trimmed); false for an empty one or when the keychain fails.
    bool linkWithAccessToken(const std::string& token);
    // Forgets every linked account (the token leaves the keychain).
    void unlinkAll();
    // The token, or none while not linked.
    std::optional<std::string> accessToken() const;

    static std::string apiHostURL();
    static std::string contentHostURL();

    std::string description() const override { return "<DropboxSession>"; }
};
