#include "foundation/URLAuthenticationChallenge.h"

namespace ns {

void URLAuthenticationChallengeSender::performDefaultHandlingForAuthenticationChallenge(
    const Ref<URLAuthenticationChallenge>& challenge) {
    if (challenge && challenge->proposedCredential() && challenge->previousFailureCount() == 0)
        useCredential(challenge->proposedCredential(), challenge);
    else
        continueWithoutCredentialForAuthenticationChallenge(challenge);
}

URLAuthenticationChallenge::URLAuthenticationChallenge(Ref<URLProtectionSpace> protectionSpace,
                                                       Ref<URLCredential> proposedCredential,
                                                       std::int64_t previousFailureCount,
                                                       Ref<URLResponse> failureResponse, Error error,
                                                       Ref<URLAuthenticationChallengeSender> sender)
    : space_(std::move(protectionSpace)), proposed_(std::move(proposedCredential)), failures_(previousFailureCount),
      response_(std::move(failureResponse)), error_(std::move(error)), sender_(std::move(sender)) {}

URLAuthenticationChallenge::URLAuthenticationChallenge(const URLAuthenticationChallenge& challenge,
                                                       Ref<URLAuthenticationChallengeSender> sender)
    : Object(), space_(challenge.space_), proposed_(challenge.proposed_), failures_(challenge.failures_),
      response_(challenge.response_), error_(challenge.error_), sender_(std::move(sender)) {}

} // namespace ns
