// Every test case starts with fresh singletons, a fresh run loop and a fresh container.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/Assert.h"
#include "foundation/Singletons.h"
#include "support/Desktop.h"
#include "support/Fresh.h"

namespace {
class FreshState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        ns::markMainThread();
        support::setUpRunLoop();
        support::setUpContainer();
        support::clearHandlerLaunches();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        ns::Singletons::resetAll();
        support::tearDownContainer();
        support::tearDownRunLoop();
    }
};
} // namespace

int main(int argc, char** argv) {
    // The reachability monitor watches a public host; a test never looks one up.
    ::setenv("DReachabilityWatchedHost", "127.0.0.1", 0);
    // Nor does the headless browser: every name but the loopback's is not found.
    ::setenv("TROVANE_BROWSER_HOST_RULES", "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost", 0);
    // Addresses and files go to the tests' own recording handlers, never the machine's.
    support::setUpDesktop();
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
    return RUN_ALL_TESTS();
}
