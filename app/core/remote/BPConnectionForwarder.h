#pragma once
// A connection delegate that passes one transfer's calls on to its owner while
// that transfer is still the owner's current one: a cancelled or replaced
// transfer reports nothing, and the owner is held weakly (the owner keeps the
// forwarder). Nothing is ever kept in the URL cache.
//
// Routes names the owner's current-connection member and what each call runs;
// it may name private members, given by a class the owner befriends.
#include <utility>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/URLConnection.h"

template <class Owner>
class BPConnectionForwarder : public ns::Object, public ns::URLConnectionDelegate {
public:
    struct Routes {
        ns::Ref<ns::URLConnection> Owner::*connection;
        void (*response)(Owner&, const ns::Ref<ns::URLResponse>&);
        void (Owner::*data)(const ns::Bytes&);
        void (Owner::*finish)();
        void (Owner::*fail)(const ns::Error&);
    };

    BPConnectionForwarder(ns::Weak<Owner> owner, const Routes& routes) : owner_(std::move(owner)), routes_(routes) {}

    void didReceiveResponse(const ns::Ref<ns::URLConnection>& c, const ns::Ref<ns::URLResponse>& r) override {
        if (auto o = current(c)) routes_.response(*o, r);
    }
    void didReceiveData(const ns::Ref<ns::URLConnection>& c, const ns::Bytes& data) override {
        if (auto o = current(c)) ((*o).*routes_.data)(data);
    }
    void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& c) override {
        if (auto o = current(c)) ((*o).*routes_.finish)();
    }
    void didFailWithError(const ns::Ref<ns::URLConnection>& c, const ns::Error& e) override {
        if (auto o = current(c)) ((*o).*routes_.fail)(e);
    }
    ns::Ref<ns::CachedURLResponse> willCacheResponse(const ns::Ref<ns::URLConnection>&,
                                                     const ns::Ref<ns::CachedURLResponse>&) override {
        return nullptr;
    }

private:
    ns::Ref<Owner> current(const ns::Ref<ns::URLConnection>& c) const {
        auto o = owner_.lock();
        return o && (*o).*routes_.connection == c ? o : nullptr;
    }

    ns::Weak<Owner> owner_;
    Routes routes_;
};
