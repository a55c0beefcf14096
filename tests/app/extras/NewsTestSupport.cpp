#include "NewsTestSupport.h"

#include <gtest/gtest.h>

#include "core/ZQServiceHosts.h"
#include "foundation/Clock.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "uikit/testing/Testing.h"

namespace newstest {

std::string plist(const ns::Value& entries) {
    auto b = ns::PropertyList::write(entries, ns::PropertyList::Format::XML);
    return std::string(b.begin(), b.end());
}

ns::Value message(const std::string& title, ns::Value::Dictionary more) {
    more["title"] = ns::Value(title);
    if (!more.count("text")) more["text"] = ns::Value("About " + title);
    return ns::Value(std::move(more));
}

NewsServer::NewsServer() {
    response = support::TestHTTPResponse::text(plist(ns::Value::array()), "text/xml");
    server.route(kListPath, [this](const support::TestHTTPRequest&) {
        std::lock_guard l(mutex);
        return response;
    });
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(server.url("")), ZQMakerServerURLKey);
}

void NewsServer::setList(const ns::Value& entries) {
    setResponse(support::TestHTTPResponse::text(plist(entries), "text/xml"));
}

void NewsServer::setResponse(support::TestHTTPResponse r) {
    std::lock_guard l(mutex);
    response = std::move(r);
}

std::string NewsServer::listURL() const { return ZQServiceHosts::makerServerURL(kListPath); }

NewsFixture::NewsFixture() {
    ns::Clock::setVirtual(true);
    relaunch();
}

NewsFixture::~NewsFixture() {
    news->clearAndHideAlert();
    news->setDelegate({});
    news = nullptr;
    ns::Singletons::resetAll();
}

void NewsFixture::relaunch() {
    if (news) {
        news->setDelegate({});
        news = nullptr;
        ns::Singletons::resetAll();
        ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(server.server.url("")), ZQMakerServerURLKey);
    }
    news = ZeltoNews::sharedNews();
    news->setDelegate(recorder);
    news->setUrls({server.listURL()});
}

void NewsFixture::update() {
    news->update();
    ASSERT_TRUE(ui::testing::runUntil([&] { return !news->isLoading(); }));
    // An alert comes up 0.1 s after its message was chosen.
    ui::testing::wait(0.15);
}

std::string NewsFixture::alertTitle() const {
    auto a = ui::AlertView::topAlert();
    return a ? a->title() : "";
}

void NewsFixture::tap(const std::string& button) {
    ASSERT_TRUE(ui::testing::tap(button)) << button;
    // The next message shows 0.1 s after the last one is handled.
    ui::testing::wait(0.2);
}

std::vector<std::string> NewsFixture::cancelAll() {
    std::vector<std::string> titles;
    while (auto a = ui::AlertView::topAlert()) {
        titles.push_back(a->title());
        tap(a->buttonTitleAtIndex(a->cancelButtonIndex()));
        if (titles.size() > 50) break;
    }
    return titles;
}

} // namespace newstest
