#pragma once
// Posts a feed entry for the user: makes sure that a session with the publish
// permission is open (from the kept login first, then through the login
// dialog), sends the feed request and, when the service turns it down
// (FBErrorHTTPError, an expired or withdrawn login among the causes), forgets
// the login and starts over, so the user logs in again before the same post
// goes once more. Other failures show "Can't post to Facebook". Main thread.
#include <functional>
#include <optional>
#include <string>

#include "foundation/Error.h"

// Posted (object nil) after a successful feed post.
inline constexpr const char* FACEBOOKPOSTDONE = "FACEBOOKPOSTDONE";

class JQFacebook {
public:
    using Text = std::optional<std::string>;
    using Completion = std::function<void(bool)>;

    static bool needRelogin(const ns::Error& error);
    static void showErrorAlert(const ns::Error& error);
    static void requestsWithMessage(const Text& message, const Text& picture, const Text& link, const Text& name,
                                    const Text& caption, const Text& description);
    static void requestPublishPermissions(Completion completion, bool allowLoginUI);
    static void requestAccessToAccountWithCompletion(Completion completion);
    static void postWithMessage(const Text& message, const Text& picture, const Text& link, const Text& name,
                                const Text& caption, const Text& description);
};
