#include "extras/sharing/FBRequest.h"

#include "extras/sharing/FBSession.h"
#include "extras/sharing/FBSettings.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/PercentEscapes.h"
#include "foundation/URL.h"
#include "foundation/URLConnection.h"
#include "foundation/URLRequest.h"
#include "foundation/URLResponse.h"

FBRequest::FBRequest(ns::Ref<FBSession> session, std::string graphPath, Parameters parameters, std::string HTTPMethod)
    : session_(std::move(session)), graphPath_(std::move(graphPath)), parameters_(std::move(parameters)),
      method_(HTTPMethod.empty() ? "GET" : std::move(HTTPMethod)) {}

namespace {

std::string formBody(const FBRequest::Parameters& parameters) {
    std::string out;
    for (auto& [k, v] : parameters) {
        if (!out.empty()) out += '&';
        out += ns::strings::percentEncode(k) + "=" + ns::strings::percentEncode(v);
    }
    return out;
}

ns::Ref<ns::URLRequest> httpRequest(const FBRequest& r) {
    FBRequest::Parameters parameters = r.parameters();
    parameters["format"] = "json";
    if (r.session() && !r.session()->accessToken().empty()) parameters["access_token"] = r.session()->accessToken();
    std::string path = r.graphPath();
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    std::string url = FBSettings::graphURL() + "/" + path;
    bool get = r.HTTPMethod() == "GET";
    if (get) url += "?" + formBody(parameters);
    auto u = ns::URL::URLWithString(url);
    if (!u) return nullptr;
    auto request = ns::MutableURLRequest::requestWithURL(u, ns::URLRequestReloadIgnoringLocalCacheData, FBRequest::kTimeout);
    request->setHTTPMethod(r.HTTPMethod());
    request->setHTTPShouldHandleCookies(false);
    if (!get) {
        request->setValue("application/x-www-form-urlencoded", "Content-Type");
        request->setHTTPBody(formBody(parameters));
    }
    return request;
}

} // namespace

void FBRequestConnection::addRequest(const ns::Ref<FBRequest>& request, Handler handler) {
    entries_.push_back({request, std::move(handler)});
}

void FBRequestConnection::start() {
    if (pending_ > 0 || entries_.empty()) return;
    keep_ = self<FBRequestConnection>();
    pending_ = entries_.size();
    ns::Weak<FBRequestConnection> weak = keep_;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        auto request = entries_[i].request ? httpRequest(*entries_[i].request) : nullptr;
        auto done = [weak, i](const ns::Ref<ns::URLResponse>& response, std::optional<ns::Bytes> body,
                              const ns::Error& error) {
            auto c = weak.lock();
            if (!c) return;
            if (!body) {
                ns::Value info = ns::Value::dict({{ns::LocalizedDescriptionKey, ns::Value(error.localizedDescription())},
                                                  {ns::UnderlyingErrorKey, ns::Value(error.description())}});
                c->finish(i, {}, ns::Error(FBErrorDomain, FBErrorNetwork, info));
                return;
            }
            ns::Error parseError;
            ns::Value json = body->empty() ? ns::Value() : ns::JSON::parse(*body, &parseError);
            int status = 0;
            if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response)) status = http->statusCode();
            if (status >= 400 || (json.isDict() && json.contains("error"))) {
                std::string message = json["error"]["message"].isString() ? json["error"]["message"].asString()
                                                                          : "The service refused the request";
                ns::Value info = ns::Value::dict({{ns::LocalizedDescriptionKey, ns::Value(message)},
                                                  {FBErrorHTTPStatusCodeKey, ns::Value(std::int64_t(status))},
                                                  {FBErrorParsedJSONResponseKey, json}});
                c->finish(i, {}, ns::Error(FBErrorDomain, FBErrorHTTPError, info));
                return;
            }
            if (parseError.code()) {
                c->finish(i, {}, ns::Error(FBErrorDomain, FBErrorBadAnswer, "The service's answer is no JSON"));
                return;
            }
            c->finish(i, json, ns::Error());
        };
        if (!request || !ns::URLConnection::sendAsynchronousRequest(request, done))
            finish(i, {}, ns::Error(FBErrorDomain, FBErrorNetwork, "The request cannot be sent"));
    }
}

void FBRequestConnection::cancel() {
    cancelled_ = true;
    pending_ = 0;
    keep_ = nullptr;
}

void FBRequestConnection::finish(std::size_t index, const ns::Value& result, const ns::Error& error) {
    if (cancelled_ || index >= entries_.size()) return;
    auto keep = keep_;
    if (auto h = std::move(entries_[index].handler)) h(*this, result, error);
    if (pending_ > 0 && --pending_ == 0) keep_ = nullptr;
}
