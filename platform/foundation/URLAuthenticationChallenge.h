#pragma once
// A server's request for credentials (the platform's NSURLAuthenticationChallenge)
// and the protocol of whoever answers it (the connection that received it).
// The sender may be answered from any thread, at once or later.
#include <cstdint>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/URLCredential.h"
#include "foundation/URLProtectionSpace.h"
#include "foundation/URLResponse.h"

namespace ns {

class URLAuthenticationChallenge;

class URLAuthenticationChallengeSender {
public:
    virtual ~URLAuthenticationChallengeSender() = default;
    // Retries the request with credential (kept by the shared credential storage
    // unless its persistence is none).
    virtual void useCredential(const Ref<URLCredential>& credential,
                               const Ref<URLAuthenticationChallenge>& challenge) = 0;
    // Goes on without credentials: the failure response is delivered as it is.
    virtual void continueWithoutCredentialForAuthenticationChallenge(
        const Ref<URLAuthenticationChallenge>& challenge) = 0;
    // Fails the load with URLErrorUserCancelledAuthentication.
    virtual void cancelAuthenticationChallenge(const Ref<URLAuthenticationChallenge>& challenge) = 0;
    // The proposed credential on a first attempt, otherwise no credential.
    virtual void performDefaultHandlingForAuthenticationChallenge(const Ref<URLAuthenticationChallenge>& challenge);
    virtual void rejectProtectionSpaceAndContinueWithChallenge(const Ref<URLAuthenticationChallenge>& challenge) {
        continueWithoutCredentialForAuthenticationChallenge(challenge);
    }
};

class URLAuthenticationChallenge : public Object {
public:
    URLAuthenticationChallenge(Ref<URLProtectionSpace> protectionSpace, Ref<URLCredential> proposedCredential,
                               std::int64_t previousFailureCount, Ref<URLResponse> failureResponse, Error error,
                               Ref<URLAuthenticationChallengeSender> sender);
    // The same challenge answered by another sender (a URL protocol passing one on).
    URLAuthenticationChallenge(const URLAuthenticationChallenge& challenge,
                               Ref<URLAuthenticationChallengeSender> sender);

    const Ref<URLProtectionSpace>& protectionSpace() const { return space_; }
    // The stored default credential for the space, if any.
    const Ref<URLCredential>& proposedCredential() const { return proposed_; }
    std::int64_t previousFailureCount() const { return failures_; }
    // The 401 response.
    const Ref<URLResponse>& failureResponse() const { return response_; }
    const Error& error() const { return error_; }
    const Ref<URLAuthenticationChallengeSender>& sender() const { return sender_; }

private:
    Ref<URLProtectionSpace> space_;
    Ref<URLCredential> proposed_;
    std::int64_t failures_;
    Ref<URLResponse> response_;
    Error error_;
    Ref<URLAuthenticationChallengeSender> sender_;
};

} // namespace ns
