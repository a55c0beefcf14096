#include "extras/sharing/JQFacebook.h"

#include "extras/sharing/FBRequest.h"
#include "extras/sharing/FBSession.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "uikit/AlertView.h"

bool JQFacebook::needRelogin(const ns::Error& error) { return error.code() == FBErrorHTTPError; }

void JQFacebook::showErrorAlert(const ns::Error& error) {
    ns::log("Facebook: post failed ({} {})", error.domain(), error.code());
    std::string text = ns::localized("Can't post to Facebook", "Trovane");
    if (text.empty()) return;
    auto alert = ns::make<ui::AlertView>(ns::localized("Error", "Trovane"), text, ns::Weak<ui::AlertViewDelegate>(),
                                         ns::localized("OK", "Trovane"));
    alert->show();
}

void JQFacebook::requestsWithMessage(const Text& message, const Text& picture, const Text& link, const Text& name,
                                     const Text& caption, const Text& description) {
    auto connection = ns::make<FBRequestConnection>();
    auto request = ns::make<FBRequest>(FBSession::activeSession(), "me/feed", FBRequest::Parameters{}, "POST");
    const std::pair<const char*, const Text*> fields[] = {{"message", &message}, {"picture", &picture},
                                                          {"link", &link},       {"name", &name},
                                                          {"caption", &caption}, {"description", &description}};
    for (auto& [key, value] : fields)
        if (*value) request->parameters()[key] = **value;
    connection->addRequest(request, [=](FBRequestConnection&, const ns::Value&, const ns::Error& error) {
        if (!error.code()) {
            ns::NotificationCenter::defaultCenter().post(FACEBOOKPOSTDONE);
            return;
        }
        if (needRelogin(error)) {
            ns::log("Facebook: the service refused the post; logging in again");
            FBSession::activeSession()->closeAndClearTokenInformation();
            postWithMessage(message, picture, link, name, caption, description);
            return;
        }
        showErrorAlert(error);
    });
    connection->start();
}

void JQFacebook::requestPublishPermissions(Completion completion, bool allowLoginUI) {
    bool started = FBSession::openActiveSessionWithPublishPermissions(
        {"publish_actions"}, FBSessionDefaultAudienceEveryone, allowLoginUI,
        [completion](const ns::Ref<FBSession>&, FBSessionState, const ns::Error& error) {
            if (error.code() && !needRelogin(error)) showErrorAlert(error);
            if (completion) completion(FBSession::activeSession()->isOpen());
        });
    if (!started && !allowLoginUI && completion) completion(false);
}

void JQFacebook::requestAccessToAccountWithCompletion(Completion completion) {
    if (FBSession::activeSession()->isOpen()) {
        if (completion) completion(true);
        return;
    }
    requestPublishPermissions(
        [completion](bool ok) {
            if (ok) {
                if (completion) completion(true);
                return;
            }
            requestPublishPermissions(completion, true);
        },
        false);
}

void JQFacebook::postWithMessage(const Text& message, const Text& picture, const Text& link, const Text& name,
                                 const Text& caption, const Text& description) {
    requestAccessToAccountWithCompletion([=](bool ok) {
        if (ok) requestsWithMessage(message, picture, link, name, caption, description);
    });
}
