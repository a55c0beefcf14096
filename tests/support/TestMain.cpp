// Every test case starts with fresh singletons, a fresh run loop and a fresh container.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/Assert.h"
#include "foundation/Singletons.h"
#include "support/Fresh.h"

namespace {
class FreshState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        ns::markMainThread();
        support::setUpRunLoop();
        support::setUpContainer();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        ns::Singletons::resetAll();
        support::tearDownContainer();
        support::tearDownRunLoop();
    }
};
} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
    return RUN_ALL_TESTS();
}
