#pragma once
// Graph requests of the Facebook client and the connection that sends them. A
// request names a graph path, its parameters and its HTTP method; a session's
// access token goes with it. Answers are JSON. Failures are FBErrorDomain errors:
// FBErrorHTTPError (5) when the service answered with a failure status (an
// expired or withdrawn login among them), FBErrorNetwork when no answer came,
// FBErrorBadAnswer for an answer that is no JSON. Main thread.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

class FBSession;

inline constexpr const char* FBErrorDomain = "com.facebook.sdk";
inline constexpr const char* FBErrorHTTPStatusCodeKey = "com.facebook.sdk:HTTPStatusCode";
inline constexpr const char* FBErrorParsedJSONResponseKey = "com.facebook.sdk:ParsedJSONResponseKey";

enum FBErrorCode : std::int64_t {
    FBErrorNetwork = 1,
    FBErrorLoginFailedOrCancelled = 2,
    FBErrorBadAnswer = 3,
    FBErrorHTTPError = 5,
};

class FBRequest : public ns::Object {
public:
    using Parameters = std::map<std::string, std::string>;
    static constexpr double kTimeout = 60;

    // session may be null: the request then goes without an access token.
    FBRequest(ns::Ref<FBSession> session, std::string graphPath, Parameters parameters = {},
              std::string HTTPMethod = "GET");

    const ns::Ref<FBSession>& session() const { return session_; }
    const std::string& graphPath() const { return graphPath_; }
    Parameters& parameters() { return parameters_; }
    const Parameters& parameters() const { return parameters_; }
    const std::string& HTTPMethod() const { return method_; }

private:
    ns::Ref<FBSession> session_;
    std::string graphPath_;
    Parameters parameters_;
    std::string method_;
};

class FBRequestConnection : public ns::Object {
public:
    using Handler = std::function<void(FBRequestConnection& connection, const ns::Value& result, const ns::Error& error)>;

    void addRequest(const ns::Ref<FBRequest>& request, Handler handler);
    // Sends every request; each handler runs once. The connection keeps itself
    // until the last one ran.
    void start();
    void cancel();
    bool isRunning() const { return pending_ > 0; }

private:
    struct Entry {
        ns::Ref<FBRequest> request;
        Handler handler;
    };
    void finish(std::size_t index, const ns::Value& result, const ns::Error& error);
    std::vector<Entry> entries_;
    std::size_t pending_ = 0;
    bool cancelled_ = false;
    ns::Ref<FBRequestConnection> keep_;
};
